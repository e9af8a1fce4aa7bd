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
//   BYTE zread(addr), void zstore(addr, value)
//                                 the page-0 handlers (only bits 0-7 of addr count)
//   BYTE *stack()                 RAM of page 1
//   BYTE *bank_base(), int bank_limit(), void refresh_window(pc)
//                                 the direct-fetch window and its refresh at jumps
//   window_per_page               optional constant: the window depends only on PC's
//                                 page (the map refreshes it on its own changes), so a
//                                 branch within the page needs no refresh
//   void dispatch_alarms()        run every alarm due at the clock
//   unsigned int pending()        the interrupt status's global mask
//   interrupt_cpu_status_t *int_status()
//   void cpu_reset()              the CPU side of a reset (clock, chips)
//   void powerup()                before a hard reset chosen at a JAM
//   void end_of_instruction()     after every instruction (steal bookkeeping)
//   MEMSPACE monitor_space()
//   bool trap_allowed(pc), DWORD trap_handler()
//                                 ROM traps behind the BRK opcode
//   unsigned int jam(pc)          report a JAM; returns a MOS6510_JAM_* reaction
//   bool byte_ready(), void clv() a drive's byte-ready line on V (PHP, BVC, BVS)
//                                 and its latch, cleared by every instruction that
//                                 writes V (CLV, ADC, SBC, BIT, ARR, RRA, ISB);
//                                 constant false and empty elsewhere
// A CPU loop calls mos6510_pass for every instruction.
#pragma once

#include "interrupt.h"
#include "monitor/monitor.h"
#include "mos6510.h"
#include "types.h"

#include <type_traits>

#define MOS6510_INLINE inline __attribute__((always_inline))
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

// A binding may declare `static constexpr bool no_interrupts = true` when it has no
// interrupt status at all: its passes then skip the request and NMI take-over tests.
template <class B> constexpr bool mos6510_has_interrupts = !requires { B::no_interrupts; };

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
    if (*cs->last_opcode_info_ptr & MOS6510_OPINFO_DELAYS_INTERRUPT) {
        due++;
    }
    return cpu_clk >= due;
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

