// The C64's option table: video standard, ROM names, Kernal revision, identification
// area, ACIA cartridge and keymaps.
#include "c64/c64-cmdline-options.h"

#include "c64/c64.h"
#include "cmdline.h"

static const cmdline_option_t cmdline_options[] = {
    {"-pal", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_PAL, nullptr,
     "Use PAL sync factor"},
    {"-ntsc", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_NTSC, nullptr,
     "Use NTSC sync factor"},
    {"-ntscold", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_NTSCOLD,
     nullptr, "Use old NTSC sync factor"},
    {"-kernal", SET_RESOURCE, 1, nullptr, nullptr, "KernalName", 0, "<name>",
     "Specify name of Kernal ROM image"},
    {"-basic", SET_RESOURCE, 1, nullptr, nullptr, "BasicName", 0, "<name>",
     "Specify name of BASIC ROM image"},
    {"-chargen", SET_RESOURCE, 1, nullptr, nullptr, "ChargenName", 0, "<name>",
     "Specify name of character generator ROM image"},
    {"-emuid", SET_RESOURCE, 0, nullptr, nullptr, "EmuID", 1, nullptr,
     "Enable emulator identification"},
    {"+emuid", SET_RESOURCE, 0, nullptr, nullptr, "EmuID", 0, nullptr,
     "Disable emulator identification"},
    {"-kernalrev", SET_RESOURCE, 1, nullptr, nullptr, "KernalRev", 0, "<revision>",
     "Patch the Kernal ROM to the specified <revision>"},
    {"-acia1", SET_RESOURCE, 0, nullptr, nullptr, "Acia1Enable", 1, nullptr,
     "Enable the $DE** ACIA RS232 interface emulation"},
    {"+acia1", SET_RESOURCE, 0, nullptr, nullptr, "Acia1Enable", 0, nullptr,
     "Disable the $DE** ACIA RS232 interface emulation"},
    {"-keymap", SET_RESOURCE, 1, nullptr, nullptr, "KeymapIndex", 0, "<number>",
     "Specify index of keymap file (0=sym, 1=symDE, 2=pos)"},
    {"-symkeymap", SET_RESOURCE, 1, nullptr, nullptr, "KeymapSymFile", 0, "<name>",
     "Specify name of symbolic keymap file"},
    {"-symdekeymap", SET_RESOURCE, 1, nullptr, nullptr, "KeymapSymDeFile", 0, "<name>",
     "Specify name of symbolic German keymap file"},
    {"-poskeymap", SET_RESOURCE, 1, nullptr, nullptr, "KeymapPosFile", 0, "<name>",
     "Specify name of positional keymap file"},
    CMDLINE_LIST_END};

// Reached from machine_cmdline_options_init, but not in melodex mode, which returns before it. A
// negative result makes that function give up, so the tables after this one stay unregistered.
int c64_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}
