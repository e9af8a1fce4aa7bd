// The IDE64 on a headless VIC-II and the real memory map: the ATA registers and
// commands on image files, the geometry a formatted image names, the ROM banks and
// configurations, the clock chip's serial line, and images that are missing or empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "c64/c64export.h"
#include "c64/c64io.h"
#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/ide64.h"
#include "cart_crtfile.h"
#include "cart_testenv.h"
#include "framework_testutil.h"
#include "interrupt.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "vicii/vicii.h"
#include "vicii_testbed.h"

namespace {

using cart_test::pattern;

// Four 16 KB banks, byte = bank * $40 + page.
std::vector<BYTE> ide64_rom(void) {
    std::vector<BYTE> out;
    for (unsigned int b = 0; b < 4; b++) {
        const std::vector<BYTE> one = pattern(0x4000, static_cast<BYTE>(b * 0x40));
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// A disk image whose sector n starts with the marker n (four bytes, big-endian) and is
// filled with n & $FF.
std::vector<BYTE> disk(unsigned int sectors) {
    std::vector<BYTE> out(sectors * 512);
    for (unsigned int n = 0; n < sectors; n++) {
        std::fill(out.begin() + n * 512, out.begin() + (n + 1) * 512, static_cast<BYTE>(n));
        out[n * 512] = static_cast<BYTE>(n >> 24);
        out[n * 512 + 1] = static_cast<BYTE>(n >> 16);
        out[n * 512 + 2] = static_cast<BYTE>(n >> 8);
        out[n * 512 + 3] = static_cast<BYTE>(n);
    }
    return out;
}

class Ide64 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        cart_test::register_settings();
        cartridge_init();
    }

    void SetUp() override {
        cart_test::fresh_machine();
        rom = write("ide64.bin", ide64_rom());
    }

    void TearDown() override {
        cartridge_detach_image();
        resources_set_value_string("IDE64Image", "ide.hdd");
        resources_set_value_string("IDE64Config", "");
        resources_set_value("IDE64AutodetectSize", 1);
        ide64_identify_reset();
    }

    std::string write(const std::string &name, const std::vector<BYTE> &bytes) {
        return cart_test::write_in(dir, name, bytes);
    }

    // Attaches the ROM with `image` as the disk; the log of the attach.
    std::string attach(const std::string &image) {
        resources_set_value_string("IDE64Image", image.c_str());
        sched_logcapture_s log;
        EXPECT_EQ(cartridge_attach_image(CARTRIDGE_IDE64, rom.c_str()), 0);
        EXPECT_EQ(mem_cartridge_type, CARTRIDGE_IDE64);
        // The reset state, as after the machine's reset.
        mem_initialize_memory();
        return log.text();
    }

    // The task-file registers go through the data latch at $DE30/$DE31.
    static void reg_write(unsigned int reg, BYTE value) {
        io1_store(0xde30, value);
        io1_store(static_cast<WORD>(0xde20 + reg), 0xee);
    }
    static BYTE reg_read(unsigned int reg) {
        io1_read(static_cast<WORD>(0xde20 + reg));
        return io1_read(0xde30);
    }
    static unsigned int data_read(void) {
        io1_read(0xde20);
        return io1_read(0xde30) | (io1_read(0xde31) << 8);
    }
    static void data_write(unsigned int word) {
        io1_store(0xde30, static_cast<BYTE>(word & 0xff));
        io1_store(0xde31, static_cast<BYTE>(word >> 8));
        io1_store(0xde20, 0);
    }
    // Sector, cylinder and head registers, then the command.
    static void command(BYTE cmd, unsigned int sector, unsigned int cylinder, BYTE head,
                        BYTE count = 1) {
        reg_write(2, count);
        reg_write(3, static_cast<BYTE>(sector));
        reg_write(4, static_cast<BYTE>(cylinder & 0xff));
        reg_write(5, static_cast<BYTE>(cylinder >> 8));
        reg_write(6, head);
        reg_write(7, cmd);
    }
    static std::vector<BYTE> read_sector_words(void) {
        std::vector<BYTE> out;
        for (unsigned int i = 0; i < 256; i++) {
            const unsigned int w = data_read();
            out.push_back(static_cast<BYTE>(w & 0xff));
            out.push_back(static_cast<BYTE>(w >> 8));
        }
        return out;
    }
    static unsigned int identify_word(unsigned int w) {
        return ide_identify[2 * w] | (ide_identify[2 * w + 1] << 8);
    }

    framework_tmpdir_t dir;
    std::string rom;
};

TEST_F(Ide64, IdentifyAndReads) {
    const std::vector<BYTE> image = disk(16384);
    attach(write("disk.hdd", image));
    EXPECT_EQ(reg_read(7), 0x50);

    // Identify: 256 words, the first $0040; then data request is clear.
    reg_write(7, 0xec);
    EXPECT_EQ(reg_read(7) & 0x08, 0x08);
    std::vector<BYTE> words = read_sector_words();
    EXPECT_EQ(words[0], 0x40);
    EXPECT_EQ(words[1], 0x00);
    EXPECT_EQ(std::memcmp(words.data(), ide_identify, IDE64_IDENTIFY_SIZE), 0);
    EXPECT_EQ(reg_read(7) & 0x08, 0);

    struct {
        const char *what;
        unsigned int sector, cylinder;
        BYTE head;
        int first; // the sector read, or -1 with the error code in `error`
        BYTE error;
    } cases[] = {
        {"CHS sector 1 is image sector 0", 1, 0, 0xa0, 0, 0},
        {"CHS sector 0 does not exist", 0, 0, 0xa0, -1, 0x10},
        {"CHS sector 16 of head 1", 16, 0, 0xa1, 31, 0},
        {"CHS head 4 does not exist", 1, 0, 0xa4, -1, 0x10},
        {"CHS cylinder 255, head 3, sector 16", 16, 255, 0xa3, 16383, 0},
        {"CHS cylinder 256 does not exist", 1, 256, 0xa0, -1, 0x10},
        {"LBA 16383 is the last sector", 0xff, 0x3f, 0xe0, 16383, 0},
        {"LBA 16384 is past the capacity", 0x00, 0x40, 0xe0, -1, 0x10},
        {"LBA 5", 5, 0, 0xe0, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        command(0x20, c.sector, c.cylinder, c.head);
        const BYTE status = reg_read(7);
        if (c.first < 0) {
            EXPECT_EQ(status & 0x09, 0x01);
            EXPECT_EQ(reg_read(1), c.error);
            continue;
        }
        EXPECT_EQ(status & 0x09, 0x08);
        words = read_sector_words();
        const size_t at = static_cast<size_t>(c.first) * 512;
        EXPECT_TRUE(std::equal(words.begin(), words.end(), image.begin() + static_cast<long>(at)));
        EXPECT_EQ(reg_read(7) & 0x09, 0);
    }

    // Two sectors in one command; a sector count of 0 is 256 sectors.
    command(0x20, 1, 0, 0xa0, 2);
    words = read_sector_words();
    EXPECT_EQ(words[3], 0);
    EXPECT_EQ(reg_read(7) & 0x08, 0x08);
    words = read_sector_words();
    EXPECT_EQ(words[3], 1);
    EXPECT_EQ(reg_read(7) & 0x08, 0);
    command(0x20, 0, 0, 0xe0, 0);
    for (unsigned int n = 0; n < 256; n++) {
        words = read_sector_words();
        ASSERT_EQ(words[3], static_cast<BYTE>(n));
    }
    EXPECT_EQ(reg_read(7) & 0x08, 0);

    // Drive 1 (head bit 4) reads status 0 and takes no commands.
    reg_write(6, 0xb0);
    EXPECT_EQ(reg_read(7), 0);
    reg_write(7, 0xec);
    reg_write(6, 0xa0);
    EXPECT_EQ(reg_read(7) & 0x08, 0);
    // Unknown commands are error 4.
    reg_write(7, 0x55);
    EXPECT_EQ(reg_read(7) & 0x01, 0x01);
    EXPECT_EQ(reg_read(1), 4);
}

// The monitor's peeks of I/O 1 neither move the data port on nor load the latch: after
// them the identify block still starts at its first word; where a read has no effect
// the peek returns what it returns.
TEST_F(Ide64, PeeksLeaveTheDataPortAndTheLatchAsTheyWere) {
    attach(write("disk.hdd", disk(16)));
    reg_write(7, 0xec);
    const unsigned int latch = io1_read(0xde30) | (io1_read(0xde31) << 8);
    for (unsigned int a = 0xde00; a <= 0xdeff; a++) {
        io1_peek(static_cast<WORD>(a));
    }
    EXPECT_EQ(io1_read(0xde30) | (io1_read(0xde31) << 8), latch);
    for (WORD a : {WORD{0xde30}, WORD{0xde31}, WORD{0xde32}, WORD{0xde60}, WORD{0xdeff}}) {
        EXPECT_EQ(io1_peek(a), io1_read(a)) << std::hex << a;
    }
    EXPECT_EQ(reg_read(7) & 0x08, 0x08) << "the data request stands";
    const std::vector<BYTE> words = read_sector_words();
    EXPECT_EQ(std::memcmp(words.data(), ide_identify, IDE64_IDENTIFY_SIZE), 0);
}

TEST_F(Ide64, ReadPastTheEndAndWrites) {
    const std::string path = write("short.hdd", disk(2));
    attach(path);
    // Sector 3 is past the end of a two-sector image.
    command(0x20, 3, 0, 0xa0);
    EXPECT_EQ(reg_read(7) & 0x09, 0x01);
    EXPECT_EQ(reg_read(1), 0x44);
    // Reading on from the last sector into the missing one.
    command(0x20, 2, 0, 0xa0, 2);
    read_sector_words();
    EXPECT_EQ(reg_read(7) & 0x09, 0x01);
    EXPECT_EQ(reg_read(1), 0x44);

    // A write of two sectors stores 1,024 bytes (the image grows) and ends the command.
    command(0x30, 2, 0, 0xa0, 2);
    for (unsigned int i = 0; i < 512; i++) {
        EXPECT_EQ(reg_read(7) & 0x08, 0x08);
        data_write(0x1100 + i);
    }
    EXPECT_EQ(reg_read(7) & 0x09, 0);
    cartridge_detach_image();
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<BYTE> back(2048);
    EXPECT_EQ(std::fread(back.data(), 1, back.size(), f), 1536u);
    std::fclose(f);
    EXPECT_EQ(back[512], 0x00);
    EXPECT_EQ(back[513], 0x11);
    EXPECT_EQ(back[1534], 0xff);
    EXPECT_EQ(back[1535], 0x12);
    EXPECT_EQ(back[3], 0);
}

// Offsets are 64-bit: sector 2^24 of a sparse LBA image reads back its marker.
TEST_F(Ide64, SparseImageBeyondFourGigabytes) {
    std::vector<BYTE> header(512, 0);
    // "C64 CFS V" LBA geometry: 2^24 + 16 sectors.
    std::memcpy(header.data() + 8, "C64 CFS V", 9);
    header[4] = 0x41;
    header[7] = 0x10;
    const std::string path = write("sparse.hdd", header);
    const unsigned long long sector = 1ull << 24;
    FILE *f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, static_cast<off_t>(sector * 512), SEEK_SET), 0);
    const std::vector<BYTE> marker = {0x01, 0x00, 0x00, 0x00, 0x5a};
    ASSERT_EQ(std::fwrite(marker.data(), 1, marker.size(), f), marker.size());
    std::vector<BYTE> rest(512 - marker.size(), 0);
    ASSERT_EQ(std::fwrite(rest.data(), 1, rest.size(), f), rest.size());
    std::fclose(f);

