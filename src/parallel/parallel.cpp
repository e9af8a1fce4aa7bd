// The IEEE-488 lines and the handshake state machine that lets the virtual devices
// take command and data bytes as a listener and send a file's bytes as a talker.
#include "parallel/parallel.h"

#include "drive/drive.h"
#include "drive/ieee/ieee.h"
#include "log.h"
#include "maincpu.h"

// Keeps each handshake line as a set of bits, one for each participant pulling it, and runs the
// virtual devices' side of the handshake on the edges. When a setter changes the level of a whole
// line, DoTrans picks the handler for the current state and edge from State_table; the handler
// moves lines, calls the trap front and chooses the next state. Listening alternates between In1
// and In2 for each byte, while talking goes through Out1, Out1a and Out2. par_status carries the
// trap front's last result from one handler to the next.
BYTE parallel_atn = 0;
BYTE parallel_dav = 0;
BYTE parallel_nrfd = 0;
BYTE parallel_ndac = 0;
BYTE parallel_eoi = 0;
BYTE parallel_bus = 0xff;
BYTE par_emu_bus = 0xff, par_cpu_bus = 0xff, par_drv0_bus = 0xff, par_drv1_bus = 0xff;
int parallel_emu = 1;
int parallel_debug = 0;
int par_status = 0;

