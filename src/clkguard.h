// Clock guard: keeps a 32-bit CPU clock from wrapping by taking a whole number
// of frames off it and telling every holder of clock values to shift its own.
#pragma once

#include "types.h"

typedef void (*clk_guard_callback_t)(CLOCK sub, void *data);

typedef struct clk_guard_callback_list_s {
    clk_guard_callback_t function;
    void *data;
    struct clk_guard_callback_list_s *next;
} clk_guard_callback_list_t;

typedef struct clk_guard_s {
    CLOCK *clk_ptr;
    CLOCK clk_base;      // subtractions are whole multiples of it; 0 = any amount
    CLOCK clk_max_value; // the limit, above 0x2FFFFC
    clk_guard_callback_list_t *callback_list; // newest first
} clk_guard_t;

// The smallest limit a guard refuses.
constexpr CLOCK CLK_GUARD_MIN_LIMIT = 0x2FFFFC;

clk_guard_t *clk_guard_new(CLOCK *clk_ptr, CLOCK clk_max_value);
int clk_guard_init(clk_guard_t *guard, CLOCK *clk_ptr, CLOCK clk_max_value);
void clk_guard_destroy(clk_guard_t *guard);

void clk_guard_set_clk_base(clk_guard_t *guard, CLOCK clk_base);
CLOCK clk_guard_get_clk_base(clk_guard_t *guard);
void clk_guard_add_callback(clk_guard_t *guard, clk_guard_callback_t function, void *data);

CLOCK clk_guard_clock_sub(clk_guard_t *guard);
CLOCK clk_guard_prevent_overflow(clk_guard_t *guard);
