// Fuzz target: the "SID" and "SIDEXTENDED" snapshot modules. The input is the
// module area of a snapshot file (module headers and data) behind a valid
// file header; the sound core plays to the "dummy" device.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "log.h"
#include "main.h"
#include "resources.h"
#include "sid/sid.h"
#include "snapshot.h"
#include "sound.h"
#include "sound_fuzzenv.h"

namespace {

std::string snapshot_path;

// Everything the set-up made goes again at exit, so that the leak check at the
// end of a run reports only what an input left behind.
void shutdown_at_exit(void) {
    sound_close();
    sound_fuzzenv_shutdown();
}

} // namespace

// The settings and the sound core, once, before the first input.
extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
    sound_fuzzenv_init();
    sound_init(985248, 19656);
    snapshot_path = "/tmp/zelm-sid-fuzz-" + std::to_string(getpid()) + ".zsn";
    std::atexit(shutdown_at_exit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Every run starts from sound on and playing.
    sound_close();
    resources_set_value("Sound", 1);
    resources_set_value("SidEngine", 1);
    resources_set_value_string("SoundDeviceName", "dummy");
    sound_open();

    snapshot_t *s = snapshot_create(snapshot_path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    if (size > 0) {
        std::fwrite(data, 1, size, s->file);
    }
    snapshot_close(s);

    BYTE major = 0;
    BYTE minor = 0;
    s = snapshot_open(snapshot_path.c_str(), &major, &minor, "C64");
    if (s != nullptr) {
        sid_snapshot_read_module(s);
        snapshot_close(s);
    }
    std::remove(snapshot_path.c_str());
    return 0;
}
