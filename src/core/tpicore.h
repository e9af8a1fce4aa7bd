// The generic MOS 6525 TPI: three ports, and in interrupt mode five latched
// interrupt inputs with a mask, an optional priority stack, the CA and CB
// handshake outputs and the active-interrupt register. No timers.
#pragma once

#include "log.h"
#include "types.h"

struct snapshot_s;

// Register numbers.
constexpr int TPI_PA = 0;
constexpr int TPI_PB = 1;
constexpr int TPI_PC = 2;
constexpr int TPI_DDPA = 3;
constexpr int TPI_DDPB = 4;
constexpr int TPI_DDPC = 5;
constexpr int TPI_CREG = 6;
constexpr int TPI_AIR = 7;

typedef struct tpi_context_s {
    BYTE c_tpi[8];
    BYTE irq_previous; // per input: set while released
    BYTE irq_stack;    // raised and not yet acknowledged
    BYTE tpi_last_read;
    unsigned int tpi_int_num;
    BYTE oldpa;
    BYTE oldpb;
    BYTE oldpc;
    BYTE ca_state;
    BYTE cb_state;
    log_t log;
    char *myname; // owned, lib_malloc'ed by the glue
    int irq_line;
    unsigned int int_num;
    CLOCK *clk_ptr;
    int *rmw_flag;
    void *prv;
    void *context;

    // The glue's operations, all filled.
    void (*store_pa)(struct tpi_context_s *, BYTE);
    void (*store_pb)(struct tpi_context_s *, BYTE);
    void (*store_pc)(struct tpi_context_s *, BYTE);
    BYTE (*read_pa)(struct tpi_context_s *);
    BYTE (*read_pb)(struct tpi_context_s *);
    BYTE (*read_pc)(struct tpi_context_s *);
    void (*undump_pa)(struct tpi_context_s *, BYTE);
    void (*undump_pb)(struct tpi_context_s *, BYTE);
    void (*undump_pc)(struct tpi_context_s *, BYTE);
    void (*reset)(struct tpi_context_s *);
    void (*set_ca)(struct tpi_context_s *, int);
    void (*set_cb)(struct tpi_context_s *, int);
    void (*set_int)(unsigned int, int);
    void (*restore_int)(unsigned int, int);
} tpi_context_t;

constexpr int TPI_DUMP_VER_MAJOR = 1;
constexpr int TPI_DUMP_VER_MINOR = 0;

// lifecycle (tpicore.cpp)
void tpicore_setup_context(tpi_context_t *tpi_context);
void tpicore_reset(tpi_context_t *tpi_context);
void tpicore_shutdown(tpi_context_t *tpi_context);

// registers and interrupt inputs (tpicore.cpp)
void tpicore_store(tpi_context_t *tpi_context, WORD addr, BYTE data);
BYTE tpicore_read(tpi_context_t *tpi_context, WORD addr);
BYTE tpicore_peek(tpi_context_t *tpi_context, WORD addr);
void tpicore_set_int(tpi_context_t *tpi_context, int bit, int state);
void tpicore_restore_int(tpi_context_t *tpi_context, int bit, int state);

// snapshot (tpicore.cpp)
int tpicore_snapshot_write_module(tpi_context_t *tpi_context, struct snapshot_s *s);
int tpicore_snapshot_read_module(tpi_context_t *tpi_context, struct snapshot_s *s);
