// Shared set-up of the monitor's fuzz targets (see monitor_fuzzenv.h).
#include "monitor_fuzzenv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <dirent.h>
#include <unistd.h>
#include <vector>

#include "6510flat.h"
#include "log.h"
#include "monitor/asm.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_host.h"
#include "monitor/monitor.h"

namespace {

// Replays monitor commands on two flat 6510 machines, the computer and drive 9, whose RAM starts
// filled with 0xEA, the NOP opcode. monitor_fuzzenv_init() must come first: it enters the private
// folder, binds the CPUs and installs the host callbacks. monitor_fuzzenv_input() then writes the
// command file by a name relative to that folder, and monitor_fuzzenv_reset() starts the monitor
// again between inputs. The RAM is filled once at start-up, not by the reset.
std::vector<BYTE> ram1(0x10000, 0xEA), ram3(0x10000, 0xEA);
mos6510_flat_t cpu1, cpu3;
mos6510_flat_monitor_t mon1, mon3;
monitor_cpu_type_t asm6502;
// mkdtemp() overwrites the X characters in place, so this has to be a writable array; at_exit()
// later uses the finished name.
char workdir[] = "/tmp/zelm-monitor-fuzz-XXXXXX";

// Host effects are only counted: no file outside the folder, no folder change, no
// snapshot, no keyboard buffer. Host files are opened only by plain names in the folder.
unsigned long host_effects = 0;
FILE *folder_fopen(const char *name, const char *mode) {
    host_effects++;
    // The leading-dot rule also covers "." and "..". Refused names are counted too, as the counter
    // moves before this test.
    if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr || name[0] == '.') {
        return nullptr;
    }
    return fopen(name, mode);
}
// The folder must stay put, because the input file is opened by a relative name.
int record_chdir(const char *) {
    host_effects++;
    return -1;
}
int record_text(const char *) {
    host_effects++;
    return 0;
}
int record_write_snapshot(const char *, int, int, int) {
    host_effects++;
    return -1;
}
int record_read_snapshot(const char *, int) {
    host_effects++;
    return -1;
}
// No virtual drive: the disk commands report that nothing is attached.
const mon_host_ops_t recording_ops = {
    folder_fopen,
    record_chdir,
    record_text,
    record_write_snapshot,
    record_read_snapshot,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

void start(void) {
    monitor_cpu_type_t *types[2] = {&asm6502, nullptr};
    // Slot 0 stands for drive 8, so drive 9 goes in slot 1.
    monitor_interface_t *drives[4] = {nullptr, &mon3.mi, nullptr, nullptr};
    monitor_init(&mon1.mi, drives, types);
}

void at_exit(void) {
    // The reset ends a recording before the folder is emptied.
    monitor_fuzzenv_reset();
    monitor_shutdown();
    log_close_all();
    // The working folder holds only files the commands wrote.
    if (DIR *d = opendir(workdir)) {
        while (struct dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                unlink((std::string(workdir) + "/" + e->d_name).c_str());
            }
        }
        closedir(d);
    }
    // The process leaves the folder before removing it; rmdir() succeeds only on an empty one.
    if (chdir("/") == 0) {
        rmdir(workdir);
    }
}

} // namespace

void monitor_fuzzenv_init(int *argc, char ***argv) {
    // Corpus folders and artifact prefixes were given relative to the starting folder.
    static std::vector<std::string> absolute;
    // Static, because *argv points into these vectors after the function returns.
    static std::vector<char *> args;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        fprintf(stderr, "monitor fuzz: no current folder\n");
        exit(1);
    }
    absolute.reserve(static_cast<size_t>(*argc));
    for (int i = 0; i < *argc; i++) {
        std::string a = (*argv)[i];
        static const char *const prefixes[] = {
            "-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-seed_inputs="};
        size_t value_at = std::string::npos;
        if (i > 0 && !a.empty() && a[0] != '-') {
            value_at = 0;
        }
        for (const char *p : prefixes) {
            if (a.rfind(p, 0) == 0) {
                value_at = strlen(p);
            }
        }
        // From /work, "-dict=a.dict" becomes "-dict=/work/a.dict" and a bare "seeds" becomes
        // "/work/seeds". Empty values and absolute paths stay as they are.
        if (value_at != std::string::npos && value_at < a.size() && a[value_at] != '/') {
            a.insert(value_at, std::string(cwd) + "/");
        }
        absolute.push_back(a);
    }
    // Pointers are taken only once the vector has stopped growing, since a short string may keep
    // its characters inside the object that a reallocation moves.
    for (auto &a : absolute) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    *argv = args.data();

    if (mkdtemp(workdir) == nullptr || chdir(workdir) != 0) {
        fprintf(stderr, "monitor fuzz: no working folder\n");
        exit(1);
    }
    mos6510_flat_init(&cpu1, ram1.data(), 0x1000);
    mos6510_flat_init(&cpu3, ram3.data(), 0x0500);
    mos6510_flat_monitor_bind(&cpu1, &mon1, e_comp_space);
    mos6510_flat_monitor_bind(&cpu3, &mon3, e_disk9_space);
    asm6502_init(&asm6502);
    mon_host_set_ops(&recording_ops);
    start();
    // Registered last, so the clean-up runs only when the folder and the monitor exist.
    atexit(at_exit);
}

const char *monitor_fuzzenv_input(const uint8_t *data, size_t size) {
    if (memchr(data, '/', size) != nullptr) {
        return nullptr;
    }
    FILE *f = fopen("input", "wb");
    if (f == nullptr) {
        return nullptr;
    }
    // An empty input is valid and gives an empty file; a short write gives null.
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    fclose(f);
    return ok ? "input" : nullptr;
}

void monitor_fuzzenv_reset(void) {
    mon_end_recording();
    mon_breakpoint_delete_checkpoint(-1);
    start();
}
