// The NMOS 6510 interpreter: one body of code for the main CPU and every drive
// CPU, instantiated over a binding of the CPU's clock, memory handlers, stack
// page, direct-fetch window, interrupt status, traps and JAM handler.
//
// A binding B is a record whose members the interpreter calls inline:
//   CLOCK &clk()                  the CPU's clock
//   unsigned int &pc()            the program counter (16 bits in an unsigned int)
//   unsigned int &opinfo()        the last-opcode-info word
//   int &rmw_flag()               1 during the final write of a read-modify-write
//   mos6510_regs_t &regs()        the exported register copy
//   BYTE read(addr), void store(addr, value)
//                                 through the page tables; addr may reach $100FF,
//                                 whose page index 256 must act as page 0
//   void dummy_read(addr)         optional: a read whose value is dropped (branches)
//   BYTE zread(addr), void zstore(addr, value)
//                                 the page-0 handlers (only bits 0-7 of addr count)
//   BYTE *stack()                 RAM of page 1
//   BYTE *bank_base(), int bank_limit(), void refresh_window(pc)
//                                 the direct-fetch window and its refresh at jumps
//   one_window                    optional constant: one window serves every PC, so
//                                 stepping past $FFFF into page 0 needs no refresh
//   window_per_page               optional constant: the window depends only on PC's
//                                 page (the map refreshes it on its own changes), so a
//                                 branch within the page needs no refresh
//   void dispatch_alarms()        run every alarm due at the clock
//   unsigned int pending()        the interrupt status's global mask
//   interrupt_cpu_status_t *int_status()
//   void cpu_reset()              the CPU side of a reset (clock, chips)
//   void powerup()                before a hard reset chosen at a JAM
//   void end_of_instruction()     after every instruction of mos6510_pass (steal
//                                 bookkeeping)
//   MEMSPACE monitor_space()
//   bool trap_allowed(pc), DWORD trap_handler()
//                                 ROM traps behind the BRK opcode
//   unsigned int jam(pc)          report a JAM; returns a MOS6510_JAM_* reaction
//   bool byte_ready(), void clv() a drive's byte-ready line on V (PHP, BVC, BVS)
//                                 and its latch, cleared by every instruction that
//                                 writes V (CLV, ADC, SBC, BIT, ARR, RRA, ISB);
//                                 constant false and empty elsewhere
// A CPU loop calls mos6510_pass for every instruction. A binding may instead keep one
// clock for the test between instructions; its loop then calls mos6510_look when the
// clock reaches it and mos6510_step for every instruction (or mos6510_steps_threaded
// for the instructions up to it):
//   CLOCK &check_clk()            the clock of the next look; the loop's alarms, its
//                                 interrupt status and its own stop lower it to 0 (or
//                                 to an earlier alarm's clock) when they need a look
//   CLOCK next_alarm_clk()        the next pending alarm's clock
//   bool quiet()                  nothing of the loop's own asks for a look after the
//                                 next instruction (the steal records it clears)
//   template <class Where> struct run
//                                 for mos6510_steps_threaded: the run binding (see
//                                 mos6510_run_binding) it runs the record Where::cpu() through
#pragma once

#include "interrupt.h"
#include "monitor/monitor.h"
#include "mos6510.h"
#include "types.h"

#include <bit>
#include <cstring>
#include <type_traits>

// The shipped build forces the CPU's steps into its loops. The instrumented builds leave
// the inlining to the compiler: one loop with every step and every sanitizer check in it
// takes clang minutes to optimise, and unoptimised it runs a tenth as fast.
#ifdef MOS6510_INLINE_FREE
#define MOS6510_INLINE inline
#else
#define MOS6510_INLINE inline __attribute__((always_inline))
#endif
// A CPU loop's function: GCC's SLP vectoriser would otherwise keep the byte registers
// packed in vectors, split and joined again on every instruction.
#if defined(__GNUC__) && !defined(__clang__)
#define MOS6510_LOOP __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define MOS6510_LOOP
#endif

// Bits added to the last-opcode-info word (its low byte is the opcode).
constexpr unsigned int MOS6510_OPINFO_DELAYS_INTERRUPT = 0x100; // taken branch within its page
constexpr unsigned int MOS6510_OPINFO_DISABLES_IRQ = 0x200; // SEI: an IRQ is still taken after it
constexpr unsigned int MOS6510_OPINFO_ENABLES_IRQ = 0x400;  // CLI: no IRQ right after it
// After a BRK or IRQ sequence through $FFFE: no NMI before the handler's first instruction.
constexpr unsigned int MOS6510_OPINFO_HOLDS_NMI = 0x800;

// What a JAM handler asks the CPU to do; any other value leaves it jammed.
constexpr unsigned int MOS6510_JAM_NONE = 0;
constexpr unsigned int MOS6510_JAM_RESET = 1;
constexpr unsigned int MOS6510_JAM_HARD_RESET = 2;
constexpr unsigned int MOS6510_JAM_MONITOR = 3;
// The handler has set the exported registers itself: the CPU goes on from them.
constexpr unsigned int MOS6510_JAM_RESUME = 4;

// One CPU instance: its binding and the registers of the running loop.
template <class B> struct mos6510_cpu_s {
    B bus;
    BYTE a = 0;
    BYTE x = 0;
    BYTE y = 0;
    BYTE sp = 0;
    BYTE p = 0;      // flags but N and Z
    BYTE flag_n = 0; // bit 7 is N
    BYTE flag_z = 0; // Z is set when 0
    unsigned int operand = 0;
    bool jammed = false; // on a JAM opcode already reported
    unsigned int jam_pc = 0;
    // A BRK or IRQ sequence through $FFFE that began at entry_clk and that an NMI
    // from an alarm dispatched after it may still take over (before the next fetch).
    bool entry_open = false;
    CLOCK entry_clk = 0;
};
template <class B> using mos6510_cpu_t = mos6510_cpu_s<B>;

// A run binding R (one that declares `static constexpr bool run_view = true`) serves a run
// of instructions on a CPU record that stays where it is: the run's CPU is a view whose
// registers are the record's, while R keeps in its own members what every instruction
// changes (the clock, PC), which the compiler can then hold in host registers. R hands
// them to the record before every call that may look at them and takes the clock back
// after it; end() leaves both in the record.
template <class R> concept mos6510_run_binding = requires { R::run_view; };
template <class R> requires mos6510_run_binding<R> struct mos6510_cpu_s<R> {
    R bus;
    BYTE &a;
    BYTE &x;
    BYTE &y;
    BYTE &sp;
    BYTE &p;
    BYTE &flag_n;
    BYTE &flag_z;
    unsigned int &operand;
    bool &jammed;
    unsigned int &jam_pc;
    bool &entry_open;
    CLOCK &entry_clk;
};