template <class B> MOS6510_INLINE void mos6510_advance(mos6510_cpu_t<B> &c, unsigned int length) {
    unsigned int &pc = c.bus.pc();
    pc = (pc + length) & 0xFFFF;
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
    const unsigned int next = (c.bus.pc() + 2) & 0xFFFF;
    clk += 2;
    if (!taken) {
        c.bus.pc() = next;
        return;
    }
    const unsigned int target =
        (next +
         static_cast<unsigned int>(static_cast<int>(static_cast<SIGNED_CHAR>(c.operand & 0xFF)))) &
        0xFFFF;
    c.bus.read(next);
    clk += 1;
    if ((target ^ next) & 0xFF00) {
        c.bus.read((next & 0xFF00) | (target & 0xFF));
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
    return vector;
}

// Alarms run between instructions, so an NMI source whose change fell inside the
// sequence is heard only after it: before the handler's first fetch, such an NMI
// still turns the sequence to $FFFA, keeping what was pushed.
template <class B> MOS6510_INLINE void mos6510_entry_close(mos6510_cpu_t<B> &c) {
    c.entry_open = false;
    if (mos6510_nmi_takes_over(c, c.entry_clk)) {
        const unsigned int hi = c.bus.read(0xFFFB);
        const unsigned int lo = c.bus.read(0xFFFA);
        mos6510_jump(c, lo | (hi << 8));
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
    c.bus.read(addr);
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

template <class B> MOS6510_INLINE void mos6510_execute(mos6510_cpu_t<B> &c, unsigned int opcode) {
    using M = mos6510_mode;
    using C = mos6510_cpu_t<B>;
    constexpr auto asl = [](C &k, BYTE v) { return mos6510_asl(k, v); };
    constexpr auto rol = [](C &k, BYTE v) { return mos6510_rol(k, v); };
    constexpr auto lsr = [](C &k, BYTE v) { return mos6510_lsr(k, v); };
    constexpr auto ror = [](C &k, BYTE v) { return mos6510_ror(k, v); };
    constexpr auto inc = [](C &k, BYTE v) {
        const BYTE r = static_cast<BYTE>(v + 1);
        mos6510_set_nz(k, r);
        return r;
    };
    constexpr auto dec = [](C &k, BYTE v) {
        const BYTE r = static_cast<BYTE>(v - 1);
        mos6510_set_nz(k, r);
        return r;
    };
    constexpr auto slo = [](C &k, BYTE v) {
        const BYTE r = mos6510_asl(k, v);
        k.a |= r;
        mos6510_set_nz(k, k.a);
        return r;
    };
    constexpr auto rla = [](C &k, BYTE v) {
        const BYTE r = mos6510_rol(k, v);
        k.a &= r;
        mos6510_set_nz(k, k.a);
        return r;
    };
    constexpr auto sre = [](C &k, BYTE v) {
        const BYTE r = mos6510_lsr(k, v);
        k.a ^= r;
        mos6510_set_nz(k, k.a);
        return r;
    };
    constexpr auto rra = [](C &k, BYTE v) {
        const BYTE r = mos6510_ror(k, v);
        mos6510_adc(k, r);
        return r;
    };
    constexpr auto dcp = [](C &k, BYTE v) {
        const BYTE r = static_cast<BYTE>(v - 1);
        mos6510_compare(k, k.a, r);
        return r;
    };
    constexpr auto isb = [](C &k, BYTE v) {
        const BYTE r = static_cast<BYTE>(v + 1);
        mos6510_sbc(k, r);
        return r;
    };
    auto lda = [&c](BYTE v) {
        c.a = v;
        mos6510_set_nz(c, v);
    };
    auto ldx = [&c](BYTE v) {
        c.x = v;
        mos6510_set_nz(c, v);
    };
    auto ldy = [&c](BYTE v) {
        c.y = v;
        mos6510_set_nz(c, v);
    };
    auto lax = [&c](BYTE v) {
        c.a = c.x = v;
        mos6510_set_nz(c, v);
    };
    auto ora = [&c](BYTE v) {
        c.a |= v;
        mos6510_set_nz(c, c.a);
    };
    auto and_ = [&c](BYTE v) {
        c.a &= v;
        mos6510_set_nz(c, c.a);
    };
    auto eor = [&c](BYTE v) {
        c.a ^= v;
        mos6510_set_nz(c, c.a);
    };
    auto bit = [&c](BYTE v) {
        c.bus.clv();
        c.flag_z = static_cast<BYTE>(c.a & v);
        c.flag_n = v;
        mos6510_set_flag(c, P_OVERFLOW, (v & 0x40) != 0);
    };
    auto accumulator = [&c](auto op) {
        c.a = op(c, c.a);
        mos6510_implied(c);
    };
    auto transfer = [&c](BYTE &dst, BYTE v) {
        dst = v;
        mos6510_set_nz(c, v);
        mos6510_implied(c);
    };
    auto flag = [&c](BYTE f, bool on) {
        mos6510_set_flag(c, f, on);
        mos6510_implied(c);
    };

    // One case per opcode, in the order of the opcode map.
    // clang-format off
redispatch:
    switch (opcode) {
    case 0x00: { // BRK, and the ROM-trap opcode
        CLOCK &clk = c.bus.clk();
        const unsigned int pc = c.bus.pc();
        clk += 7;
        mos6510_export(c);
        if (c.bus.trap_allowed(pc)) {
            const DWORD result = c.bus.trap_handler();
            if (result == 0) {
                mos6510_import(c);
                break;
            }
            if (result != 0xFFFFFFFF) {
                // Run the ROM's own instruction that the trap opcode covers.
                clk -= 7;
                mos6510_import(c);
                opcode = result & 0xFF;
                c.operand = (result >> 8) & 0xFFFF;
                c.bus.opinfo() = opcode;
                goto redispatch;
            }
        }
        const unsigned int ret = (pc + 2) & 0xFFFF;
        mos6510_push(c, static_cast<BYTE>(ret >> 8));
        mos6510_push(c, static_cast<BYTE>(ret));
        mos6510_push(c, static_cast<BYTE>(mos6510_status(c) | P_BREAK | P_UNUSED));
        c.p |= P_INTERRUPT | P_BREAK;
        const unsigned int vector = mos6510_entry_vector(c, clk - 7, 0xFFFE);
        const unsigned int hi = c.bus.read(vector + 1);
        const unsigned int lo = c.bus.read(vector);
        mos6510_jump(c, lo | (hi << 8));
        break;
    }
    case 0x01: ora(mos6510_load<M::indx>(c)); break;
    case 0x03: mos6510_rmw<M::indx>(c, slo); break;
    case 0x04: mos6510_noop<M::zp>(c); break;
    case 0x05: ora(mos6510_load<M::zp>(c)); break;
    case 0x06: mos6510_rmw<M::zp>(c, asl); break;
    case 0x07: mos6510_rmw<M::zp>(c, slo); break;
    case 0x08: // PHP
        if (c.bus.byte_ready()) {
            c.p |= P_OVERFLOW;
        }
        mos6510_push(c, static_cast<BYTE>(mos6510_status(c) | P_BREAK | P_UNUSED));
        c.bus.clk() += 3;
        mos6510_advance(c, 1);
        break;
    case 0x09: ora(mos6510_load<M::imm>(c)); break;
    case 0x0A: accumulator(asl); break;
    case 0x0B: case 0x2B: // ANC
        and_(mos6510_load<M::imm>(c));
        mos6510_set_flag(c, P_CARRY, (c.a & 0x80) != 0);
        break;
    case 0x0C: mos6510_noop<M::abs>(c); break;
    case 0x0D: ora(mos6510_load<M::abs>(c)); break;
    case 0x0E: mos6510_rmw<M::abs>(c, asl); break;
    case 0x0F: mos6510_rmw<M::abs>(c, slo); break;

    case 0x10: mos6510_branch(c, !(c.flag_n & 0x80)); break;
    case 0x11: ora(mos6510_load<M::indy>(c)); break;
    case 0x13: mos6510_rmw<M::indy>(c, slo); break;
    case 0x14: mos6510_noop<M::zpx>(c); break;
    case 0x15: ora(mos6510_load<M::zpx>(c)); break;
    case 0x16: mos6510_rmw<M::zpx>(c, asl); break;
    case 0x17: mos6510_rmw<M::zpx>(c, slo); break;
    case 0x18: flag(P_CARRY, false); break;
    case 0x19: ora(mos6510_load<M::absy>(c)); break;
    case 0x1A: mos6510_implied(c); break;
    case 0x1B: mos6510_rmw<M::absy>(c, slo); break;
    case 0x1C: mos6510_noop<M::absx>(c); break;
    case 0x1D: ora(mos6510_load<M::absx>(c)); break;
    case 0x1E: mos6510_rmw<M::absx>(c, asl); break;
    case 0x1F: mos6510_rmw<M::absx>(c, slo); break;

    case 0x20: mos6510_jsr(c); break;
    case 0x21: and_(mos6510_load<M::indx>(c)); break;
    case 0x23: mos6510_rmw<M::indx>(c, rla); break;
    case 0x24: bit(mos6510_load<M::zp>(c)); break;
    case 0x25: and_(mos6510_load<M::zp>(c)); break;
    case 0x26: mos6510_rmw<M::zp>(c, rol); break;
    case 0x27: mos6510_rmw<M::zp>(c, rla); break;
    case 0x28: mos6510_plp(c); break;
    case 0x29: and_(mos6510_load<M::imm>(c)); break;
    case 0x2A: accumulator(rol); break;
    case 0x2C: bit(mos6510_load<M::abs>(c)); break;
    case 0x2D: and_(mos6510_load<M::abs>(c)); break;
    case 0x2E: mos6510_rmw<M::abs>(c, rol); break;
    case 0x2F: mos6510_rmw<M::abs>(c, rla); break;

    case 0x30: mos6510_branch(c, (c.flag_n & 0x80) != 0); break;
    case 0x31: and_(mos6510_load<M::indy>(c)); break;
    case 0x33: mos6510_rmw<M::indy>(c, rla); break;
    case 0x34: mos6510_noop<M::zpx>(c); break;
    case 0x35: and_(mos6510_load<M::zpx>(c)); break;
    case 0x36: mos6510_rmw<M::zpx>(c, rol); break;
    case 0x37: mos6510_rmw<M::zpx>(c, rla); break;
    case 0x38: flag(P_CARRY, true); break;
    case 0x39: and_(mos6510_load<M::absy>(c)); break;
    case 0x3A: mos6510_implied(c); break;
    case 0x3B: mos6510_rmw<M::absy>(c, rla); break;
    case 0x3C: mos6510_noop<M::absx>(c); break;
    case 0x3D: and_(mos6510_load<M::absx>(c)); break;
    case 0x3E: mos6510_rmw<M::absx>(c, rol); break;
    case 0x3F: mos6510_rmw<M::absx>(c, rla); break;

    case 0x40: mos6510_rti(c); break;
    case 0x41: eor(mos6510_load<M::indx>(c)); break;
    case 0x43: mos6510_rmw<M::indx>(c, sre); break;
    case 0x44: mos6510_noop<M::zp>(c); break;
    case 0x45: eor(mos6510_load<M::zp>(c)); break;
    case 0x46: mos6510_rmw<M::zp>(c, lsr); break;
    case 0x47: mos6510_rmw<M::zp>(c, sre); break;
    case 0x48: // PHA
        mos6510_push(c, c.a);
        c.bus.clk() += 3;
        mos6510_advance(c, 1);
        break;
    case 0x49: eor(mos6510_load<M::imm>(c)); break;
    case 0x4A: accumulator(lsr); break;
    case 0x4B: { // ASR
        const BYTE t = static_cast<BYTE>(c.a & mos6510_load<M::imm>(c));
        mos6510_set_flag(c, P_CARRY, (t & 0x01) != 0);
        c.a = static_cast<BYTE>(t >> 1);
        mos6510_set_nz(c, c.a);
        break;
    }
    case 0x4C: // JMP abs
        c.bus.clk() += 3;
        mos6510_jump(c, c.operand);
        break;
    case 0x4D: eor(mos6510_load<M::abs>(c)); break;
    case 0x4E: mos6510_rmw<M::abs>(c, lsr); break;
    case 0x4F: mos6510_rmw<M::abs>(c, sre); break;

    case 0x50: // BVC
        if (c.bus.byte_ready()) {
            c.p |= P_OVERFLOW;
        }
        mos6510_branch(c, !(c.p & P_OVERFLOW));
        break;
    case 0x51: eor(mos6510_load<M::indy>(c)); break;
    case 0x53: mos6510_rmw<M::indy>(c, sre); break;
    case 0x54: mos6510_noop<M::zpx>(c); break;
    case 0x55: eor(mos6510_load<M::zpx>(c)); break;
    case 0x56: mos6510_rmw<M::zpx>(c, lsr); break;
    case 0x57: mos6510_rmw<M::zpx>(c, sre); break;
    case 0x58: // CLI
        if (c.p & P_INTERRUPT) {
            c.bus.opinfo() |= MOS6510_OPINFO_ENABLES_IRQ;
        }
        flag(P_INTERRUPT, false);
        break;
    case 0x59: eor(mos6510_load<M::absy>(c)); break;
    case 0x5A: mos6510_implied(c); break;
    case 0x5B: mos6510_rmw<M::absy>(c, sre); break;
    case 0x5C: mos6510_noop<M::absx>(c); break;
    case 0x5D: eor(mos6510_load<M::absx>(c)); break;
    case 0x5E: mos6510_rmw<M::absx>(c, lsr); break;
    case 0x5F: mos6510_rmw<M::absx>(c, sre); break;

    case 0x60: mos6510_rts(c); break;
    case 0x61: mos6510_adc(c, mos6510_load<M::indx>(c)); break;
    case 0x63: mos6510_rmw<M::indx>(c, rra); break;
    case 0x64: mos6510_noop<M::zp>(c); break;
    case 0x65: mos6510_adc(c, mos6510_load<M::zp>(c)); break;
    case 0x66: mos6510_rmw<M::zp>(c, ror); break;
    case 0x67: mos6510_rmw<M::zp>(c, rra); break;
    case 0x68: // PLA
        c.a = mos6510_pull(c);
        mos6510_set_nz(c, c.a);
        c.bus.clk() += 4;
        mos6510_advance(c, 1);
        break;
    case 0x69: mos6510_adc(c, mos6510_load<M::imm>(c)); break;
    case 0x6A: accumulator(ror); break;
    case 0x6B: mos6510_arr(c, mos6510_load<M::imm>(c)); break;
    case 0x6C: mos6510_jmp_indirect(c); break;
    case 0x6D: mos6510_adc(c, mos6510_load<M::abs>(c)); break;
    case 0x6E: mos6510_rmw<M::abs>(c, ror); break;
    case 0x6F: mos6510_rmw<M::abs>(c, rra); break;

    case 0x70: // BVS
        if (c.bus.byte_ready()) {
            c.p |= P_OVERFLOW;
        }
        mos6510_branch(c, (c.p & P_OVERFLOW) != 0);
        break;
    case 0x71: mos6510_adc(c, mos6510_load<M::indy>(c)); break;
    case 0x73: mos6510_rmw<M::indy>(c, rra); break;
    case 0x74: mos6510_noop<M::zpx>(c); break;
    case 0x75: mos6510_adc(c, mos6510_load<M::zpx>(c)); break;
    case 0x76: mos6510_rmw<M::zpx>(c, ror); break;
    case 0x77: mos6510_rmw<M::zpx>(c, rra); break;
    case 0x78: // SEI
        if (!(c.p & P_INTERRUPT)) {
            c.bus.opinfo() |= MOS6510_OPINFO_DISABLES_IRQ;
        }
        flag(P_INTERRUPT, true);
        break;
    case 0x79: mos6510_adc(c, mos6510_load<M::absy>(c)); break;
    case 0x7A: mos6510_implied(c); break;
    case 0x7B: mos6510_rmw<M::absy>(c, rra); break;
    case 0x7C: mos6510_noop<M::absx>(c); break;
    case 0x7D: mos6510_adc(c, mos6510_load<M::absx>(c)); break;
    case 0x7E: mos6510_rmw<M::absx>(c, ror); break;
    case 0x7F: mos6510_rmw<M::absx>(c, rra); break;

    case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: mos6510_noop<M::imm>(c); break;
    case 0x81: mos6510_store<M::indx>(c, c.a); break;
    case 0x83: mos6510_store<M::indx>(c, static_cast<BYTE>(c.a & c.x)); break;
    case 0x84: mos6510_store<M::zp>(c, c.y); break;
    case 0x85: mos6510_store<M::zp>(c, c.a); break;
    case 0x86: mos6510_store<M::zp>(c, c.x); break;
    case 0x87: mos6510_store<M::zp>(c, static_cast<BYTE>(c.a & c.x)); break;
    case 0x88: transfer(c.y, static_cast<BYTE>(c.y - 1)); break;
    case 0x8A: transfer(c.a, c.x); break;
    case 0x8B: { // ANE
        const BYTE m = mos6510_load<M::imm>(c);
        c.a = static_cast<BYTE>((c.a | 0xEE) & c.x & m);
        mos6510_set_nz(c, c.a);
        break;
    }
    case 0x8C: mos6510_store<M::abs>(c, c.y); break;
    case 0x8D: mos6510_store<M::abs>(c, c.a); break;
    case 0x8E: mos6510_store<M::abs>(c, c.x); break;
    case 0x8F: mos6510_store<M::abs>(c, static_cast<BYTE>(c.a & c.x)); break;

    case 0x90: mos6510_branch(c, !(c.p & P_CARRY)); break;
    case 0x91: mos6510_store<M::indy>(c, c.a); break;
    case 0x93: mos6510_store_high<M::indy>(c, c.a & c.x); break;
    case 0x94: mos6510_store<M::zpx>(c, c.y); break;
    case 0x95: mos6510_store<M::zpx>(c, c.a); break;
    case 0x96: mos6510_store<M::zpy>(c, c.x); break;
    case 0x97: { // SAX zp,Y writes through the page-0 table entry
        const unsigned int ea = mos6510_store_address<M::zpy>(c);
        c.bus.store(ea, static_cast<BYTE>(c.a & c.x));
        break;
    }
    case 0x98: transfer(c.a, c.y); break;
    case 0x99: mos6510_store<M::absy>(c, c.a); break;
    case 0x9A: // TXS
        c.sp = c.x;
        mos6510_implied(c);
        break;
    case 0x9B: // SHS
        c.sp = static_cast<BYTE>(c.a & c.x);
        mos6510_store_high<M::absy>(c, c.sp);
        break;
    case 0x9C: mos6510_store_high<M::absx>(c, c.y); break;
    case 0x9D: mos6510_store<M::absx>(c, c.a); break;
    case 0x9E: mos6510_store_high<M::absy>(c, c.x); break;
    case 0x9F: mos6510_store_high<M::absy>(c, c.a & c.x); break;

    case 0xA0: ldy(mos6510_load<M::imm>(c)); break;
    case 0xA1: lda(mos6510_load<M::indx>(c)); break;
    case 0xA2: ldx(mos6510_load<M::imm>(c)); break;
    case 0xA3: lax(mos6510_load<M::indx>(c)); break;
    case 0xA4: ldy(mos6510_load<M::zp>(c)); break;
    case 0xA5: lda(mos6510_load<M::zp>(c)); break;
    case 0xA6: ldx(mos6510_load<M::zp>(c)); break;
    case 0xA7: lax(mos6510_load<M::zp>(c)); break;
    case 0xA8: transfer(c.y, c.a); break;
    case 0xA9: lda(mos6510_load<M::imm>(c)); break;
    case 0xAA: transfer(c.x, c.a); break;
    case 0xAB: // LXA
        lax(static_cast<BYTE>((c.a | 0xEE) & mos6510_load<M::imm>(c)));
        break;
    case 0xAC: ldy(mos6510_load<M::abs>(c)); break;
    case 0xAD: lda(mos6510_load<M::abs>(c)); break;
    case 0xAE: ldx(mos6510_load<M::abs>(c)); break;
    case 0xAF: lax(mos6510_load<M::abs>(c)); break;

    case 0xB0: mos6510_branch(c, (c.p & P_CARRY) != 0); break;
    case 0xB1: lda(mos6510_load<M::indy>(c)); break;
    case 0xB3: lax(mos6510_load<M::indy>(c)); break;
    case 0xB4: ldy(mos6510_load<M::zpx>(c)); break;
    case 0xB5: lda(mos6510_load<M::zpx>(c)); break;
    case 0xB6: ldx(mos6510_load<M::zpy>(c)); break;
    case 0xB7: lax(mos6510_load<M::zpy>(c)); break;
    case 0xB8: // CLV
        c.bus.clv();
        flag(P_OVERFLOW, false);
        break;
    case 0xB9: lda(mos6510_load<M::absy>(c)); break;
    case 0xBA: transfer(c.x, c.sp); break;
    case 0xBB: { // LAS
        const BYTE t = static_cast<BYTE>(mos6510_load<M::absy>(c) & c.sp);
        c.a = c.x = c.sp = t;
        mos6510_set_nz(c, t);
        break;
    }
    case 0xBC: ldy(mos6510_load<M::absx>(c)); break;
    case 0xBD: lda(mos6510_load<M::absx>(c)); break;
    case 0xBE: ldx(mos6510_load<M::absy>(c)); break;
    case 0xBF: lax(mos6510_load<M::absy>(c)); break;

    case 0xC0: mos6510_compare(c, c.y, mos6510_load<M::imm>(c)); break;
    case 0xC1: mos6510_compare(c, c.a, mos6510_load<M::indx>(c)); break;
    case 0xC3: mos6510_rmw<M::indx>(c, dcp); break;
    case 0xC4: mos6510_compare(c, c.y, mos6510_load<M::zp>(c)); break;
    case 0xC5: mos6510_compare(c, c.a, mos6510_load<M::zp>(c)); break;
    case 0xC6: mos6510_rmw<M::zp>(c, dec); break;
    case 0xC7: mos6510_rmw<M::zp>(c, dcp); break;
    case 0xC8: transfer(c.y, static_cast<BYTE>(c.y + 1)); break;
    case 0xC9: mos6510_compare(c, c.a, mos6510_load<M::imm>(c)); break;
    case 0xCA: transfer(c.x, static_cast<BYTE>(c.x - 1)); break;
    case 0xCB: { // SBX
        const BYTE m = mos6510_load<M::imm>(c);
        const unsigned int ax = c.a & c.x;
        mos6510_set_flag(c, P_CARRY, ax >= m);
        c.x = static_cast<BYTE>(ax - m);
        mos6510_set_nz(c, c.x);
        break;
    }
    case 0xCC: mos6510_compare(c, c.y, mos6510_load<M::abs>(c)); break;
    case 0xCD: mos6510_compare(c, c.a, mos6510_load<M::abs>(c)); break;
    case 0xCE: mos6510_rmw<M::abs>(c, dec); break;
    case 0xCF: mos6510_rmw<M::abs>(c, dcp); break;

    case 0xD0: mos6510_branch(c, c.flag_z != 0); break;
    case 0xD1: mos6510_compare(c, c.a, mos6510_load<M::indy>(c)); break;
    case 0xD3: mos6510_rmw<M::indy>(c, dcp); break;
    case 0xD4: mos6510_noop<M::zpx>(c); break;
    case 0xD5: mos6510_compare(c, c.a, mos6510_load<M::zpx>(c)); break;
    case 0xD6: mos6510_rmw<M::zpx, true>(c, dec); break;
    case 0xD7: mos6510_rmw<M::zpx, true>(c, dcp); break;
    case 0xD8: flag(P_DECIMAL, false); break;
    case 0xD9: mos6510_compare(c, c.a, mos6510_load<M::absy>(c)); break;
    case 0xDA: mos6510_implied(c); break;
    case 0xDB: mos6510_rmw<M::absy>(c, dcp); break;
    case 0xDC: mos6510_noop<M::absx>(c); break;
    case 0xDD: mos6510_compare(c, c.a, mos6510_load<M::absx>(c)); break;
    case 0xDE: mos6510_rmw<M::absx>(c, dec); break;
    case 0xDF: mos6510_rmw<M::absx>(c, dcp); break;

    case 0xE0: mos6510_compare(c, c.x, mos6510_load<M::imm>(c)); break;
    case 0xE1: mos6510_sbc(c, mos6510_load<M::indx>(c)); break;
    case 0xE3: mos6510_rmw<M::indx>(c, isb); break;
    case 0xE4: mos6510_compare(c, c.x, mos6510_load<M::zp>(c)); break;
    case 0xE5: mos6510_sbc(c, mos6510_load<M::zp>(c)); break;
    case 0xE6: mos6510_rmw<M::zp>(c, inc); break;
    case 0xE7: mos6510_rmw<M::zp>(c, isb); break;
    case 0xE8: transfer(c.x, static_cast<BYTE>(c.x + 1)); break;
    case 0xE9: case 0xEB: mos6510_sbc(c, mos6510_load<M::imm>(c)); break; // SBC, USBC
    case 0xEA: mos6510_implied(c); break;
    case 0xEC: mos6510_compare(c, c.x, mos6510_load<M::abs>(c)); break;
    case 0xED: mos6510_sbc(c, mos6510_load<M::abs>(c)); break;
    case 0xEE: mos6510_rmw<M::abs>(c, inc); break;
    case 0xEF: mos6510_rmw<M::abs>(c, isb); break;

    case 0xF0: mos6510_branch(c, c.flag_z == 0); break;
    case 0xF1: mos6510_sbc(c, mos6510_load<M::indy>(c)); break;
    case 0xF3: mos6510_rmw<M::indy>(c, isb); break;
    case 0xF4: mos6510_noop<M::zpx>(c); break;
    case 0xF5: mos6510_sbc(c, mos6510_load<M::zpx>(c)); break;
    case 0xF6: mos6510_rmw<M::zpx>(c, inc); break;
    case 0xF7: mos6510_rmw<M::zpx>(c, isb); break;
    case 0xF8: flag(P_DECIMAL, true); break;
    case 0xF9: mos6510_sbc(c, mos6510_load<M::absy>(c)); break;
    case 0xFA: mos6510_implied(c); break;
    case 0xFB: mos6510_rmw<M::absy>(c, isb); break;
    case 0xFC: mos6510_noop<M::absx>(c); break;
    case 0xFD: mos6510_sbc(c, mos6510_load<M::absx>(c)); break;
    case 0xFE: mos6510_rmw<M::absx>(c, inc); break;
    case 0xFF: mos6510_rmw<M::absx>(c, isb); break;

    // clang-format on
    default: // the twelve JAM opcodes
        mos6510_jam(c);
        break;
    }
}

// --- the fetch: from the direct window when PC allows, else through the tables ---

template <class B> MOS6510_INLINE unsigned int mos6510_fetch(mos6510_cpu_t<B> &c) {
    const unsigned int pc = c.bus.pc();
    if (static_cast<int>(pc) < c.bus.bank_limit()) {
        const BYTE *base = c.bus.bank_base();
        c.operand = base[pc + 1] | (static_cast<unsigned int>(base[pc + 2]) << 8);
        return base[pc];
    }
    // Opcode at T, operand bytes at T+1 (and T+2); the clock then goes back by
    // what the fetch added, keeping any cycles a device stole meanwhile.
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

template <class B> MOS6510_INLINE void mos6510_pass(mos6510_cpu_t<B> &c) {
    if constexpr (!mos6510_has_interrupts<B>) {
        const unsigned int opcode = mos6510_fetch(c);
        c.bus.opinfo() = opcode;
        mos6510_execute(c, opcode);
        return;
    }
    c.bus.dispatch_alarms();
    if (c.entry_open) [[unlikely]] {
        mos6510_entry_close(c);
    }
    const unsigned int pending = c.bus.pending();
    // An IRQ that the I flag holds off is often all there is (a program polling under
    // SEI): nothing to serve then, and the clock has not moved for the alarms.
    if (pending && (pending != IK_IRQ || !(c.p & P_INTERRUPT) ||
                    (c.bus.opinfo() & MOS6510_OPINFO_DISABLES_IRQ))) [[unlikely]] {
        mos6510_serve_requests(c, pending);
        c.bus.dispatch_alarms();
        if (c.entry_open) [[unlikely]] {
            mos6510_entry_close(c);
        }
    }
    const unsigned int opcode = mos6510_fetch(c);
    c.bus.opinfo() = opcode;
    mos6510_execute(c, opcode);
    c.bus.end_of_instruction();
}
