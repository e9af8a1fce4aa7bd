// The IEEE-488 bus of the interface cartridge on a started machine: the C64 drives the
// TPI's ports as the controller does, and the virtual devices answer through the
// handshake state machine: LISTEN, OPEN, UNLISTEN, TALK and a file read byte-exact with
// EOI on its last byte, the bus reset, a name longer than the buffer, the true-drive
// hand-off, and random line sequences.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attach.h"
#include "c64/c64.h"
#include "core/tpicore.h"
#include "drive/drive.h"
#include "machine_testenv.h"
#include "parallel/parallel.h"
#include "parallel/tpi.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "serial.h"

namespace {

typedef std::vector<BYTE> bytes_t;

// Port A bits of the cartridge's TPI.
constexpr BYTE PA_DEV = 0x01;  // the C64 is a device
constexpr BYTE PA_OUT = 0x02;  // the C64 talks
constexpr BYTE PA_ATN = 0x08;  // 0 pulls ATN
constexpr BYTE PA_DAV = 0x10;  // 0 pulls DAV (talking) / reads DAV (listening)
constexpr BYTE PA_EOI = 0x20;  // 0 pulls EOI / reads EOI
constexpr BYTE PA_NDAC = 0x40; // 0 pulls NDAC (listening) / reads NDAC (talking)
constexpr BYTE PA_NRFD = 0x80; // 0 pulls NRFD / reads NRFD

machine_testenv_dir_t *dir = nullptr;

struct bus_env_s : ::testing::Environment {
    void SetUp() override {
        dir = new machine_testenv_dir_t();
        dir->write_system_files(machine_testenv_kernal_running({0x4c, 0x00, 0xe0}));
        ASSERT_EQ(machine_testenv_start(dir->path, {"+truedrive"}), 0);
    }
    void TearDown() override {
        machine_testenv_shutdown();
        delete dir;
    }
};
::testing::Environment *const bus_env = ::testing::AddGlobalTestEnvironment(new bus_env_s);

// The controller's side of the handshake, as a C64 program drives the TPI.
struct controller_s {
    BYTE pa = 0xff;

