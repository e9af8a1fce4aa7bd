// The "SID" module (the "Sound" setting, the engine and chip 0's registers)
// and the "SIDEXTENDED" module (the engine-independent internal chip state).
#include <cstring>

#include "log.h"
#include "resources.h"
#include "screenshot.h"
#include "sid/sid.h"
#include "snapshot.h"
#include "sound.h"

namespace {

// Both modules share the major number, while each has a minor number of its own.
constexpr BYTE SNAP_MAJOR = 1;
constexpr BYTE SNAP_MINOR = 0;
// "SIDEXTENDED" 1.1 adds the analogue stages after the periods.
constexpr BYTE SNAP_EXTENDED_MINOR = 1;
const char snap_module_name_simple[] = "SID";
const char snap_module_name_extended[] = "SIDEXTENDED";

// A setting that cannot be read counts as 0, so an unreadable "Sound" is treated as sound off.
int setting(const char *name) {
    int value = 0;
    if (resources_get_value(name, &value) < 0) {
        return 0;
    }
    return value;
}

bool version_ok(const char *module, BYTE major, BYTE minor, BYTE newest_minor) {
    // The limit depends on the module: with major 1, "SID" accepts minor 0 only, while
    // "SIDEXTENDED" accepts 0 and 1 and refuses 2.
    if (major > SNAP_MAJOR || minor > newest_minor) {
        log_error(LOG_DEFAULT, "%s: Snapshot module version (%d.%d) newer than %d.%d.\n", module,
                  major, minor, SNAP_MAJOR, newest_minor);
        return false;
    }
    return true;
}

// The extended state: every field in the order the file holds it.
int write_extended(snapshot_module_t *m, const sid_snapshot_state_t &st) {
    // The chain stops at the first failed write. Fields carry no tags, so this order must stay in
    // step with read_extended. analog_state is not written; the reader works it out from the
    // version and from whether all seven values were there.
    return snapshot_module_write_byte_array(m, st.sid_register, 32) < 0 ||
                   snapshot_module_write_byte(m, st.bus_value) < 0 ||
                   snapshot_module_write_dword(m, st.bus_value_ttl) < 0 ||
                   snapshot_module_write_dword_array(m, st.accumulator, 3) < 0 ||
                   snapshot_module_write_dword_array(m, st.shift_register, 3) < 0 ||
                   snapshot_module_write_word_array(m, st.rate_counter, 3) < 0 ||
                   snapshot_module_write_word_array(m, st.exponential_counter, 3) < 0 ||
                   snapshot_module_write_byte_array(m, st.envelope_counter, 3) < 0 ||
                   snapshot_module_write_byte_array(m, st.envelope_state, 3) < 0 ||
                   snapshot_module_write_byte_array(m, st.hold_zero, 3) < 0 ||
                   snapshot_module_write_word_array(m, st.rate_counter_period, 3) < 0 ||
                   snapshot_module_write_word_array(m, st.exponential_counter_period, 3) < 0 ||
                   snapshot_module_write_dword(m, st.filter_hp) < 0 ||
                   snapshot_module_write_dword(m, st.filter_bp) < 0 ||
                   snapshot_module_write_dword(m, st.filter_lp) < 0 ||
                   snapshot_module_write_dword(m, st.filter_nf) < 0 ||
                   snapshot_module_write_dword(m, st.extfilt_lp) < 0 ||
                   snapshot_module_write_dword(m, st.extfilt_hp) < 0 ||
                   snapshot_module_write_dword(m, st.extfilt_o) < 0
               ? -1
               : 0;
}

// Everything up to hold_zero; the two period arrays, written later, are
// optional, and so are the analogue stages of version 1.1, taken only whole.
int read_extended(snapshot_module_t *m, BYTE minor, sid_snapshot_state_t &st) {
    // These fields are mandatory. On failure st may be partly filled, and the caller must not
    // apply it.
    if (snapshot_module_read_byte_array(m, st.sid_register, 32) < 0 ||
        snapshot_module_read_byte(m, &st.bus_value) < 0 ||
        snapshot_module_read_dword(m, &st.bus_value_ttl) < 0 ||
        snapshot_module_read_dword_array(m, st.accumulator, 3) < 0 ||
        snapshot_module_read_dword_array(m, st.shift_register, 3) < 0 ||
        snapshot_module_read_word_array(m, st.rate_counter, 3) < 0 ||
        snapshot_module_read_word_array(m, st.exponential_counter, 3) < 0 ||
        snapshot_module_read_byte_array(m, st.envelope_counter, 3) < 0 ||
        snapshot_module_read_byte_array(m, st.envelope_state, 3) < 0 ||
        snapshot_module_read_byte_array(m, st.hold_zero, 3) < 0) {
        return -1;
    }
    // A missing array is not an error. Whatever a failed read left behind is cleared, because zero
    // periods tell the engine to use its defaults.
    if (snapshot_module_read_word_array(m, st.rate_counter_period, 3) < 0) {
        std::memset(st.rate_counter_period, 0, sizeof st.rate_counter_period);
    }
    if (snapshot_module_read_word_array(m, st.exponential_counter_period, 3) < 0) {
        std::memset(st.exponential_counter_period, 0, sizeof st.exponential_counter_period);
    }
    // For a 1.0 module this is skipped, and analog_state keeps the 0 the caller put there.
    if (minor >= 1) {
        // The pointers follow the order in which write_extended stores the values; swapping two
        // would load one filter stage into another.
        DWORD *const analog[] = {&st.filter_hp,  &st.filter_bp,  &st.filter_lp, &st.filter_nf,
                                 &st.extfilt_lp, &st.extfilt_hp, &st.extfilt_o};
        DWORD values[7];
        bool whole = true;
        for (DWORD &v : values) {
            // After the first failure no further reads are tried, and the remaining entries stay
            // unset. That does no harm, since values is used only when whole is still true.
            whole = whole && snapshot_module_read_dword(m, &v) >= 0;
        }
        // Going through the temporary array keeps st free of a mixture: if only three of the seven
        // values are present, none is copied.
        if (whole) {
            for (int i = 0; i < 7; i++) {
                *analog[i] = values[i];
            }
            st.analog_state = 1;
        } else {
            log_warning(LOG_DEFAULT, "SIDEXTENDED: filter state cut short, not applied.");
        }
    }
    return 0;
}

int sid_snapshot_read_simple(snapshot_t *s) {
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, snap_module_name_simple, &major, &minor);
    if (m == nullptr) {
        log_error(LOG_DEFAULT, "Failed reading SID snapshot");
        return -1;
    }
    if (!version_ok("SID", major, minor, SNAP_MINOR)) {
        snapshot_module_close(m);
        log_error(LOG_DEFAULT, "Failed reading SID snapshot");
        return -1;
    }

