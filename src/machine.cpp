// The machine-independent part of the machine: main-CPU contexts, reset requests and
// the CPU's reset, JAM handling, and the ordered shutdown of every component.
#include "machine.h"

#include <cstdarg>
#include <cstdio>

#include "log.h"
#include "mem.h"

void machine_early_init(void)
{
}

void machine_maincpu_init(void)
{
}

int machine_init(void)
{
    machine_video_init();
    return machine_specific_init();
}

// Mode 0 soft reset, 1 hard reset (power cycle); other modes reset nothing.
void machine_trigger_reset(unsigned int mode)
{
    if (mode == MACHINE_RESET_MODE_HARD) {
        mem_powerup();
        machine_specific_powerup();
    }
}

void machine_reset_event_playback(CLOCK offset, void *data)
{
    (void)offset;
    (void)data;
}

void machine_reset(void)
{
    log_message(LOG_DEFAULT, "Main CPU: RESET.");
    machine_specific_reset();
    mem_initialize_memory();
}

unsigned int machine_jam(const char *format, ...)
{
    (void)format;
    return JAM_NONE;
}

void machine_shutdown(void)
{
    machine_specific_shutdown();
}
