// The Kemlo engine's table; until the engine is built it is the silent
// sample-based engine.
#include "sid/silent.h"

const sid_engine_t kemlo_hooks = silent_sample_hooks;
