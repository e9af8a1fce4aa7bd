// The built zelm program run headless in a child process for an end-to-end test, and
// small helpers for the files such a test reads.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline std::vector<unsigned char> frontend_read_bytes(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// Runs "zelm -warp +VICIIvcache" and `args` in dir, the pad driven by `pad_script`, the
// screen dumped to `dump` and the log (stdout) written to `log`; returns the exit status,
// or -1. A program still running after 60 s is stopped.
inline int frontend_run_zelm(const std::string &dir, const std::string &pad_script,
                             const std::vector<std::string> &args, const std::string &dump,
                             const std::string &log) {
    const std::string binary = std::string(ZELM_BINARY_DIR) + "/zelm";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("ZELM_HEADLESS", "1", 1);
        setenv("ZELM_GP2X_PAD", pad_script.c_str(), 1);
        setenv("ZELM_GP2X_DUMP", dump.c_str(), 1);
        if (!freopen(log.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        alarm(60);
        std::vector<std::string> all = {"zelm", "-warp", "+VICIIvcache"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}