namespace {

// The clear functions AND their mask into the line, so a release passes the complement of the
// participant's bit: 0xFE here leaves the other bits alone.
constexpr BYTE EMU_CLR = static_cast<BYTE>(~PARALLEL_EMU);

// The values index State::m and transition_name, so their order must match the columns of
// State_table.
enum transition_e { ATNlo, ATNhi, DAVlo, DAVhi, NDAClo, NDAChi, NRFDlo, NRFDhi };
constexpr const char *transition_name[8] = {"ATN low",  "ATN high",  "DAV low",  "DAV high",
                                            "NDAC low", "NDAC high", "NRFD low", "NRFD high"};

// The values index the rows of State_table, so the two must change together.
enum state_e { WaitATN, In1, In2, OldPet, Out1, Out1a, Out2 };

typedef void handler_t(int tr);
struct State {
    const char *name;
    handler_t *m[8];
};

int state = WaitATN;
// Set while a handler runs: the virtual devices do not answer their own line changes.
bool in_handler = false;

void ignore(int) {}

void unexpected(int tr) {
    if (parallel_debug) {
        log_warning(LOG_DEFAULT, "IEEE488: unexpected line transition in state %s: %s.",
                    parallel_state_name(), transition_name[tr]);
    }
}

// Drops only the virtual devices' share; a line that another participant still pulls stays low. It
// also clears par_status, so a caller that needs the status must read it first, as In1_atnhi does.
void ResetBus(void) {
    parallel_clr_dav(EMU_CLR);
    parallel_clr_eoi(EMU_CLR);
    parallel_clr_nrfd(EMU_CLR);
    parallel_clr_ndac(EMU_CLR);
    parallel_emu_set_bus(0xff);
    par_status = 0;
}

// Stands in the ATN low column of every state, so a new command cuts off a transfer at whatever
// point it has reached. NDAC goes low before NRFD is released, because both lines high together
// would tell the controller that no device is present.
void WATN_atnlo(int) {
    parallel_set_ndac(PARALLEL_EMU);
    parallel_clr_dav(EMU_CLR);
    parallel_clr_eoi(EMU_CLR);
    parallel_emu_set_bus(0xff);
    parallel_clr_nrfd(EMU_CLR);
    state = In1;
}

void In1_davlo(int) {
    parallel_set_nrfd(PARALLEL_EMU);
    // The byte is copied before NDAC is released, since that release tells the talker it may
    // change the data.
    const BYTE b = parallel_bus;
    parallel_clr_ndac(EMU_CLR);
    if (parallel_atn) {
        // ~b is a promoted int and the cast keeps its low eight bits, so 0xD7 on the bus arrives
        // as 0x28 and not as a negative number.
        par_status = parallel_trap_attention(static_cast<BYTE>(~b));
    } else {
        par_status = parallel_trap_sendbyte(static_cast<BYTE>(~b));
    }
    if (parallel_debug) {
        log_message(LOG_DEFAULT, "IEEE488: sendbyte returns %04x",
                    static_cast<unsigned>(par_status));
    }
    state = In2;
}

void In1_ndaclo(int tr) {
    if (!parallel_atn) {
        unexpected(tr);
    }
}

void In1_nrfdlo(int) {}

void In1_nrfdhi(int tr) {
    if (!parallel_atn) {
        unexpected(tr);
    }
}

// Ends the byte taken by In1_davlo and makes ready for the next, again pulling NDAC before letting
// go of NRFD.
void In2_davhi(int) {
    parallel_set_ndac(PARALLEL_EMU);
    parallel_clr_nrfd(EMU_CLR);
    state = In1;
}

void Out1_nrfdhi(int);

// With NRFD still low the first byte has to wait in Out1 for its release; with NRFD already high
// no such edge would come, so the byte goes out at once.
void OPet_ndaclo(int) {
    if (parallel_nrfd) {
        state = Out1;
    } else {
        Out1_nrfdhi(NRFDhi);
    }
}

void In1_atnhi(int tr) {
    if (par_status & 0xff) {
        ResetBus();
        state = WaitATN;
        return;
    }
    // Bits 8-15 hold the command byte and the mask drops its low four bits: 0x2800 gives 0x20,
    // listen, and 0x4800 gives 0x40, talk.
    const int device = (par_status >> 8) & 0xf0;
    if (device == 0x20) {
        state = In1;
    } else if (device == 0x40) {
        ResetBus();
        // The devices' own NDAC bit is gone after ResetBus, so a low line means that another
        // participant already pulls it. No further falling edge would arrive in OldPet, hence the
        // direct call.
        if (parallel_ndac) {
            OPet_ndaclo(NDAClo);
        } else {
            state = OldPet;
        }
    } else {
        if (parallel_debug) {
            log_warning(LOG_DEFAULT, "IEEE488: Ouch, something weird happened: %s got %s", "In1",
                        transition_name[tr]);
        }
        ResetBus();
        state = WaitATN;
    }
}

void In2_atnhi(int) {
    ResetBus();
    state = WaitATN;
}

void In2_ndachi(int tr) {
    if (!parallel_atn) {
        unexpected(tr);
    }
}

void OPet_nrfdlo(int) {
    if (parallel_debug) {
        log_message(LOG_DEFAULT, "OPet_nrfdlo()");
    }
    Out1_nrfdhi(NRFDhi);
}

// Data and EOI are set before DAV, because DAV low declares them valid. The byte is requested with
// 1 here and again with 0 in Out2_ndachi, once the listener has accepted it.
void Out1_nrfdhi(int) {
    BYTE b = 0;
    par_status = parallel_trap_receivebyte(&b, 1);
    parallel_emu_set_bus(static_cast<BYTE>(~b));
    if (par_status & 0x40) {
        parallel_set_eoi(PARALLEL_EMU);
    } else {
        parallel_clr_eoi(EMU_CLR);
    }
    parallel_set_dav(PARALLEL_EMU);
    state = Out1a;
}

void Out1a_nrfdlo(int) {
    state = Out2;
}

// NDAC rising before NRFD has gone low breaks the order the talker expects, so the transfer is
// given up.
void Out1a_ndachi(int) {
    ResetBus();
    state = WaitATN;
}

void Out2_ndachi(int) {
    parallel_clr_dav(EMU_CLR);
    parallel_clr_eoi(EMU_CLR);
    parallel_emu_set_bus(0xff);
    BYTE b = 0;
    // The byte itself is dropped here and only the status counts: 0x40, for example, ends the
    // talk, while a zero low byte leads back to Out1 for the next byte.
    par_status = parallel_trap_receivebyte(&b, 0);
    if (par_status & 0xff) {
        ResetBus();
        state = WaitATN;
    } else {
        state = Out1;
    }
}

// One row per state, the handlers in the order ATN low/high, DAV low/high, NDAC
// low/high, NRFD low/high.
constexpr State State_table[7] = {
    {"WaitATN", {WATN_atnlo, ignore, ignore, ignore, ignore, ignore, ignore, ignore}},
    {"In1",
     {WATN_atnlo, In1_atnhi, In1_davlo, unexpected, In1_ndaclo, ignore, In1_nrfdlo, In1_nrfdhi}},
    {"In2", {WATN_atnlo, In2_atnhi, unexpected, In2_davhi, ignore, In2_ndachi, unexpected, ignore}},
    {"OldPet",
     {WATN_atnlo, unexpected, unexpected, unexpected, OPet_ndaclo, unexpected, OPet_nrfdlo,
      unexpected}},
    {"Out1",
     {WATN_atnlo, unexpected, ignore, unexpected, ignore, unexpected, unexpected, Out1_nrfdhi}},
    {"Out1a",
     {WATN_atnlo, unexpected, unexpected, unexpected, unexpected, Out1a_ndachi, Out1a_nrfdlo,
      unexpected}},
    {"Out2",
     {WATN_atnlo, unexpected, unexpected, ignore, unexpected, Out2_ndachi, unexpected, unexpected}},
};

// Lines moved by a handler come back here through the setters, and in_handler keeps them from
// starting a second handler inside the first. Such edges are dropped, not queued, so a handler
// that needs the follow-up must call it itself, as OPet_ndaclo does.
void DoTrans(int tr) {
    if (!parallel_emu || in_handler) {
        return;
    }
    in_handler = true;
    State_table[state].m[tr](tr);
    in_handler = false;
}

void debug_line(const char *op, BYTE mask, const char *result) {
    if (parallel_debug) {
        log_message(LOG_DEFAULT, "%s(%02x) -> %s", op, mask, result);
    }
}

void notify_drives(int atn) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        if (drv != nullptr && drv->drive->enable) {
            ieee_drive_parallel_set_atn(atn, drv);
        }
    }
}

