// The generic MOS 6522 VIA: two ports, the CA1/CA2/CB1/CB2 handshake lines,
// timer 1 with its PB7 output, timer 2, the shift register byte and the
// interrupt flag and enable registers. The glue fills the operations.
#pragma once

#include "log.h"
#include "types.h"

struct alarm_s;
struct alarm_context_s;
struct interrupt_cpu_status_s;
struct clk_guard_s;
struct snapshot_s;

// Register numbers.
constexpr int VIA_PRB = 0;
constexpr int VIA_PRA = 1;
constexpr int VIA_DDRB = 2;
constexpr int VIA_DDRA = 3;
constexpr int VIA_T1CL = 4;
constexpr int VIA_T1CH = 5;
constexpr int VIA_T1LL = 6;
constexpr int VIA_T1LH = 7;
constexpr int VIA_T2CL = 8;
constexpr int VIA_T2CH = 9;
constexpr int VIA_SR = 10;
constexpr int VIA_ACR = 11;
constexpr int VIA_PCR = 12;
constexpr int VIA_IFR = 13;
constexpr int VIA_IER = 14;
constexpr int VIA_PRA_NHS = 15;

// IFR/IER bits.
constexpr int VIA_IM_CA2 = 0x01;
constexpr int VIA_IM_CA1 = 0x02;
constexpr int VIA_IM_SR = 0x04;
constexpr int VIA_IM_CB2 = 0x08;
constexpr int VIA_IM_CB1 = 0x10;
constexpr int VIA_IM_T2 = 0x20;
constexpr int VIA_IM_T1 = 0x40;

// Handshake lines for viacore_signal.
constexpr int VIA_SIG_CA1 = 0;
constexpr int VIA_SIG_CA2 = 1;
constexpr int VIA_SIG_CB1 = 2;
constexpr int VIA_SIG_CB2 = 3;
constexpr int VIA_SIG_FALL = 0;
constexpr int VIA_SIG_RISE = 1;

typedef struct via_context_s {
    BYTE via[16];
    int ifr;
    int ier;
    unsigned int tal;
    unsigned int tbl;
    CLOCK tau; // timer 1 reads 0xFFFF here
    CLOCK tbu; // timer 2 reads 0xFFFF at tbu - 1
    CLOCK tai; // timer 1 alarm clock, 0 when not set
    CLOCK tbi; // timer 2 alarm clock, 0 when not set
    int pb7;
    int pb7x;
    int pb7o;
    int pb7xx;
    int pb7sx;
    BYTE oldpa;
    BYTE oldpb;
    BYTE ila;
    BYTE ilb;
    int ca2_state;
    int cb2_state;
    struct alarm_s *t1_alarm;
    struct alarm_s *t2_alarm;
    log_t log;
    CLOCK read_clk;
    int read_offset;
    BYTE last_read;
    int irq_line;
    unsigned int int_num;
    char *myname;              // owned, lib_malloc'ed by the glue
    char *my_module_name;      // owned
    char *my_module_name_alt1; // owned, may be null
    char *my_module_name_alt2; // owned, may be null
    CLOCK *clk_ptr;
    int *rmw_flag;
    int enabled;
    void *prv;
    void *context;

    // The glue's operations.
    void (*undump_pra)(struct via_context_s *, BYTE);
    void (*undump_prb)(struct via_context_s *, BYTE);
    void (*undump_pcr)(struct via_context_s *, BYTE);
    void (*undump_acr)(struct via_context_s *, BYTE);
    void (*store_pra)(struct via_context_s *, BYTE, BYTE, WORD);
    void (*store_prb)(struct via_context_s *, BYTE, BYTE, WORD);
    BYTE (*store_pcr)(struct via_context_s *, BYTE, WORD);
    void (*store_acr)(struct via_context_s *, BYTE);
    void (*store_sr)(struct via_context_s *, BYTE);
    void (*store_t2l)(struct via_context_s *, BYTE);
    BYTE (*read_pra)(struct via_context_s *, WORD);
    BYTE (*read_prb)(struct via_context_s *);
    void (*set_int)(struct via_context_s *, unsigned int, int);
    void (*restore_int)(struct via_context_s *, unsigned int, int);
    void (*set_ca2)(int);
    void (*set_cb2)(int);
    void (*reset)(struct via_context_s *);
    // The port pins as they stand, for a peek, where reading them moves something (the
    // disk under the head, the byte-ready line). Absent: read_pra and read_prb.
    BYTE (*peek_pra)(struct via_context_s *);
    BYTE (*peek_prb)(struct via_context_s *);
} via_context_t;

constexpr int VIA_DUMP_VER_MAJOR = 1;
constexpr int VIA_DUMP_VER_MINOR = 0;

// lifecycle (viacore.cpp)
void viacore_setup_context(via_context_t *via_context);
void viacore_init(via_context_t *via_context, struct alarm_context_s *alarm_context,
                  struct interrupt_cpu_status_s *int_status, struct clk_guard_s *clk_guard);
void viacore_reset(via_context_t *via_context);
void viacore_disable(via_context_t *via_context);
void viacore_shutdown(via_context_t *via_context);

// registers and lines (viacore.cpp); port B's data register inline for a glue that
// accesses it often: viacore_store_prb, viacore_read_prb (viacore-port.h)
void viacore_store(via_context_t *via_context, WORD addr, BYTE data);
BYTE viacore_read(via_context_t *via_context, WORD addr);
BYTE viacore_peek(via_context_t *via_context, WORD addr);
void viacore_signal(via_context_t *via_context, int line, int edge);

// alarm handlers and the clock guard's callback (viacore.cpp)
void viacore_intt1(CLOCK offset, void *data);
void viacore_intt2(CLOCK offset, void *data);
void viacore_clk_overflow_callback(CLOCK sub, void *data);

// snapshot (viacore.cpp)
int viacore_snapshot_write_module(via_context_t *via_context, struct snapshot_s *s);
int viacore_snapshot_read_module(via_context_t *via_context, struct snapshot_s *s);
