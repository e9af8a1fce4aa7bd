// System files (ROM images, keymaps, palettes) looked up by plain name along
// the search path "Directory", and ROM loading with its size rules.
#include "sysfile.h"

#include <cstring>
#include <string>

#include <sys/stat.h>

#include "archdep.h"
#include "cmdline.h"
#include "findpath.h"
#include "ioutil.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "util.h"

namespace {

// Builds an absolute search path and uses it to find, open and load system files. Setting the
// Directory resource runs set_system_path, which fills in the default folders and stores the
// expanded path that sysfile_find walks. Both sysfile_locate and sysfile_load go through
// sysfile_open, which relies on that search. The default list must be set by sysfile_init before
// Directory is, because it is substituted at the moment the resource is set and not at lookup.
char *default_path = NULL;
char *system_path = NULL;
char *expanded_system_path = NULL;

// Keeps the text as given in system_path and derives the expanded form from it, so the resource
// still shows what the user wrote while lookups use absolute folders.
int set_system_path(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&system_path, reinterpret_cast<const char *>(v));
    lib_free(expanded_system_path);
    expanded_system_path = NULL;

    // With "/a:$$" and a default of "/b:/c" this gives "/a:/b:/c". The substitution comes before
    // the split at colons, so a default list of several folders becomes several elements.
    char *tmp_path = util_subst(system_path != NULL ? system_path : "", "$$",
                                default_path != NULL ? default_path : "");
    char *cwd = ioutil_current_dir();
    std::string expanded;
    const char *p = tmp_path;
    for (;;) {
        const char *end = strchr(p, ':');
        std::string element(p, end != NULL ? static_cast<size_t>(end - p) : strlen(p));
        // Relative folders are tied to the directory that is current now; a later change of
        // directory does not move the search path.
        if (archdep_path_is_relative(element.c_str())) {
            element = std::string(cwd != NULL ? cwd : ".") + "/" + element;
        }
        if (p != tmp_path) {
            expanded += ':';
        }
        expanded += element;
        if (end == NULL) {
            break;
        }
        p = end + 1;
    }
    expanded_system_path = lib_stralloc(expanded.c_str());
    lib_free(cwd);
    lib_free(tmp_path);
    return 0;
}

// Directories, devices and pipes are no system files, even when they carry the name.
bool is_regular_file(const char *path) {
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The first regular file of that name along the search path, as a new string, or NULL.
// Something else of that name is skipped with a message and the next folder is tried;
// a name with a directory part names one file only.
char *sysfile_find(const char *name) {
    const bool has_dir = strchr(name, '/') != NULL;
    // Until Directory has been set, and again after sysfile_shutdown, a plain name finds nothing;
    // a name with a slash does not need the path.
    if (!has_dir && expanded_system_path == NULL) {
        return NULL;
    }
    // For a name with a slash the folder is empty and end stays NULL, so the loop below runs once.
    const char *p = has_dir ? "" : expanded_system_path;
    for (;;) {
        const char *end = has_dir ? NULL : strchr(p, ':');
        const std::string folder(p, end != NULL ? static_cast<size_t>(end - p) : strlen(p));
        char *found = findpath(name, folder.c_str(), IOUTIL_ACCESS_R_OK);
        if (found != NULL) {
            if (is_regular_file(found)) {
                return found;
            }
            log_warning(LOG_DEFAULT, "`%s' is not a file; skipping it.", found);
            // findpath's string belongs to this function until it is returned, so a rejected match
            // is freed before the next folder is tried.
            lib_free(found);
        }
        if (end == NULL) {
            return NULL;
        }
        p = end + 1;
    }
}

// The default value "$$" stands for the whole default list, which set_system_path puts in its
// place.
const resource_t resources[] = {
    {"Directory", RES_STRING, reinterpret_cast<resource_value_t>("$$"), &system_path,
     set_system_path, NULL},
    RESOURCE_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-directory", SET_RESOURCE, 1, NULL, NULL, "Directory", 0, "<path>",
     "Define search path to locate system files"},
    CMDLINE_LIST_END,
};

} // namespace

