// The C64 machine definition: settings and options, chip contexts, the ordered start,
// reset, power-up and shutdown of the C64's components, timing and the per-frame hook.
#include "c64/c64.h"

#include "c64/c64mem.h"
#include "log.h"
#include "machine.h"
#include "mem.h"

const char machine_name[] = "C64";
int machine_class = 1;
machine_timing_t machine_timing;
machine_context_t machine_context;
int c64_log = LOG_ERR;

const char *machine_keymap_res_name_list[] = {"KeymapSymFile", "KeymapSymDeFile", "KeymapPosFile", nullptr};
char *machine_keymap_file_list[3] = {nullptr, nullptr, nullptr};

const char *machine_romset_resources_list[] = {
    "ChargenName", "KernalName", "BasicName", "DosName1541", "DosName1541ii", "DosName1570",
    "DosName1571", "DosName1581", "DosName2031", "DosName2040", "DosName3040", "DosName4040",
    "DosName1001", nullptr};

int c64_resources_init(void)
{
    return 0;
}

void c64_resources_shutdown(void)
{
}

int c64_cmdline_options_init(void)
{
    return 0;
}

void machine_setup_context(void)
{
}

int machine_resources_init(void)
{
    return c64_resources_init();
}

void machine_resources_shutdown(void)
{
    c64_resources_shutdown();
}

int machine_cmdline_options_init(void)
{
    return c64_cmdline_options_init();
}

void machine_video_init(void)
{
}

int machine_specific_init(void)
{
    c64_log = log_open("C64");
    return 0;
}

void machine_specific_reset(void)
{
}

void machine_specific_powerup(void)
{
}

void machine_specific_shutdown(void)
{
}

void machine_vsync_hook(void)
{
}

void machine_change_timing(int timeval)
{
    (void)timeval;
}

void machine_handle_pending_alarms(int num_write_cycles)
{
    (void)num_write_cycles;
}

void machine_set_restore_key(int v)
{
    (void)v;
}

int machine_has_restore_key(void)
{
    return 1;
}

long machine_get_cycles_per_second(void)
{
    return machine_timing.cycles_per_sec;
}

long machine_get_cycles_per_frame(void)
{
    return machine_timing.cycles_per_rfsh;
}

void machine_get_line_cycle(unsigned int *line, int *cycle)
{
    *line = 0;
    *cycle = 0;
}

int machine_write_snapshot(const char *name, int save_roms, int save_disks, int event_mode)
{
    (void)name;
    (void)save_roms;
    (void)save_disks;
    (void)event_mode;
    return -1;
}

int machine_read_snapshot(const char *name, int event_mode)
{
    (void)name;
    (void)event_mode;
    return -1;
}

int machine_autodetect_psid(const char *name)
{
    (void)name;
    return -1;
}

void machine_play_psid(int tune)
{
    (void)tune;
}

int machine_screenshot(struct screenshot_s *screenshot, struct video_canvas_s *canvas)
{
    (void)screenshot;
    (void)canvas;
    return -1;
}

int machine_canvas_async_refresh(struct canvas_refresh_s *refresh, struct video_canvas_s *canvas)
{
    (void)refresh;
    (void)canvas;
    return -1;
}

struct video_canvas_s *machine_video_canvas_get(unsigned int window)
{
    (void)window;
    return nullptr;
}

void machine_update_memory_ptrs(void)
{
}

// A second SID fits at $D420-$D7E0 or $DE00-$DFE0.
int machine_sid2_check_range(unsigned int sid2_adr)
{
    if (sid2_adr >= 0xd420 && sid2_adr <= 0xd7e0) {
        return 0;
    }
    if (sid2_adr >= 0xde00 && sid2_adr <= 0xdfe0) {
        return 0;
    }
    return -1;
}

int machine_num_keyboard_mappings(void)
{
    return 3;
}

struct image_contents_s *machine_diskcontents_bus_read(unsigned int unit)
{
    (void)unit;
    return nullptr;
}

// Header type the tape trap writes for a plain T64 file.
int machine_tape_type_default(void)
{
    return 3;
}

int machine_romset_file_load(const char *filename)
{
    (void)filename;
    return -1;
}

int machine_romset_file_save(const char *filename)
{
    (void)filename;
    return -1;
}

char *machine_romset_file_list(void)
{
    return nullptr;
}

int machine_romset_archive_item_create(const char *romset_name)
{
    (void)romset_name;
    return -1;
}

void machine_romset_init(void)
{
}
