// Compressed-file access: the list of open streams and the ways of unpacking.
#include "zfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct zfile_s {
    FILE *stream;
    struct zfile_s *next;
};

zfile_s *zfile_list = nullptr;

} // namespace

FILE *zfopen(const char *name, const char *mode)
{
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    return std::fopen(name, mode);
}

int zfclose(FILE *stream)
{
    return std::fclose(stream);
}

int zfile_close_action(const char * /*filename*/, zfile_action_t /*action*/, const char * /*request_str*/)
{
    return -1;
}

void zfile_shutdown(void)
{
    zfile_list = nullptr;
}

int zipcode_read_sector(FILE * /*zip_fd*/, int /*track*/, int * /*sector*/, BYTE * /*buf*/)
{
    return -1;
}