// The view of a record for a run through R, which takes the record's clock and PC.
template <class R, class B> MOS6510_INLINE mos6510_cpu_t<R> mos6510_view(mos6510_cpu_t<B> &r) {
    return {R{},      r.a,       r.x,      r.y,      r.sp,         r.p,        r.flag_n,
            r.flag_z, r.operand, r.jammed, r.jam_pc, r.entry_open, r.entry_clk};
}

// A binding may declare `static constexpr bool no_interrupts = true` when it has no
// interrupt status at all: its passes then skip the request and NMI take-over tests.
template <class B> constexpr bool mos6510_has_interrupts = !requires { B::no_interrupts; };

template <class B> constexpr bool mos6510_has_check_clk = requires(B b) { b.check_clk(); };

// The CPU's own changes that a look must see before the next instruction: an IRQ the I
// flag may no longer hold off, an open BRK or IRQ sequence.
template <class B> MOS6510_INLINE void mos6510_request_look(mos6510_cpu_t<B> &c) {
    if constexpr (mos6510_has_check_clk<B>) {
        c.bus.check_clk() = 0;
    }
}

// Moves a CPU between two bindings that share one bus record (a binding and a leaner
// variant of it for a run): the bus as its base part, then every register.
template <class To, class From>
MOS6510_INLINE void mos6510_cpu_copy(mos6510_cpu_t<To> &to, const mos6510_cpu_t<From> &from) {
    if constexpr (std::is_base_of_v<From, To>) {
        static_cast<From &>(to.bus) = from.bus;
    } else {
        to.bus = static_cast<const To &>(from.bus);
    }
    to.a = from.a;
    to.x = from.x;
    to.y = from.y;
    to.sp = from.sp;
    to.p = from.p;
    to.flag_n = from.flag_n;
    to.flag_z = from.flag_z;
    to.operand = from.operand;
    to.jammed = from.jammed;
    to.jam_pc = from.jam_pc;
    to.entry_open = from.entry_open;
    to.entry_clk = from.entry_clk;
}

// --- interrupt acceptance, tested between instructions with the clock as it stands ---

template <class S> MOS6510_INLINE bool interrupt_check_nmi_delay(const S *cs, CLOCK cpu_clk) {
    CLOCK due = cs->nmi_clk + 2;
    const unsigned int info = *cs->last_opcode_info_ptr;
    if (info & MOS6510_OPINFO_DELAYS_INTERRUPT) {
        due++;
    }
    return cpu_clk >= due && !(info & MOS6510_OPINFO_HOLDS_NMI);
}

template <class S> MOS6510_INLINE bool interrupt_check_irq_delay(const S *cs, CLOCK cpu_clk) {
    CLOCK due = cs->irq_clk + 2;
    const unsigned int info = *cs->last_opcode_info_ptr;
    if (info & MOS6510_OPINFO_DELAYS_INTERRUPT) {
        due++;
    }
    return cpu_clk >= due && !(info & MOS6510_OPINFO_ENABLES_IRQ);
}

// --- registers ---

template <class B> MOS6510_INLINE void mos6510_set_nz(mos6510_cpu_t<B> &c, BYTE v) {
    c.flag_n = v;
    c.flag_z = v;
}

template <class B> MOS6510_INLINE BYTE mos6510_status(const mos6510_cpu_t<B> &c) {
    return mos6510_compose_status(c.p, c.flag_n, c.flag_z);
}

template <class B> MOS6510_INLINE void mos6510_set_status(mos6510_cpu_t<B> &c, BYTE s) {
    mos6510_decompose_status(s, &c.p, &c.flag_n, &c.flag_z);
    if (!(s & P_INTERRUPT)) {
        mos6510_request_look(c);
    }
}

template <class B> MOS6510_INLINE void mos6510_set_flag(mos6510_cpu_t<B> &c, BYTE flag, bool on) {
    c.p = on ? static_cast<BYTE>(c.p | flag) : static_cast<BYTE>(c.p & ~flag);
}

// Every change of PC other than stepping over an instruction: refresh the
// direct-fetch window for the new page.
template <class B> MOS6510_INLINE void mos6510_jump(mos6510_cpu_t<B> &c, unsigned int pc) {
    pc &= 0xFFFF;
    c.bus.pc() = pc;
    c.bus.refresh_window(pc);
}

template <class B> MOS6510_INLINE void mos6510_export(mos6510_cpu_t<B> &c) {
    mos6510_regs_t &r = c.bus.regs();
    r.pc = c.bus.pc();
    r.a = c.a;
    r.x = c.x;
    r.y = c.y;
    r.sp = c.sp;
    r.p = c.p;
    r.n = c.flag_n;
    r.z = c.flag_z;
}

template <class B> MOS6510_INLINE void mos6510_import(mos6510_cpu_t<B> &c) {
    const mos6510_regs_t &r = c.bus.regs();
    c.a = r.a;
    c.x = r.x;
    c.y = r.y;
    c.sp = r.sp;
    c.p = r.p;
    c.flag_n = r.n;
    c.flag_z = r.z;
    const unsigned int pc = r.pc & 0xFFFF;
    if (c.jammed && pc != c.jam_pc) {
        c.jammed = false;
    }
    mos6510_jump(c, pc);
    mos6510_request_look(c);
}

// --- stack: RAM of page 1, no hooks and no clock meaning ---

template <class B> MOS6510_INLINE void mos6510_push(mos6510_cpu_t<B> &c, BYTE v) {
    c.bus.stack()[c.sp] = v;
    c.sp = static_cast<BYTE>(c.sp - 1);
}

template <class B> MOS6510_INLINE BYTE mos6510_pull(mos6510_cpu_t<B> &c) {
    c.sp = static_cast<BYTE>(c.sp + 1);
    return c.bus.stack()[c.sp];
}

// The read of a taken branch's next opcode, whose value the CPU drops: a binding may
// leave out the call for memory that a read does not change.
template <class B> MOS6510_INLINE void mos6510_dummy_read(mos6510_cpu_t<B> &c, unsigned int addr) {
    if constexpr (requires(B b) { b.dummy_read(addr); }) {
        c.bus.dummy_read(addr);
    } else {
        c.bus.read(addr);
    }
}

// --- operations on data ---

