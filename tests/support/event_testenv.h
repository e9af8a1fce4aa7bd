// Set-up shared by the event history and netplay tests: the free replacement ROMs' folder
// and a child process to boot the whole machine in, since a started machine cannot be
// shut down and started again within one process.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log.h"
#include "zfile.h"

inline const std::string event_testenv_open_dir = std::string(ZELM_SHARED_DIR) + "/roms/open";

inline bool event_testenv_have_free_roms() {
    struct stat st;
    return stat((event_testenv_open_dir + "/kernal_generic.rom").c_str(), &st) == 0;
}

// Runs f in a child process and gives its exit status (-1 when it did not exit); f's own
// failures go to stderr.
inline int event_testenv_in_child(const std::function<int()> &f) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child starts as the program does, with no log channel open yet: one the
        // parent opened (reading a snapshot opens "ZFile") would keep "-logfile" from
        // opening its file.
        zfile_shutdown();
        log_close_all();
        const int status = f();
        fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}