// Does not rebuild the expanded path, so a new default list takes effect only when Directory is
// next set.
int sysfile_init(const char *emu_id) {
    lib_free(default_path);
    default_path = archdep_default_sysfile_pathlist(emu_id);
    return 0;
}

// Leaves system_path alone, as that string backs the resource and is freed by
// sysfile_resources_shutdown.
void sysfile_shutdown(void) {
    lib_free(default_path);
    default_path = NULL;
    lib_free(expanded_system_path);
    expanded_system_path = NULL;
}

int sysfile_resources_init(void) {
    return resources_register(resources);
}

void sysfile_resources_shutdown(void) {
    lib_free(system_path);
    system_path = NULL;
}

int sysfile_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

// On success the caller owns both the stream and, if it asked for it, the path string. On every
// failure the returned path is NULL, so there is nothing to free.
FILE *sysfile_open(const char *name, char **complete_path_return, const char *open_mode) {
    if (complete_path_return != NULL) {
        *complete_path_return = NULL;
    }
    if (name == NULL || *name == '\0') {
        log_error(LOG_DEFAULT, "Missing name for system file.");
        return NULL;
    }
    char *p = sysfile_find(name);
    if (p == NULL) {
        return NULL;
    }
    FILE *f = fopen(p, open_mode);
    if (f == NULL || complete_path_return == NULL) {
        lib_free(p);
    } else {
        *complete_path_return = p;
    }
    return f;
}

int sysfile_locate(const char *name, char **complete_path_return) {
    FILE *f = sysfile_open(name, complete_path_return, "r");
    if (f == NULL) {
        return -1;
    }
    fclose(f);
    return 0;
}

// A file shorter than minsize is refused and one longer than maxsize is cut. The result is the
// count of bytes really read, which may be less than maxsize.
int sysfile_load(const char *name, BYTE *dest, int minsize, int maxsize) {
    char *complete_path = NULL;
    FILE *fp = sysfile_open(name, &complete_path, "rb");
    if (fp == NULL) {
        return -1;
    }
    log_message(LOG_DEFAULT, "Loading system file `%s'.", complete_path);

    const size_t min = static_cast<size_t>(static_cast<unsigned int>(minsize));
    const size_t max = static_cast<size_t>(static_cast<unsigned int>(maxsize));
    size_t rsize = util_file_length(fp);
    int result = -1;
    if (rsize < min) {
        if (min == max) {
            log_error(LOG_DEFAULT, "ROM `%s' (%s) is too short: %lu bytes, %lu wanted.", name,
                      complete_path, static_cast<unsigned long>(rsize),
                      static_cast<unsigned long>(min));
        } else {
            log_error(LOG_DEFAULT, "ROM `%s' (%s) is too short: %lu bytes, at least %lu wanted.",
                      name, complete_path, static_cast<unsigned long>(rsize),
                      static_cast<unsigned long>(min));
        }
    } else {
        bool ok = true;
        // With maxsize 8192, a file of 8194 bytes is read from offset 2 and counts as 8192, so
        // neither size rule below applies. One of 8193 bytes is read from offset 0 and loses its
        // last byte.
        if (rsize == max + 2) {
            log_warning(LOG_DEFAULT,
                        "ROM `%s': two bytes too large - removing assumed start address.",
                        complete_path);
            ok = fseek(fp, 2, SEEK_SET) == 0;
            rsize = max;
        }
        if (ok) {
            if (rsize < max) {
                // A short image is placed at the end of the buffer: 4096 bytes for a maxsize of
                // 8192 go to dest + 4096, and the first 4096 bytes of dest keep what they held.
                dest += max - rsize;
            } else if (rsize > max) {
                log_warning(LOG_DEFAULT, "ROM `%s': long file, discarding end.", complete_path);
                rsize = max;
            }
            size_t got = fread(dest, 1, rsize, fp);
            // A read that stops early still succeeds if it delivered at least minsize bytes.
            if (got >= min) {
                result = static_cast<int>(got);
            }
        }
    }
    fclose(fp);
    lib_free(complete_path);
    return result;
}