    const std::string log = attach(path);
    EXPECT_NE(log.find("IDE64: LBA geometry, 16777232 sectors total."), std::string::npos) << log;
    command(0x20, 0, 0, 0xe1);
    EXPECT_EQ(reg_read(7) & 0x09, 0x08);
    const std::vector<BYTE> words = read_sector_words();
    EXPECT_TRUE(std::equal(marker.begin(), marker.end(), words.begin()));
}

TEST_F(Ide64, Geometry) {
    auto header = [](const char *sig, size_t at, std::vector<std::pair<size_t, BYTE>> bytes) {
        std::vector<BYTE> h(512, 0);
        std::memcpy(h.data() + at, sig, 9);
        for (auto [i, v] : bytes) {
            h[i] = v;
        }
        return h;
    };
    struct {
        const char *what;
        std::vector<BYTE> image;
        const char *log;
        unsigned int cylinders, heads, sectors;
        unsigned long capacity;
    } cases[] = {
        {"C64-IDE V, CHS", header("C64-IDE V", 0, {{16, 0x01}, {17, 0x3f}, {18, 0x07}, {19, 32}}),
         "IDE64: using 320/8/32 CHS geometry, 81920 sectors total.", 320, 8, 32, 81920},
        {"C64-IDE V, bytes $FF",
         header("C64-IDE V", 0, {{16, 0xfe}, {17, 0xff}, {18, 0xff}, {19, 0xff}}),
         "IDE64: using 65280/16/255 CHS geometry, 266342400 sectors total.", 65280, 16, 255,
         266342400},
        {"C64 CFS V, CHS", header("C64 CFS V", 8, {{4, 0x03}, {5, 0x00}, {6, 0x7f}, {7, 63}}),
         "IDE64: using 128/4/63 CHS geometry, 32256 sectors total.", 128, 4, 63, 32256},
        {"C64 CFS V, LBA", header("C64 CFS V", 8, {{4, 0x40}, {5, 0x01}, {6, 0x00}, {7, 0x00}}),
         "IDE64: LBA geometry, 65536 sectors total.", 1, 1, 1, 65536},
        {"C64-IDE V, 0 sectors", header("C64-IDE V", 0, {{16, 0}, {17, 9}, {18, 0}, {19, 0}}),
         "using default 8MB", 256, 4, 16, 16384},
        {"C64-IDE V, 65,536 cylinders", header("C64-IDE V", 0, {{16, 0xff}, {17, 0xff}, {19, 1}}),
         "using default 8MB", 256, 4, 16, 16384},
        {"C64 CFS V, LBA of 0 sectors", header("C64 CFS V", 8, {{4, 0x40}}), "using default 8MB",
         256, 4, 16, 16384},
        {"a 24-byte C64-IDE V header",
         [&] {
             std::vector<BYTE> h = header("C64-IDE V", 0, {{17, 1}, {18, 1}, {19, 8}});
             h.resize(24);
             return h;
         }(),
         "IDE64: using 2/2/8 CHS geometry, 32 sectors total.", 2, 2, 8, 32},
        {"24 bytes, unformatted", std::vector<BYTE>(24, 'C'),
         "IDE64: Disk is not formatted, using default 8MB.", 256, 4, 16, 16384},
        {"23 bytes", std::vector<BYTE>(23, 'C'),
         "IDE64: Couldn't read disk geometry from image, using default 8MB.", 256, 4, 16, 16384},
        {"empty",
         {},
         "IDE64: Couldn't read disk geometry from image, using default 8MB.",
         256,
         4,
         16,
         16384},
        {"unformatted", std::vector<BYTE>(512, 0),
         "IDE64: Disk is not formatted, using default 8MB.", 256, 4, 16, 16384},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cartridge_detach_image();
        const std::string path = write("g.hdd", c.image);
        const std::string log = attach(path);
        EXPECT_NE(log.find("IDE64: Using imagefile `" + path + "'."), std::string::npos) << log;
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_EQ(identify_word(1), c.cylinders & 0xffff);
        EXPECT_EQ(identify_word(3), c.heads);
        EXPECT_EQ(identify_word(6), c.sectors);
        EXPECT_EQ(identify_word(54), c.cylinders & 0xffff);
        EXPECT_EQ(identify_word(55), c.heads);
        EXPECT_EQ(identify_word(56), c.sectors);
        EXPECT_EQ(identify_word(57) | (identify_word(58) << 16), c.capacity);
        EXPECT_EQ(identify_word(60) | (identify_word(61) << 16), c.capacity);
        // The header never reaches the settings, which a saved file would carry.
        int v = 0;
        resources_get_value("IDE64Cylinders", &v);
        EXPECT_EQ(v, 256);
        resources_get_value("IDE64Heads", &v);
        EXPECT_EQ(v, 4);
        resources_get_value("IDE64Sectors", &v);
        EXPECT_EQ(v, 16);
    }
    // Without autodetection the settings' geometry stands.
    cartridge_detach_image();
    resources_set_value("IDE64AutodetectSize", 0);
    const std::string log = attach(write("g.hdd", cases[0].image));
    EXPECT_EQ(log.find("CHS geometry"), std::string::npos) << log;
    EXPECT_EQ(identify_word(54), 256u);
}

