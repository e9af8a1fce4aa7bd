// The text output: a driver's bytes go to a host file. Three text devices, each named
// by a setting; printers naming the same device share its one open file, which stays
// open until the last of them closes. A device file is emptied when it is first opened
// in a run (or after its name changes); later jobs append to it. Every name is a plain
// host file name, also one that begins with "|".

#include <cstdio>

#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "printerdrv/printerdrv.h"
#include "resources.h"
#include "util.h"

namespace {

// The tables below are written out by hand with one entry per device, so a change of this number
// also needs new initialisers, resources and options.
constexpr unsigned int TEXT_DEVICES = 3;

// The names are owned here: set_printer_dev replaces them through util_string_set and
// output_text_resources_shutdown frees them. A null or empty name makes output_text_open refuse
// the device.
char *PrinterDev[TEXT_DEVICES] = {nullptr, nullptr, nullptr};
FILE *output_fd[TEXT_DEVICES] = {nullptr, nullptr, nullptr};
// Chooses the fopen mode: false gives "w+", which truncates, and true gives "a+", which keeps what
// earlier jobs wrote. Closing a file leaves the mark set.
bool emptied[TEXT_DEVICES] = {false, false, false};
// With printers 0 and 2 on one device the mask is 1 | 4 = 5. When printer 0 closes, 4 remains and
// the file stays open; when printer 2 closes, the mask is 0 and the file is closed.
unsigned int users[TEXT_DEVICES] = {0, 0, 0}; // bit per printer with the file open
int printer_device[PRINTER_NUM] = {0, 0, 0};
// Kept apart from printer_device because that setting can change while a printer is open. Bytes
// and the close must still reach the device the printer was opened on. An entry means something
// only while the printer's bit in users is set.
unsigned int device_in_use[PRINTER_NUM] = {0, 0, 0}; // the device each open printer uses
log_t text_log = LOG_ERR;

void *param_of(uintptr_t n) {
    return reinterpret_cast<void *>(n);
}

// Undoes param_of: the resource tables carry a small array index in the pointer-sized param, which
// is never dereferenced.
unsigned int index_of(void *param) {
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(param));
}

// Only the name and the mark change here. A file already open stays open under its old name, and
// printers that join it meanwhile still share it; the new name is used at the next fopen, after
// the last user has closed.
int set_printer_dev(resource_value_t v, void *param) {
    const unsigned int dev = index_of(param);
    if (util_string_set(&PrinterDev[dev], reinterpret_cast<const char *>(v)) == 0) {
        emptied[dev] = false; // a new name starts a new file
    }
    return 0;
}

int set_printer_device(resource_value_t v, void *param) {
    const intptr_t dev = v;
    // The check is made on the wide signed value, before the cast to int, so a huge number cannot
    // be cut down into the range 0-2.
    if (dev < 0 || dev >= static_cast<intptr_t>(TEXT_DEVICES)) {
        return -1;
    }
    // Takes effect at the printer's next open, since an open printer goes by device_in_use.
    printer_device[index_of(param)] = static_cast<int>(dev);
    return 0;
}

// The variable's index and the param of each row must agree, as set_printer_dev finds the name to
// replace by param alone.
const resource_t string_resources[] = {
    {"PrinterTextDevice1", RES_STRING, reinterpret_cast<resource_value_t>("print.dump"),
     &PrinterDev[0], set_printer_dev, param_of(0)},
    {"PrinterTextDevice2", RES_STRING, reinterpret_cast<resource_value_t>("|lpr"), &PrinterDev[1],
     set_printer_dev, param_of(1)},
    {"PrinterTextDevice3", RES_STRING, reinterpret_cast<resource_value_t>("|dotconv -F PS|lpr"),
     &PrinterDev[2], set_printer_dev, param_of(2)},
    RESOURCE_LIST_END};

// Param is the printer number here, not the device number as in the string table.
const resource_t int_resources[] = {
    {"Printer4TextDevice", RES_INTEGER, 0, &printer_device[0], set_printer_device, param_of(0)},
    {"Printer5TextDevice", RES_INTEGER, 0, &printer_device[1], set_printer_device, param_of(1)},
    {"PrinterUserportTextDevice", RES_INTEGER, 0, &printer_device[2], set_printer_device,
     param_of(2)},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-prtxtdev1", SET_RESOURCE, 1, nullptr, nullptr, "PrinterTextDevice1", 0, "<name>",
     "Specify name of printer text device or dump file"},
    {"-prtxtdev2", SET_RESOURCE, 1, nullptr, nullptr, "PrinterTextDevice2", 0, "<name>",
     "Specify name of printer text device or dump file"},
    {"-prtxtdev3", SET_RESOURCE, 1, nullptr, nullptr, "PrinterTextDevice3", 0, "<name>",
     "Specify name of printer text device or dump file"},
    {"-pr4txtdev", SET_RESOURCE, 1, nullptr, nullptr, "Printer4TextDevice", 0, "<0-2>",
     "Specify printer text output device for IEC printer #4"},
    {"-pr5txtdev", SET_RESOURCE, 1, nullptr, nullptr, "Printer5TextDevice", 0, "<0-2>",
     "Specify printer text output device for IEC printer #5"},
    {"-prusertxtdev", SET_RESOURCE, 1, nullptr, nullptr, "PrinterUserportTextDevice", 0, "<0-2>",
     "Specify printer text output device for userport printer"},
    CMDLINE_LIST_END};

