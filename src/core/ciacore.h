// The generic MOS 6526 CIA: registers, two timers, time of day, serial shift
// register, FLAG input and ICR. What the chip is wired to is the glue's: it
// fills the operations at the end of the context and the core calls them.
#pragma once

#include "core/chipbus.h"
#include "log.h"
#include "types.h"

struct alarm_s;
struct alarm_context_s;
struct interrupt_cpu_status_s;
struct clk_guard_s;
struct snapshot_s;
struct ciat_s;

// Register numbers.
constexpr int CIA_PRA = 0;
constexpr int CIA_PRB = 1;
constexpr int CIA_DDRA = 2;
constexpr int CIA_DDRB = 3;
constexpr int CIA_TAL = 4;
constexpr int CIA_TAH = 5;
constexpr int CIA_TBL = 6;
constexpr int CIA_TBH = 7;
constexpr int CIA_TOD_TEN = 8;
constexpr int CIA_TOD_SEC = 9;
constexpr int CIA_TOD_MIN = 10;
constexpr int CIA_TOD_HR = 11;
constexpr int CIA_SDR = 12;
constexpr int CIA_ICR = 13;
constexpr int CIA_CRA = 14;
constexpr int CIA_CRB = 15;

// ICR bits.
constexpr int CIA_IM_TA = 0x01;
constexpr int CIA_IM_TB = 0x02;
constexpr int CIA_IM_TOD = 0x04;
constexpr int CIA_IM_SDR = 0x08;
constexpr int CIA_IM_FLG = 0x10;
constexpr int CIA_IM_SET = 0x80;

typedef struct cia_context_s {
    BYTE c_cia[16];
    struct alarm_s *ta_alarm;
    struct alarm_s *tb_alarm;
    struct alarm_s *tod_alarm;
    int irqflags;
    BYTE irq_enabled;
    CLOCK rdi;        // read clock of the last ICR read; 0 for none
    unsigned int tat; // PB6 toggle flip-flop
    unsigned int tbt; // PB7 toggle flip-flop
    CLOCK todclk;
    unsigned int sr_bits; // timer A underflows left until the shifter is empty
    int sdr_valid;
    BYTE shifter;
    BYTE old_pa;
    BYTE old_pb;
    char todstopped;
    char todlatched;
    BYTE todalarm[4];
    BYTE todlatch[4];
    int todticks;
    log_t log;
    struct ciat_s *ta;
    struct ciat_s *tb;
    CLOCK read_clk;
    int read_offset;
    BYTE last_read;
    int debugFlag;
    int irq_line; // IK_IRQ or IK_NMI, set by the glue
    unsigned int int_num;
    char *myname; // owned, lib_malloc'ed by the glue
    CLOCK *clk_ptr;
    int *rmw_flag;
    int enabled;
    void *prv;     // the glue's private data, lib_free'd with the context
    void *context; // the glue's own context

    // The glue's operations, all filled except the three pre_ hooks and peek_ciapa.
    void (*undump_ciapa)(struct cia_context_s *, CLOCK, BYTE);
    void (*undump_ciapb)(struct cia_context_s *, CLOCK, BYTE);
    void (*store_ciapa)(struct cia_context_s *, CLOCK, BYTE);
    void (*store_ciapb)(struct cia_context_s *, CLOCK, BYTE);
    void (*store_sdr)(struct cia_context_s *, BYTE);
    BYTE (*read_ciapa)(struct cia_context_s *);
    BYTE (*read_ciapb)(struct cia_context_s *);
    void (*read_ciaicr)(struct cia_context_s *);
    void (*read_sdr)(struct cia_context_s *);
    void (*cia_set_int_clk)(struct cia_context_s *, int, CLOCK);
    void (*cia_restore_int)(struct cia_context_s *, int);
    void (*do_reset_cia)(struct cia_context_s *);
    void (*pulse_ciapc)(struct cia_context_s *, CLOCK);
    void (*pre_store)(void);
    void (*pre_read)(void);
    void (*pre_peek)(void);
    // The port A pins as they stand, for a peek: where reading them would first bring
    // something else up to the clock (a drive on the serial bus). Absent: read_ciapa.
    BYTE (*peek_ciapa)(struct cia_context_s *);
} cia_context_t;

// The snapshot module version this core writes.
constexpr int CIA_DUMP_VER_MAJOR = 1;
constexpr int CIA_DUMP_VER_MINOR = 2;

// lifecycle (ciacore.cpp)
void ciacore_setup_context(cia_context_t *cia_context);
void ciacore_init(cia_context_t *cia_context, struct alarm_context_s *alarm_context,
                  struct interrupt_cpu_status_s *int_status, struct clk_guard_s *clk_guard);
void ciacore_reset(cia_context_t *cia_context);
void ciacore_disable(cia_context_t *cia_context);
void ciacore_shutdown(cia_context_t *cia_context);

// registers (ciacore.cpp)
void ciacore_store(cia_context_t *cia_context, WORD addr, BYTE data);
BYTE ciacore_read(cia_context_t *cia_context, WORD addr);
// What ciacore_read does for port A at the chip's clock clk once the glue has run its
// pre-read (the context's pre_read) and read the pins (value, what read_ciapa returns),
// both inline at the caller: the serial bus's port is polled every few cycles while a
// drive loads. The pins' value must not depend on the read clock, which is taken after them.
inline BYTE ciacore_read_pra(cia_context_t *cia_context, BYTE value, CLOCK clk) {
    chipbus_read_clock_at(cia_context, clk);
    cia_context->last_read = value;
    return value;
}
// Port A's levels after a write of PRA or DDRA, to the glue's store_pins (the store_ciapa
// slot's arguments) where they changed.
template <class F> inline void ciacore_output_pa(cia_context_t *cia_context, F store_pins) {
    const BYTE value =
        static_cast<BYTE>(cia_context->c_cia[CIA_PRA] | ~cia_context->c_cia[CIA_DDRA]);
    if (value != cia_context->old_pa) {
        store_pins(cia_context, *cia_context->clk_ptr, value);
        cia_context->old_pa = value;
    }
}
// What ciacore_store does for PRA, with the glue's pre-store (the context's pre_store)
// and pin function inline at the caller: the serial bus's port is written often while a
// drive loads.
template <class P, class F>
inline void ciacore_store_pra(cia_context_t *cia_context, BYTE byte, P pre_store, F store_pins) {
    chipbus_rmw_first_write(cia_context, static_cast<WORD>(CIA_PRA), cia_context->last_read,
                            ciacore_store);
    pre_store();
    cia_context->c_cia[CIA_PRA] = byte;
    ciacore_output_pa(cia_context, store_pins);
}
BYTE ciacore_peek(cia_context_t *cia_context, WORD addr);

// input lines (ciacore.cpp)
void ciacore_set_flag(cia_context_t *cia_context);
void ciacore_set_sdr(cia_context_t *cia_context, BYTE data);

// alarm handlers and the clock guard's callback (ciacore.cpp)
void ciacore_intta(CLOCK offset, void *data);
void ciacore_inttb(CLOCK offset, void *data);
void ciacore_inttod(CLOCK offset, void *data);
void ciacore_clk_overflow_callback(CLOCK sub, void *data);

// snapshot (ciacore-snapshot.cpp)
int ciacore_snapshot_write_module(cia_context_t *cia_context, struct snapshot_s *s);
int ciacore_snapshot_read_module(cia_context_t *cia_context, struct snapshot_s *s);
