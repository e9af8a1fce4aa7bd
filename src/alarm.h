// Alarms: work scheduled at a CPU clock value. One context per CPU; set, unset
// and the dispatch check are inline because every chip access can move an alarm.
#pragma once

#include "types.h"

struct alarm_context_s;

// offset: how many cycles after its due clock the alarm is run.
typedef void (*alarm_callback_t)(CLOCK offset, void *data);

typedef struct alarm_s {
    char *name;
    struct alarm_context_s *context;
    alarm_callback_t callback;
    int pending_idx; // index in the context's pending table, -1 when not pending
    void *data;
    struct alarm_s *next;
    struct alarm_s *prev;
} alarm_t;

typedef struct pending_alarms_s {
    alarm_t *alarm;
    CLOCK clk;
} pending_alarms_t;

constexpr unsigned int ALARM_CONTEXT_MAX_PENDING_ALARMS = 256;

typedef struct alarm_context_s {
    char *name;
    alarm_t *alarms; // every alarm of the context, newest first
    pending_alarms_t pending_alarms[ALARM_CONTEXT_MAX_PENDING_ALARMS];
    unsigned int num_pending_alarms;
    CLOCK next_pending_alarm_clk; // CLOCK_MAX when nothing is pending
    int next_pending_alarm_idx;   // -1 when nothing is pending
    // The clock of the CPU loop's next look between instructions, never later than the
    // next alarm: an alarm set earlier lowers it. A context whose loop keeps no such
    // clock points it at unread_check_clk.
    CLOCK *check_clk;
    CLOCK unread_check_clk;
} alarm_context_t;

// context lifecycle (alarm.cpp)
alarm_context_t *alarm_context_new(const char *name);
void alarm_context_init(alarm_context_t *context, const char *name);
void alarm_context_destroy(alarm_context_t *context);
void alarm_context_time_warp(alarm_context_t *context, CLOCK warp_amount, int warp_direction);

// alarms (alarm.cpp)
alarm_t *alarm_new(alarm_context_t *context, const char *name, alarm_callback_t callback,
                   void *data);
void alarm_destroy(alarm_t *alarm);
void alarm_log_too_many_alarms(void);

// Find the earliest pending alarm again; among equal clocks the entry latest in
// the table wins, so an alarm due at CLOCK_MAX can still be chosen.
inline void alarm_context_update_next_pending(alarm_context_t *context) {
    CLOCK next_clk = CLOCK_MAX;
    int next_idx = context->next_pending_alarm_idx;
    const pending_alarms_t *const first = context->pending_alarms;
    const pending_alarms_t *const end = first + context->num_pending_alarms;
    for (const pending_alarms_t *entry = first; entry != end; entry++) {
        const CLOCK clk = entry->clk;
        if (clk <= next_clk) {
            next_clk = clk;
            next_idx = static_cast<int>(entry - first);
        }
    }
    context->next_pending_alarm_clk = next_clk;
    context->next_pending_alarm_idx = next_idx;
}

// The next alarm moves to cpu_clk: the CPU loop looks by then.
inline void alarm_context_lower_check(alarm_context_t *context, CLOCK cpu_clk) {
    CLOCK *check_clk = context->check_clk;
    if (cpu_clk < *check_clk) {
        *check_clk = cpu_clk;
    }
}

inline void alarm_set(alarm_t *alarm, CLOCK cpu_clk) {
    alarm_context_t *context = alarm->context;
    const int idx = alarm->pending_idx;

    if (idx < 0) {
        const unsigned int n = context->num_pending_alarms;
        if (n >= ALARM_CONTEXT_MAX_PENDING_ALARMS) {
            alarm_log_too_many_alarms();
            return;
        }
        context->pending_alarms[n].alarm = alarm;
        context->pending_alarms[n].clk = cpu_clk;
        context->num_pending_alarms = n + 1;
        alarm->pending_idx = static_cast<int>(n);
        // An appended alarm at the same clock does not displace the next one.
        if (cpu_clk < context->next_pending_alarm_clk) {
            context->next_pending_alarm_clk = cpu_clk;
            context->next_pending_alarm_idx = static_cast<int>(n);
            alarm_context_lower_check(context, cpu_clk);
        }
    } else {
        context->pending_alarms[idx].clk = cpu_clk;
        if (cpu_clk < context->next_pending_alarm_clk) {
            // Strictly earlier than every other entry: the rescan's result.
            context->next_pending_alarm_clk = cpu_clk;
            context->next_pending_alarm_idx = idx;
            alarm_context_lower_check(context, cpu_clk);
        } else if (idx == context->next_pending_alarm_idx) {
            alarm_context_update_next_pending(context);
        }
    }
}

inline void alarm_unset(alarm_t *alarm) {
    alarm_context_t *context = alarm->context;
    const int idx = alarm->pending_idx;

    if (idx < 0) {
        return;
    }

    const unsigned int n = context->num_pending_alarms;
    if (n <= 1) {
        context->num_pending_alarms = 0;
        context->next_pending_alarm_clk = CLOCK_MAX;
        context->next_pending_alarm_idx = -1;
    } else {
        const int last = static_cast<int>(n - 1);
        context->num_pending_alarms = n - 1;
        if (idx != last) {
            context->pending_alarms[idx] = context->pending_alarms[last];
            context->pending_alarms[idx].alarm->pending_idx = idx;
        }
        if (context->next_pending_alarm_idx == idx) {
            alarm_context_update_next_pending(context);
        } else if (context->next_pending_alarm_idx == last) {
            context->next_pending_alarm_idx = idx;
        }
    }
    alarm->pending_idx = -1;
}

inline CLOCK alarm_context_next_pending_clk(const alarm_context_t *context) {
    return context->next_pending_alarm_clk;
}

// Run the earliest pending alarm, due at or before cpu_clk. The alarm stays in
// the table: its callback must unset it or set it again. A CPU loop calls this
// while its clock is at or past next_pending_alarm_clk, re-reading its clock
// each time since a callback may steal cycles.
inline void alarm_context_dispatch(alarm_context_t *context, CLOCK cpu_clk) {
    const int idx = context->next_pending_alarm_idx;
    if (idx < 0) {
        return;
    }
    const pending_alarms_t &entry = context->pending_alarms[idx];
    alarm_t *alarm = entry.alarm;
    alarm->callback(cpu_clk - entry.clk, alarm->data);
}

// Dispatch every alarm due at *cpu_clk_ptr; the clock is re-read after each.
inline void alarm_context_dispatch_all(alarm_context_t *context, const CLOCK *cpu_clk_ptr) {
    while (*cpu_clk_ptr >= context->next_pending_alarm_clk &&
           context->next_pending_alarm_idx >= 0) {
        alarm_context_dispatch(context, *cpu_clk_ptr);
    }
}
