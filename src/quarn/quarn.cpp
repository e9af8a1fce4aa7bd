// The Quarn engine's table; until the engine is built it is the silent
// cycle-based engine.
#include "sid/silent.h"

const sid_engine_t quarn_hooks = silent_cycle_hooks;