// The image is never created: a missing one leaves the cartridge without a drive; an
// empty one is a blank disk.
TEST_F(Ide64, MissingAndEmptyImages) {
    dir.enter();
    const std::string log = attach("ide.hdd");
    EXPECT_NE(log.find("IDE64: Cannot use image file `ide.hdd'. NO DRIVE EMULATION!"),
              std::string::npos)
        << log;
    EXPECT_NE(access("ide.hdd", F_OK), 0);
    reg_write(7, 0xec);
    EXPECT_EQ(reg_read(7) & 0x08, 0);
    cartridge_detach_image();

    const std::string blank = write("blank.hdd", {});
    attach(blank);
    reg_write(7, 0xec);
    EXPECT_EQ(data_read(), 0x0040u);
    command(0x20, 1, 0, 0xa0);
    EXPECT_EQ(reg_read(1), 0x44);
    command(0x30, 1, 0, 0xa0);
    for (unsigned int i = 0; i < 256; i++) {
        data_write(0x4241);
    }
    EXPECT_EQ(reg_read(7) & 0x09, 0);
    cartridge_detach_image();
    struct stat st = {};
    ASSERT_EQ(stat(blank.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 512);

    // A read-only image still reads; a write to it is error $44.
    const std::string ro = write("ro.hdd", disk(4));
    chmod(ro.c_str(), 0444);
    if (access(ro.c_str(), W_OK) != 0) {
        attach(ro);
        command(0x20, 2, 0, 0xa0);
        EXPECT_EQ(read_sector_words()[3], 1);
        command(0x30, 2, 0, 0xa0);
        for (unsigned int i = 0; i < 256; i++) {
            data_write(0);
        }
        EXPECT_EQ(reg_read(1), 0x44);
    }
}

TEST_F(Ide64, BanksAndConfigurations) {
    attach(write("disk.hdd", disk(4)));
    // Reset state: 8 KB, bank 0; the VIC-II never sees Ultimax.
    EXPECT_EQ(mem_config, 15);
    EXPECT_EQ(mem_read(0x8000), 0x00);
    EXPECT_EQ(io1_read(0xde32), 0x12);
    io1_store(0xde34, 0); // bank 2
    io1_store(0xdefc, 0); // 16 KB
    EXPECT_EQ(mem_config, 31);
    EXPECT_EQ(mem_read(0x8000), 0x80);
    EXPECT_EQ(mem_read(0xa000), 0xa0);
    EXPECT_EQ(io1_read(0xde32), 0x18);
    EXPECT_EQ(io1_read(0xde60), 0x9e);
    // Ultimax: RAM at $1000-$7FFF and $C000-$CFFF, the ROM's upper half at $A000 and $E000.
    io1_store(0xdefe, 0);
    EXPECT_EQ(mem_config, 23);
    EXPECT_EQ(cart_ultimax_phi1, 0u);
    EXPECT_EQ(io1_read(0xde32), 0x19);
    mem_store(0x1000, 0x5a);
    mem_store(0xc123, 0xa5);
    EXPECT_EQ(export_ram0[0x1000], 0x5a);
    EXPECT_EQ(export_ram0[0x4123], 0xa5);
    EXPECT_EQ(mem_read(0x1000), 0x5a);
    EXPECT_EQ(mem_read(0xc123), 0xa5);
    EXPECT_EQ(mem_read(0xa000), 0xa0);
    EXPECT_EQ(mem_read(0xe000), 0xa0);
    // The kill bit switches the cartridge off and ignores the configuration registers.
    io1_store(0xdefb, 1);
    EXPECT_EQ(mem_config, 7);
    io1_store(0xdefc, 0);
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(io1_read(0xde60), vicii_read_phi1());
    // The ATA registers below $DE5F still answer.
    EXPECT_EQ(reg_read(7), 0x50);
}

// The ROM: exactly 64 KB, a load address skipped, a shorter file repeated.
TEST_F(Ide64, RomSizes) {
    std::vector<BYTE> with_address = ide64_rom();
    with_address.insert(with_address.begin(), {0x00, 0x80});
    std::vector<BYTE> longer = ide64_rom();
    longer.push_back(0);
    struct {
        std::vector<BYTE> file;
        int rc;
        BYTE bank3;
    } cases[] = {{ide64_rom(), 0, 0xc0},
                 {with_address, 0, 0xc0},
                 {pattern(0x4000, 0x10), 0, 0x10},
                 {longer, -1, 0},
                 {{}, -1, 0}};
    resources_set_value_string("IDE64Image", write("disk.hdd", disk(1)).c_str());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.size());
        cartridge_detach_image();
        sched_logcapture_s log;
        EXPECT_EQ(cartridge_attach_image(CARTRIDGE_IDE64, write("rom.bin", c.file).c_str()), c.rc);
        if (c.rc == 0) {
            io1_store(0xde35, 0);
            EXPECT_EQ(mem_read(0x8000), c.bank3);
        } else {
            EXPECT_EQ(mem_cartridge_type, CARTRIDGE_NONE);
            EXPECT_NE(log.text().find("rom.bin"), std::string::npos) << log.text();
        }
    }
}