// Pull (set) or release (clear) one line; only a change of the whole line counts.
bool line_set(BYTE &line, BYTE mask) {
    // With the line at 0x02, adding 0x01 gives 0x03 but no edge, since it was low already.
    const BYTE old = line;
    line = static_cast<BYTE>(line | mask);
    return old == 0 && line != 0;
}

bool line_clr(BYTE &line, BYTE mask) {
    const BYTE old = line;
    // The mask holds the bits to keep: 0x03 & 0xFE leaves 0x02, so the line stays low and no edge
    // is reported.
    line = static_cast<BYTE>(line & mask);
    return old != 0 && line == 0;
}

// own must be one of the four par_ bytes, since the AND runs over those. A 0 bit from one
// participant wins: 0xF0 and 0x3F with two released bytes give 0x30.
void set_bus(BYTE &own, BYTE b, const char *who) {
    own = b;
    parallel_bus = static_cast<BYTE>(par_emu_bus & par_cpu_bus & par_drv0_bus & par_drv1_bus);
    if (parallel_debug) {
        log_message(LOG_DEFAULT, "%s_set_bus(%02x) -> %02x (%02x)", who, b, parallel_bus,
                    static_cast<BYTE>(~parallel_bus));
    }
}

} // namespace

// --- lines ---

void parallel_set_atn(BYTE mask) {
    if (line_set(parallel_atn, mask)) {
        debug_line("set_atn", mask, "ATNlo");
        // The virtual devices answer first and the drives are told afterwards.
        DoTrans(ATNlo);
        notify_drives(1);
    }
}

void parallel_clr_atn(BYTE mask) {
    if (line_clr(parallel_atn, mask)) {
        debug_line("clr_atn", mask, "ATNhi");
        DoTrans(ATNhi);
        notify_drives(0);
    }
}

// Changes the bits without reporting an edge, so neither the state machine nor the drives react.
void parallel_restore_set_atn(BYTE mask) {
    parallel_atn = static_cast<BYTE>(parallel_atn | mask);
}

void parallel_restore_clr_atn(BYTE mask) {
    parallel_atn = static_cast<BYTE>(parallel_atn & mask);
}

void parallel_set_dav(BYTE mask) {
    if (line_set(parallel_dav, mask)) {
        debug_line("set_dav", mask, "DAVlo");
        DoTrans(DAVlo);
    }
}