template <class B> MOS6510_INLINE void mos6510_adc(mos6510_cpu_t<B> &c, BYTE m) {
    c.bus.clv();
    const unsigned int a = c.a;
    const unsigned int carry = c.p & P_CARRY;
    if (!(c.p & P_DECIMAL)) {
        const unsigned int t = a + m + carry;
        mos6510_set_flag(c, P_OVERFLOW, !((a ^ m) & 0x80) && ((a ^ t) & 0x80));
        mos6510_set_flag(c, P_CARRY, t > 0xFF);
        c.a = static_cast<BYTE>(t);
        mos6510_set_nz(c, c.a);
        return;
    }
    int lo = static_cast<int>((a & 0x0F) + (m & 0x0F) + carry);
    if (lo > 9) {
        lo += 6;
    }
    int t;
    if (lo > 0x0F) {
        t = (lo & 0x0F) + static_cast<int>(a & 0xF0) + static_cast<int>(m & 0xF0) + 0x10;
    } else {
        t = lo + static_cast<int>(a & 0xF0) + static_cast<int>(m & 0xF0);
    }
    // Z follows the binary sum, N and V the sum before the high-digit adjust.
    c.flag_z = static_cast<BYTE>(a + m + carry);
    c.flag_n = static_cast<BYTE>(t & 0x80);
    mos6510_set_flag(c, P_OVERFLOW,
                     !((a ^ m) & 0x80) && ((a ^ static_cast<unsigned int>(t)) & 0x80));
    if ((t & 0x1F0) > 0x90) {
        t += 0x60;
    }
    mos6510_set_flag(c, P_CARRY, (t & 0xFF0) > 0xF0);
    c.a = static_cast<BYTE>(t);
}

template <class B> MOS6510_INLINE void mos6510_sbc(mos6510_cpu_t<B> &c, BYTE m) {
    c.bus.clv();
    const unsigned int a = c.a;
    const unsigned int borrow = (c.p & P_CARRY) ? 0 : 1;
    const unsigned int bin = (a - m - borrow) & 0xFFFF;
    // The flags are those of the binary difference in both modes.
    mos6510_set_flag(c, P_CARRY, bin < 0x100);
    mos6510_set_flag(c, P_OVERFLOW, ((a ^ m) & 0x80) && ((a ^ bin) & 0x80));
    mos6510_set_nz(c, static_cast<BYTE>(bin));
    if (!(c.p & P_DECIMAL)) {
        c.a = static_cast<BYTE>(bin);
        return;
    }
    const int lo =
        static_cast<int>(a & 0x0F) - static_cast<int>(m & 0x0F) - static_cast<int>(borrow);
    const int hi = static_cast<int>(a & 0xF0) - static_cast<int>(m & 0xF0);
    int r;
    if (lo & 0x10) {
        r = ((lo - 6) & 0x0F) + hi - 0x10;
    } else {
        r = (lo & 0x0F) + hi;
    }
    if (r & 0x100) {
        r -= 0x60;
    }
    c.a = static_cast<BYTE>(r);
}

template <class B> MOS6510_INLINE void mos6510_compare(mos6510_cpu_t<B> &c, BYTE reg, BYTE m) {
    mos6510_set_flag(c, P_CARRY, reg >= m);
    mos6510_set_nz(c, static_cast<BYTE>(reg - m));
}

template <class B> MOS6510_INLINE void mos6510_arr(mos6510_cpu_t<B> &c, BYTE m) {
    c.bus.clv();
    const unsigned int t = c.a & m;
    const unsigned int carry = c.p & P_CARRY;
    if (!(c.p & P_DECIMAL)) {
        const unsigned int r = (t >> 1) | (carry << 7);
        c.a = static_cast<BYTE>(r);
        mos6510_set_nz(c, c.a);
        mos6510_set_flag(c, P_CARRY, (r & 0x40) != 0);
        mos6510_set_flag(c, P_OVERFLOW, (((r >> 6) ^ (r >> 5)) & 1) != 0);
        return;
    }
    unsigned int r = (t | (carry << 8)) >> 1;
    c.flag_n = static_cast<BYTE>(carry << 7);
    c.flag_z = static_cast<BYTE>(r);
    mos6510_set_flag(c, P_OVERFLOW, ((t ^ r) & 0x40) != 0);
    if ((t & 0x0F) + (t & 0x01) > 5) {
        r = (r & 0xF0) | ((r + 6) & 0x0F);
    }
    if ((t & 0xF0) + (t & 0x10) > 0x50) {
        r = (r & 0x0F) | ((r + 0x60) & 0xF0);
        c.p |= P_CARRY;
    } else {
        c.p &= static_cast<BYTE>(~P_CARRY);
    }
    c.a = static_cast<BYTE>(r);
}

template <class B> MOS6510_INLINE BYTE mos6510_asl(mos6510_cpu_t<B> &c, BYTE m) {
    mos6510_set_flag(c, P_CARRY, (m & 0x80) != 0);
    const BYTE r = static_cast<BYTE>(m << 1);
    mos6510_set_nz(c, r);
    return r;
}

template <class B> MOS6510_INLINE BYTE mos6510_rol(mos6510_cpu_t<B> &c, BYTE m) {
    const BYTE r = static_cast<BYTE>((m << 1) | (c.p & P_CARRY));
    mos6510_set_flag(c, P_CARRY, (m & 0x80) != 0);
    mos6510_set_nz(c, r);
    return r;
}

template <class B> MOS6510_INLINE BYTE mos6510_lsr(mos6510_cpu_t<B> &c, BYTE m) {
    mos6510_set_flag(c, P_CARRY, (m & 0x01) != 0);
    const BYTE r = static_cast<BYTE>(m >> 1);
    mos6510_set_nz(c, r);
    return r;
}

template <class B> MOS6510_INLINE BYTE mos6510_ror(mos6510_cpu_t<B> &c, BYTE m) {
    const BYTE r = static_cast<BYTE>((m >> 1) | ((c.p & P_CARRY) << 7));
    mos6510_set_flag(c, P_CARRY, (m & 0x01) != 0);
    mos6510_set_nz(c, r);
    return r;
}

// --- addressing: every access at the clock of its cycle ---

enum class mos6510_mode { imm, zp, zpx, zpy, abs, absx, absy, indx, indy };

template <mos6510_mode M> constexpr unsigned int mos6510_mode_length() {
    return (M == mos6510_mode::abs || M == mos6510_mode::absx || M == mos6510_mode::absy) ? 3 : 2;
}

// The pointer of the (zp,X) and (zp),Y modes, read from page 0 with wrap-around.
template <class B>
MOS6510_INLINE unsigned int mos6510_zp_pointer(mos6510_cpu_t<B> &c, unsigned int zp) {
    return c.bus.zread(zp & 0xFF) | (static_cast<unsigned int>(c.bus.zread((zp + 1) & 0xFF)) << 8);
}

