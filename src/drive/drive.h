// True drive emulation: units 8 to 11, each with its own 6502, DOS ROM, VIA2 and a
// rotating GCR disk, caught up to the C64 on demand. The machine calls the life-cycle
// entry points; the attach layer calls drive_image_attach/detach for units 8-11.
#pragma once

#include "6510core.h"
#include "gcr.h"
#include "log.h"
#include "types.h"

struct snapshot_s;
struct monitor_interface_s;
struct disk_image_s;
struct gcr_s;
struct alarm_context_s;
struct clk_guard_s;
struct via_context_s;
struct cia_context_s;
struct riot_context_s;
struct tpi_context_s;
struct drive_context_s;
struct drivefunc_context_s;

constexpr int DRIVE_NUM = 4;

// Drive types: the model numbers.
constexpr unsigned int DRIVE_TYPE_NONE = 0;
constexpr unsigned int DRIVE_TYPE_1541 = 1541;
constexpr unsigned int DRIVE_TYPE_1541II = 1542;
constexpr unsigned int DRIVE_TYPE_1551 = 1551;
constexpr unsigned int DRIVE_TYPE_1570 = 1570;
constexpr unsigned int DRIVE_TYPE_1571 = 1571;
constexpr unsigned int DRIVE_TYPE_1571CR = 1573;
constexpr unsigned int DRIVE_TYPE_1581 = 1581;
constexpr unsigned int DRIVE_TYPE_2031 = 2031;
constexpr unsigned int DRIVE_TYPE_1001 = 1001;
constexpr unsigned int DRIVE_TYPE_2040 = 2040;
constexpr unsigned int DRIVE_TYPE_3040 = 3040;
constexpr unsigned int DRIVE_TYPE_4040 = 4040;
constexpr unsigned int DRIVE_TYPE_8050 = 8050;
constexpr unsigned int DRIVE_TYPE_8250 = 8250;
constexpr unsigned int DRIVE_TYPE_ANY = 9999;

constexpr int DRIVE_IDLE_NO_IDLE = 0;
constexpr int DRIVE_IDLE_SKIP_CYCLES = 1;
constexpr int DRIVE_IDLE_TRAP_IDLE = 2;

// The busses a type may sit on (iec_available_busses).
constexpr int IEC_BUS_IEC = 0x01;
constexpr int IEC_BUS_IEEE = 0x02;
constexpr int IEC_BUS_TCBM = 0x04;

// The mechanism, disk and ROM state of one unit.
struct drive_s {
    unsigned int mynumber;
    CLOCK *clk;
    int led_status;
    int current_half_track;
    unsigned int enable;
    unsigned int type;
    unsigned int side;
    int idling_method;
    BYTE rom_idle_trap[4];
    BYTE rom_checksum[4];
    unsigned int byte_ready_level;
    unsigned int byte_ready_edge;
    BYTE diskID1, diskID2;
    int GCR_dirty_track;
    BYTE GCR_write_value;
    BYTE *GCR_track_start_ptr;
    unsigned int GCR_current_track_size;
    unsigned int GCR_head_offset;
    int read_write_mode;
    int byte_ready_active; // bit 1: byte ready enabled, bit 2: motor on
    int clock_frequency;
    CLOCK attach_clk, detach_clk, attach_detach_clk;
    BYTE GCR_read;
    unsigned long snap_bits_moved, snap_accum;
    int snap_finish_byte, snap_last_mode;
    CLOCK snap_rotation_last_clk;
    int old_led_status, old_half_track;
    int GCR_image_loaded;
    // Set once the unit has been told that, running on GCR tracks restored from a
    // snapshot without their image file, its writes are not saved.
    int GCR_unsaved_logged;
    // The tracks (index track - 1) of an attached sector image whose GCR is still to be
    // built: each is built when the head first reaches it, all before the whole store is
    // saved.
    BYTE GCR_track_pending[GCR_NUM_TRACKS];
    int read_only;
    int extend_image_policy;
    int parallel_cable_enabled;
    int ask_extend_disk_image;
    log_t log;
    struct disk_image_s *image;
    struct gcr_s *gcr;
    BYTE *drive_ram_expand2, *drive_ram_expand4, *drive_ram_expand6, *drive_ram_expand8,
        *drive_ram_expanda;
    int drive_ram2_enabled, drive_ram4_enabled, drive_ram6_enabled, drive_ram8_enabled,
        drive_rama_enabled;
    WORD rom_start;
    // The DOS ROM as seen at $8000-$FFFF: rom[A - $8000]. It is the upper half of a
    // 64 KB fetch image so that the CPU's direct fetch window never leaves it.
    BYTE *rom;
    BYTE rom_fetch[0x10000];
};
typedef struct drive_s drive_t;

