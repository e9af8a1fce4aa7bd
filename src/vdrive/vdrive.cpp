// Stand-in virtual drive: opens its log channel.
#include "vdrive/vdrive.h"

#include "log.h"

namespace {

log_t vdrive_log = LOG_DEFAULT;

} // namespace

void vdrive_init(void) {
    if (vdrive_log == LOG_DEFAULT) {
        vdrive_log = log_open("VDrive");
    }
}