// The base address and index of an indexed mode; the final address is base + index
// before the 16-bit cut, so a page index of 0x100 picks table entry 256.
template <mos6510_mode M, class B>
MOS6510_INLINE unsigned int mos6510_index(const mos6510_cpu_t<B> &c) {
    return (M == mos6510_mode::absx || M == mos6510_mode::zpx || M == mos6510_mode::indx) ? c.x
                                                                                          : c.y;
}

// Stepping past $FFFF goes on in page 0, outside the top page's fetch window.
template <class B> MOS6510_INLINE void mos6510_advance(mos6510_cpu_t<B> &c, unsigned int length) {
    unsigned int &pc = c.bus.pc();
    const unsigned int next = pc + length;
    if constexpr (requires { B::one_window; }) {
        pc = next & 0xFFFF;
        return;
    }
    if (next > 0xFFFF) [[unlikely]] {
        mos6510_jump(c, next);
        return;
    }
    pc = next;
}

// Operand of a read instruction.
template <mos6510_mode M, class B> MOS6510_INLINE BYTE mos6510_load(mos6510_cpu_t<B> &c) {
    CLOCK &clk = c.bus.clk();
    BYTE v;
    if constexpr (M == mos6510_mode::imm) {
        v = static_cast<BYTE>(c.operand);
        clk += 2;
    } else if constexpr (M == mos6510_mode::zp) {
        v = c.bus.zread(c.operand & 0xFF);
        clk += 3;
    } else if constexpr (M == mos6510_mode::zpx || M == mos6510_mode::zpy) {
        v = c.bus.zread((c.operand + mos6510_index<M>(c)) & 0xFF);
        clk += 4;
    } else if constexpr (M == mos6510_mode::abs) {
        clk += 3;
        v = c.bus.read(c.operand & 0xFFFF);
        clk += 1;
    } else if constexpr (M == mos6510_mode::absx || M == mos6510_mode::absy) {
        const unsigned int base = c.operand & 0xFFFF;
        const unsigned int i = mos6510_index<M>(c);
        const unsigned int ea = base + i;
        clk += 3;
        if ((base & 0xFF) + i > 0xFF) {
            c.bus.read((base & 0xFF00) | (ea & 0xFF));
            clk += 1;
        }
        v = c.bus.read(ea);
        clk += 1;
    } else if constexpr (M == mos6510_mode::indx) {
        const unsigned int ptr = mos6510_zp_pointer(c, c.operand + c.x);
        clk += 5;
        v = c.bus.read(ptr);
        clk += 1;
    } else {
        const unsigned int base = mos6510_zp_pointer(c, c.operand);
        const unsigned int ea = base + c.y;
        clk += 4;
        if ((base & 0xFF) + c.y > 0xFF) {
            c.bus.read((base & 0xFF00) | (ea & 0xFF));
            clk += 1;
        }
        v = c.bus.read(ea);
        clk += 1;
    }
    mos6510_advance(c, mos6510_mode_length<M>());
    return v;
}

// The final address of a store, after the mode's dummy reads, with the clock at
// the write cycle. The page of the address (before the cut) is what SHA and
// friends AND into their value.
template <mos6510_mode M, class B>
MOS6510_INLINE unsigned int mos6510_store_address(mos6510_cpu_t<B> &c) {
    CLOCK &clk = c.bus.clk();
    unsigned int ea;
    if constexpr (M == mos6510_mode::zp) {
        ea = c.operand & 0xFF;
        clk += 3;
    } else if constexpr (M == mos6510_mode::zpx || M == mos6510_mode::zpy) {
        ea = (c.operand + mos6510_index<M>(c)) & 0xFF;
        clk += 4;
    } else if constexpr (M == mos6510_mode::abs) {
        ea = c.operand & 0xFFFF;
        clk += 4;
    } else if constexpr (M == mos6510_mode::absx || M == mos6510_mode::absy) {
        const unsigned int base = c.operand & 0xFFFF;
        ea = base + mos6510_index<M>(c);
        clk += 3;
        c.bus.read((base & 0xFF00) | (ea & 0xFF));
        clk += 2;
    } else if constexpr (M == mos6510_mode::indx) {
        ea = mos6510_zp_pointer(c, c.operand + c.x);
        clk += 6;
    } else {
        const unsigned int base = mos6510_zp_pointer(c, c.operand);
        ea = base + c.y;
        clk += 4;
        c.bus.read((base & 0xFF00) | (ea & 0xFF));
        clk += 2;
    }
    mos6510_advance(c, mos6510_mode_length<M>());
    return ea;
}

// Zero-page stores go to the page-0 handler directly, the others through the tables.
template <mos6510_mode M, class B> MOS6510_INLINE void mos6510_store(mos6510_cpu_t<B> &c, BYTE v) {
    const unsigned int ea = mos6510_store_address<M>(c);
    if constexpr (M == mos6510_mode::zp || M == mos6510_mode::zpx || M == mos6510_mode::zpy) {
        c.bus.zstore(ea, v);
    } else {
        c.bus.store(ea, v);
    }
}

// Read-modify-write: one read, one write at the end with the rmw flag set.
// ReadThroughTable: DEC and DCP in zp,X read through the page-0 table entry at T+2.
template <mos6510_mode M, bool ReadThroughTable = false, class B, class F>
MOS6510_INLINE void mos6510_rmw(mos6510_cpu_t<B> &c, F op) {
    CLOCK &clk = c.bus.clk();
    unsigned int ea;
    BYTE v;
    if constexpr (M == mos6510_mode::zp) {
        ea = c.operand & 0xFF;
        v = c.bus.zread(ea);
        clk += 5;
    } else if constexpr (M == mos6510_mode::zpx) {
        ea = (c.operand + c.x) & 0xFF;
        if constexpr (ReadThroughTable) {
            clk += 2;
            v = c.bus.read(ea);
            clk += 4;
        } else {
            v = c.bus.zread(ea);
            clk += 6;
        }
    } else if constexpr (M == mos6510_mode::abs) {
        ea = c.operand & 0xFFFF;
        clk += 3;
        v = c.bus.read(ea);
        clk += 3;
    } else if constexpr (M == mos6510_mode::absx || M == mos6510_mode::absy) {
        const unsigned int base = c.operand & 0xFFFF;
        ea = base + mos6510_index<M>(c);
        clk += 3;
        c.bus.read((base & 0xFF00) | (ea & 0xFF));
        clk += 1;
        v = c.bus.read(ea);
        clk += 3;
    } else if constexpr (M == mos6510_mode::indx) {
        ea = mos6510_zp_pointer(c, c.operand + c.x);
        clk += 5;
        v = c.bus.read(ea);
        clk += 3;
    } else {
        static_assert(M == mos6510_mode::indy);
        const unsigned int base = mos6510_zp_pointer(c, c.operand);
        ea = base + c.y;
        clk += 4;
        c.bus.read((base & 0xFF00) | (ea & 0xFF));
        clk += 1;
        v = c.bus.read(ea);
        clk += 3;
    }
    const BYTE r = op(c, v);
    mos6510_advance(c, mos6510_mode_length<M>());
    c.bus.rmw_flag() = 1;
    c.bus.store(ea, r);
    c.bus.rmw_flag() = 0;
}