void parallel_clr_dav(BYTE mask) {
    if (line_clr(parallel_dav, mask)) {
        debug_line("clr_dav", mask, "DAVhi");
        DoTrans(DAVhi);
    }
}

void parallel_set_ndac(BYTE mask) {
    if (line_set(parallel_ndac, mask)) {
        debug_line("set_ndac", mask, "NDAClo");
        DoTrans(NDAClo);
    }
}

void parallel_clr_ndac(BYTE mask) {
    if (line_clr(parallel_ndac, mask)) {
        debug_line("clr_ndac", mask, "NDAChi");
        DoTrans(NDAChi);
    }
}

void parallel_set_nrfd(BYTE mask) {
    if (line_set(parallel_nrfd, mask)) {
        debug_line("set_nrfd", mask, "NRFDlo");
        DoTrans(NRFDlo);
    }
}

void parallel_clr_nrfd(BYTE mask) {
    if (line_clr(parallel_nrfd, mask)) {
        debug_line("clr_nrfd", mask, "NRFDhi");
        DoTrans(NRFDhi);
    }
}

// EOI has no column in State_table, so its edges are only logged.
void parallel_set_eoi(BYTE mask) {
    if (line_set(parallel_eoi, mask)) {
        debug_line("set_eoi", mask, "EOIlo");
    }
}

void parallel_clr_eoi(BYTE mask) {
    if (line_clr(parallel_eoi, mask)) {
        debug_line("clr_eoi", mask, "EOIhi");
    }
}

void parallel_emu_set_bus(BYTE b) {
    set_bus(par_emu_bus, b, "emu");
}
void parallel_cpu_set_bus(BYTE b) {
    set_bus(par_cpu_bus, b, "cpu");
}
void parallel_drv0_set_bus(BYTE b) {
    set_bus(par_drv0_bus, b, "drv0");
}
void parallel_drv1_set_bus(BYTE b) {
    set_bus(par_drv1_bus, b, "drv1");
}

#define PARALLEL_DRV_SETTER(n, line, bit)                                                          \
    void parallel_drv##n##_set_##line(BYTE v) {                                                    \
        if (v) {                                                                                   \
            parallel_set_##line(bit);                                                              \
        } else {                                                                                   \
            parallel_clr_##line(static_cast<BYTE>(~(bit)));                                        \
        }                                                                                          \
    }
PARALLEL_DRV_SETTER(0, eoi, PARALLEL_DRV0)
PARALLEL_DRV_SETTER(0, dav, PARALLEL_DRV0)
PARALLEL_DRV_SETTER(0, ndac, PARALLEL_DRV0)
PARALLEL_DRV_SETTER(0, nrfd, PARALLEL_DRV0)
PARALLEL_DRV_SETTER(1, eoi, PARALLEL_DRV1)
PARALLEL_DRV_SETTER(1, dav, PARALLEL_DRV1)
PARALLEL_DRV_SETTER(1, ndac, PARALLEL_DRV1)
PARALLEL_DRV_SETTER(1, nrfd, PARALLEL_DRV1)
#undef PARALLEL_DRV_SETTER

void parallel_cpu_set_atn(int st) {
    // The drives catch up to the current cycle first, so they do not see the ATN change too early.
    drivecpu_execute_all(maincpu_clk);
    if (st) {
        parallel_set_atn(PARALLEL_CPU);
    } else {
        parallel_clr_atn(static_cast<BYTE>(~PARALLEL_CPU));
    }
}

void parallel_bus_enable(int enable) {
    parallel_emu = enable ? 1 : 0;
}

// Writes the variables directly, so no handler runs and no drive is notified.
void parallel_reset(void) {
    parallel_atn = parallel_dav = parallel_nrfd = parallel_ndac = parallel_eoi = 0;
    par_emu_bus = par_cpu_bus = par_drv0_bus = par_drv1_bus = parallel_bus = 0xff;
    par_status = 0;
    state = WaitATN;
    in_handler = false;
}

int parallel_state(void) {
    return state;
}

const char *parallel_state_name(void) {
    return State_table[state].name;
}
