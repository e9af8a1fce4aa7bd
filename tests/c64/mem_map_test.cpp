// The C64 memory map: processor port, the 32 configurations, direct-fetch windows,
// the I/O dispatcher and the monitor's bank views.
#include <gtest/gtest.h>

#include <cstring>

#include "c64/c64mem.h"
#include "c64/c64meminit.h"
#include "c64/c64memrom.h"
#include "c64/c64pla.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "log.h"
#include "mem.h"
#include "resources.h"
#include "vicii/vicii.h"
#include "vicii_testbed.h"

namespace {

// Each test starts from configuration 7 without a cartridge, with a different fill byte in each
// kind of memory: RAM $11, BASIC $BA, Kernal $4B, character ROM $C6. A test moves the map through
// the port or the cartridge lines and then looks at the tables or at the byte a read returns. The
// tables and lines are globals, which is why SetUp puts them back each time.
class MemMap : public ::testing::Test {
  protected:
    static void TearDownTestSuite() {
        vicii_shutdown();
        resources_shutdown();
        log_close_all();
    }

    void SetUp() override {
        // RAM stores in the VIC bank go through the VIC-II; it has to exist.
        vicii_testbed_start(VICII_TEST_PAL);
        // Plain assignments to these lines do not rebuild the map by themselves;
        // mem_initialize_memory() at the end of SetUp takes them in.
        export_.exrom = 0;
        export_.game = 0;
        tape_sense = 0;
        mem_cartridge_type = -1;
        // Null pointers tell the map that there is no CPU fetch window to keep up to date.
        mem_set_bank_pointer(nullptr, nullptr);
        // Distinct contents per ROM so that every read shows where it came from.
        std::memset(c64memrom_basic64_rom, 0xba, sizeof c64memrom_basic64_rom);
        std::memset(c64memrom_kernal64_rom, 0x4b, sizeof c64memrom_kernal64_rom);
        // The execution copy gets the same byte as the image, since the fetch window tests compare
        // bytes fetched from the copy with bytes the read handler takes from the image.
        std::memset(c64memrom_kernal64_trap_rom, 0x4b, sizeof c64memrom_kernal64_trap_rom);
        std::memset(mem_chargen_rom, 0xc6, sizeof mem_chargen_rom);
        std::memset(mem_ram, 0x11, sizeof mem_ram);
        mem_set_vbank(0);
        mem_initialize_memory();
    }

    // Drive the port so that the configuration's low three bits are `bits`.
    static void set_port_config(int bits) {
        // Direction $2F makes bits 0-3 and 5 outputs, so the low three data bits are really
        // driven. Bit 4, the tape sense line, stays an input. For bits = 6 the data byte is $36.
        zero_store(0x00, 0x2f);
        zero_store(0x01, static_cast<BYTE>(0x30 | bits));
    }