// SHA, SHX, SHY, SHS: the value is ANDed with the page of the final address plus 1.
template <mos6510_mode M, class B>
MOS6510_INLINE void mos6510_store_high(mos6510_cpu_t<B> &c, unsigned int v) {
    const unsigned int ea = mos6510_store_address<M>(c);
    c.bus.store(ea, static_cast<BYTE>(v & ((ea >> 8) + 1)));
}

// No operation with the accesses of its mode.
template <mos6510_mode M, class B> MOS6510_INLINE void mos6510_noop(mos6510_cpu_t<B> &c) {
    CLOCK &clk = c.bus.clk();
    if constexpr (M == mos6510_mode::imm) {
        clk += 2;
        mos6510_advance(c, 2);
    } else if constexpr (M == mos6510_mode::zp) {
        clk += 3;
        mos6510_advance(c, 2);
    } else if constexpr (M == mos6510_mode::zpx) {
        clk += 4;
        mos6510_advance(c, 2);
    } else {
        (void)mos6510_load<M>(c);
    }
}

template <class B> MOS6510_INLINE void mos6510_implied(mos6510_cpu_t<B> &c) {
    c.bus.clk() += 2;
    mos6510_advance(c, 1);
}

template <class B> MOS6510_INLINE void mos6510_branch(mos6510_cpu_t<B> &c, bool taken) {
    CLOCK &clk = c.bus.clk();
    const unsigned int pc = c.bus.pc();
    clk += 2;
    if (!taken) {
        mos6510_advance(c, 2);
        return;
    }
    const int offset = static_cast<SIGNED_CHAR>(c.operand & 0xFF);
    if constexpr (mos6510_run_binding<B> && requires { B::window_per_page; }) {
        // The next opcode and the target both in PC's page, the common case: one test,
        // and the window stays. For a PC in a host register (a run binding's) this costs
        // less than the two page tests below; for a PC in memory it costs more.
        const unsigned int next_low = (pc & 0xFF) + 2;
        const unsigned int target_low = next_low + static_cast<unsigned int>(offset);
        if ((next_low | target_low) < 0x100) [[likely]] {
            mos6510_dummy_read(c, pc + 2);
            clk += 1;
            c.bus.opinfo() |= MOS6510_OPINFO_DELAYS_INTERRUPT;
            c.bus.pc() = (pc & 0xFF00) | target_low;
            return;
        }
    }
    const unsigned int next = (pc + 2) & 0xFFFF;
    const unsigned int target = (next + static_cast<unsigned int>(offset)) & 0xFFFF;
    mos6510_dummy_read(c, next);
    clk += 1;
    if ((target ^ next) & 0xFF00) {
        mos6510_dummy_read(c, (next & 0xFF00) | (target & 0xFF));
        clk += 1;
        mos6510_jump(c, target);
        return;
    }
    c.bus.opinfo() |= MOS6510_OPINFO_DELAYS_INTERRUPT;
    if constexpr (requires { B::window_per_page; }) {
        // The window of a page stays what it was: only PC moves.
        if ((target ^ c.bus.pc()) & 0xFF00) {
            mos6510_jump(c, target);
        } else {
            c.bus.pc() = target;
        }
    } else {
        mos6510_jump(c, target);
    }
}

// --- interrupt entry and reset ---

// The vector of a BRK or IRQ sequence that began at clock `start`: an NMI that falls
// due before the vector fetch (cycle 5) takes the sequence over, and the CPU goes on
// through $FFFA with what BRK or the IRQ already pushed. The NMI is then taken.
// A binding without an interrupt status (a bare CPU) has no NMI to take.
template <class B> MOS6510_INLINE bool mos6510_nmi_takes_over(mos6510_cpu_t<B> &c, CLOCK start) {
    interrupt_cpu_status_t *cs = c.bus.int_status();
    if (cs != nullptr && (cs->global_pending_int & IK_NMI) && start + 5 >= cs->nmi_clk + 2) {
        interrupt_ack_nmi(cs);
        return true;
    }
    return false;
}

template <class B>
MOS6510_INLINE unsigned int mos6510_entry_vector(mos6510_cpu_t<B> &c, CLOCK start,
                                                 unsigned int vector) {
    if constexpr (!mos6510_has_interrupts<B>) {
        return vector;
    }
    if (mos6510_nmi_takes_over(c, start)) {
        c.entry_open = false;
        return 0xFFFA;
    }
    c.entry_open = true;
    c.entry_clk = start;
    mos6510_request_look(c);
    return vector;
}

// Alarms run between instructions, so an NMI source whose change fell inside the
// sequence is heard only after it: before the handler's first fetch, such an NMI
// still turns the sequence to $FFFA, keeping what was pushed. An edge later in the
// sequence (cycles 5 to 7) is taken only after the handler's first instruction, as
// the sequence takes no interrupt in its own last cycles: a BRK ends at the look
// where an IRQ or NMI entry would go straight on to that instruction.
template <class B> MOS6510_INLINE void mos6510_entry_close(mos6510_cpu_t<B> &c) {
    c.entry_open = false;
    if (mos6510_nmi_takes_over(c, c.entry_clk)) {
        const unsigned int hi = c.bus.read(0xFFFB);
        const unsigned int lo = c.bus.read(0xFFFA);
        mos6510_jump(c, lo | (hi << 8));
    } else {
        // The handler's fetch replaces the word, and the hold with it.
        c.bus.opinfo() |= MOS6510_OPINFO_HOLDS_NMI;
    }
}

