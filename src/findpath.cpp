// Search of a program or file along a colon-separated path list, with
// normalisation of names that carry a directory.
#include "findpath.h"

#include <cstring>
#include <string>

#include "archdep.h"
#include "ioutil.h"
#include "lib.h"

// Turns a command name into a full path in one of two ways. A name containing a slash is made
// absolute with the current directory and cleaned of "/./", "/../" and repeated slashes, without
// testing that the file exists. A bare name is tried in each element of the path list, and the
// first candidate that passes the access test for mode wins. The result is a new string the caller
// frees, or NULL.
char *findpath(const char *cmd, const char *syspath, int mode) {
    if (cmd == NULL) {
        return NULL;
    }
    const size_t maxlen = ioutil_maxpathlen();
    const size_t cmd_len = strlen(cmd);

    if (strchr(cmd, '/') != NULL) {
        std::string dir;
        if (archdep_path_is_relative(cmd)) {
            char *cwd = ioutil_current_dir();
            // lib_free also runs when cwd is NULL; the margin of 128 bytes leaves room for a name
            // behind the directory.
            if (cwd == NULL || strlen(cwd) > maxlen - 128) {
                lib_free(cwd);
                return NULL;
            }
            dir = cwd;
            lib_free(cwd);
        }
        if (dir.size() + cmd_len >= maxlen - 5) {
            return NULL;
        }
        // For an absolute name dir is still empty, so full is simply cmd.
        std::string full = dir;
        if (!dir.empty() && dir.back() != '/') {
            full += '/';
        }
        full += cmd;
        // A leading NUL guard stops the backward scan of "..".
        std::string buf(1, '\0');
        const char *s = full.c_str();
        while (*s != '\0') {
            if (*s == '/') {
                if (s[1] == '.' && s[2] == '/') {
                    s += 2; // "/./" becomes "/"
                    continue;
                }
                if (s[1] == '.' && s[2] == '.' && s[3] == '/') {
                    // "/../" removes the component before it; above the
                    // root it stays at the root.
                    while (buf.size() > 1 && buf.back() == '/') {
                        buf.pop_back();
                    }
                    while (buf.size() > 1 && buf.back() != '/') {
                        buf.pop_back();
                    }
                    if (buf.size() > 1) {
                        buf.pop_back();
                    }
                    // Stops on the slash that ends "/../", which then starts the next component.
                    // In "/a/b/../c" the buffer shrinks from "/a/b" to "/a" and "/c" follows,
                    // giving "/a/c".
                    s += 3;
                    continue;
                }
                if (buf.back() == '/') {
                    s++; // collapse runs of '/'
                    continue;
                }
            }
            buf += *s++;
        }
        // Skips the guard byte at the front.
        return lib_stralloc(buf.c_str() + 1);
    }

    if (syspath == NULL) {
        return NULL;
    }
    const char *p = syspath;
    for (;;) {
        const char *end = strchr(p, ':');
        size_t elen = end != NULL ? static_cast<size_t>(end - p) : strlen(p);
        // An element too long for the limit is passed over, and the search goes on with the next
        // one.
        if (elen + cmd_len + 1 <= maxlen - 5) {
            std::string cand(p, elen);
            if (cand.empty() || cand.back() != '/') {
                cand += '/';
            }
            cand += cmd;
            // Backslashes are turned in the whole candidate, in the directory as well as in cmd.
            for (char &c : cand) {
                if (c == '\\') {
                    c = '/';
                }
            }
            if (ioutil_access(cand.c_str(), mode) == 0) {
                return lib_stralloc(cand.c_str());
            }
        }
        if (end == NULL) {
            break;
        }
        p = end + 1;
    }
    return NULL;
}