    // Port bits 0-2 give the low part of the number, EXROM adds 8 and GAME adds 16: 23 is GAME
    // alone with port bits 7. The lines are set first because the port store makes the map read
    // them. A store of unchanged data recomputes nothing, so going straight between numbers with
    // the same low bits, such as 7 and 15, may leave the old configuration; the assertion catches
    // that.
    static void set_config(int config) {
        export_.exrom = (config & 8) ? 1 : 0;
        export_.game = (config & 16) ? 1 : 0;
        set_port_config(config & 7);
        ASSERT_EQ(mem_config, config);
    }
};

TEST_F(MemMap, ResetGivesConfiguration7AndPortReads1F) {
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(zero_read(0x00), 0x00);
    // With direction 0 the whole port is input. Bits 0-4 read 1, while motor bit 5 reads 0
    // although it is set in pport.data_out.
    EXPECT_EQ(zero_read(0x01), 0x1f);
    EXPECT_EQ(pport.data_out, 0x3f);
    // The active read table is a pointer to the configuration's row, so a change of configuration
    // swaps one pointer instead of copying entries.
    EXPECT_EQ(_mem_read_tab_ptr, mem_read_tab[7]);
}

TEST_F(MemMap, KernalDirectionAndDataGiveConfiguration7) {
    zero_store(0x00, 0x2f);
    zero_store(0x01, 0x37);
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(zero_read(0x00), 0x2f);
    // Bit 5 (motor) is an output driven high: the motor is off and reads back 1.
    EXPECT_EQ(zero_read(0x01), 0x37);
}

TEST_F(MemMap, PortStoreLeavesPhi1ByteInRamAndSkipsUnchangedValue) {
    zero_store(0x00, 0x2f);
    zero_store(0x01, 0x37);
    mem_ram[0x0001] = 0x00;
    // Change the tape line behind the map's back: only a recomputation would show it.
    tape_sense = 1;
    // The value is the one already in the port, so the sense line is not looked at again, yet the
    // RAM cell under the port is still written.
    zero_store(0x01, 0x37);
    EXPECT_EQ(mem_ram[0x0001], vicii_read_phi1_lowlevel());
    EXPECT_EQ(zero_read(0x01) & 0x10, 0x10);
    // A new value does recompute.
    zero_store(0x01, 0x36);
    // $36 differs from $37, so the port is worked out anew and the tape line set above finally
    // shows as 0 in bit 4.
    EXPECT_EQ(zero_read(0x01) & 0x10, 0x00);
    EXPECT_EQ(mem_config, 6);
}

TEST_F(MemMap, DatasetteKeyPullsSenseLineLowOnlyWhileInput) {
    struct {
        BYTE dir;
        int sense;
        BYTE bit4;
    } cases[] = {
        {0x2f, 1, 0x00},
        {0x2f, 0, 0x10},
        {0x3f, 1, 0x10}, // driven as an output, the key has no effect
    };
    for (const auto &c : cases) {
        // Data $37 has bit 4 set. With direction $3F that bit is driven high and reads 1 even with
        // a key down.
        zero_store(0x01, 0x37);
        zero_store(0x00, c.dir);
        // Unlike a plain assignment to tape_sense, this call also brings the port's read value up
        // to date.
        mem_set_tape_sense(c.sense);
        EXPECT_EQ(zero_read(0x01) & 0x10, c.bit4) << "dir " << int(c.dir) << " sense " << c.sense;
    }
}

TEST_F(MemMap, Bits6And7KeepTheirLastDrivenLevelAsInputs) {
    // Drives bits 6 and 7 high, then turns them into inputs with direction $2F: they still read
    // $C0. The second round drives them low with $3F and reads 0 in the same way.
    zero_store(0x00, 0xff);
    zero_store(0x01, 0xff);
    zero_store(0x00, 0x2f);
    EXPECT_EQ(zero_read(0x01) & 0xc0, 0xc0);
    zero_store(0x00, 0xff);
    zero_store(0x01, 0x3f);
    zero_store(0x00, 0x2f);
    EXPECT_EQ(zero_read(0x01) & 0xc0, 0x00);
}

// Adding an index to an address near $FFFF can carry into page $100, so the tables have 257
// entries and the extra one repeats page zero.
TEST_F(MemMap, PageAfterFFFFActsAsPageZero) {
    for (int j = 0; j < C64MEM_NUM_CONFIGS; j++) {
        EXPECT_EQ(mem_read_tab[j][0x100], mem_read_tab[j][0]);
        EXPECT_EQ(mem_read_base_tab[j][0x100], mem_read_base_tab[j][0]);
        // A limit of -1 forbids direct fetches, so code running here goes through the handlers.
        EXPECT_EQ(mem_read_limit_tab[j][0x100], -1);
        for (int bank = 0; bank < C64MEM_NUM_VBANKS; bank++) {
            EXPECT_EQ(mem_write_tab[bank][j][0x100], mem_write_tab[bank][j][0]);
        }
    }
    // $10001 formed by indexing lands on the port's data register.
    EXPECT_EQ(_mem_read_tab_ptr[0x10001 >> 8](0x10001 & 0xffff), zero_read(0x01));
}

TEST_F(MemMap, Configuration3StoresUnderBasicAndShowsCharacterRom) {
    set_config(3);
    // A store to $A000 goes to the RAM beneath BASIC while a read of the same address still sees
    // the ROM.
    mem_store(0xa000, 0x55);
    EXPECT_EQ(mem_ram[0xa000], 0x55);
    EXPECT_EQ(mem_read(0xa000), 0xba);
    EXPECT_EQ(mem_read(0xd000), 0xc6);
    set_config(7);
    EXPECT_EQ(mem_read(0xd000), vicii_read(0xd000));
    EXPECT_EQ(_mem_read_tab_ptr[0xd0], vicii_read);
}

// What each area shows, per configuration: R RAM, B BASIC, K Kernal, C character ROM,
// I I/O, U Ultimax I/O, L ROML, H ROMH, O Ultimax open.
TEST_F(MemMap, EveryConfigurationMapsTheSpecifiedAreas) {
    // One row per configuration, one letter per column page. Rows 0-7 have no cartridge, 8-15 have
    // EXROM, 16-23 GAME (Ultimax) and 24-31 both. Row 15, "RLBRIK", has ROML at $8000, BASIC at
    // $A000, I/O at $D000 and the Kernal at $E000.
    static const char *const map[32] = {
        // $10 $80 $A0 $C0 $D0 $E0
        "RRRRRR", "RRRRCR", "RRRRCK", "RRBRCK", "RRRRRR", "RRRRIR", "RRRRIK", "RRBRIK",
        "RRRRRR", "RRRRCR", "RRRRCK", "RLBRCK", "RRRRRR", "RRRRIR", "RRRRIK", "RLBRIK",
        "OLOOUH", "OLOOUH", "OLOOUH", "OLOOUH", "OLOOUH", "OLOOUH", "OLOOUH", "OLOOUH",
        "RRRRRR", "RRRRCR", "RRHRCK", "RLHRCK", "RRRRRR", "RRRRIR", "RRHRIK", "RLHRIK"};
    static const int pages[6] = {0x10, 0x80, 0xa0, 0xc0, 0xd0, 0xe0};
    for (int j = 0; j < 32; j++) {
        for (int a = 0; a < 6; a++) {
            read_func_ptr_t f = mem_read_tab[j][pages[a]];
            // The area is recognised by the address of its handler. A handler not listed below
            // leaves '?', which matches no letter in the map.
            char kind = '?';
            if (f == ram_read)
                kind = 'R';
            else if (f == c64memrom_basic64_read)
                kind = 'B';
            else if (f == c64memrom_kernal64_read)
                kind = 'K';
            else if (f == chargen_read)
                kind = 'C';
            else if (f == vicii_read)
                kind = 'I';
            else if (f == ultimax_d000_dfff_read)
                kind = 'U';
            else if (f == roml_read)
                kind = 'L';
            else if (f == romh_read)
                kind = 'H';
            else if (f == ultimax_1000_7fff_read || f == ultimax_a000_bfff_read ||
                     f == ultimax_c000_cfff_read)
                kind = 'O';
            EXPECT_EQ(kind, map[j][a]) << "configuration " << j << " page " << std::hex << pages[a];
        }
        // Pages $00-$0F are RAM everywhere.
        EXPECT_EQ(mem_read_tab[j][0x00], zero_read);
        EXPECT_EQ(mem_read_tab[j][0x0f], ram_read);
    }
}

// A direct fetch may run from any page with a base up to its limit + 2: every page on
// the way must have a contiguous base that reads what its handler reads.
void expect_fetch_windows_agree_with_handlers() {
    // Page 0 is left out because it holds the port registers.
    for (int j = 0; j < 32; j++) {
        for (int page = 1; page <= 0xff; page++) {
            int limit = mem_read_limit_tab[j][page];
            BYTE *base = mem_read_base_tab[j][page];
            if (base == nullptr) {
                EXPECT_EQ(limit, -1) << "configuration " << j << " page " << page;
                continue;
            }
            // A page may have a base and still forbid direct fetches.
            if (limit < 0) {
                continue;
            }
            ASSERT_GE(limit + 2, page << 8);
            // Shifts the base so that a full address can index it: with page $A0, window[$A042] is
            // base[$42]. The CPU uses the window in this way.
            BYTE *window = base - (page << 8);
            // The limit leaves room for a three-byte instruction. A limit of $BFFD lets one reach
            // $BFFF, so page $BF is the last one checked.
            for (int p = page; p <= ((limit + 2) >> 8); p++) {
                ASSERT_EQ(mem_read_base_tab[j][p], window + (p << 8))
                    << "configuration " << j << " page " << page << " window page " << p;
                // One probe per page is enough here, as the ROMs and RAM are filled evenly.
                WORD addr = static_cast<WORD>((p << 8) | 0x42);
                EXPECT_EQ(window[addr], mem_read_tab[j][p](addr))
                    << "configuration " << j << " page " << p;
            }
        }
    }
}

TEST_F(MemMap, FetchWindowsAreContiguousAndAgreeWithTheHandlers) {
    expect_fetch_windows_agree_with_handlers();
}

// The Expert cartridge's RAM answers at $8000-$9FFF in configurations 8-15 and its
// Ultimax configurations mirror the normal ones.
TEST_F(MemMap, ExpertCartridgeMapping) {
    // The type has to be set before mem_initialize_memory(), which builds the tables according to
    // it.
    mem_cartridge_type = 6;
    std::memset(roml_banks, 0x77, 0x2000);
    mem_initialize_memory();
    for (int j = 8; j < 16; j++) {
        EXPECT_EQ(mem_read_tab[j][0x80], roml_read) << j;
        EXPECT_EQ(mem_read_limit_tab[j][0x80], -1) << j;
        // The RAM window below must stop in front of the cartridge: $7FFD + 2 is $7FFF, the last
        // byte before $8000.
        EXPECT_LE(mem_read_limit_tab[j][0x7f], 0x7ffd) << j;
        for (int bank = 0; bank < 4; bank++) {
            EXPECT_EQ(mem_write_tab[bank][j][0x9f], roml_store) << j;
        }
    }
    for (int n = 0; n < 8; n++) {
        EXPECT_EQ(mem_read_tab[16 + n][0x10], mem_read_tab[n][0x10]) << n;
        EXPECT_EQ(mem_read_tab[16 + n][0xa0], mem_read_tab[n][0xa0]) << n;
        // The handlers match the normal configuration but there is no base, so fetches from this
        // page take the handler path.
        EXPECT_EQ(mem_read_base_tab[16 + n][0xa0], nullptr) << n;
        EXPECT_EQ(mem_read_tab[16 + n][0xc0], mem_read_tab[n][0xc0]) << n;
    }
    expect_fetch_windows_agree_with_handlers();
    mem_cartridge_type = -1;
    mem_initialize_memory();
}

TEST_F(MemMap, ConfigurationChangeMovesTheCpuFetchWindow) {
    BYTE *bank_base = nullptr;
    int bank_limit = 0;
    mem_set_bank_pointer(&bank_base, &bank_limit);
    // The map picks the new window by this program counter, so it must lie in the area that
    // changes.
    mem_old_reg_pc = 0xa123;
    mem_ram[0xa123] = 0x77;
    set_port_config(6); // BASIC out
    ASSERT_NE(bank_base, nullptr);
    EXPECT_EQ(bank_base[0xa123], 0x77);
    // Without BASIC, RAM runs on unbroken to $CFFF, where I/O begins; less two, that gives $CFFD.
    // With BASIC the window ends at $BFFF, giving $BFFD.
    EXPECT_EQ(bank_limit, 0xcffd);
    set_port_config(7); // BASIC back in
    EXPECT_EQ(bank_base[0xa123], 0xba);
    EXPECT_EQ(bank_limit, 0xbffd);
    // The map holds pointers to two locals of this test and would write through them after the
    // return.
    mem_set_bank_pointer(nullptr, nullptr);
}

TEST_F(MemMap, KernalExecutionCopyServesFetchesAndImageServesReads) {
    // Offset $0D24 is $ED24 less the Kernal's start at $E000. Only the execution copy is patched;
    // the image keeps $4B.
    c64memrom_kernal64_trap_rom[0x0d24] = 0x00; // a trap opcode at $ED24
    EXPECT_EQ(mem_read(0xed24), 0x4b);
    BYTE *base = _mem_read_base_tab_ptr[0xed];
    EXPECT_EQ((base - 0xed00)[0xed24], 0x00);
    EXPECT_EQ(c64memrom_trap_read(0xed24), 0x00);
    // Outside the Kernal the trap access functions read 0 and ignore stores, so they cannot
    // disturb BASIC.
    EXPECT_EQ(c64memrom_trap_read(0xd000), 0x00);
    c64memrom_trap_store(0xa000, 0x99);
    EXPECT_EQ(c64memrom_basic64_rom[0], 0xba);
}

TEST_F(MemMap, TrapsAllowedOnlyWhereTheKernalIsVisible) {
    for (int j = 0; j < 32; j++) {
        set_config(j);
        // Bit j of the mask is set where configuration j shows the Kernal. Each C nibble stands
        // for the upper two of four configurations, which gives 2, 3, 6, 7, 10, 11, 14, 15, 26,
        // 27, 30 and 31, the rows ending in K in the map above.
        int kernal = (0xcc00ccccu >> j) & 1;
        EXPECT_EQ(mem_rom_trap_allowed(0xe000) != 0, kernal != 0) << "configuration " << j;
        EXPECT_EQ(mem_rom_trap_allowed(0xffff) != 0, kernal != 0) << "configuration " << j;
        EXPECT_EQ(mem_rom_trap_allowed(0xdfff), 0) << "configuration " << j;
    }
}

TEST_F(MemMap, UltimaxStoreToFF00GoesToRomh) {
    for (int j = 16; j < 24; j++) {
        for (int bank = 0; bank < 4; bank++) {
            EXPECT_EQ(mem_write_tab[bank][j][0xff], romh_store);
        }
    }
    set_config(16);
    // The $12 must survive: in Ultimax the store goes to the cartridge's handler and not to RAM.
    mem_ram[0xff00] = 0x12;
    mem_store(0xff00, 0x34);
    EXPECT_EQ(mem_ram[0xff00], 0x12);
    set_config(7);
    mem_store(0xff00, 0x34);
    EXPECT_EQ(mem_ram[0xff00], 0x34);
}

TEST_F(MemMap, VicBankSelectsTheStoreRow) {
    for (int bank = 0; bank < 4; bank++) {
        mem_set_vbank(bank);
        // The write tables have one row per VIC bank, as stores into the bank the VIC-II is
        // showing have to pass through it.
        EXPECT_EQ(_mem_write_tab_ptr, mem_write_tab[bank][7]);
        // Aims inside the selected bank: for bank 2 this stores 2 at $8234.
        mem_store(static_cast<WORD>(bank * 0x4000 + 0x0234), static_cast<BYTE>(bank));
        EXPECT_EQ(mem_ram[bank * 0x4000 + 0x0234], bank);
    }
    mem_set_vbank(0);
}

TEST_F(MemMap, ColourRamKeepsTheLowNibble) {
    mem_store(0xd800, 0xf5);
    EXPECT_EQ(mem_color_ram[0], 0x05);
    EXPECT_EQ(mem_read(0xd800) & 0x0f, 0x05);
    // Colour RAM is four bits wide; the upper half of a read is what the VIC-II has on the bus.
    EXPECT_EQ(mem_read(0xd800) & 0xf0, vicii_read_phi1() & 0xf0);
}

TEST_F(MemMap, DispatcherOutsideIoReadsFFAndIgnoresStores) {
    mem_ram[0xc000] = 0x22;
    EXPECT_EQ(read_bank_io(0xc000), 0xff);
    store_bank_io(0xc000, 0x33);
    EXPECT_EQ(mem_ram[0xc000], 0x22);
    // $DBFF - $D800 = $3FF, the last colour cell.
    store_bank_io(0xdbff, 0x0a);
    EXPECT_EQ(mem_color_ram[0x3ff], 0x0a);
}

TEST_F(MemMap, WithoutUltimaxIgnoresTheCartridgeLines) {
    // Ultimax with all port bits high: an ordinary read of $2000 would not reach RAM here, but
    // these functions act as in configuration 7.
    set_config(16 + 7);
    mem_ram[0x2000] = 0x66;
    EXPECT_EQ(mem_read_without_ultimax(0x2000), 0x66);
    EXPECT_EQ(mem_read_without_ultimax(0xa000), 0xba);
    mem_store_without_ultimax(0x2000, 0x67);
    EXPECT_EQ(mem_ram[0x2000], 0x67);
}

TEST_F(MemMap, ExromLineIsActiveLow) {
    mem_set_exrom(0);
    // The argument is the line's level and export_.exrom says whether it is asserted, so 0 in
    // gives 1 here, and 7 + 8 = 15.
    EXPECT_EQ(export_.exrom, 1);
    EXPECT_EQ(mem_config, 15);
    mem_set_exrom(1);
    EXPECT_EQ(export_.exrom, 0);
    EXPECT_EQ(mem_config, 7);
}

TEST_F(MemMap, WatchTablesPassAccessesThrough) {
    mem_toggle_watchpoints(1, nullptr);
    EXPECT_EQ(_mem_read_tab_ptr, mem_read_tab_watch);
    EXPECT_EQ(_mem_write_tab_ptr, mem_write_tab_watch);
    mem_store(0x3000, 0x99);
    EXPECT_EQ(mem_ram[0x3000], 0x99);
    EXPECT_EQ(mem_read(0xa000), 0xba);
    // The VIC bank changes underneath without leaving the watch tables.
    mem_set_vbank(2);
    EXPECT_EQ(_mem_write_tab_ptr, mem_write_tab_watch);
    // $8000 is now in the VIC's bank, so the watch handler has to pass the store on through the
    // new bank's row.
    mem_store(0x8000, 0x98);
    EXPECT_EQ(mem_ram[0x8000], 0x98);
    mem_toggle_watchpoints(0, nullptr);
    EXPECT_EQ(_mem_read_tab_ptr, mem_read_tab[7]);
    // Switching off selects row 2, so the bank change made while watching was not lost.
    EXPECT_EQ(_mem_write_tab_ptr, mem_write_tab[2][7]);
    mem_set_vbank(0);
}

TEST_F(MemMap, WatchTablesStayThroughAConfigurationChange) {
    mem_toggle_watchpoints(1, nullptr);
    set_port_config(5);
    EXPECT_EQ(_mem_read_tab_ptr, mem_read_tab_watch);
    EXPECT_EQ(_mem_write_tab_ptr, mem_write_tab_watch);
    // The watch handlers pass through the new configuration: I/O at $D000.
    mem_store(0xd800, 0x07);
    EXPECT_EQ(mem_read(0xd800) & 0x0f, 0x07);
    mem_toggle_watchpoints(0, nullptr);
    EXPECT_EQ(_mem_read_tab_ptr, mem_read_tab[5]);
    set_port_config(7);
}

// Names are matched with regard to case and in full, and null or an empty name gives -1. "default"
// and "ram" share bank 1.
TEST(MemBankNames, BankNumbersByExactName) {
    struct {
        const char *name;
        int bank;
    } cases[] = {{"cpu", 0},  {"default", 1}, {"ram", 1}, {"rom", 2},   {"io", 3},
                 {"cart", 4}, {"CPU", -1},    {"", -1},   {"ramx", -1}, {nullptr, -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(mem_bank_from_name(c.name), c.bank) << (c.name ? c.name : "(null)");
    }
    const char **names = mem_bank_list();
    int n = 0;
    // The list ends with a null pointer, which is not counted among the six names.
    while (names[n] != nullptr) {
        n++;
    }
    EXPECT_EQ(n, 6);
}

TEST_F(MemMap, BankViewsReadAndDropAsSpecified) {
    // Both cartridge ROMs are indexed from their own start: $8010 and $A010 each use offset $0010.
    // The cartridge lines stay off, which shows that the cart view does not depend on the
    // configuration.
    roml_banks[0x0010] = 0x81;
    romh_banks[0x0010] = 0xa1;
    mem_ram[0x8010] = 0x01;
    mem_ram[0xe000] = 0x02;
    // The rom view falls back to RAM where no ROM lies, as at $8010, and the unknown bank 9 reads
    // as RAM. Bank 0 follows the current configuration.
    struct {
        int bank;
        WORD addr;
        BYTE expect;
    } reads[] = {
        {1, 0xe000, 0x02}, {2, 0xe000, 0x4b},
        {2, 0xa000, 0xba}, {2, 0xd000, 0xc6},
        {2, 0x8010, 0x01}, {4, 0x8010, 0x81},
        {4, 0xa010, 0xa1}, {4, 0xe000, 0x4b},
        {3, 0x8010, 0x81}, {3, 0xd800, mem_read(0xd800)},
        {0, 0xe000, 0x4b}, {9, 0xe000, 0x02},
    };
    for (const auto &r : reads) {
        EXPECT_EQ(mem_bank_read(r.bank, r.addr, nullptr), r.expect)
            << "bank " << r.bank << " " << std::hex << r.addr;
        // Peek must give the same byte as a read at each of these addresses.
        EXPECT_EQ(mem_bank_peek(r.bank, r.addr, nullptr), r.expect)
            << "bank " << r.bank << " " << std::hex << r.addr;
    }
    // The rom view drops stores to ROM, so RAM keeps the $11 from SetUp. The io and cart views let
    // the stores below through to RAM.
    mem_bank_write(2, 0xa000, 0x44, nullptr);
    EXPECT_EQ(mem_ram[0xa000], 0x11);
    mem_bank_write(3, 0x1000, 0x45, nullptr);
    EXPECT_EQ(mem_ram[0x1000], 0x45);
    mem_bank_write(4, 0xa000, 0x46, nullptr);
    EXPECT_EQ(mem_ram[0xa000], 0x46);
    mem_bank_write(3, 0xd801, 0x07, nullptr);
    EXPECT_EQ(mem_color_ram[1], 0x07);
}

TEST_F(MemMap, BasicTextPointers) {
    mem_set_basic_text(0x0801, 0x1234);
    WORD start = 0;
    WORD end = 0;
    mem_get_basic_text(&start, &end);
    EXPECT_EQ(start, 0x0801);
    EXPECT_EQ(end, 0x1234);
    // The end address is kept in four zero page pointers, low byte first, and setting the text has
    // to update them together.
    const int end_cells[] = {0x2d, 0x2f, 0x31, 0xae};
    for (int cell : end_cells) {
        EXPECT_EQ(mem_ram[cell] | (mem_ram[cell + 1] << 8), 0x1234) << cell;
    }
    EXPECT_EQ(mem_ram[0xac] | (mem_ram[0xad] << 8), 0x0801);
    // Either output may be null when the caller does not want it; here the call only has to
    // return.
    mem_get_basic_text(nullptr, nullptr);
}

} // namespace