typedef BYTE drive_read_func_t(struct drive_context_s *, WORD);
typedef void drive_store_func_t(struct drive_context_s *, WORD, BYTE);

// What the interpreter binds a drive CPU to: the unit's clock, page tables, stack page,
// fetch window, alarms, interrupts, byte-ready line, idle traps and jam report.
struct drivecpu_bus_s {
    struct drive_context_s *ctx = nullptr;
    // The read handler of the memory under the last fetch window (none without one): it
    // only reads memory, so a dropped read through it is left out. The monitor's watch
    // handlers differ from it, so watched reads still run.
    drive_read_func_t *plain_read = nullptr;
    // The drive clock of the catch-up's next look between instructions: the unit's
    // alarm context and interrupt status lower it (they point at it), and so does the
    // CPU itself.
    CLOCK look_clk = 0;
    // The first PC of the range the fetch window covers (up to bank_limit()).
    unsigned int window_start = 0;
    // The window depends only on PC's page; the drive's memory map refreshes it
    // whenever the map changes.
    static constexpr bool window_per_page = true;
    CLOCK &check_clk() { return look_clk; }
    CLOCK next_alarm_clk();
    bool quiet();
    CLOCK &clk();
    unsigned int &pc();
    unsigned int &opinfo();
    int &rmw_flag();
    mos6510_regs_t &regs();
    BYTE read(unsigned int addr);
    void dummy_read(unsigned int addr);
    // The handler a dropped read of addr must still run, or none.
    drive_read_func_t *dummy_read_func(unsigned int addr);
    void store(unsigned int addr, BYTE value);
    BYTE zread(unsigned int addr);
    void zstore(unsigned int addr, BYTE value);
    BYTE *stack();
    BYTE *bank_base();
    int bank_limit();
    void refresh_window(unsigned int pc);
    void dispatch_alarms();
    unsigned int pending();
    interrupt_cpu_status_t *int_status();
    void cpu_reset();
    void powerup() {}
    void end_of_instruction();
    MEMSPACE monitor_space();
    bool trap_allowed(unsigned int pc);
    DWORD trap_handler();
    unsigned int jam(unsigned int pc);
    bool byte_ready();
    void clv();
    // The CPU record this binding is part of, and the unit's memory record.
    struct drivecpu_context_s *record();
    struct drivecpud_context_s *memory();
    // The binding of a run of instructions on the CPU record Where::cpu(): the run's
    // clock and PC in its own members (drivecpu.cpp).
    template <class Where> struct run;
};
typedef mos6510_cpu_t<drivecpu_bus_s> drivecpu_cpu_t;

// The drive CPU record.
struct drivecpu_context_s {
    int traceflg;
    int rmw_flag;
    interrupt_cpu_status_t *int_status;
    struct alarm_context_s *alarm_context;
    struct clk_guard_s *clk_guard;
    struct monitor_interface_s *monitor_interface;
    CLOCK last_clk;
    CLOCK last_exc_cycles;
    CLOCK stop_clk;
    CLOCK cycle_accum;
    BYTE *d_bank_base;
    int d_bank_limit;
    unsigned int last_opcode_info;
    mos6510_regs_t cpu_regs;
    BYTE *pageone;
    int monspace;
    char *snap_module_name;
    char *identification_string;
    unsigned int reg_pc;
    drivecpu_cpu_t cpu; // the running registers between catch-ups
};
typedef struct drivecpu_context_s drivecpu_context_t;

// The drive's memory record.
struct drivecpud_context_s {
    BYTE drive_ram[0x2000];
    drive_read_func_t *read_func[0x101];
    drive_store_func_t *store_func[0x101];
    drive_read_func_t *read_func_watch[0x101];
    drive_store_func_t *store_func_watch[0x101];
    drive_read_func_t *read_func_nowatch[0x101];
    drive_read_func_t *peek_func[0x101]; // the pages' peeks for the monitor
    drive_store_func_t *store_func_nowatch[0x101];
    unsigned long clk_conv_table[0x1001];
    unsigned long clk_mod_table[0x1001];
};
typedef struct drivecpud_context_s drivecpud_context_t;