    void set_pa(BYTE v) {
        pa = v;
        tpi_store(TPI_PA, v);
    }
    BYTE lines() { return tpi_read(TPI_PA); }
    // Talker: DAV, EOI, ATN and the switches are outputs, NRFD and NDAC inputs.
    void talk_mode(bool atn) {
        tpi_store(TPI_DDPA, 0x3f);
        tpi_store(TPI_DDPB, 0xff);
        set_pa(static_cast<BYTE>(PA_OUT | PA_DAV | PA_EOI | (atn ? 0 : PA_ATN)));
    }
    void atn(bool pulled) { set_pa(static_cast<BYTE>(pulled ? (pa & ~PA_ATN) : (pa | PA_ATN))); }
    // One byte out; false when no listener takes it.
    bool send(BYTE b, bool eoi = false) {
        if (!(lines() & PA_NRFD)) {
            return false;
        }
        tpi_store(TPI_PB, static_cast<BYTE>(~b));
        if (eoi) {
            set_pa(static_cast<BYTE>(pa & ~PA_EOI));
        }
        set_pa(static_cast<BYTE>(pa & ~PA_DAV));
        const bool accepted = (lines() & PA_NDAC) != 0;
        set_pa(static_cast<BYTE>(pa | PA_DAV | PA_EOI));
        return accepted;
    }
    void command(std::initializer_list<BYTE> bytes) {
        talk_mode(true);
        for (BYTE b : bytes) {
            EXPECT_TRUE(send(b)) << "command byte " << int(b);
        }
    }
    // Listener: NRFD, NDAC, ATN and the switches are outputs, DAV and EOI inputs.
    // Turns the bus round after TALK: NDAC and NRFD pulled, then ATN released.
    void listen_mode() {
        tpi_store(TPI_DDPA, 0xcb);
        tpi_store(TPI_DDPB, 0x00);
        set_pa(static_cast<BYTE>(pa & ~(PA_OUT | PA_NDAC | PA_NRFD)));
        atn(false);
    }
    // One byte in; false when no talker offers one.
    bool receive(BYTE *b, bool *eoi) {
        set_pa(static_cast<BYTE>(pa | PA_NRFD));
        const BYTE l = lines();
        if (l & PA_DAV) {
            return false;
        }
        *eoi = !(l & PA_EOI);
        *b = static_cast<BYTE>(~tpi_read(TPI_PB));
        set_pa(static_cast<BYTE>(pa & ~PA_NRFD));
        set_pa(static_cast<BYTE>(pa | PA_NDAC));
        set_pa(static_cast<BYTE>(pa & ~PA_NDAC));
        return true;
    }
    void release_all() { talk_mode(false); }
};

void fresh_bus() {
    tpicore_reset(machine_context.tpi1);
    parallel_reset();
    parallel_trap_reset();
    parallel_bus_enable(1);
}

// A D64 made by cc1541 holding `files` (name, contents).
std::string make_d64(const std::string &image,
                     const std::vector<std::pair<std::string, bytes_t>> &files) {
    std::string cmd = std::string(CC1541_PROGRAM) + " -q -n ieee -i 88";
    for (const auto &file : files) {
        dir->write(file.first + ".prg", file.second);
        cmd += " -f " + file.first + " -w " + dir->file(file.first + ".prg");
    }
    cmd += " " + dir->file(image) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return dir->file(image);
}

// OPEN name on unit 8, channel 0, TALK and read everything up to the byte with EOI.
bytes_t load(controller_s &c, const std::string &name, bool *eoi_last) {
    c.command({0x28, 0xf0});
    c.atn(false);
    for (size_t i = 0; i < name.size(); i++) {
        EXPECT_TRUE(c.send(static_cast<BYTE>(name[i]), i + 1 == name.size()));
    }
    c.atn(true);
    EXPECT_TRUE(c.send(0x3f));
    c.atn(false);
    c.command({0x48, 0x60});
    c.listen_mode();
    bytes_t out;
    *eoi_last = false;
    for (int guard = 0; guard < 100000; guard++) {
        BYTE b;
        bool eoi;
        if (!c.receive(&b, &eoi)) {
            break;
        }
        out.push_back(b);
        if (eoi) {
            *eoi_last = true;
            break;
        }
    }
    c.talk_mode(true);
    c.send(0x5f);
    c.command({0x28, 0xe0});
    c.send(0x3f);
    c.atn(false);
    return out;
}

TEST(Ieee488Bus, VirtualDriveLoadsACc1541FileByteExact) {
    if (std::string(CC1541_PROGRAM).empty()) {
        GTEST_SKIP() << "no cc1541";
    }
    fresh_bus();
    bytes_t prg = {0x01, 0x08};
    for (int i = 0; i < 700; i++) {
        prg.push_back(static_cast<BYTE>(i * 7 + 3));
    }
    const std::string image = make_d64("bus.d64", {{"prog", prg}, {"one", {0x00, 0x10, 0x42}}});
    ASSERT_EQ(file_system_attach_disk(8, image.c_str()), 0);
    controller_s c;
    struct row_s {
        const char *name;
        bytes_t want;
    } rows[] = {{"PROG", prg}, {"ONE", {0x00, 0x10, 0x42}}};
    for (const row_s &row : rows) {
        SCOPED_TRACE(row.name);
        bool eoi = false;
        EXPECT_EQ(load(c, row.name, &eoi), row.want);
        EXPECT_TRUE(eoi);
        EXPECT_EQ(parallel_state(), 0) << parallel_state_name();
    }
    // A file that is not there: the talker has nothing to offer.
    bool eoi = false;
    EXPECT_LE(load(c, "NOPE", &eoi).size(), 1u);
    file_system_detach_disk(8);
}

TEST(Ieee488Bus, NdacReleasedBeforeNrfdPulledResetsTheBus) {
    if (std::string(CC1541_PROGRAM).empty()) {
        GTEST_SKIP() << "no cc1541";
    }
    fresh_bus();
    const std::string image = make_d64("reset.d64", {{"data", {1, 2, 3, 4, 5}}});
    ASSERT_EQ(file_system_attach_disk(8, image.c_str()), 0);
    controller_s c;
    c.command({0x28, 0xf0});
    c.atn(false);
    for (char ch : std::string("DATA")) {
        c.send(static_cast<BYTE>(ch));
    }
    c.command({0x3f});
    c.atn(false);
    c.command({0x48, 0x60});
    c.listen_mode();
    EXPECT_STREQ(parallel_state_name(), "Out1");
    c.set_pa(static_cast<BYTE>(c.pa | PA_NRFD)); // ready: the first byte is offered
    EXPECT_STREQ(parallel_state_name(), "Out1a");
    EXPECT_NE(parallel_dav, 0);
    c.set_pa(static_cast<BYTE>(c.pa | PA_NDAC)); // NDAC let go while NRFD is still high
    EXPECT_STREQ(parallel_state_name(), "WaitATN");
    EXPECT_EQ(parallel_dav, 0);
    EXPECT_EQ(parallel_eoi, 0);
    EXPECT_EQ(parallel_bus, 0xff);
    EXPECT_EQ(par_status, 0);
    c.release_all();
    file_system_detach_disk(8);
}

// A unit that records what OPEN hands it.
std::vector<unsigned int> opened_lengths;
std::string opened_name;
int probe_open(struct vdrive_s *, const BYTE *name, unsigned int length, unsigned int) {
    opened_lengths.push_back(length);
    opened_name.assign(reinterpret_cast<const char *>(name), length);
    return 0;
}
int probe_get(struct vdrive_s *, BYTE *b, unsigned int) {
    *b = 0x0d;
    return 0x40;
}
int probe_put(struct vdrive_s *, BYTE, unsigned int) {
    return 0;
}
int probe_close(struct vdrive_s *, unsigned int) {
    return 0;
}

TEST(Ieee488Bus, NamesLongerThanTheBufferKeepTheFirst255Bytes) {
    fresh_bus();
    ASSERT_EQ(machine_bus_device_attach(12, "probe", probe_get, probe_put, probe_open, probe_close,
                                        nullptr, nullptr),
              0);
    controller_s c;
    for (size_t length : {size_t(1), size_t(255), size_t(256), size_t(300)}) {
        SCOPED_TRACE(length);
        opened_lengths.clear();
        c.command({0x2c, 0xf2});
        c.atn(false);
        std::string name;
        for (size_t i = 0; i < length; i++) {
            name.push_back(static_cast<char>('A' + i % 26));
            EXPECT_TRUE(c.send(static_cast<BYTE>(name.back())));
        }
        c.command({0x3f});
        c.atn(false);
        ASSERT_EQ(opened_lengths.size(), 1u);
        EXPECT_EQ(opened_lengths[0], length > 255 ? 255u : length);
        EXPECT_EQ(opened_name, name.substr(0, 255));
        c.command({0x2c, 0xe2, 0x3f});
        c.atn(false);
    }
    machine_bus_device_detach(12);
}

TEST(Ieee488Bus, TrapFrontStatusTable) {
    fresh_bus();
    // No device on unit 13: the attention status carries $80, a data byte gives $83.
    struct row_s {
        int (*op)(int);
        int arg;
        int want;
    } rows[] = {
        {parallel_trap_attention, 0x2d, 0x2d80},
        {[](int b) { return parallel_trap_sendbyte(static_cast<BYTE>(b)); }, 0x41, 0x2d83},
        {parallel_trap_attention, 0x3f, 0x80},
    };
    for (const row_s &row : rows) {
        EXPECT_EQ(row.op(row.arg), row.want) << std::hex << row.arg;
    }
    // Over the lines the missing unit ends the command sequence at once.
    controller_s c;
    c.command({0x2d});
    c.atn(false);
    EXPECT_STREQ(parallel_state_name(), "WaitATN");
    c.release_all();
}

TEST(Ieee488Bus, DebugMessagesNameStateAndTransition) {
    fresh_bus();
    ASSERT_EQ(machine_bus_device_attach(12, "probe", probe_get, probe_put, probe_open, probe_close,
                                        nullptr, nullptr),
              0);
    controller_s c;
    // TALK 12 and ATN released without a listener: the talker waits in OldPet.
    c.command({0x4c, 0x62});
    c.atn(false);
    ASSERT_STREQ(parallel_state_name(), "OldPet");
    sched_logcapture_t capture;
    parallel_debug = 1;
    parallel_drv0_set_dav(1);
    parallel_drv0_set_dav(0);
    parallel_debug = 0;
    const std::string text = capture.text();
    EXPECT_NE(text.find("IEEE488: unexpected line transition in state OldPet: DAV low."),
              std::string::npos);
    EXPECT_NE(text.find("set_dav(04) -> DAVlo"), std::string::npos);
    EXPECT_NE(text.find("clr_dav(fb) -> DAVhi"), std::string::npos);
    c.release_all();
    machine_bus_device_detach(12);
}

TEST(Ieee488Bus, VirtualDevicesOffLeaveTheBusAlone) {
    fresh_bus();
    parallel_bus_enable(0);
    controller_s c;
    c.talk_mode(true);
    EXPECT_EQ(parallel_ndac, 0); // nobody answers ATN
    c.send(0x28);
    EXPECT_EQ(parallel_nrfd | parallel_ndac, 0);
    EXPECT_EQ(par_status, 0);
    EXPECT_STREQ(parallel_state_name(), "WaitATN");
    c.release_all();
    parallel_bus_enable(1);
}

TEST(Ieee488Bus, TpiPortsFollowTheLines) {
    fresh_bus();
    controller_s c;
    // Device mode: ATN is read (bit 3 an input), not driven.
    tpi_store(TPI_DDPA, 0x37);
    c.set_pa(PA_DEV | PA_OUT | PA_DAV | PA_EOI);
    EXPECT_EQ(parallel_atn, 0);
    parallel_set_atn(PARALLEL_DRV0);
    EXPECT_EQ(c.lines() & PA_ATN, 0);
    parallel_clr_atn(static_cast<BYTE>(~PARALLEL_DRV0));
    EXPECT_NE(c.lines() & PA_ATN, 0);
    // Talking: port B drives the data lines; listening releases them and reads them.
    tpi_store(TPI_DDPB, 0xff);
    tpi_store(TPI_PB, 0x5a);
    EXPECT_EQ(par_cpu_bus, 0x5a);
    tpi_store(TPI_DDPA, 0xcb);
    tpi_store(TPI_DDPB, 0x00);
    c.set_pa(PA_DEV | PA_NRFD | PA_NDAC);
    EXPECT_EQ(par_cpu_bus, 0xff);
    parallel_drv0_set_bus(0x3c);
    EXPECT_EQ(tpi_read(TPI_PB), 0x3c);
    parallel_drv0_set_bus(0xff);
    // Port C bit 3 low asserts EXROM; inputs read 1.
    tpi_store(TPI_DDPC, 0x08);
    tpi_store(TPI_PC, 0x00);
    EXPECT_EQ(tpi_read(TPI_PC), 0xf7);
    tpi_store(TPI_PC, 0x08);
    EXPECT_EQ(tpi_read(TPI_PC), 0xff);
    // A reset lets everything go.
    c.set_pa(PA_DEV);
    EXPECT_NE(parallel_nrfd, 0);
    tpicore_reset(machine_context.tpi1);
    EXPECT_EQ(parallel_nrfd | parallel_ndac | parallel_dav | parallel_eoi | parallel_atn, 0);
    EXPECT_EQ(parallel_bus, 0xff);
    EXPECT_TRUE(tpi_ieee_is_dev());
    EXPECT_TRUE(tpi_ieee_is_out());
}

// Random port writes and line changes by the other participants: the state machine
// and the trap front stay within their buffers and the program goes on.
TEST(Ieee488Bus, RandomLineSequences) {
    fresh_bus();
    if (!std::string(CC1541_PROGRAM).empty()) {
        const std::string image = make_d64("random.d64", {{"x", {1, 2, 3}}});
        file_system_attach_disk(8, image.c_str());
    }
    std::mt19937 rng(27);
    for (int i = 0; i < 200000; i++) {
        const unsigned int r = rng();
        const BYTE v = static_cast<BYTE>(r >> 8);
        switch (r % 8) {
        case 0:
        case 1:
        case 2:
            tpi_store(static_cast<WORD>(r >> 16) % 6, v);
            break;
        case 3:
            tpi_read(static_cast<WORD>(r >> 16) % 8);
            break;
        case 4:
            parallel_drv0_set_bus(v);
            break;
        case 5:
            parallel_drv0_set_nrfd(v & 1);
            break;
        case 6:
            parallel_drv0_set_ndac(v & 1);
            break;
        default:
            parallel_drv0_set_dav(v & 1);
            break;
        }
    }
    parallel_drv0_set_bus(0xff);
    parallel_drv0_set_nrfd(0);
    parallel_drv0_set_ndac(0);
    parallel_drv0_set_dav(0);
    tpicore_reset(machine_context.tpi1);
    EXPECT_EQ(parallel_dav | parallel_nrfd | parallel_ndac | parallel_atn, 0);
    file_system_detach_disk(8);
}

} // namespace