// NMI or IRQ entry: PC and the status with B clear pushed, the vector read (high
// byte first) with the clock still before the entry, then 7 cycles counted.
template <class B>
MOS6510_INLINE void mos6510_interrupt_entry(mos6510_cpu_t<B> &c, unsigned int vector) {
    const unsigned int pc = c.bus.pc();
    mos6510_push(c, static_cast<BYTE>(pc >> 8));
    mos6510_push(c, static_cast<BYTE>(pc));
    mos6510_push(c, static_cast<BYTE>(mos6510_status(c) & ~P_BREAK));
    c.p = static_cast<BYTE>((c.p & ~P_BREAK) | P_INTERRUPT);
    if (vector == 0xFFFE) {
        vector = mos6510_entry_vector(c, c.bus.clk(), vector);
    }
    const unsigned int hi = c.bus.read(vector + 1);
    const unsigned int lo = c.bus.read(vector);
    mos6510_jump(c, lo | (hi << 8));
    c.bus.clk() += 7;
    c.bus.opinfo() = 0;
}

// Serve a reset request: acknowledge, reset the CPU side of the machine, take
// the reset vector. The registers other than PC keep their values.
template <class B> MOS6510_INLINE void mos6510_reset(mos6510_cpu_t<B> &c) {
    interrupt_ack_reset(c.bus.int_status());
    c.bus.cpu_reset();
    c.jammed = false;
    c.entry_open = false;
    const unsigned int hi = c.bus.read(0xFFFD);
    const unsigned int lo = c.bus.read(0xFFFC);
    mos6510_jump(c, lo | (hi << 8));
}

// --- instructions with their own sequences ---

template <class B> MOS6510_INLINE void mos6510_jam(mos6510_cpu_t<B> &c) {
    const unsigned int pc = c.bus.pc();
    if (c.jammed && c.jam_pc == pc) {
        // Still jammed: the handler heard about this jam already.
        c.bus.clk() += 1;
        return;
    }
    mos6510_export(c);
    switch (c.bus.jam(pc)) {
    case MOS6510_JAM_HARD_RESET:
        c.bus.powerup();
        mos6510_reset(c);
        break;
    case MOS6510_JAM_RESET:
        mos6510_reset(c);
        break;
    case MOS6510_JAM_RESUME:
        c.jammed = false;
        mos6510_import(c);
        break;
    case MOS6510_JAM_MONITOR:
        caller_space = c.bus.monitor_space();
        monitor_startup();
        mos6510_import(c);
        // Left on the JAM opcode, the CPU is still in the jam it was in.
        if (c.bus.pc() == pc) {
            c.jammed = true;
            c.jam_pc = pc;
        }
        break;
    default:
        // A jammed 6510 stays on its JAM opcode until a reset.
        c.jammed = true;
        c.jam_pc = pc;
        c.bus.clk() += 1;
        break;
    }
}

template <class B> MOS6510_INLINE void mos6510_jsr(mos6510_cpu_t<B> &c) {
    CLOCK &clk = c.bus.clk();
    const unsigned int pc = c.bus.pc();
    const unsigned int ret = (pc + 2) & 0xFFFF;
    clk += 5;
    mos6510_push(c, static_cast<BYTE>(ret >> 8));
    mos6510_push(c, static_cast<BYTE>(ret));
    // The target's high byte is read after the pushes, so a push over it is seen.
    const unsigned int hi = c.bus.read(pc + 2);
    clk += 1;
    mos6510_jump(c, (c.operand & 0xFF) | (hi << 8));
}

template <class B> MOS6510_INLINE void mos6510_rts(mos6510_cpu_t<B> &c) {
    CLOCK &clk = c.bus.clk();
    const unsigned int lo = mos6510_pull(c);
    const unsigned int hi = mos6510_pull(c);
    const unsigned int addr = lo | (hi << 8);
    clk += 5;
    mos6510_dummy_read(c, addr);
    clk += 1;
    mos6510_jump(c, addr + 1);
}

template <class B> MOS6510_INLINE void mos6510_rti(mos6510_cpu_t<B> &c) {
    mos6510_set_status(c, mos6510_pull(c));
    const unsigned int lo = mos6510_pull(c);
    const unsigned int hi = mos6510_pull(c);
    c.bus.clk() += 6;
    mos6510_jump(c, lo | (hi << 8));
}

template <class B> MOS6510_INLINE void mos6510_jmp_indirect(mos6510_cpu_t<B> &c) {
    CLOCK &clk = c.bus.clk();
    const unsigned int ptr = c.operand & 0xFFFF;
    clk += 3;
    const unsigned int lo = c.bus.read(ptr);
    clk += 1;
    // The pointer never crosses its page.
    const unsigned int hi = c.bus.read((ptr & 0xFF00) | ((ptr + 1) & 0xFF));
    clk += 1;
    mos6510_jump(c, lo | (hi << 8));
}

template <class B> MOS6510_INLINE void mos6510_plp(mos6510_cpu_t<B> &c) {
    const BYTE s = mos6510_pull(c);
    if ((s & P_INTERRUPT) && !(c.p & P_INTERRUPT)) {
        c.bus.opinfo() |= MOS6510_OPINFO_DISABLES_IRQ;
    } else if (!(s & P_INTERRUPT) && (c.p & P_INTERRUPT)) {
        c.bus.opinfo() |= MOS6510_OPINFO_ENABLES_IRQ;
    }
    mos6510_set_status(c, s);
    c.bus.clk() += 4;
    mos6510_advance(c, 1);
}

// --- one instruction, opcode and operand word already fetched ---

// Bindings without the table leave the opcode labels unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-label"
template <class B> MOS6510_INLINE void mos6510_execute(mos6510_cpu_t<B> &c, unsigned int opcode) {
#define MOS6510_DISPATCH
#include "6510core-ops.h"
#undef MOS6510_DISPATCH
}
#pragma GCC diagnostic pop

// --- the fetch: from the direct window when PC allows, else through the tables ---

// The fetch from the direct window, when PC allows it.
template <class C> MOS6510_INLINE bool mos6510_fetch_direct(C &c, unsigned int &opcode) {
    const unsigned int pc = c.bus.pc();
    if (static_cast<int>(pc) >= c.bus.bank_limit()) {
        return false;
    }
    const BYTE *base = c.bus.bank_base();
    if constexpr (std::endian::native == std::endian::little) {
        // The operand word in one load: the 6510's byte order is the host's.
        uint16_t word;
        std::memcpy(&word, base + pc + 1, sizeof word);
        c.operand = word;
    } else {
        c.operand = base[pc + 1] | (static_cast<unsigned int>(base[pc + 2]) << 8);
    }
    opcode = base[pc];
    return true;
}

