// Shared helpers of the fuzz targets (see fuzz_machine.h).
#include "fuzz_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alarm.h"
#include "c64/c64.h"
#include "clkguard.h"
#include "drive/drive.h"
#include "init.h"
#include "interrupt.h"
#include "initcmdline.h"
#include "log.h"
#include "machine.h"
#include "main.h"
#include "maincpu.h"
#include "resources.h"
#include "sysfile.h"

namespace {

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct rom_set_s {
    std::string dir;
    const char *kernal;
    const char *basic;
    const char *chargen;
};

bool has_roms(const rom_set_s &set) {
    return file_exists(set.dir + "/" + set.kernal) && file_exists(set.dir + "/" + set.basic) &&
           file_exists(set.dir + "/" + set.chargen);
}

// Where the free ROMs may lie: a directory named by ZELM_FUZZ_ROMS, the project's own
// copy along the system-file path (the "C64" directory beside the program, under the
// names the machine asks for), then the shared test data beside the source tree.
bool find_free_roms(rom_set_s *found) {
    std::vector<std::string> plain_dirs;
    std::vector<std::string> generic_dirs;
    if (const char *env = std::getenv("ZELM_FUZZ_ROMS")) {
        plain_dirs.push_back(env);
        generic_dirs.push_back(env);
    }
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        std::string dir(exe);
        dir = dir.substr(0, dir.rfind('/'));
        plain_dirs.push_back(dir + "/C64");
    }
    plain_dirs.push_back(std::string(ZELM_BINARY_DIR) + "/C64");
    generic_dirs.push_back(std::string(ZELM_SOURCE_DIR) + "/../shared/roms/open");
    for (const std::string &d : plain_dirs) {
        const rom_set_s set{d, "kernal", "basic", "chargen"};
        if (has_roms(set)) {
            *found = set;
            return true;
        }
    }
    for (const std::string &d : generic_dirs) {
        const rom_set_s set{d, "kernal_generic.rom", "basic_generic.rom", "chargen_openroms.rom"};
        if (has_roms(set)) {
            *found = set;
            return true;
        }
    }
    return false;
}

// Without the free ROMs: a Kernal whose reset runs a small loop that keeps the CIA
// timers and the screen busy, a BASIC of RTS and a plain character set.
void write_built_roms(void) {
    std::vector<uint8_t> kernal(0x2000, 0xea);
    const uint8_t code[] = {
        0x78,             // SEI
        0xa9, 0x1b,       // LDA #$1B
        0x8d, 0x11, 0xd0, // STA $D011
        0xa9, 0x10,       // LDA #$10
        0x8d, 0x04, 0xdc, // STA $DC04
        0xa9, 0x11,       // LDA #$11
        0x8d, 0x0e, 0xdc, // STA $DC0E
        0xa9, 0x81,       // LDA #$81
        0x8d, 0x0d, 0xdc, // STA $DC0D
        0xee, 0x00, 0x04, // loop: INC $0400
        0x4c, 0x15, 0xe0, // JMP loop
    };
    std::memcpy(kernal.data(), code, sizeof code);
    kernal[0x1ffc] = 0x00;
    kernal[0x1ffd] = 0xe0;
    kernal[0x1f80] = 42;
    fuzz_write_file("kernal", kernal);
    fuzz_write_file("basic", std::vector<uint8_t>(0x2000, 0x60));
    fuzz_write_file("chargen", std::vector<uint8_t>(0x1000, 0x18));
}

CLOCK guard_subtracted = 0;

void count_guard_subtraction(CLOCK sub, void *) {
    guard_subtracted += sub;
}

alarm_t *stop_alarm = nullptr;

void stop_alarm_handler(CLOCK, void *) {
    alarm_unset(stop_alarm);
    maincpu_mainloop_stop();
}

} // namespace

void fuzz_quiet_log(void) {
    static FILE *null_log = std::fopen("/dev/null", "w");
    if (null_log != nullptr) {
        log_init_with_fd(null_log);
    }
}

void fuzz_sysfile_init(void) {
    resources_init(machine_name);
    sysfile_init(machine_name);
    sysfile_resources_init();
    resources_set_defaults();
    resources_set_value_string("Directory", fuzz_scratch_dir().c_str());
}

// The scratch directory goes at the end of the process, with the files in it.
static void remove_scratch_dir(void) {
    const std::string &dir = fuzz_scratch_dir();
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                unlink((dir + "/" + e->d_name).c_str());
            }
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// In memory (/dev/shm) where the host has it: every input writes files there, and a
// snapshot load writes and removes its rollback file there too (TMPDIR).
const std::string &fuzz_scratch_dir(void) {
    static std::string dir;
    if (dir.empty()) {
        std::string tmpl = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm/zelm-fuzz-XXXXXX"
                                                                : "/tmp/zelm-fuzz-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::abort();
        }
        dir = tmpl;
        setenv("TMPDIR", dir.c_str(), 1);
        std::atexit(remove_scratch_dir);
    }
    return dir;
}

