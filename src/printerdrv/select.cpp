// Driver and output selection: the registered drivers and outputs, and for each
// printer the one its settings name. A change of selection while the printer is open
// takes effect at its close, so the open driver or output also sees that close.

#include <cstring>
#include <vector>

#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "printerdrv/printerdrv.h"
#include "resources.h"
#include "util.h"

namespace {

// One selection layer: a registry of records and a chosen record per printer.
template <typename T> struct selection {
    // Records are held by value, and so are the copies in current and pending. Clearing the list
    // at shutdown therefore leaves a chosen record usable for a late close.
    std::vector<T> list;
    // Zeroed at the start, so the record's name is null until a first selection; driver_of and
    // output_of test for that.
    T current[PRINTER_NUM]{};
    // Meaningful only while has_pending is set. A later change overwrites it, so just the last
    // choice made during a job is applied.
    T pending[PRINTER_NUM]{};
    bool has_pending[PRINTER_NUM]{};
    // Successful opens not yet closed. A printer opened on secondary addresses 0 and 7 counts 2,
    // and a waiting change is applied at the second close.
    int open_count[PRINTER_NUM]{};
    // The setting's text, which set updates at once. While a change is waiting it already names
    // the new record, though current still holds the old one.
    char *name[PRINTER_NUM]{};

    static const char *name_of(const T &r);
    static void replaced(unsigned int prnr, const T &old_record);

    // Makes r the printer's record and tells replaced about the one that left. Nothing is reported
    // for a first selection, where the old name is null, or when the same name is chosen again.
    void apply(unsigned int prnr, const T &r) {
        // A copy and not a reference, since the next line overwrites the slot and replaced still
        // needs the old record.
        const T old = current[prnr];
        current[prnr] = r;
        if (name_of(old) != nullptr && std::strcmp(name_of(old), name_of(r)) != 0) {
            replaced(prnr, old);
        }
    }

    // Accepts only the exact name of a record already in the list, so drivers and outputs must be
    // registered before a setting can name them. A null or unknown name returns -1 and leaves the
    // selection and any waiting change as they were.
    int set(unsigned int prnr, const char *value) {
        if (value == nullptr || prnr >= PRINTER_NUM) {
            return -1;
        }
        for (const T &r : list) {
            if (std::strcmp(name_of(r), value) == 0) {
                util_string_set(&name[prnr], value);
                // Swapping the record now would send the close to a driver or output that never
                // saw the open. For example, with "nl10" open, setting "ascii" only stores it;
                // setting "nl10" again replaces that, and the close then applies the same name
                // with no release.
                if (open_count[prnr] > 0) {
                    pending[prnr] = r;
                    has_pending[prnr] = true;
                } else {
                    apply(prnr, r);
                    // Drops any older waiting choice, so it cannot later undo this one.
                    has_pending[prnr] = false;
                }
                return 0;
            }
        }
        return -1;
    }
    void opened(unsigned int prnr) { open_count[prnr]++; }
    void closed(unsigned int prnr) {
        // The close functions call this without checking that an open came before, so the count is
        // held at 0. Below 0, the next open would bring it only to 0 and the printer would pass
        // for closed.
        if (open_count[prnr] > 0) {
            open_count[prnr]--;
        }
        if (open_count[prnr] == 0 && has_pending[prnr]) {
            // Cleared before apply, which can call into a driver through replaced; by then the
            // change no longer counts as waiting.
            has_pending[prnr] = false;
            apply(prnr, pending[prnr]);
        }
    }
    // Each pointer is set to null after the free, so a second call finds no stale pointer. The
    // records in current are not touched.
    void free_names() {
        for (auto &n : name) {
            lib_free(n);
            n = nullptr;
        }
    }
};

// These specialisations have to stand before set_driver and set_output, the first code that makes
// the compiler instantiate the members using them.
template <> const char *selection<driver_select_t>::name_of(const driver_select_t &r) {
    return r.drv_name;
}
template <> const char *selection<output_select_t>::name_of(const output_select_t &r) {
    return r.output_name;
}

// The NL-10 keeps its output open from job to job; a printer that leaves that driver
// ends its page, so the next driver opens the output afresh.
template <>
void selection<driver_select_t>::replaced(unsigned int prnr, const driver_select_t &old_record) {
    // The test is on the driver that leaves. Moving from "nl10" to "ascii" releases the page,
    // while moving from "ascii" to "nl10" does nothing here.
    if (std::strcmp(old_record.drv_name, "nl10") == 0) {
        drv_nl10_release(prnr);
    }
}
// An output needs no farewell: a change is applied only when its open count is 0, after its own
// close has run.
template <> void selection<output_select_t>::replaced(unsigned int, const output_select_t &) {}

selection<driver_select_t> drivers;
selection<output_select_t> outputs;
log_t driver_select_log = LOG_ERR;

// Param is the printer number cast to a pointer. The result of set goes back to the resource code,
// with -1 for a name that is not registered.
int set_driver(resource_value_t v, void *param) {
    return drivers.set(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(param)),
                       reinterpret_cast<const char *>(v));
}