// One unit (8-11).
struct drive_context_s {
    int mynumber;
    CLOCK *clk_ptr;
    drive_t *drive;
    drivecpu_context_t *cpu;
    drivecpud_context_t *cpud;
    struct via_context_s *via1d1541; // VIA1 at $1800 of the 1541 and 1571 family
    struct via_context_s *via1d2031;
    struct via_context_s *via2;
    struct cia_context_s *cia1571;
    struct cia_context_s *cia1581;
    struct riot_context_s *riot1;
    struct riot_context_s *riot2;
    struct tpi_context_s *tpid;
    // The IEEE-488 family's line setters (drive/ieee/).
    struct drivefunc_context_s *func;
};
typedef struct drive_context_s drive_context_t;

extern drive_context_t *drive_context[DRIVE_NUM];
extern CLOCK drive_clk[DRIVE_NUM];
extern int rom_loaded;
// Set once the drive layer loads its DOS ROMs: before that a ROM-name setting only
// records the name.
extern int drive_rom_load_ok;
extern int drive_true_emulation;
extern unsigned int sync_factor;

// --- core (drive.cpp) ---
void drive_setup_context(void);
void drive_shutdown(void);
int drive_init(void);
void drive_reset(void);
int drive_resources_init(void);
int drive_cmdline_options_init(void);
void drive_resources_shutdown(void);
void drive_vsync_hook(void);
int drive_enable(drive_context_t *drv);
void drive_disable(drive_context_t *drv);
int drive_set_disk_drive_type(unsigned int type, drive_context_t *drv);
void drive_set_half_track(int num, drive_t *dptr);
void drive_move_head(int step, drive_t *drive);
void drive_current_track_size_set(drive_t *dptr);
void drive_gcr_data_writeback(drive_t *drive);
void drive_gcr_data_writeback_all(void);
void drive_extend_disk_image(drive_t *drive);
void drive_update_ui_status(void);
int drive_check_old(unsigned int type);
int drive_check_dual(unsigned int type);
int drive_check_bus(unsigned int type, unsigned int dnr, int mask);
int drive_check_type(unsigned int type, unsigned int dnr);
int iec_available_busses(void);
// True drive emulation as the bus layers must see it: the setting, and a loaded DOS
// ROM (with none, nothing would answer on units 8-11 in place of the traps).
int drive_true_emulation_active(void);
void machine_drive_flush(void);
// Autostart's hand-over of a loaded disk to the true drive of a unit.
void drive_set_disk_memory(const BYTE *id, unsigned int track, unsigned int sector,
                           drive_context_t *drv);
void drive_set_last_read(unsigned int track, unsigned int sector, const BYTE *buffer,
                         drive_context_t *drv);

// The chips of a unit by its type: reset, and their snapshot modules.
void machine_drive_reset(drive_context_t *drv);
// The LED colour code of a type on a unit, handed to the user interface.
void drive_set_active_led_color(unsigned int type, unsigned int dnr);
// A restored type: the record and the "Drive%iType" setting's storage, nothing else.
void drive_type_restore(drive_context_t *drv, unsigned int type);

// --- snapshots (drive-snapshot.cpp) ---
// The "DRIVE" module and the units' CPU, chip, disk and ROM modules.
int drive_snapshot_write_module(struct snapshot_s *s, int save_disks, int save_roms);
int drive_snapshot_read_module(struct snapshot_s *s);
// Around a machine snapshot read: the disks of units 8 and 9 are kept before it, given
// back when it fails (after the machine's own rollback), and let go of after it.
void drive_snapshot_keep_disks(void);
void drive_snapshot_restore_disks(void);
void drive_snapshot_release_disks(void);
// Called by whatever is about to replace a unit's tracks: during a read, they are kept
// aside first.
void drive_snapshot_keep_tracks(const drive_t *drive);
int machine_drive_snapshot_write(drive_context_t *drv, struct snapshot_s *s);
int machine_drive_snapshot_read(drive_context_t *drv, struct snapshot_s *s);
int drive_snapshot_write_image_module(struct snapshot_s *s, unsigned int dnr);
int drive_snapshot_write_gcrimage_module(struct snapshot_s *s, unsigned int dnr);
int drive_snapshot_read_image_module(struct snapshot_s *s, unsigned int dnr);
int drive_snapshot_read_gcrimage_module(struct snapshot_s *s, unsigned int dnr);
int drive_snapshot_read_rom_module(struct snapshot_s *s, unsigned int dnr);
// The disk image of a unit that a controller of its own holds (the WD1770's D81, the
// job-queue controller's D80 or D82): what "IMAGE%i" saves. None while no such
// controller holds one.
struct disk_image_s *machine_drive_image_get(unsigned int dnr);
// A whole attach refused the image: no controller may keep it for a later reset.
void machine_drive_image_refused(struct disk_image_s *image, unsigned int unit);
// A snapshot was restored into the unit: its controllers drop what they were
// transferring.
void machine_drive_snapshot_restored(drive_context_t *drv);

