// Alarm contexts and alarms: creation, destruction and the time warp that the
// clock guard applies when it takes a whole number of frames off a CPU clock.
#include "alarm.h"

#include "lib.h"
#include "log.h"

// Builds and tears down alarms and their contexts, and moves the due clocks when the CPU clock is
// warped. A context owns its alarms through a doubly linked list, while the pending table holds
// only those that are set. alarm_new links an alarm without scheduling it; alarm_set then enters
// it in the table. Destruction unsets before it unlinks, so neither structure keeps a pointer to
// freed memory.
void alarm_context_init(alarm_context_t *context, const char *name) {
    context->name = lib_stralloc(name != nullptr ? name : "");
    context->alarms = nullptr;
    context->num_pending_alarms = 0;
    context->next_pending_alarm_clk = CLOCK_MAX;
    context->next_pending_alarm_idx = -1;
    // alarm_set and the time warp write through this pointer, so it needs a valid target from the
    // start. It points into the context itself: a bytewise copy of the struct would still refer to
    // the original.
    context->check_clk = &context->unread_check_clk;
    context->unread_check_clk = 0;
    for (auto &entry : context->pending_alarms) {
        entry.alarm = nullptr;
        entry.clk = 0;
    }
}

alarm_context_t *alarm_context_new(const char *name) {
    auto *context = static_cast<alarm_context_t *>(lib_calloc(1, sizeof(alarm_context_t)));
    alarm_context_init(context, name);
    return context;
}

void alarm_context_destroy(alarm_context_t *context) {
    if (context == nullptr) {
        return;
    }
    // alarm_destroy moves the list head on to the next alarm, so this ends with an empty list.
    while (context->alarms != nullptr) {
        alarm_destroy(context->alarms);
    }
    lib_free(context->name);
    lib_free(context);
}

// Adds the same delta to every pending clock, so the cycles left until each alarm stay the same:
// going back 40000, an alarm due at 50100 with the clock at 50000 becomes 10100 against 10000. The
// CPU clock itself is left to the caller. Zeroing the check clock makes the loop look again
// instead of waiting for a clock from before the warp.
void alarm_context_time_warp(alarm_context_t *context, CLOCK warp_amount, int warp_direction) {
    if (warp_direction == 0) {
        return;
    }
    // Clocks wrap modulo 2^32, so going back is adding the complement.
    const CLOCK delta = warp_direction > 0 ? warp_amount : 0u - warp_amount;
    *context->check_clk = 0;
    const unsigned int n = context->num_pending_alarms;
    for (unsigned int i = 0; i < n; i++) {
        context->pending_alarms[i].clk += delta;
    }
    // Nothing pending: the next clock stays "none due".
    if (n > 0) {
        context->next_pending_alarm_clk += delta;
    }
}

alarm_t *alarm_new(alarm_context_t *context, const char *name, alarm_callback_t callback,
                   void *data) {
    auto *alarm = static_cast<alarm_t *>(lib_calloc(1, sizeof(alarm_t)));
    alarm->name = lib_stralloc(name != nullptr ? name : "");
    alarm->context = context;
    alarm->callback = callback;
    alarm->data = data;
    alarm->pending_idx = -1;
    alarm->prev = nullptr;
    alarm->next = context->alarms;
    if (context->alarms != nullptr) {
        context->alarms->prev = alarm;
    }
    context->alarms = alarm;
    return alarm;
}

void alarm_destroy(alarm_t *alarm) {
    if (alarm == nullptr) {
        return;
    }
    // Must precede the unlinking and the free: it takes the alarm out of the pending table and
    // picks another next alarm if this one was next.
    alarm_unset(alarm);
    alarm_context_t *context = alarm->context;
    if (alarm->prev != nullptr) {
        alarm->prev->next = alarm->next;
    } else {
        context->alarms = alarm->next;
    }
    if (alarm->next != nullptr) {
        alarm->next->prev = alarm->prev;
    }
    lib_free(alarm->name);
    lib_free(alarm);
}

void alarm_log_too_many_alarms(void) {
    log_error(LOG_DEFAULT, "alarm_set(): Too many alarms set!");
}