    // The module is read once into a buffer big enough for its longest form;
    // its size tells which of the three forms it is.
    BYTE tmp[34];
    // The longest form must be tried first. A 34-byte module also has room for a 32-byte read,
    // which would take the setting and engine bytes for registers 0 and 1. The later attempts rely
    // on a failed read leaving the position where it was.
    if (snapshot_module_read_byte_array(m, tmp, 34) >= 0) {
        // Sound on: the setting, the engine and the registers. An engine
        // number no build knows refuses the snapshot before anything changes.
        if (tmp[0] != 0 && tmp[1] > 1) {
            log_error(LOG_DEFAULT, "SID: engine %d is not known.", tmp[1]);
            snapshot_module_close(m);
            log_error(LOG_DEFAULT, "Failed reading SID snapshot");
            return -1;
        }
        screenshot_prepare_reopen();
        // The old chip is closed before the engine changes, because its record is private to the
        // engine that made it and the next open replaces the function table.
        sound_close();
        screenshot_try_reopen();
        resources_set_value("Sound", tmp[0]);
        // With the setting at 0, sound stays closed, and the engine choice and register shadow are
        // left alone.
        if (tmp[0] != 0) {
            // Engine and registers must be in place before sound_open: opening a chip reads
            // "SidEngine" to choose the table and passes the shadow to the engine to load from.
            resources_set_value("SidEngine", tmp[1]);
            std::memcpy(sid_get_siddata(0), tmp + 2, 32);
            sound_open();
        }
    } else if (snapshot_module_read_byte_array(m, tmp, 32) >= 0) {
        // The older form: the registers alone.
        std::memcpy(sid_get_siddata(0), tmp, 32);
    } else if (snapshot_module_read_byte_array(m, tmp, 1) >= 0) {
        // Sound off: closed, and switched off so that the next frame does not reopen it.
        sound_close();
        resources_set_value("Sound", 0);
    } else {
        snapshot_module_close(m);
        log_error(LOG_DEFAULT, "Failed reading SID snapshot");
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    return 0;
}

} // namespace

