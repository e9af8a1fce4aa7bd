// End to end at the head: the test DOS's job queue on a true 1541 and 1571 reads and
// writes single blocks of images made by cc1541 through the stepper, the speed zones and
// the turning disk. Sector 0 and the last sector of every track of a D64 and of both
// sides of a D71 read back as the image holds them; a file written block by block onto a
// blank D64, as a DOS saves one, is listed by cc1541 and extracted with its bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attach.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "gcr.h"
#include "resources.h"
#include "truedrive_testenv.h"

namespace {

using namespace truedrive_testenv;

::testing::Environment *const truedrive_env =
    ::testing::AddGlobalTestEnvironment(new truedrive_testenv_s(
        {{"dos1541", DRIVE_TEST_DOS1541, 0x4000}, {"dos1571", DRIVE_TEST_DOS1571, 0x8000}}));

// The test DOS's job: code, track, the header's first five GCR bytes, the block's GCR.
constexpr unsigned int JOB = 0x30;
constexpr unsigned int JOB_TRACK = 0x31;
constexpr unsigned int JOB_HEADER = 0x38;
constexpr unsigned int JOB_DATA = 0x300;
constexpr BYTE JOB_READ = 0x80;
constexpr BYTE JOB_WRITE = 0x90;

bool have_cc1541(void) {
    return std::system("command -v cc1541 >/dev/null 2>&1") == 0;
}

bool run(const std::string &cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output_of(const std::string &cmd) {
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[256];
    while (std::fgets(buf, sizeof(buf), p) != nullptr) {
        out += buf;
    }
    pclose(p);
    return out;
}

void write_bytes(const std::string &path, const bytes_t &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A file of counting bytes that fills most blocks of a disk.
std::string filler(const std::string &name, size_t size) {
    bytes_t data(size);
    for (size_t i = 0; i < size; i++) {
        data[i] = static_cast<BYTE>((i * 13) ^ (i >> 8));
    }
    const std::string path = sys_dir + "/" + name;
    write_bytes(path, data);
    return path;
}

// Unit 8 as a drive of `type` with the image at `path` in it, past the write-protect
// windows of the attach.
void insert(unsigned int type, const std::string &path) {
    file_system_detach_disk(8);
    ASSERT_EQ(resources_set_value("Drive8Type", static_cast<resource_value_t>(type)), 0);
    machine_testenv_run(second / 10);
    ASSERT_EQ(file_system_attach_disk(8, path.c_str()), 0);
    drive_t *d = unit(8)->drive;
    ASSERT_NE(d->image, nullptr);
    d->attach_clk = d->detach_clk = d->attach_detach_clk = 0;
}

// The block of (track, sector) as a DOS lays it out: block ID, 256 bytes, checksum, two
// zero bytes; 325 bytes once coded.
bytes_t coded_block(const bytes_t &data) {
    BYTE block[GCR_DATA_BLOCK_SIZE] = {0x07};
    BYTE sum = 0;
    for (unsigned int i = 0; i < 256; i++) {
        block[1 + i] = data[i];
        sum ^= data[i];
    }
    block[257] = sum;
    bytes_t out(GCR_DATA_BLOCK_GCR_SIZE);
    for (unsigned int i = 0; i < GCR_DATA_BLOCK_SIZE / 4; i++) {
        gcr_convert_4bytes_to_GCR(block + 4 * i, out.data() + 5 * i);
    }
    return out;
}

// One job on unit 8; the job's result (1 done, 2 not found) or -1 on a time-out.
int job(BYTE code, unsigned int track, unsigned int sector, const bytes_t &data = {}) {
    drive_t *d = unit(8)->drive;
    BYTE *ram = unit(8)->cpud->drive_ram;
    const BYTE header[4] = {0x08, static_cast<BYTE>(track ^ sector ^ d->diskID1 ^ d->diskID2),
                            static_cast<BYTE>(sector), static_cast<BYTE>(track)};
    gcr_convert_4bytes_to_GCR(header, ram + JOB_HEADER);
    ram[JOB_TRACK] = static_cast<BYTE>(track);
    if (code == JOB_WRITE) {
        const bytes_t coded = coded_block(data);
        std::memcpy(ram + JOB_DATA, coded.data(), coded.size());
    }
    ram[JOB] = code;
    for (int i = 0; i < 100; i++) {
        machine_testenv_run(second / 20);
        if (ram[JOB] < 0x80) {
            return ram[JOB];
        }
    }
    return -1;
}

// The 256 bytes a read job brought, or nothing when the block does not decode whole.
bytes_t read_block(unsigned int track, unsigned int sector) {
    if (job(JOB_READ, track, sector) != 1) {
        return {};
    }
    const BYTE *ram = unit(8)->cpud->drive_ram;
    BYTE block[GCR_DATA_BLOCK_SIZE];
    for (unsigned int i = 0; i < GCR_DATA_BLOCK_SIZE / 4; i++) {
        gcr_convert_GCR_to_4bytes(ram + JOB_DATA + 5 * i, block + 4 * i);
    }
    BYTE sum = 0;
    for (unsigned int i = 1; i <= 256; i++) {
        sum ^= block[i];
    }
    if (block[0] != 0x07 || block[257] != sum) {
        return {};
    }
    return bytes_t(block + 1, block + 257);
}

// Block (track, sector) of a D64 or D71 file.
bytes_t file_block(const bytes_t &file, unsigned int type, unsigned int track,
                   unsigned int sector) {
    size_t index = 0;
    for (unsigned int t = 1; t < track; t++) {
        index += disk_image_sector_per_track(type, t);
    }
    index += sector;
    return bytes_t(file.begin() + static_cast<long>(index * 256),
                   file.begin() + static_cast<long>(index * 256 + 256));
}

// Sector 0 and the last sector of every track, read through the head.
void read_every_track(unsigned int drive_type, unsigned int image_type, const char *name,
                      size_t fill, unsigned int tracks) {
    const std::string path = sys_dir + "/" + name;
    std::remove(path.c_str());
    ASSERT_TRUE(
        run("cc1541 -q -n ZELMJOBS -i 64 -f FILL -w " + filler("fill.bin", fill) + " " + path));
    const bytes_t file = machine_testenv_read_file(path);
    ASSERT_NO_FATAL_FAILURE(insert(drive_type, path));
    for (unsigned int t = 1; t <= tracks; t++) {
        const unsigned int n = disk_image_sector_per_track(image_type, t);
        for (unsigned int s : {0U, n - 1}) {
            SCOPED_TRACE(std::to_string(t) + "/" + std::to_string(s));
            const bytes_t got = read_block(t, s);
            ASSERT_EQ(got.size(), 256U);
            EXPECT_TRUE(got == file_block(file, image_type, t, s));
        }
    }
    file_system_detach_disk(8);
    EXPECT_TRUE(machine_testenv_read_file(path) == file);
}

TEST(TrueDriveJobs, SectorZeroAndTheLastOfEveryTrackOfAD64OnA1541) {
    NEED_DOS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 not installed";
    }
    read_every_track(DRIVE_TYPE_1541, DISK_IMAGE_TYPE_D64, "jobs.d64", 600 * 254, 35);
}

TEST(TrueDriveJobs, SectorZeroAndTheLastOfEveryTrackOfBothSidesOfAD71OnA1571) {
    NEED_DOS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 not installed";
    }
    read_every_track(DRIVE_TYPE_1571, DISK_IMAGE_TYPE_D71, "jobs.d71", 1300 * 254, 70);
    ASSERT_EQ(resources_set_value("Drive8Type", static_cast<resource_value_t>(DRIVE_TYPE_1541)), 0);
}

// "NEW", 600 bytes loading at $0801, saved as a DOS saves it: three blocks on the last and
// first sector of track 17 (the end of a speed zone) and the last of track 19, chained by
// their first two bytes; the directory entry in 18/1 and the blocks taken in the BAM.
TEST(TrueDriveJobs, AFileWrittenBlockByBlockIsListedByCc1541) {
    NEED_DOS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 not installed";
    }
    const std::string path = sys_dir + "/blank.d64";
    std::remove(path.c_str());
    ASSERT_TRUE(run("cc1541 -q -n BLANK -i ZE " + path));
    const bytes_t before = machine_testenv_read_file(path);
    ASSERT_NO_FATAL_FAILURE(insert(DRIVE_TYPE_1541, path));