// The fetch through the tables: opcode at T, operand bytes at T+1 (and T+2); the clock
// then goes back by what the fetch added, keeping any cycles a device stole meanwhile.
template <class C> MOS6510_INLINE unsigned int mos6510_fetch_tables(C &c) {
    const unsigned int pc = c.bus.pc();
    CLOCK &clk = c.bus.clk();
    const unsigned int opcode = c.bus.read(pc);
    clk += 1;
    const unsigned int lo = c.bus.read(pc + 1);
    if (fetch_tab[opcode]) {
        clk += 1;
        const unsigned int hi = c.bus.read(pc + 2);
        c.operand = lo | (hi << 8);
        clk -= 2;
    } else {
        c.operand = (c.operand & 0xFF00) | lo;
        clk -= 1;
    }
    return opcode;
}

template <class C> MOS6510_INLINE unsigned int mos6510_fetch(C &c) {
    unsigned int opcode;
    if (mos6510_fetch_direct(c, opcode)) {
        return opcode;
    }
    return mos6510_fetch_tables(c);
}

// The label of every opcode case, in opcode order, for the label-table loops below.
// clang-format off
#define MOS6510_OPCODE_LABELS \
    &&op_00, &&op_01, &&op_02, &&op_03, &&op_04, &&op_05, &&op_06, &&op_07, \
    &&op_08, &&op_09, &&op_0A, &&op_0B, &&op_0C, &&op_0D, &&op_0E, &&op_0F, \
    &&op_10, &&op_11, &&op_12, &&op_13, &&op_14, &&op_15, &&op_16, &&op_17, \
    &&op_18, &&op_19, &&op_1A, &&op_1B, &&op_1C, &&op_1D, &&op_1E, &&op_1F, \
    &&op_20, &&op_21, &&op_22, &&op_23, &&op_24, &&op_25, &&op_26, &&op_27, \
    &&op_28, &&op_29, &&op_2A, &&op_2B, &&op_2C, &&op_2D, &&op_2E, &&op_2F, \
    &&op_30, &&op_31, &&op_32, &&op_33, &&op_34, &&op_35, &&op_36, &&op_37, \
    &&op_38, &&op_39, &&op_3A, &&op_3B, &&op_3C, &&op_3D, &&op_3E, &&op_3F, \
    &&op_40, &&op_41, &&op_42, &&op_43, &&op_44, &&op_45, &&op_46, &&op_47, \
    &&op_48, &&op_49, &&op_4A, &&op_4B, &&op_4C, &&op_4D, &&op_4E, &&op_4F, \
    &&op_50, &&op_51, &&op_52, &&op_53, &&op_54, &&op_55, &&op_56, &&op_57, \
    &&op_58, &&op_59, &&op_5A, &&op_5B, &&op_5C, &&op_5D, &&op_5E, &&op_5F, \
    &&op_60, &&op_61, &&op_62, &&op_63, &&op_64, &&op_65, &&op_66, &&op_67, \
    &&op_68, &&op_69, &&op_6A, &&op_6B, &&op_6C, &&op_6D, &&op_6E, &&op_6F, \
    &&op_70, &&op_71, &&op_72, &&op_73, &&op_74, &&op_75, &&op_76, &&op_77, \
    &&op_78, &&op_79, &&op_7A, &&op_7B, &&op_7C, &&op_7D, &&op_7E, &&op_7F, \
    &&op_80, &&op_81, &&op_82, &&op_83, &&op_84, &&op_85, &&op_86, &&op_87, \
    &&op_88, &&op_89, &&op_8A, &&op_8B, &&op_8C, &&op_8D, &&op_8E, &&op_8F, \
    &&op_90, &&op_91, &&op_92, &&op_93, &&op_94, &&op_95, &&op_96, &&op_97, \
    &&op_98, &&op_99, &&op_9A, &&op_9B, &&op_9C, &&op_9D, &&op_9E, &&op_9F, \
    &&op_A0, &&op_A1, &&op_A2, &&op_A3, &&op_A4, &&op_A5, &&op_A6, &&op_A7, \
    &&op_A8, &&op_A9, &&op_AA, &&op_AB, &&op_AC, &&op_AD, &&op_AE, &&op_AF, \
    &&op_B0, &&op_B1, &&op_B2, &&op_B3, &&op_B4, &&op_B5, &&op_B6, &&op_B7, \
    &&op_B8, &&op_B9, &&op_BA, &&op_BB, &&op_BC, &&op_BD, &&op_BE, &&op_BF, \
    &&op_C0, &&op_C1, &&op_C2, &&op_C3, &&op_C4, &&op_C5, &&op_C6, &&op_C7, \
    &&op_C8, &&op_C9, &&op_CA, &&op_CB, &&op_CC, &&op_CD, &&op_CE, &&op_CF, \
    &&op_D0, &&op_D1, &&op_D2, &&op_D3, &&op_D4, &&op_D5, &&op_D6, &&op_D7, \
    &&op_D8, &&op_D9, &&op_DA, &&op_DB, &&op_DC, &&op_DD, &&op_DE, &&op_DF, \
    &&op_E0, &&op_E1, &&op_E2, &&op_E3, &&op_E4, &&op_E5, &&op_E6, &&op_E7, \
    &&op_E8, &&op_E9, &&op_EA, &&op_EB, &&op_EC, &&op_ED, &&op_EE, &&op_EF, \
    &&op_F0, &&op_F1, &&op_F2, &&op_F3, &&op_F4, &&op_F5, &&op_F6, &&op_F7, \
    &&op_F8, &&op_F9, &&op_FA, &&op_FB, &&op_FC, &&op_FD, &&op_FE, &&op_FF,
// clang-format on

// A loop of fetch and execute for a binding with no interrupts, dispatching through a
// table of label addresses (a GCC and clang extension) instead of the switch: no range
// test on the opcode, and the compiler may give every opcode its own dispatch jump.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-label"
template <class B> MOS6510_LOOP void mos6510_run_threaded(mos6510_cpu_t<B> &cpu, CLOCK stop_clk) {
    static_assert(!mos6510_has_interrupts<B>);
    // A local copy, so that the registers stay in host registers.
    mos6510_cpu_t<B> c = cpu;
    static const void *const dispatch[256] = {MOS6510_OPCODE_LABELS};
    while (c.bus.clk() < stop_clk) {
        unsigned int opcode = mos6510_fetch(c);
        c.bus.opinfo() = opcode;
#define MOS6510_DISPATCH goto *dispatch[opcode];
#include "6510core-ops.h"
#undef MOS6510_DISPATCH
    }
    cpu = c;
}