// --- disk image (driveimage.cpp) ---
int drive_image_attach(struct disk_image_s *image, unsigned int unit);
int drive_image_detach(struct disk_image_s *image, unsigned int unit);
void drive_image_init_track_size_d64(drive_t *drive);
// A track of the attached sector image still to be built gets its GCR now; the others
// stay as they are.
void drive_image_build_track(drive_t *drive, unsigned int track);
void drive_image_build_all_tracks(drive_t *drive);
BYTE drive_writeprotect_sense(drive_t *drive);
// The same line for a peek: the stamps that have run out are left for a read to clear.
BYTE drive_writeprotect_peek(const drive_t *drive);
int machine_drive_image_attach(struct disk_image_s *image, unsigned int unit);
int machine_drive_image_detach(struct disk_image_s *image, unsigned int unit);
// A whole attach refused the image: no controller may keep it for a later reset.
void machine_drive_image_refused(struct disk_image_s *image, unsigned int unit);

// --- CPU and clock sync (drivecpu.cpp) ---
void drivecpu_setup_context(drive_context_t *drv);
void drivecpu_early_init_all(void);
void drivecpu_init(drive_context_t *drv, unsigned int type);
void drivecpu_reset(drive_context_t *drv);
void drivecpu_reset_clk(drive_context_t *drv);
void drivecpu_trigger_reset(unsigned int dnr);
void drivecpu_wake_up(drive_context_t *drv);
void drivecpu_sleep(drive_context_t *drv);
void drivecpu_shutdown(drive_context_t *drv);
// After every change of a unit's enable flag or of rom_loaded: the units that
// drivecpu_execute_all runs follow it.
void drivecpu_enable_update(void);
void drivecpu_execute(drive_context_t *drv, CLOCK clk_value);
void drivecpu_execute_all(CLOCK clk_value);
void drivecpu_prevent_clk_overflow_all(CLOCK sub);
void drivecpu_set_bank_base(void *context);
// One instruction (with the requests before it) and a jump, for tools and tests.
void drivecpu_step(drive_context_t *drv);
void drivecpu_jump(drive_context_t *drv, unsigned int pc);
// The running registers to and from cpu_regs; importing sets the fetch window for the
// new PC and ends a jam or an interrupt entry in progress.
void drivecpu_export_regs(drive_context_t *drv);
void drivecpu_import_regs(drive_context_t *drv);
void drive_set_machine_parameter(long cycles_per_sec);
void drivesync_factor(drive_context_t *drv);
void drivesync_clock_frequency(unsigned int type, drive_t *drive);
void drivesync_set_1571(int new_sync, drive_context_t *drv);
int drivecpu_snapshot_write_module(drive_context_t *drv, struct snapshot_s *s);
int drivecpu_snapshot_read_module(drive_context_t *drv, struct snapshot_s *s);
struct monitor_interface_s *drivecpu_monitor_interface_get(unsigned int dnr);

// --- memory maps and ROMs (iec/memiec.cpp, iec/iecrom.cpp) ---
void drivemem_init(drive_context_t *drv, unsigned int type);
void drivecpu_toggle_watchpoints(int flag, void *context);
BYTE drive_read(drive_context_t *drv, WORD addr);
void drive_store(drive_context_t *drv, WORD addr, BYTE value);
// What a read would return, changing nothing: the chips' peeks, the memory as it is.
BYTE drive_peek(drive_context_t *drv, WORD addr);
int driverom_load_images(void);
void driverom_initialize_traps(drive_t *drive);
int iecrom_load_1541(void);
int iecrom_load_1541ii(void);
int iecrom_load_1570(void);
int iecrom_load_1571(void);
int iecrom_load_1581(void);
void iecrom_setup_image(drive_t *drive);
int iecrom_check_loaded(unsigned int type);
int iecrom_read(unsigned int type, WORD addr, BYTE *data);
int iecrom_do_1541_checksum(void);
int iec_drive_resources_init(void);
void iec_drive_resources_shutdown(void);
int iec_drive_cmdline_options_init(void);
void iec_drive_rom_shutdown(void);