    bytes_t program = {0x01, 0x08};
    for (unsigned int i = 0; program.size() < 600; i++) {
        program.push_back(static_cast<BYTE>(i * 7 + 3));
    }
    struct {
        unsigned int track, sector;
    } const chain[] = {{17, 20}, {17, 0}, {19, 18}};
    std::vector<bytes_t> blocks;
    for (size_t b = 0, at = 0; b < 3; b++) {
        bytes_t block(256, 0);
        const size_t n = std::min<size_t>(254, program.size() - at);
        std::copy(program.begin() + static_cast<long>(at),
                  program.begin() + static_cast<long>(at + n), block.begin() + 2);
        at += n;
        if (b < 2) {
            block[0] = static_cast<BYTE>(chain[b + 1].track);
            block[1] = static_cast<BYTE>(chain[b + 1].sector);
        } else {
            block[1] = static_cast<BYTE>(n + 1);
        }
        blocks.push_back(block);
    }
    bytes_t bam = read_block(18, 0);
    bytes_t dir = read_block(18, 1);
    ASSERT_EQ(bam.size(), 256U);
    ASSERT_EQ(dir.size(), 256U);
    EXPECT_TRUE(bam == file_block(before, DISK_IMAGE_TYPE_D64, 18, 0));
    for (const auto &c : chain) {
        BYTE *entry = &bam[4 * c.track];
        entry[0]--;
        entry[1 + c.sector / 8] &= static_cast<BYTE>(~(1 << (c.sector % 8)));
    }
    dir[2] = 0x82; // a closed PRG
    dir[3] = static_cast<BYTE>(chain[0].track);
    dir[4] = static_cast<BYTE>(chain[0].sector);
    std::memset(&dir[5], 0xa0, 16);
    std::memcpy(&dir[5], "NEW", 3);
    dir[30] = 3;
    dir[31] = 0;
    for (size_t b = 0; b < 3; b++) {
        ASSERT_EQ(job(JOB_WRITE, chain[b].track, chain[b].sector, blocks[b]), 1) << b;
    }
    ASSERT_EQ(job(JOB_WRITE, 18, 1, dir), 1);
    ASSERT_EQ(job(JOB_WRITE, 18, 0, bam), 1);
    // Read back through the head before the image is let go.
    for (size_t b = 0; b < 3; b++) {
        EXPECT_TRUE(read_block(chain[b].track, chain[b].sector) == blocks[b]) << b;
    }
    file_system_detach_disk(8);

