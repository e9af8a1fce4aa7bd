// P00 containers from outside: the file is opened as a container and read
// whole, searched by stored name, and its first bytes serve as a C64 name for
// a new host name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fileio/fileio.h"
#include "fileio/p00.h"
#include "lib.h"
#include "log.h"

namespace {

std::string work_dir;

void finish(void) {
    unlink((work_dir + "/IN.P00").c_str());
    rmdir(work_dir.c_str());
    log_close_all();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    log_init_with_fd(fopen("/dev/null", "w"));
    char tmpl[] = "/tmp/zelm-p00-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        abort();
    }
    work_dir = tmpl;
    atexit(finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string file = work_dir + "/IN.P00";
    FILE *f = fopen(file.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    fwrite(data, 1, size, f);
    fclose(f);

    fileio_info_t *info = fileio_open("IN.P00", work_dir.c_str(), FILEIO_FORMAT_P00,
                                      FILEIO_COMMAND_READ | FILEIO_COMMAND_FSNAME, 2);
    if (info != nullptr) {
        BYTE buf[512];
        while (fileio_read(info, buf, sizeof buf) > 0) {
        }
        fileio_close(info);
    }
    lib_free(p00_file_find("*", work_dir.c_str()));

    char name[24] = {};
    for (size_t i = 0; i < size && i < 20 && data[i] != 0; i++) {
        name[i] = static_cast<char>(data[i]);
    }
    char *host = p00_file_create(name, work_dir.c_str(), size > 0 ? data[0] % 5 : 2);
    if (host != nullptr && !fileio_host_name_safe(host)) {
        abort();
    }
    lib_free(host);
    return 0;
}
