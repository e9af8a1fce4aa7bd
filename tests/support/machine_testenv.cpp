// Test set-up for the C64 machine (see machine_testenv.h).
#include "machine_testenv.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alarm.h"
#include "archdep.h"
#include "c64/c64-resources.h"
#include "c64/c64.h"
#include "cmdline.h"
#include "drive/drive.h"
#include "framework_testutil.h"
#include "init.h"
#include "initcmdline.h"
#include "log.h"
#include "machine.h"
#include "main.h"
#include "maincpu.h"
#include "resources.h"
#include "snapshot.h"
#include "sysfile.h"
#include "traps.h"

// Builds ROM images with a wanted byte sum, puts them in a temporary directory and starts the
// machine from there. The image builders share adjust_sum, which spends a block of 512 bytes to
// reach the sum. A test makes the directory, writes the system files, calls machine_testenv_start
// with its path and then machine_testenv_run as often as needed, each run going on from the clock
// where the last one stopped. The registry functions set up only the settings, for tests that need
// no running machine.
WORD machine_testenv_sum(const std::vector<BYTE> &image) {
    WORD sum = 0;
    for (BYTE b : image) {
        sum = static_cast<WORD>(sum + b);
    }
    return sum;
}

// The last 512 bytes before the adjustment area start as 0 and take up the difference.
static void adjust_sum(std::vector<BYTE> &image, size_t first, size_t count, WORD sum) {
    // The block is cleared first, so that the sum taken next counts only the bytes that stay.
    for (size_t i = first; i < first + count; i++) {
        image[i] = 0;
    }
    // The difference is taken modulo 65536, so a sum that is already too high wraps round to the
    // target. At most 65535 is needed, which is 257 bytes of 0xff, so 512 bytes are enough.
    unsigned int delta = static_cast<WORD>(sum - machine_testenv_sum(image));
    for (size_t i = first; i < first + count && delta > 0; i++) {
        unsigned int add = delta > 0xff ? 0xff : delta;
        image[i] = static_cast<BYTE>(add);
        delta -= add;
    }
}

// The first 512 bytes are given up to the adjustment, so size must be at least 512 and fill shows
// only behind them.
std::vector<BYTE> machine_testenv_image(size_t size, BYTE fill, WORD sum) {
    std::vector<BYTE> image(size, fill);
    adjust_sum(image, 0, 512, sum);
    return image;
}

std::vector<BYTE> machine_testenv_kernal(int revision, WORD sum, WORD reset) {
    std::vector<BYTE> image(0x2000, 0xea); // NOP everywhere
    // Offsets count from $E000: 0x1f80 is $FF80, and 0x1ffc and 0x1ffd are the reset vector, low
    // byte first. They are set before the adjustment because they count in the sum.
    image[0x1f80] = static_cast<BYTE>(revision);
    image[0x1ffc] = static_cast<BYTE>(reset & 0xff);
    image[0x1ffd] = static_cast<BYTE>(reset >> 8);
    // $E100-$E2FF carries the sum adjustment; the code at the reset vector lies elsewhere.
    adjust_sum(image, 0x100, 512, sum);
    return image;
}

std::vector<BYTE> machine_testenv_kernal_running(const std::vector<BYTE> &code) {
    std::vector<BYTE> image = machine_testenv_kernal(42, 0, 0xe000);
    // Copied in after the adjustment, so the final sum is no longer 0. The code must fit in 0x2000
    // bytes and should not run off its end: the NOPs behind it lead into the adjustment bytes at
    // $E100.
    std::copy(code.begin(), code.end(), image.begin());
    return image;
}

static void remove_tree(const std::string &path) {
    DIR *d = opendir(path.c_str());
    if (d != nullptr) {
        while (struct dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
                continue;
            }
            std::string sub = path + "/" + e->d_name;
            struct stat st;
            // lstat does not follow links, so a link to a directory is unlinked itself and the
            // files it leads to stay.
            if (lstat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                remove_tree(sub);
            } else {
                unlink(sub.c_str());
            }
        }
        closedir(d);
    }
    // Works only on an empty directory, so it comes after the entries are gone.
    rmdir(path.c_str());
}

machine_testenv_dir_s::machine_testenv_dir_s() {
    // mkdtemp writes the final name over the X's, so this must be a writable array. If it fails,
    // path stays empty and the destructor removes nothing.
    char tmpl[] = "/tmp/zelm-machine-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) {
        path = tmpl;
    }
}

machine_testenv_dir_s::~machine_testenv_dir_s() {
    if (!path.empty()) {
        remove_tree(path);
    }
}

void machine_testenv_dir_s::write(const std::string &name, const std::vector<BYTE> &bytes) const {
    FILE *f = std::fopen(file(name).c_str(), "wb");
    if (f == nullptr) {
        return;
    }
    // An empty vector still leaves an empty file, since the open has created it.
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    }
    std::fclose(f);
}

void machine_testenv_dir_s::write_system_files(const std::vector<BYTE> &kernal) const {
    write("kernal", kernal);
    // Behind the first 512 bytes, 7680 bytes of 0x60 sum to 16384 modulo 65536. Reaching 15702
    // takes 64854 more: 254 bytes of 0xff and one of 84.
    write("basic", machine_testenv_image(0x2000, 0x60, 15702));
    write("chargen", std::vector<BYTE>(0x1000, 0x18));
}