    // The image changed in exactly those five blocks.
    const bytes_t after = machine_testenv_read_file(path);
    ASSERT_EQ(after.size(), before.size());
    bytes_t expect = before;
    auto put = [&expect](unsigned int t, unsigned int s, const bytes_t &data) {
        size_t index = 0;
        for (unsigned int i = 1; i < t; i++) {
            index += disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, i);
        }
        std::copy(data.begin(), data.end(), expect.begin() + static_cast<long>((index + s) * 256));
    };
    for (size_t b = 0; b < 3; b++) {
        put(chain[b].track, chain[b].sector, blocks[b]);
    }
    put(18, 1, dir);
    put(18, 0, bam);
    EXPECT_TRUE(after == expect);

    // cc1541 lists the file with its three blocks; cbmconvert gives back its bytes. Both
    // show the name's PETSCII letters ($4E $45 $57, as BASIC sends "NEW") in lower case.
    const std::string listing = output_of("cc1541 " + path);
    EXPECT_NE(listing.find("3    \"new\""), std::string::npos) << listing;
    EXPECT_NE(listing.find("661 blocks free"), std::string::npos) << listing;
    const std::string out = sys_dir + "/extract";
    ASSERT_TRUE(run("rm -rf " + out + " && mkdir " + out));
    if (!run("cd " + out + " && cbmconvert -N -d " + path)) {
        GTEST_SKIP() << "cbmconvert not installed";
    }
    EXPECT_TRUE(machine_testenv_read_file(out + "/new.prg") == program) << output_of("ls " + out);
}

} // namespace
