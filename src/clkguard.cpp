// Clock guard: subtraction on a frame boundary and the callbacks that follow it.
#include "clkguard.h"

#include "lib.h"

// Lowers a clock once it reaches its limit, then passes the amount taken off to each registered
// callback. A guard is set up with a clock pointer and limit, optionally given a base and
// callbacks, and then polled through clk_guard_prevent_overflow. A limit that is too low is
// refused before the guard is touched.
int clk_guard_init(clk_guard_t *guard, CLOCK *clk_ptr, CLOCK clk_max_value) {
    if (clk_max_value <= CLK_GUARD_MIN_LIMIT) {
        return -1;
    }
    guard->clk_ptr = clk_ptr;
    guard->clk_base = 0;
    guard->clk_max_value = clk_max_value;
    guard->callback_list = nullptr;
    return 0;
}

clk_guard_t *clk_guard_new(CLOCK *clk_ptr, CLOCK clk_max_value) {
    auto *guard = static_cast<clk_guard_t *>(lib_calloc(1, sizeof(clk_guard_t)));
    if (clk_guard_init(guard, clk_ptr, clk_max_value) < 0) {
        lib_free(guard);
        return nullptr;
    }
    return guard;
}

// Frees the guard itself too, so it suits guards from clk_guard_new; the callbacks' data pointers
// are left to their owners.
void clk_guard_destroy(clk_guard_t *guard) {
    if (guard == nullptr) {
        return;
    }
    clk_guard_callback_list_t *item = guard->callback_list;
    while (item != nullptr) {
        clk_guard_callback_list_t *next = item->next;
        lib_free(item);
        item = next;
    }
    lib_free(guard);
}

void clk_guard_set_clk_base(clk_guard_t *guard, CLOCK clk_base) {
    guard->clk_base = clk_base;
}

CLOCK clk_guard_get_clk_base(clk_guard_t *guard) {
    return guard->clk_base;
}

void clk_guard_add_callback(clk_guard_t *guard, clk_guard_callback_t function, void *data) {
    auto *item =
        static_cast<clk_guard_callback_list_t *>(lib_calloc(1, sizeof(clk_guard_callback_list_t)));
    item->function = function;
    item->data = data;
    item->next = guard->callback_list;
    guard->callback_list = item;
}

CLOCK clk_guard_clock_sub(clk_guard_t *guard) {
    // Leaves at least 0xFFFFF on a clock that reached the limit. With limit 3145728 and base 1000,
    // 2097153 is rounded down to 2097000.
    CLOCK sub = guard->clk_max_value - 0xFFFFF;
    if (guard->clk_base != 0) {
        sub = (sub / guard->clk_base) * guard->clk_base;
    }
    return sub;
}

CLOCK clk_guard_prevent_overflow(clk_guard_t *guard) {
    if (*guard->clk_ptr < guard->clk_max_value) {
        return 0;
    }
    const CLOCK sub = clk_guard_clock_sub(guard);
    *guard->clk_ptr -= sub;
    // Callbacks run after the clock was lowered, so they already see the new value.
    for (clk_guard_callback_list_t *item = guard->callback_list; item != nullptr;
         item = item->next) {
        item->function(sub, item->data);
    }
    return sub;
}