int sid_snapshot_write_module(snapshot_t *s) {
    snapshot_module_t *m =
        snapshot_module_create(s, snap_module_name_simple, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    const int sound = setting("Sound");
    const int engine = setting("SidEngine");
    // Sound off writes 1 byte; sound on writes 1 + 1 + 32 = 34. The reader tells the forms apart
    // by these sizes alone, so an added byte would break it. Only chip 0 is saved.
    if (snapshot_module_write_byte(m, static_cast<BYTE>(sound)) < 0 ||
        (sound != 0 && (snapshot_module_write_byte(m, static_cast<BYTE>(engine)) < 0 ||
                        snapshot_module_write_byte_array(m, sid_get_siddata(0), 32) < 0))) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    // Without an open chip there is no internal state to save, and the snapshot is complete with
    // the first module alone.
    if (sound == 0 || static_cast<unsigned int>(engine) > 1 || sound_get_psid(0) == nullptr) {
        return 0;
    }

    sid_snapshot_state_t state;
    // Zeroed first because an engine may fill in little or nothing; the silent engine's state_read
    // does nothing at all.
    std::memset(&state, 0, sizeof state);
    sid_state_read(0, &state);

    m = snapshot_module_create(s, snap_module_name_extended, SNAP_MAJOR, SNAP_EXTENDED_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (write_extended(m, state) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int sid_snapshot_read_module(snapshot_t *s) {
    // This must come first, since it selects the engine and can reopen sound, which supplies the
    // chip that the extended state is written to. It is also the only step whose failure fails the
    // load.
    if (sid_snapshot_read_simple(s) < 0) {
        return -1;
    }

    sid_snapshot_state_t state;
    // read_extended sets analog_state only to 1, so the 0 that means "not present" has to come
    // from here.
    std::memset(&state, 0, sizeof state);
    // These settings are read after the first module has been applied, so they reflect the
    // snapshot and not the earlier session.
    if (setting("Sound") == 0 || static_cast<unsigned int>(setting("SidEngine")) > 1 ||
        sound_get_psid(0) == nullptr) {
        return 0;
    }

    BYTE major = 0;
    BYTE minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, snap_module_name_extended, &major, &minor);
    // A snapshot without the extended module still loads, with the registers but no internal
    // state.
    if (m == nullptr) {
        return 0;
    }
    if (!version_ok("SID", major, minor, SNAP_EXTENDED_MINOR)) {
        snapshot_module_close(m);
        return 0;
    }
    // A short module is logged and dropped, yet the load succeeds, because the first module is
    // already in effect.
    if (read_extended(m, minor, state) < 0) {
        log_error(LOG_DEFAULT, "SIDEXTENDED: module too short, internal state not applied.");
        snapshot_module_close(m);
        return 0;
    }
    // Reached only when all mandatory fields were read; missing periods arrive as zero and missing
    // analogue stages as analog_state 0.
    sid_state_write(0, &state);
    snapshot_module_close(m);
    return 0;
}