void machine_testenv_dir_s::mkdir(const std::string &name) const {
    ::mkdir(file(name).c_str(), 0700);
}

void machine_testenv_registry(const std::string &dir) {
    resources_init(machine_name);
    sysfile_init(machine_name);
    sysfile_resources_init();
    traps_resources_init();
    c64_resources_init();
    // Runs after the modules have registered their settings and before "Directory" is set, which
    // the factory value would otherwise replace.
    resources_set_defaults();
    resources_set_value_string("Directory", dir.c_str());
}

void machine_testenv_registry_shutdown(void) {
    c64_resources_shutdown();
    sysfile_resources_shutdown();
    sysfile_shutdown();
    resources_shutdown();
    // The host layer's cached paths that the system-file search built.
    archdep_shutdown();
}

void machine_testenv_shutdown(void) {
    machine_shutdown();
}

// Each failing step has its own result, but the numbers do not follow the order of the steps: -5
// comes from the check before init_main, and -4 from init_main itself.
int machine_testenv_start(const std::string &dir, const std::vector<std::string> &args) {
    console_mode = 1;
    // As the program's start-up does, the tune-player mode is known before anything starts.
    if (std::find(args.begin(), args.end(), "-melodex") != args.end()) {
        melodex_mode = 1;
    }
    maincpu_early_init();
    machine_setup_context();
    drive_setup_context();
    machine_early_init();
    sysfile_init(machine_name);
    if (init_resources() < 0 || init_cmdline_options() < 0) {
        return -1;
    }
    if (resources_set_defaults() < 0) {
        return -2;
    }
    // Set after the factory values, which would overwrite it, and before the command line is
    // evaluated.
    resources_set_value_string("Directory", dir.c_str());

    framework_argv_t argv(args);
    log_init();
    if (initcmdline_check_args(argv.argc(), argv.data()) < 0) {
        return -3;
    }
    if (initcmdline_check_psid() < 0) {
        return -5;
    }
    if (init_main() < 0) {
        return -4;
    }
    return 0;
}

std::vector<BYTE> machine_testenv_read_file(const std::string &path) {
    std::vector<BYTE> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    // An int keeps a 0xff byte apart from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        out.push_back(static_cast<BYTE>(c));
    }
    std::fclose(f);
    return out;
}

std::vector<machine_testenv_module_t> machine_testenv_snapshot_modules(const std::string &path) {
    std::vector<machine_testenv_module_t> modules;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return modules;
    }
    if (std::fseek(f, SNAPSHOT_FIRST_MODULE_OFFSET, SEEK_SET) == 0) {
        BYTE header[SNAPSHOT_MODULE_HEADER_SIZE];
        while (std::fread(header, 1, sizeof header, f) == sizeof header) {
            machine_testenv_module_t m;
            size_t len = 0;
            // A name that fills its whole field has no closing zero, so the length is limited as
            // well.
            while (len < SNAPSHOT_MODULE_NAME_LEN && header[len] != 0) {
                len++;
            }
            m.name.assign(reinterpret_cast<const char *>(header), len);
            m.major = header[16];
            m.minor = header[17];
            unsigned long size = header[18] | (header[19] << 8) | (header[20] << 16) |
                                 (static_cast<unsigned long>(header[21]) << 24);
            // The stored size includes the header. A smaller one would wrap round in the
            // subtraction below, so the walk ends and keeps the modules found so far.
            if (size < SNAPSHOT_MODULE_HEADER_SIZE) {
                break;
            }
            m.data_size = size - SNAPSHOT_MODULE_HEADER_SIZE;
            modules.push_back(m);
            // Skips the data to reach the next header; the loop ends when a full header can no
            // longer be read.
            if (std::fseek(f, static_cast<long>(m.data_size), SEEK_CUR) != 0) {
                break;
            }
        }
    }
    std::fclose(f);
    return modules;
}

static void machine_testenv_stop_alarm(CLOCK offset, void *data) {
    (void)offset;
    // Unset first, so that the alarm does not fire again until the next run sets it.
    alarm_unset(static_cast<alarm_t *>(data));
    maincpu_mainloop_stop();
}

void machine_testenv_run(CLOCK cycles) {
    // Both statics outlive the call: later runs reuse the one alarm and do not begin the main loop
    // again.
    static alarm_t *stop_alarm = nullptr;
    static bool begun = false;
    if (stop_alarm == nullptr) {
        stop_alarm = alarm_new(maincpu_alarm_context, "MachineTestStop", machine_testenv_stop_alarm,
                               nullptr);
        // The handler needs the alarm to unset it, and its pointer is known only after alarm_new
        // returns.
        stop_alarm->data = stop_alarm;
    }
    if (!begun) {
        maincpu_mainloop_begin();
        begun = true;
    }
    // The time is absolute: at clock 5000, a run of 1000 cycles sets the alarm for 6000. It must
    // be set before the loop runs, because its handler is what stops the loop.
    alarm_set(stop_alarm, maincpu_clk + cycles);
    maincpu_mainloop_run();
}
