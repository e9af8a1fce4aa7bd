// Recognising disk images: every fixed size, the D64 error-byte forms, the
// ZDI and G64 headers, and files that are no image, short or long.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diskimage_testenv.h"

namespace {

using DiskImageProbe = DiskImageTest;

// One probe by file size. When rc is -1 the type, tracks and error_bytes columns are filler, since
// the test compares them only after a successful open.
struct size_case_s {
    size_t length;
    int rc;
    unsigned int type;
    unsigned int tracks;
    bool error_bytes;
};

// A size follows from the block count: 683 blocks of 256 bytes make 174848, and one error byte per
// block adds 683 to give 175531. In the same way 768 blocks give 196608 or 197376, and 802 give
// 205312 or 206114. The refused rows sit one byte past the plain 35-track form, one byte short of
// the form with error bytes, at an empty file, and one byte under the 32 header bytes.
const size_case_s size_cases[] = {
    {174848, 0, DISK_IMAGE_TYPE_D64, 35, false},
    {175531, 0, DISK_IMAGE_TYPE_D64, 35, true},
    {196608, 0, DISK_IMAGE_TYPE_D64, 40, false},
    {197376, 0, DISK_IMAGE_TYPE_D64, 40, true},
    {205312, 0, DISK_IMAGE_TYPE_D64, 42, false},
    {206114, 0, DISK_IMAGE_TYPE_D64, 42, true},
    {179200, 0, DISK_IMAGE_TYPE_D64, 36, false},
    {176640, 0, DISK_IMAGE_TYPE_D67, 35, false},
    {349696, 0, DISK_IMAGE_TYPE_D71, 70, false},
    {819200, 0, DISK_IMAGE_TYPE_D81, 80, false},
    {533248, 0, DISK_IMAGE_TYPE_D80, 77, false},
    {1066496, 0, DISK_IMAGE_TYPE_D82, 154, false},
    {174849, -1, 0, 0, false},
    {175530, -1, 0, 0, false},
    {0, -1, 0, 0, false},
    {31, -1, 0, 0, false},
};

TEST_F(DiskImageProbe, ProbeBySize) {
    for (const size_case_s &c : size_cases) {
        // The capture must be new for each case: all cases use the file name "image", so an
        // "Unknown disk image" line left from an earlier refusal would satisfy a later check.
        sched_logcapture_t log;
        const std::string name = put("image", diskimage_bytes_t(c.length, 0));
        diskimage_testimage_t img;
        EXPECT_EQ(img.open(name), c.rc) << c.length;
        if (c.rc == 0) {
            EXPECT_EQ(img.image.type, c.type) << c.length;
            EXPECT_EQ(img.image.tracks, c.tracks) << c.length;
            // error_info must be set for exactly the forms that carry error bytes; a plain image
            // has to leave it null.
            EXPECT_EQ(img.image.error_info != nullptr, c.error_bytes) << c.length;
            EXPECT_EQ(img.image.read_only, 0u);
        } else {
            EXPECT_TRUE(log.contains("Unknown disk image `" + name + "'.")) << c.length;
            // A refused file must leave nothing behind in the image: no open stream and no error
            // table.
            EXPECT_EQ(disk_image_fsimage_fd_get(&img.image), nullptr);
            EXPECT_EQ(img.image.error_info, nullptr);
        }
    }
}

// Every fixed size a block or a byte short or long is no image.
TEST_F(DiskImageProbe, ProbeRefusesNearMisses) {
    for (size_t size : {174848u, 176640u, 349696u, 819200u, 533248u, 1066496u}) {
        // The deltas are signed, so the sum is done in long and cast back. For 174848 the lengths
        // are 174592, 174847, 174849 and 175104. None of the 24 results equals another accepted
        // size; a new row in size_cases must be checked against them.
        for (long delta : {-256L, -1L, 1L, 256L}) {
            const size_t length = static_cast<size_t>(static_cast<long>(size) + delta);
            const std::string name = put("near", diskimage_bytes_t(length, 0x11));
            diskimage_testimage_t img;
            EXPECT_EQ(img.open(name), -1) << length;
        }
    }
}

TEST_F(DiskImageProbe, ProbeLogsWhatItRecognised) {
    const std::string name = put("disk.d64", diskimage_bytes_t(174848, 0));
    {
        // The inner scope ends both the image and the capture before the file is opened again. The
        // log is declared first, so it is destroyed last and still captures while the image goes
        // away.
        sched_logcapture_t log;
        diskimage_testimage_t img;
        ASSERT_EQ(img.open(name), 0);
        EXPECT_TRUE(log.contains("D64 disk image recognised: " + name + ", 35 tracks."));
    }
    {
        sched_logcapture_t log;
        diskimage_testimage_t img;
        // The second argument asks for a read-only open, which shows up here as the suffix in the
        // message.
        ASSERT_EQ(img.open(name, 1), 0);
        EXPECT_TRUE(
            log.contains("D64 disk image recognised: " + name + ", 35 tracks (read only)."));
    }
    sched_logcapture_t log;
    diskimage_testimage_t img;
    EXPECT_EQ(img.open(dir.file("missing.d64")), -1);
    EXPECT_TRUE(log.contains("Cannot open file `" + dir.file("missing.d64") + "'."));
}

TEST_F(DiskImageProbe, ZdiHeader) {
    // The length is only a lower bound for this format: 64 bytes are enough even when the header
    // promises 35 tracks, and 63 are not. A full image is 64 + 174848 = 174912 bytes. Track counts
    // from 0 to 42 pass, 43 and 255 do not.
    struct {
        size_t length;
        BYTE tracks;
        bool signature;
        int rc;
    } cases[] = {
        {64, 35, true, 0},   {1000, 35, true, 0}, {174912, 35, true, 0},
        {64, 42, true, 0},   {64, 0, true, 0},    {64, 43, true, -1},
        {64, 255, true, -1}, {63, 35, true, -1},  {174912, 35, false, -1},
    };
    for (const auto &c : cases) {
        diskimage_bytes_t data(c.length, 0);
        if (c.length >= 8) {
            // The signature is spoiled in its third byte only, so a probe that compared fewer
            // bytes would wrongly accept the last case.
            const BYTE sig[4] = {0x43, 0x15, static_cast<BYTE>(c.signature ? 0x41 : 0x40), 0x64};
            std::memcpy(data.data(), sig, 4);
            data[7] = c.tracks;
        }
        const std::string name = put("image.zdi", data);
        diskimage_testimage_t img;
        EXPECT_EQ(img.open(name), c.rc) << c.length << " " << int(c.tracks);
        if (c.rc == 0) {
            EXPECT_EQ(img.image.type, DISK_IMAGE_TYPE_ZDI);
            EXPECT_EQ(img.image.tracks, c.tracks);
        }
    }
}

// A G64 header and empty tables of n half-tracks.
diskimage_bytes_t g64_header(unsigned int half_tracks, unsigned int field, BYTE version = 0) {
    // 12 header bytes, then 8 table bytes per half-track: 84 half-tracks give 684 bytes.
    diskimage_bytes_t d(12 + 8 * half_tracks, 0);
    std::memcpy(d.data(), "GCR-1541", 8);
    d[8] = version;
    d[9] = static_cast<BYTE>(half_tracks);
    // The field is stored low byte first: 7928 is 0x1ef8, so byte 10 gets 0xf8 and byte 11 gets
    // 0x1e.
    d[10] = static_cast<BYTE>(field);
    d[11] = static_cast<BYTE>(field >> 8);
    // Pads to the 32 bytes the probe reads; this matters only for fewer than 3 half-tracks.
    d.resize(std::max<size_t>(d.size(), 32), 0);
    return d;
}

TEST_F(DiskImageProbe, G64Header) {
    for (unsigned int n = 60; n <= 90; n++) {
        sched_logcapture_t log;
        const std::string name = put("image.g64", g64_header(n, 7928));
        diskimage_testimage_t img;
        // Odd counts are valid too and round down: 71 half-tracks are reported as 35 tracks.
        const bool valid = n >= 70 && n <= 84;
        EXPECT_EQ(img.open(name), valid ? 0 : -1) << n;
        if (valid) {
            EXPECT_EQ(img.image.type, DISK_IMAGE_TYPE_G64);
            EXPECT_EQ(img.image.tracks, n / 2);
        } else {
            EXPECT_TRUE(
                log.contains("Import GCR: Invalid number of tracks (" + std::to_string(n) + ")."))
                << n;
        }
    }
    // The accepted range for the track field is 5000 to 7928, tested on both edges and one step
    // outside each.
    struct {
        unsigned int field;
        BYTE version;
        int rc;
        const char *message;
    } cases[] = {
        {7928, 0, 0, nullptr},
        {7692, 0, 0, nullptr},
        {5000, 0, 0, nullptr},
        {4999, 0, -1, "Import GCR: Invalid track field number 4999."},
        {7929, 0, -1, "Import GCR: Invalid track field number 7929."},
        {0, 0, -1, "Import GCR: Invalid track field number 0."},
        {7928, 1, -1, "Import GCR: Unknown GCR image version 1."},
    };
    for (const auto &c : cases) {
        sched_logcapture_t log;
        const std::string name = put("image.g64", g64_header(84, c.field, c.version));
        diskimage_testimage_t img;
        EXPECT_EQ(img.open(name), c.rc) << c.field;
        if (c.message != nullptr) {
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
    }
    // Shorter than the 32 header bytes the probe reads.
    sched_logcapture_t log;
    diskimage_bytes_t tiny = g64_header(84, 7928);
    tiny.resize(20);
    diskimage_testimage_t img;
    EXPECT_EQ(img.open(put("tiny.g64", tiny)), -1);
    EXPECT_TRUE(log.contains("Cannot read image header."));
}

// Random bytes of many lengths, and valid images cut at many lengths: no
// crash, no read outside a buffer, and the file left as it was.
TEST_F(DiskImageProbe, ProbeSweepOfDamagedFiles) {
    std::vector<diskimage_bytes_t> sources;
    sources.push_back(diskimage_pattern(175531, 3));
    sources.push_back(g64_header(84, 7928));
    {
        diskimage_bytes_t zdi = diskimage_pattern(2000, 4);
        const BYTE sig[4] = {0x43, 0x15, 0x41, 0x64};
        // With a valid signature and track count over the pattern bytes, cuts of 64 bytes or more
        // pass as ZDI and send the reads into garbage or past the end of the file.
        std::memcpy(zdi.data(), sig, 4);
        zdi[7] = 35;
        sources.push_back(zdi);
    }
    // One store serves every open below, so it is destroyed only after the last loop.
    gcr_t *gcr = gcr_create_image();
    for (const diskimage_bytes_t &src : sources) {
        for (size_t cut : {0u, 1u, 4u, 8u, 11u, 12u, 31u, 32u, 63u, 64u, 100u, 683u, 1000u, 174847u,
                           174848u, 174849u, 175530u}) {
            if (cut > src.size()) {
                continue;
            }
            const diskimage_bytes_t data(src.begin(), src.begin() + cut);
            const std::string name = put("cut", data);
            diskimage_testimage_t img;
            if (img.open(name, 0, gcr) == 0) {
                BYTE buf[256];
                // The result of a read is ignored, because damaged data may give any code. The
                // limit of 42 bounds the loop whatever track count the file claims.
                for (unsigned int t = 1; t <= img.image.tracks && t <= 42; t++) {
                    img.read(t, 0, buf);
                }
            }
            // Closed before the comparison, so that anything written on close would show up in the
            // file.
            img.close();
            EXPECT_EQ(sched_read_file(name), data) << cut;
        }
    }
    // A blank G64 cut inside its tables and inside its track blocks (the
    // last one inside track 42's bytes): the tracks cannot be loaded into a store.
    const std::string blank = dir.file("blank.g64");
    ASSERT_EQ(disk_image_fsimage_create(blank.c_str(), DISK_IMAGE_TYPE_G64), 0);
    const diskimage_bytes_t g64 = sched_read_file(blank);
    // The tables end at 684, and 8614 is one block of 7930 bytes further. 41 blocks end at 684 +
    // 41 * 7930 = 325814, so the last cut leaves 1000 bytes of track 42.
    for (size_t cut : {40u, 347u, 683u, 684u, 686u, 8000u, 8614u, 100000u, 326814u}) {
        sched_logcapture_t log;
        const diskimage_bytes_t data(g64.begin(), g64.begin() + cut);
        const std::string name = put("cut.g64", data);
        diskimage_testimage_t img;
        // The same object is opened again below, so a failed load must leave it fit for another
        // open.
        EXPECT_EQ(img.open(name, 0, gcr), -1) << cut;
        EXPECT_TRUE(log.contains("Could not read GCR disk image.")) << cut;
        // Without a store it opens; the missing tracks do not read.
        ASSERT_EQ(img.open(name), 0) << cut;
        BYTE buf[256];
        // Track 42 is the one track that is incomplete at every cut, so a single read covers them
        // all.
        EXPECT_EQ(img.read(42, 0, buf), -1) << cut;
        img.close();
        EXPECT_EQ(sched_read_file(name), data) << cut;
    }
    // Lengths run from 0 to 39 * 97 = 3783, far below the smallest fixed size, so only a header
    // signature could make one of these an image.
    for (unsigned int seed = 0; seed < 40; seed++) {
        const diskimage_bytes_t data = diskimage_pattern(seed * 97, seed);
        const std::string name = put("random", data);
        diskimage_testimage_t img;
        EXPECT_EQ(img.open(name, 0, gcr), -1) << seed;
        EXPECT_EQ(sched_read_file(name), data);
    }
    gcr_destroy_image(gcr);
}

TEST_F(DiskImageProbe, MediumAndDevice) {
    sched_logcapture_t log;
    disk_image_t image{};
    image.device = 1;
    disk_image_media_create(&image);
    EXPECT_TRUE(log.contains("Unknow image device 1."));
    EXPECT_EQ(disk_image_open(&image), -1);
    BYTE buf[256];
    EXPECT_EQ(disk_image_read_sector(&image, buf, 1, 0), -1);
    disk_image_media_destroy(&image);

    // A medium without a stream: reads give 74, writes and the close fail.
    diskimage_testimage_t img;
    log.clear();
    EXPECT_EQ(img.read(1, 0, buf), 74);
    EXPECT_TRUE(log.contains("Attempt to read without disk image."));
    EXPECT_EQ(img.write(1, 0, buf), -1);
    EXPECT_TRUE(log.contains("Attempt to write without disk image."));
    // The name is set by hand, as no open has supplied one; the close message quotes it, and it
    // must survive the failed close.
    disk_image_fsimage_name_set(&img.image, lib_stralloc("x.d64"));
    EXPECT_EQ(disk_image_close(&img.image), -1);
    EXPECT_TRUE(log.contains("Cannot close file `x.d64'."));
    EXPECT_STREQ(disk_image_fsimage_name_get(&img.image), "x.d64");
    EXPECT_STREQ(disk_image_name_get(&img.image), "x.d64");
}

} // namespace
