// Helpers for the framework tests: a fresh temporary directory that is
// removed again, whole-file reading and writing, and a program's argument vector.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

struct framework_tmpdir_t {
    std::string path;
    std::string old_cwd;

    framework_tmpdir_t() {
        char tmpl[] = "/tmp/zelm-test-XXXXXX";
        char *p = mkdtemp(tmpl);
        path = p != nullptr ? p : "/tmp";
    }
    ~framework_tmpdir_t() {
        if (!old_cwd.empty()) {
            if (chdir(old_cwd.c_str()) != 0) {
                // nothing more to do in a destructor
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
    // Makes the directory the current one until destruction.
    void enter() {
        old_cwd = std::filesystem::current_path().string();
        if (chdir(path.c_str()) != 0) {
            old_cwd.clear();
        }
    }
};

inline void framework_write_file(const std::string &name, const std::string &data) {
    std::ofstream f(name, std::ios::binary);
    f << data;
}

inline std::string framework_read_file(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The argument vector of a run of "zelm" with args: argv[0] is "zelm", argv[argc] is
// NULL, and every entry points into the record's own copies.
struct framework_argv_t {
    std::vector<std::string> strings;
    std::vector<char *> argv;

    explicit framework_argv_t(const std::vector<std::string> &args) {
        strings.push_back("zelm");
        strings.insert(strings.end(), args.begin(), args.end());
        for (std::string &s : strings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
    }
    framework_argv_t(const framework_argv_t &) = delete;
    framework_argv_t &operator=(const framework_argv_t &) = delete;
    int argc() const { return static_cast<int>(argv.size()) - 1; }
    char **data() { return argv.data(); }
};
