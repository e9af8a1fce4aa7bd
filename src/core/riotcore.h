// The generic MOS 6532 RIOT (without its RAM): two ports, the interval timer
// with its four prescalers, the PA7 edge detector and two interrupt flags.
#pragma once

#include "log.h"
#include "types.h"

struct alarm_s;
struct alarm_context_s;
struct clk_guard_s;
struct snapshot_s;

typedef struct riot_context_s {
    BYTE riot_io[4]; // ORA, DDRA, ORB, DDRB
    BYTE old_pa;
    BYTE old_pb;
    log_t log;
    struct alarm_s *alarm;
    CLOCK read_clk;
    int read_offset;
    BYTE last_read;
    BYTE r_edgectrl; // bit 0: PA7 rising edge, bit 1: PA7 interrupt enabled
    BYTE r_irqfl;    // bit 7 timer, bit 6 PA7
    BYTE r_irqline;
    CLOCK r_write_clk; // timer reference: its last write or its zero crossing
    int r_N;           // timer value at r_write_clk
    int r_divider;     // 1, 8, 64 or 1024
    int r_irqen;
    char *myname; // owned, lib_malloc'ed by the glue
    CLOCK *clk_ptr;
    int *rmw_flag;
    int enabled;
    void *prv;
    void *context;

    // The glue's operations.
    void (*undump_pra)(struct riot_context_s *, BYTE);
    void (*undump_prb)(struct riot_context_s *, BYTE);
    void (*store_pra)(struct riot_context_s *, BYTE);
    void (*store_prb)(struct riot_context_s *, BYTE);
    BYTE (*read_pra)(struct riot_context_s *);
    BYTE (*read_prb)(struct riot_context_s *);
    void (*reset)(struct riot_context_s *);
    void (*set_irq)(struct riot_context_s *, int, CLOCK);
    void (*restore_irq)(struct riot_context_s *, int);
} riot_context_t;

constexpr int RIOT_DUMP_VER_MAJOR = 0;
constexpr int RIOT_DUMP_VER_MINOR = 0;

// lifecycle (riotcore.cpp)
void riotcore_setup_context(riot_context_t *riot_context);
void riotcore_init(riot_context_t *riot_context, struct alarm_context_s *alarm_context,
                   struct clk_guard_s *clk_guard, unsigned int number);
void riotcore_reset(riot_context_t *riot_context);
void riotcore_disable(riot_context_t *riot_context);
void riotcore_shutdown(riot_context_t *riot_context);

// registers and PA7 (riotcore.cpp)
void riotcore_store(riot_context_t *riot_context, WORD addr, BYTE data);
BYTE riotcore_read(riot_context_t *riot_context, WORD addr);
BYTE riotcore_peek(riot_context_t *riot_context, WORD addr);
void riotcore_signal(riot_context_t *riot_context, int sig, int type);

// alarm handler and the clock guard's callback (riotcore.cpp)
void riotcore_int_riot(CLOCK offset, void *data);
void riotcore_clk_overflow_callback(CLOCK sub, void *data);

// snapshot (riotcore.cpp)
int riotcore_snapshot_write_module(riot_context_t *riot_context, struct snapshot_s *s);
int riotcore_snapshot_read_module(riot_context_t *riot_context, struct snapshot_s *s);