std::string fuzz_write_file(const std::string &name, const uint8_t *data, size_t size) {
    const std::string path = fuzz_scratch_dir() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        std::abort();
    }
    std::fclose(f);
    return path;
}

std::string fuzz_write_file(const std::string &name, const std::vector<uint8_t> &bytes) {
    return fuzz_write_file(name, bytes.data(), bytes.size());
}

std::vector<uint8_t> fuzz_read_file(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return bytes;
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
    }
    std::fclose(f);
    return bytes;
}

bool fuzz_machine_start(void) {
    return fuzz_machine_start_with({});
}

bool fuzz_machine_start_with(const std::vector<std::string> &extra_args) {
    static int state = 0; // 0 not tried, 1 running, -1 failed
    if (state != 0) {
        return state > 0;
    }
    state = -1;
    rom_set_s roms;
    // Samples go to the discarding device: a host device would be opened again at every
    // snapshot load.
    std::vector<std::string> args = {"zelm", "-logfile", "/dev/null", "-sounddev", "dummy"};
    if (find_free_roms(&roms)) {
        args.insert(args.end(),
                    {"-kernal", roms.kernal, "-basic", roms.basic, "-chargen", roms.chargen});
    } else {
        roms.dir = fuzz_scratch_dir();
        write_built_roms();
    }
    const std::string rom_dir = roms.dir;
    args.insert(args.end(), extra_args.begin(), extra_args.end());

    console_mode = 1;
    maincpu_early_init();
    machine_setup_context();
    drive_setup_context();
    machine_early_init();
    sysfile_init(machine_name);
    if (init_resources() < 0 || init_cmdline_options() < 0 || resources_set_defaults() < 0) {
        return false;
    }
    resources_set_value_string("Directory", rom_dir.c_str());
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    log_init();
    if (initcmdline_check_args(static_cast<int>(args.size()), argv.data()) < 0 || init_main() < 0) {
        return false;
    }
    resources_set_value("WarpMode", 1);
    clk_guard_add_callback(maincpu_clk_guard, count_guard_subtraction, nullptr);
    stop_alarm = alarm_new(maincpu_alarm_context, "FuzzStop", stop_alarm_handler, nullptr);
    maincpu_mainloop_begin();
    state = 1;
    // Past the reset and the Kernal's start-up, so that snapshots hold a running machine.
    fuzz_machine_run(2 * 985248);
    return true;
}

void fuzz_machine_run(CLOCK cycles) {
    // A reset asked for before the run starts the clock again at 6, far behind a stop set
    // from the clock of now. The reset is served first, by a stop due at once (the loop
    // looks, resets and runs one instruction), and the run counts from the reset machine.
    if (maincpu_int_status->global_pending_int & IK_RESET) {
        alarm_set(stop_alarm, maincpu_clk);
        maincpu_mainloop_run();
    }
    const CLOCK start = maincpu_clk;
    const CLOCK subtracted = guard_subtracted;
    alarm_set(stop_alarm, maincpu_clk + cycles);
    maincpu_mainloop_run();
    if (maincpu_clk + (guard_subtracted - subtracted) < start) {
        std::fprintf(stderr, "fuzz: the clock went back from %u to %u\n",
                     static_cast<unsigned>(start), static_cast<unsigned>(maincpu_clk));
        std::abort();
    }
}

// The started machine and the registries keep what their start-up allocated until the
// process ends, and the log's channel names live as long as the log, past the static
// destructors.
extern "C" const char *__lsan_default_suppressions(void) {
    return "leak:fuzz_machine_start\nleak:LLVMFuzzerInitialize\nleak:log_open\n";
}

std::vector<uint8_t> fuzz_idle_dos(size_t size) {
    std::vector<uint8_t> rom(size, 0xea);
    uint8_t *top = rom.data() + size - 0x4000;
    const uint8_t reset[] = {0x78, 0xa2, 0xff, 0x9a, 0x4c, 0x07, 0xc0};
    std::memcpy(top, reset, sizeof(reset));
    top[0x100] = 0x40;
    const uint8_t vectors[] = {0x00, 0xc1, 0x00, 0xc0, 0x00, 0xc1};
    std::memcpy(top + 0x3ffa, vectors, sizeof(vectors));
    return rom;
}

bool fuzz_drive_start(void) {
    resources_set_value_string("Directory", fuzz_scratch_dir().c_str());
    resources_set_value("DriveTrueEmulation", 1);
    return drive_init() == 0 && rom_loaded;
}