int set_output(resource_value_t v, void *param) {
    return outputs.set(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(param)),
                       reinterpret_cast<const char *>(v));
}

void *prnr_param(uintptr_t prnr) {
    return reinterpret_cast<void *>(prnr);
}

// The number in each name slot must match the number in param: set writes the name and the record
// by param alone.
const resource_t driver_resources[] = {
    {"Printer4Driver", RES_STRING, reinterpret_cast<resource_value_t>("ascii"), &drivers.name[0],
     set_driver, prnr_param(0)},
    {"Printer5Driver", RES_STRING, reinterpret_cast<resource_value_t>("ascii"), &drivers.name[1],
     set_driver, prnr_param(1)},
    {"PrinterUserportDriver", RES_STRING, reinterpret_cast<resource_value_t>("ascii"),
     &drivers.name[2], set_driver, prnr_param(2)},
    RESOURCE_LIST_END};

// The default "text" is the name that output_text_init_resources registers.
const resource_t output_resources[] = {
    {"Printer4Output", RES_STRING, reinterpret_cast<resource_value_t>("text"), &outputs.name[0],
     set_output, prnr_param(0)},
    {"Printer5Output", RES_STRING, reinterpret_cast<resource_value_t>("text"), &outputs.name[1],
     set_output, prnr_param(1)},
    {"PrinterUserportOutput", RES_STRING, reinterpret_cast<resource_value_t>("text"),
     &outputs.name[2], set_output, prnr_param(2)},
    RESOURCE_LIST_END};

const cmdline_option_t driver_options[] = {
    {"-pr4drv", SET_RESOURCE, 1, nullptr, nullptr, "Printer4Driver", 0, "<name>",
     "Specify name of printer driver for device #4"},
    {"-pr5drv", SET_RESOURCE, 1, nullptr, nullptr, "Printer5Driver", 0, "<name>",
     "Specify name of printer driver for device #5"},
    {"-pruserdrv", SET_RESOURCE, 1, nullptr, nullptr, "PrinterUserportDriver", 0, "<name>",
     "Specify name of printer driver for the userport printer"},
    CMDLINE_LIST_END};

const cmdline_option_t output_options[] = {
    {"-pr4output", SET_RESOURCE, 1, nullptr, nullptr, "Printer4Output", 0, "<name>",
     "Specify name of output device for device #4"},
    {"-pr5output", SET_RESOURCE, 1, nullptr, nullptr, "Printer5Output", 0, "<name>",
     "Specify name of output device for device #5"},
    {"-pruseroutput", SET_RESOURCE, 1, nullptr, nullptr, "PrinterUserportOutput", 0, "<name>",
     "Specify name of output device for the userport printer"},
    CMDLINE_LIST_END};

// A printer number outside 0-2 or a printer without a selection is refused.
const driver_select_t *driver_of(unsigned int prnr) {
    if (prnr >= PRINTER_NUM || drivers.current[prnr].drv_name == nullptr) {
        return nullptr;
    }
    // Points into the live slot, which apply overwrites when the selection changes, so callers use
    // it for one call and do not keep it.
    return &drivers.current[prnr];
}

const output_select_t *output_of(unsigned int prnr) {
    if (prnr >= PRINTER_NUM || outputs.current[prnr].output_name == nullptr) {
        return nullptr;
    }
    return &outputs.current[prnr];
}

} // namespace

// --- drivers ---

void driver_select_init(void) {
    driver_select_log = log_open("Driver Select");
}