// For a loop with a check clock: mos6510_step until the clock reaches the check clock,
// through the label table. Where::cpu() gives the CPU: a record at a fixed address, whose
// fields then need no base pointer. The instructions run on the view of the record that
// the binding's run binding (B::run<Where>) gives.
template <class B, class Where> MOS6510_LOOP void mos6510_steps_threaded(void) {
    static_assert(mos6510_has_check_clk<B>);
    using R = typename B::template run<Where>;
    static_assert(mos6510_run_binding<R>);
    mos6510_cpu_t<R> c = mos6510_view<R>(Where::cpu());
    static const void *const dispatch[256] = {MOS6510_OPCODE_LABELS};
    do {
        unsigned int opcode;
        // Each fetch has its own dispatch jump: the common fetch from the window then
        // needs no jump to a shared one.
#define MOS6510_DISPATCH                                                                           \
    if (mos6510_fetch_direct(c, opcode)) [[likely]] {                                              \
        c.bus.opinfo() = opcode;                                                                   \
        goto *dispatch[opcode];                                                                    \
    }                                                                                              \
    opcode = mos6510_fetch_tables(c);                                                              \
    c.bus.opinfo() = opcode;                                                                       \
    goto *dispatch[opcode];
#include "6510core-ops.h"
#undef MOS6510_DISPATCH
    } while (c.bus.clk() < c.bus.check_clk());
    c.bus.end();
}
#pragma GCC diagnostic pop

// --- requests between instructions: interrupts, trap, reset, monitor, DMA ---

template <class B>
MOS6510_INLINE void mos6510_serve_requests(mos6510_cpu_t<B> &c, unsigned int pending) {
    interrupt_cpu_status_t *cs = c.bus.int_status();
    const MEMSPACE space = c.bus.monitor_space();
    unsigned int ik = pending & 0xFF;

    // A jammed 6510 answers no interrupt; only a reset frees it.
    if ((ik & (IK_NMI | IK_IRQ)) && !c.jammed) {
        if ((ik & IK_NMI) && interrupt_check_nmi_delay(cs, c.bus.clk())) {
            if (monitor_mask[space] & MI_STEP) {
                monitor_check_icount_interrupt();
            }
            interrupt_ack_nmi(cs);
            mos6510_interrupt_entry(c, 0xFFFA);
        } else if ((ik & IK_IRQ) &&
                   (!(c.p & P_INTERRUPT) || (c.bus.opinfo() & MOS6510_OPINFO_DISABLES_IRQ)) &&
                   interrupt_check_irq_delay(cs, c.bus.clk())) {
            if (monitor_mask[space] & MI_STEP) {
                monitor_check_icount_interrupt();
            }
            mos6510_interrupt_entry(c, 0xFFFE);
        }
    }

    if (ik & (IK_TRAP | IK_RESET)) {
        if (ik & IK_TRAP) {
            mos6510_export(c);
            interrupt_do_trap(cs, static_cast<WORD>(c.bus.pc()));
            mos6510_import(c);
            // A trap may ask for a reset (a snapshot load, say): serve it now.
            if (cs->global_pending_int & IK_RESET) {
                ik |= IK_RESET;
            }
        }
        if (ik & IK_RESET) {
            mos6510_reset(c);
        }
    }

    if (ik & (IK_MONITOR | IK_DMA)) {
        if (ik & IK_MONITOR) {
            caller_space = space;
            if (monitor_force_import(space)) {
                mos6510_import(c);
            }
            unsigned int m = monitor_mask[space];
            if (m) {
                mos6510_export(c);
            }
            if ((m & MI_BREAK) && monitor_breakpoint_check_checkpoint(
                                      space, static_cast<WORD>(c.bus.pc()), breakpoints[space])) {
                monitor_startup();
                mos6510_import(c);
                // A step asked for at this stop counts from the instruction here on.
                m = monitor_mask[space] & ~MI_STEP;
            }
            if (m & MI_STEP) {
                monitor_check_icount(static_cast<WORD>(c.bus.pc()));
                mos6510_import(c);
            }
            if (m & MI_WATCH) {
                monitor_check_watchpoints(static_cast<WORD>(c.bus.pc()));
                mos6510_import(c);
            }
        }
        if (ik & IK_DMA) {
            mos6510_export(c);
            interrupt_ack_dma(cs);
            mos6510_import(c);
        }
    }
}

// --- one pass of a CPU loop ---

// A request to serve before the next instruction; an IRQ that the I flag holds off is
// often all there is (a program polling under SEI), and then there is none.
template <class B>
MOS6510_INLINE bool mos6510_wants_service(mos6510_cpu_t<B> &c, unsigned int pending) {
    return pending && (pending != IK_IRQ || !(c.p & P_INTERRUPT) ||
                       (c.bus.opinfo() & MOS6510_OPINFO_DISABLES_IRQ));
}

// Between instructions: the alarms due, an open entry sequence, the requests. True
// when requests were served.
template <class B> MOS6510_INLINE bool mos6510_between(mos6510_cpu_t<B> &c) {
    c.bus.dispatch_alarms();
    if (c.entry_open) [[unlikely]] {
        mos6510_entry_close(c);
    }
    const unsigned int pending = c.bus.pending();
    // With nothing to serve the clock has not moved for the alarms.
    if (mos6510_wants_service(c, pending)) [[unlikely]] {
        mos6510_serve_requests(c, pending);
        c.bus.dispatch_alarms();
        if (c.entry_open) [[unlikely]] {
            mos6510_entry_close(c);
        }
        return true;
    }
    return false;
}

// One instruction: fetch and execute.
template <class B> MOS6510_INLINE void mos6510_step(mos6510_cpu_t<B> &c) {
    const unsigned int opcode = mos6510_fetch(c);
    c.bus.opinfo() = opcode;
    mos6510_execute(c, opcode);
}

template <class B> MOS6510_INLINE void mos6510_pass(mos6510_cpu_t<B> &c) {
    if constexpr (!mos6510_has_interrupts<B>) {
        mos6510_step(c);
        return;
    }
    mos6510_between(c);
    mos6510_step(c);
    c.bus.end_of_instruction();
}

// The look of a loop with a check clock: the work between instructions, and the clock of
// the next look. Until then no alarm is due and no request is to be served: whatever
// changes that lowers the clock (an earlier alarm, a new request, a cleared I flag, an
// entry sequence opened, the loop's own state), also during this look, which starts
// from "never".
template <class B> MOS6510_INLINE void mos6510_look(mos6510_cpu_t<B> &c) {
    static_assert(mos6510_has_check_clk<B> && mos6510_has_interrupts<B>);
    CLOCK &check = c.bus.check_clk();
    check = CLOCK_MAX;
    // After serving, what is still to be served asks for the next look at once.
    const bool wants = mos6510_between(c) && mos6510_wants_service(c, c.bus.pending());
    const CLOCK next = c.bus.next_alarm_clk();
    check = (check == 0 || wants || !c.bus.quiet()) ? 0 : next;
}
