// Fuzz target: the Quarn chip state an extended snapshot carries. The first
// byte picks the sampling method, the rest fills the chip state (zeros where
// it runs short); the state is applied and the chip clocked for 4000 cycles.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "main.h"
#include "resources.h"
#include "sid/sid-engine.h"
#include "sid/sid.h"
#include "sound.h"
#include "sound_fuzzenv.h"

namespace {

// One chip per method, made once: the resampling tables take a while.
sound_t *chips[4];

void shutdown_at_exit(void) {
    for (sound_t *&chip : chips) {
        quarn_hooks.close(chip);
        chip = nullptr;
    }
    sound_fuzzenv_shutdown();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
    sound_fuzzenv_init();
    for (int method = 0; method < 4; method++) {
        resources_set_value("SidQuarnSampling", method);
        BYTE regs[32] = {};
        chips[method] = quarn_hooks.open(regs);
        if (!quarn_hooks.init(chips[method], 44100, 985248)) {
            std::abort();
        }
    }
    std::atexit(shutdown_at_exit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    sound_t *chip = chips[data[0] & 3];
    sid_snapshot_state_t st{};
    std::memcpy(&st, data + 1, std::min(size - 1, sizeof st));
    quarn_hooks.state_write(chip, &st);
    SWORD buf[1024];
    int delta = 4000;
    while (delta > 0 && quarn_hooks.calculate_samples(chip, buf, 1024, 1, &delta) > 0) {
    }
    for (WORD r = 0; r < 32; r++) {
        quarn_hooks.read(chip, r);
    }
    sid_snapshot_state_t back{};
    quarn_hooks.state_read(chip, &back);
    return 0;
}
