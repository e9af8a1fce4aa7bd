// A fresh temporary directory for one test, removed with its files afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Owns a temporary directory for the life of the object: the constructor creates it and the
// destructor deletes it with all it holds. If creation fails, path stays empty and remove_tree
// does nothing. Do not copy an object, since the first copy destroyed removes the directory the
// other still names. The free functions after it read and write whole files by full name, such as
// one built by file().
struct sched_tmpdir_s {
    std::string path;

    sched_tmpdir_s() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char tmpl[] = "/tmp/zelm-sched-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) {
            path = tmpl;
        }
    }
    ~sched_tmpdir_s() { remove_tree(path); }

    std::string file(const std::string &name) const { return path + "/" + name; }

    // Names in the directory (without "." and "..").
    std::vector<std::string> list() const {
        // The names come in readdir order, which is unspecified; sort them before comparing. A
        // directory that cannot be opened looks like an empty one.
        std::vector<std::string> names;
        DIR *d = opendir(path.c_str());
        if (d == nullptr) {
            return names;
        }
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        closedir(d);
        return names;
    }

    static void remove_tree(const std::string &p) {
        if (p.empty()) {
            return;
        }
        DIR *d = opendir(p.c_str());
        if (d != nullptr) {
            while (struct dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") {
                    continue;
                }
                const std::string full = p + "/" + n;
                struct stat st;
                // lstat does not follow links, so a link to a directory is unlinked and its target
                // left alone.
                if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    remove_tree(full);
                } else {
                    unlink(full.c_str());
                }
            }
            closedir(d);
        }
        // rmdir only removes an empty directory, so it must come after the entries are gone.
        rmdir(p.c_str());
    }
};
typedef struct sched_tmpdir_s sched_tmpdir_t;

// Whole file as bytes; empty when it cannot be read.
inline std::vector<unsigned char> sched_read_file(const std::string &name) {
    std::vector<unsigned char> out;
    FILE *f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    int c;
    // An int keeps the byte 0xff distinct from EOF.
    while ((c = std::fgetc(f)) != EOF) {
        out.push_back(static_cast<unsigned char>(c));
    }
    std::fclose(f);
    return out;
}

inline bool sched_write_file(const std::string &name, const std::vector<unsigned char> &data) {
    FILE *f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    // Empty data skips fwrite but still leaves an empty file. fclose is evaluated first on return,
    // so the file is closed even after a short write, and a failed flush counts as failure.
    const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}