// The open file of a printer, or NULL.
FILE *file_of(unsigned int prnr) {
    if (prnr >= PRINTER_NUM) {
        return nullptr;
    }
    const unsigned int dev = device_in_use[prnr];
    // The users bit is what says a printer is open. The device's file alone proves nothing,
    // because another printer may be the one holding it.
    if ((users[dev] & (1u << prnr)) == 0) {
        return nullptr;
    }
    return output_fd[dev];
}

// Declared early because output_text_open calls it to release a device the printer still holds.
void output_text_close(unsigned int prnr);

// Opens the device's file or joins the one already open, then moves the printer to it. Each
// failure returns before users or device_in_use is touched, so a printer that was open on another
// device keeps that one. Opening the same device again just sets the same bit, so a single close
// ends it.
int output_text_open(unsigned int prnr, output_parameter_t *output_parameter) {
    (void)output_parameter;
    if (prnr >= PRINTER_NUM) {
        return -1;
    }
    const int dev = printer_device[prnr];
    if (dev < 0 || dev >= static_cast<int>(TEXT_DEVICES) || PrinterDev[dev] == nullptr ||
        PrinterDev[dev][0] == '\0') {
        return -1;
    }
    if (output_fd[dev] == nullptr) {
        output_fd[dev] = fopen(PrinterDev[dev], emptied[dev] ? "a+" : "w+");
        if (output_fd[dev] == nullptr) {
            log_error(text_log, "Cannot open printer text device `%s'.", PrinterDev[dev]);
            return -1;
        }
        // Set only after a successful fopen, so a failed first open still leaves the file to be
        // emptied by the next try.
        emptied[dev] = true;
    }
    // A printer still holding another device lets go of it first.
    if (file_of(prnr) != nullptr && device_in_use[prnr] != static_cast<unsigned int>(dev)) {
        // Must run before device_in_use is overwritten, because the close looks there for the
        // device to let go of.
        output_text_close(prnr);
    }
    device_in_use[prnr] = static_cast<unsigned int>(dev);
    users[dev] |= 1u << prnr;
    return 0;
}

// A printer that is not open is ignored, so a repeated close cannot take the file from the others
// sharing it.
void output_text_close(unsigned int prnr) {
    if (prnr >= PRINTER_NUM) {
        return;
    }
    const unsigned int dev = device_in_use[prnr];
    if ((users[dev] & (1u << prnr)) == 0) {
        return;
    }
    users[dev] &= ~(1u << prnr);
    if (users[dev] == 0 && output_fd[dev] != nullptr) {
        fclose(output_fd[dev]);
        output_fd[dev] = nullptr;
    }
}

int output_text_putc(unsigned int prnr, BYTE b) {
    FILE *f = file_of(prnr);
    if (f == nullptr) {
        return -1;
    }
    // The byte goes into the stdio buffer of the shared stream, so jobs of printers on one device
    // land in the file in the order of their calls.
    fputc(b, f);
    return 0;
}

int output_text_getc(unsigned int prnr, BYTE *b) {
    FILE *f = file_of(prnr);
    if (f == nullptr || b == nullptr) {
        return -1;
    }
    // At the end of the file the caller gets a 0 byte and result 0. The result -1 is kept for a
    // printer without a file or a null pointer.
    const int c = fgetc(f);
    *b = static_cast<BYTE>(c == EOF ? 0 : c);
    return 0;
}

int output_text_flush(unsigned int prnr) {
    FILE *f = file_of(prnr);
    if (f == nullptr) {
        return -1;
    }
    fflush(f);
    return 0;
}

} // namespace

int output_text_init_resources(void) {
    // Static storage suits the record's lifetime, though output_select_register copies it into its
    // list anyway. The name "text" is what the output settings are compared with.
    static const output_select_t output_text = {
        "text",           output_text_open, output_text_close,
        output_text_putc, output_text_getc, output_text_flush};
    output_select_register(&output_text);
    if (resources_register(string_resources) < 0) {
        return -1;
    }
    return resources_register(int_resources);
}

int output_text_init_cmdline_options(void) {
    return cmdline_register_options(cmdline_options);
}

void output_text_init(void) {
    text_log = log_open("Text Output");
}

void output_text_reset(void) {}

// Closes the files whatever printers still hold them. With the masks cleared, a late
// output_text_close finds no bit and does nothing.
void output_text_shutdown(void) {
    for (unsigned int dev = 0; dev < TEXT_DEVICES; dev++) {
        if (output_fd[dev] != nullptr) {
            fclose(output_fd[dev]);
            output_fd[dev] = nullptr;
        }
        users[dev] = 0;
    }
}

void output_text_resources_shutdown(void) {
    for (auto &name : PrinterDev) {
        lib_free(name);
        // A null name makes a later open fail instead of reading freed memory.
        name = nullptr;
    }
}