// --- rotation and VIA2 (iecieee/rotation.cpp, iecieee/via2d.cpp) ---
void rotation_init(int freq, unsigned int dnr);
// The four tables alone, keeping the bit and fraction counters.
void rotation_init_table(int freq, unsigned int dnr);
// The rotation state of all four units to and from the drive records' snap_* fields,
// with each unit's table as its position (zone x 4096).
void rotation_table_get(DWORD *rotation_table_ptr);
void rotation_table_set(const DWORD *rotation_table_ptr);
void rotation_reset(drive_t *drive);
void rotation_speed_zone_set(unsigned int zone, unsigned int dnr);
void rotation_change_mode(unsigned int dnr);
void rotation_rotate_disk(drive_t *dptr);
void rotation_byte_read(drive_t *dptr);
BYTE rotation_sync_found(drive_t *dptr);
void rotation_overflow_callback(CLOCK sub, unsigned int dnr);
// The bits and fraction of one table entry, for tests.
void rotation_table_entry(unsigned int dnr, unsigned int zone, unsigned int n, unsigned long *bits,
                          unsigned long *accum);
void via2d_setup_context(drive_context_t *drv);
void via2d_init(drive_context_t *drv);
void via2d_reset(drive_context_t *drv);
void via2d_shutdown(drive_context_t *drv);
BYTE via2d_read(drive_context_t *drv, WORD addr);
BYTE via2d_peek(drive_context_t *drv, WORD addr);
void via2d_store(drive_context_t *drv, WORD addr, BYTE data);
// The "VIA2D%d" module of the types that have the chip; 0 without writing or reading
// for the others.
int via2d_snapshot_write_module(drive_context_t *drv, struct snapshot_s *s);
int via2d_snapshot_read_module(drive_context_t *drv, struct snapshot_s *s);

// --- IEC family dispatcher (iec/iec.cpp) ---
void iec_drive_setup_context(drive_context_t *drv);
void iec_drive_init(drive_context_t *drv);
void iec_drive_reset(drive_context_t *drv);
void iec_drive_shutdown(drive_context_t *drv);
int iec_drive_rom_read(unsigned int type, WORD addr, BYTE *data);
int iec_drive_rom_check_loaded(unsigned int type);
int iec_drive_snapshot_write(drive_context_t *drv, struct snapshot_s *s);
int iec_drive_snapshot_read(drive_context_t *drv, struct snapshot_s *s);
int iec_drive_image_attach(struct disk_image_s *image, unsigned int unit);
int iec_drive_image_detach(struct disk_image_s *image, unsigned int unit);
void iec_drive_port_default(drive_context_t *drv);
void iec_drive_vsync_hook(void);
// Type sets of the family: VIA1 at $1800, and the 1571's own glue (2 MHz, side two).
bool iec_drive_has_via1(unsigned int type);
bool iec_drive_is_1571(unsigned int type);

// --- 1541 VIA1 (iec/via1d.cpp) ---
void via1d1541_setup_context(drive_context_t *drv);
void via1d1541_init(drive_context_t *drv);
void via1d1541_store(drive_context_t *drv, WORD addr, BYTE data);
BYTE via1d1541_read(drive_context_t *drv, WORD addr);
BYTE via1d1541_peek(drive_context_t *drv, WORD addr);
// The 1571's side select on VIA1 port A bit 2 (the 1571 glue).
void glue1571_side_set(int side, drive_t *drive);

// --- the parallel cable (iec/cable.cpp) ---
// The C64 side: CIA 2 port B, its PC pulse and FLAG; each C64 access first catches
// the cable drives up to the main clock.
void parallel_cable_cpu_write(BYTE data);
BYTE parallel_cable_cpu_read(void);
void parallel_cable_cpu_pulse(void);
void parallel_cable_cpu_execute(void);
void parallel_cable_cpu_undump(BYTE data);
// The drive side: VIA1 port A; a handshake sets CIA 2's FLAG.
void parallel_cable_drive_write(BYTE data, int handshake, unsigned int dnr);
BYTE parallel_cable_drive_read(int handshake);

// The C64 side of the IEC lines.
void c64iec_init(void);
void c64fastiec_init(void);
void machine_drive_stub(void);
// A byte of the DOS ROM of a drive type; -1 when that ROM is not loaded.
int machine_drive_rom_read(unsigned int type, WORD addr, BYTE *data);
// 0 when the DOS ROM of a type is loaded (or none is needed), else -1.
int machine_drive_rom_check_loaded(unsigned int type);