// The clock chip: commands and data bit by bit on $DE5F, bit 0 first.
TEST_F(Ide64, ClockChip) {
    resources_set_value_string("IDE64Config", "AB");
    attach(write("disk.hdd", disk(1)));
    auto send = [](BYTE byte) {
        for (int i = 0; i < 8; i++) {
            io1_store(0xde5f, static_cast<BYTE>((byte >> i) & 1));
        }
    };
    auto receive = [] {
        BYTE v = 0;
        for (int i = 0; i < 8; i++) {
            v = static_cast<BYTE>(v | ((io1_read(0xde5f) & 1) << i));
        }
        return v;
    };
    // Without $DEFB bit 1 the line reads 1.
    EXPECT_EQ(io1_read(0xde5f), 1);
    io1_store(0xdefb, 2);
    send(0xc1); // RAM register 0, read
    EXPECT_EQ(receive(), 0x12);
    io1_store(0xdefb, 0);
    io1_store(0xdefb, 2);
    send(0x81); // clock register 0 (seconds), read: halted
    EXPECT_EQ(receive(), 0x80);

    // A write to RAM register 3 lands in the settings text as a character pair.
    io1_store(0xdefb, 0);
    io1_store(0xdefb, 2);
    send(0xc6);
    send(0x9c);
    EXPECT_EQ(std::string(ide64_DS1302).substr(6, 2), "IL");

    // A long burst stays inside the 32 RAM pairs: the text keeps its 64 characters.
    io1_store(0xdefb, 0);
    io1_store(0xdefb, 2);
    send(0xfe);
    for (unsigned int i = 0; i < 100; i++) {
        send(static_cast<BYTE>(i));
    }
    EXPECT_EQ(std::strlen(ide64_DS1302), 64u);
    // A long clock burst reads the seven registers and zeros, and writes nothing else.
    io1_store(0xdefb, 0);
    io1_store(0xdefb, 2);
    send(0xbf);
    const BYTE expect[] = {0x80, 0x00, 0x00, 0x21, 0x08, 0x06, 0x03};
    for (BYTE e : expect) {
        EXPECT_EQ(receive(), e);
    }
    for (unsigned int i = 0; i < 60; i++) {
        receive();
    }
    io1_store(0xdefb, 0);
    io1_store(0xdefb, 2);
    send(0xbe);
    for (unsigned int i = 0; i < 60; i++) {
        send(0x77);
    }
    EXPECT_EQ(export_ram0[7], 0);

    // Odd settings texts: any length and character give 64 characters and readable pairs.
    const std::string texts[] = {"",
                                 "A",
                                 std::string(63, 'z'),
                                 std::string(65, 'Q'),
                                 std::string(200, '\x7f'),
                                 "\x01\x02\xff\xfe~"};
    for (const std::string &t : texts) {
        resources_set_value_string("IDE64Config", t.c_str());
        EXPECT_EQ(std::strlen(ide64_DS1302), 64u);
        io1_store(0xdefb, 0);
        io1_store(0xdefb, 2);
        send(0xff); // RAM burst read
        for (unsigned int i = 0; i < 40; i++) {
            receive();
        }
    }
}