int driver_select_init_resources(void) {
    return resources_register(driver_resources);
}

int driver_select_init_cmdline_options(void) {
    return cmdline_register_options(driver_options);
}

// Once the list is empty every new selection is refused, but the printers' current records go on
// working.
void driver_select_shutdown(void) {
    drivers.list.clear();
    drivers.list.shrink_to_fit();
}

void driver_select_resources_shutdown(void) {
    drivers.free_names();
}

// Copies the record, so the caller's struct need not outlive the call; the strings and functions
// it points to must. Two records of one name are not rejected, and set takes the first.
void driver_select_register(const driver_select_t *driver_select) {
    drivers.list.push_back(*driver_select);
}

int driver_select_open(unsigned int prnr, unsigned int secondary) {
    const driver_select_t *d = driver_of(prnr);
    if (d == nullptr) {
        log_error(driver_select_log, "No printer driver for printer %u.", prnr);
        return -1;
    }
    // The driver runs first and only a result of 0 or more is counted. A refused open therefore
    // does not hold back a change of driver.
    const int result = d->drv_open(prnr, secondary);
    if (result >= 0) {
        drivers.opened(prnr);
    }
    return result;
}

void driver_select_close(unsigned int prnr, unsigned int secondary) {
    const driver_select_t *d = driver_of(prnr);
    if (d == nullptr) {
        return;
    }
    // The driver must see its close before closed runs, because closed may put the waiting driver
    // in the slot that d points to. Nothing may use d after that.
    d->drv_close(prnr, secondary);
    drivers.closed(prnr);
}

int driver_select_putc(unsigned int prnr, unsigned int secondary, BYTE b) {
    const driver_select_t *d = driver_of(prnr);
    // The driver's own result is passed on; -1 also stands for a printer number out of range or
    // one without a driver.
    return d != nullptr ? d->drv_putc(prnr, secondary, b) : -1;
}

int driver_select_getc(unsigned int prnr, unsigned int secondary, BYTE *b) {
    const driver_select_t *d = driver_of(prnr);
    return d != nullptr ? d->drv_getc(prnr, secondary, b) : -1;
}

int driver_select_flush(unsigned int prnr, unsigned int secondary) {
    const driver_select_t *d = driver_of(prnr);
    return d != nullptr ? d->drv_flush(prnr, secondary) : -1;
}

int driver_select_formfeed(unsigned int prnr) {
    const driver_select_t *d = driver_of(prnr);
    return d != nullptr ? d->drv_formfeed(prnr) : -1;
}

// --- outputs ---

void output_select_init(void) {}

int output_select_init_resources(void) {
    return resources_register(output_resources);
}

int output_select_init_cmdline_options(void) {
    return cmdline_register_options(output_options);
}

void output_select_shutdown(void) {
    outputs.list.clear();
    outputs.list.shrink_to_fit();
}

void output_select_resources_shutdown(void) {
    outputs.free_names();
}

void output_select_register(const output_select_t *output_select) {
    outputs.list.push_back(*output_select);
}

// Counted apart from the driver's opens. A driver that keeps its output open between jobs keeps
// this count above 0, so a new output waits until the driver really closes it.
int output_select_open(unsigned int prnr, output_parameter_t *output_parameter) {
    const output_select_t *o = output_of(prnr);
    if (o == nullptr) {
        return -1;
    }
    const int result = o->output_open(prnr, output_parameter);
    if (result >= 0) {
        outputs.opened(prnr);
    }
    return result;
}

void output_select_close(unsigned int prnr) {
    const output_select_t *o = output_of(prnr);
    if (o == nullptr) {
        return;
    }
    // Same order as for drivers: the old output closes its file or page first, then a waiting
    // output may take its place.
    o->output_close(prnr);
    outputs.closed(prnr);
}

int output_select_putc(unsigned int prnr, BYTE b) {
    const output_select_t *o = output_of(prnr);
    return o != nullptr ? o->output_putc(prnr, b) : -1;
}

int output_select_getc(unsigned int prnr, BYTE *b) {
    const output_select_t *o = output_of(prnr);
    return o != nullptr ? o->output_getc(prnr, b) : -1;
}

int output_select_flush(unsigned int prnr) {
    const output_select_t *o = output_of(prnr);
    return o != nullptr ? o->output_flush(prnr) : -1;
}