// Every command with registers from a fixed pseudo-random stream: nothing breaks and
// the status register stays consistent.
TEST_F(Ide64, EveryCommand) {
    attach(write("disk.hdd", disk(64)));
    unsigned int seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<BYTE>(seed >> 16);
    };
    for (unsigned int cmd = 0; cmd < 256; cmd++) {
        SCOPED_TRACE(cmd);
        command(static_cast<BYTE>(cmd), next() & 7, next() & 1, static_cast<BYTE>(next() & 0xef),
                static_cast<BYTE>(next() & 3));
        for (unsigned int i = 0; i < 300; i++) {
            data_read();
            data_write(next());
        }
        const BYTE status = reg_read(7);
        EXPECT_EQ(status & 0x40, 0x40);
    }
    // Set parameters: heads from the head register, sectors from the sector count.
    command(0x91, 0, 0, 0xa1, 32);
    EXPECT_EQ(reg_read(7) & 0x01, 0);
    EXPECT_EQ(identify_word(55), 2u);
    EXPECT_EQ(identify_word(56), 32u);
    EXPECT_EQ(identify_word(57), 16384u);
    command(0x91, 0, 0, 0xaf, 255);
    EXPECT_EQ(reg_read(1), 4);
    // Resetting through the control register's bit 2.
    io1_store(0xde2e, 4);
    io1_store(0xde2e, 0);
    EXPECT_EQ(reg_read(7), 0x50);
    EXPECT_EQ(reg_read(1), 1);
    EXPECT_EQ(reg_read(3), 1);
}

} // namespace
