// The machine interface: the hooks the start-up and shutdown frame calls, reset and JAM
// handling, timing, snapshots and the services other components ask of the machine.
#pragma once

#include "types.h"

struct snapshot_s;
struct screenshot_s;
struct video_canvas_s;
struct canvas_refresh_s;

// The timing of the current video standard.
struct machine_timing_s {
    unsigned int cycles_per_line;
    SDWORD cycles_per_rfsh; // cycles per frame
    SDWORD cycles_per_sec;
    double rfsh_per_sec; // frames per second
    unsigned int screen_lines;
};
typedef struct machine_timing_s machine_timing_t;

constexpr unsigned int MACHINE_RESET_MODE_SOFT = 0;
constexpr unsigned int MACHINE_RESET_MODE_HARD = 1;

// What machine_jam asks the CPU to do.
constexpr unsigned int JAM_NONE = 0;
constexpr unsigned int JAM_RESET = 1;
constexpr unsigned int JAM_HARD_RESET = 2;
constexpr unsigned int JAM_MONITOR = 3;

// Event type of a recorded reset.
constexpr unsigned int MACHINE_EVENT_RESET = 8;

extern const char machine_name[];
extern int machine_class;
extern machine_timing_t machine_timing;
extern const char *machine_keymap_res_name_list[];
extern char *machine_keymap_file_list[3];

// --- machine-independent frame (machine.cpp) ---
void machine_early_init(void);
void machine_maincpu_init(void);
int machine_init(void);
void machine_trigger_reset(unsigned int mode);
void machine_reset_event_playback(CLOCK offset, void *data);
void machine_reset(void);
unsigned int machine_jam(const char *format, ...);
void machine_shutdown(void);

// --- machine-specific hooks (c64/c64.cpp) ---
void machine_setup_context(void);
int machine_resources_init(void);
void machine_resources_shutdown(void);
int machine_cmdline_options_init(void);
void machine_video_init(void);
int machine_specific_init(void);
void machine_specific_reset(void);
void machine_specific_powerup(void);
void machine_specific_shutdown(void);
void machine_vsync_hook(void);
void machine_change_timing(int timeval);
// The same without the hard reset that follows a change, for a snapshot being read.
void machine_change_timing_restore(int timeval);
// "MachineVideoStandard" as a snapshot restores it: the timing changes, the machine is
// not reset. -1 for a value that is no video standard.
int machine_video_standard_restore(int value);

// --- services ---
void machine_handle_pending_alarms(int num_write_cycles);
// The first clock at which machine_handle_pending_alarms(0) has work (CLOCK_MAX: none).
CLOCK machine_pending_alarms_clk(void);
void machine_set_restore_key(int v);
int machine_has_restore_key(void);
long machine_get_cycles_per_second(void);
long machine_get_cycles_per_frame(void);
void machine_get_line_cycle(unsigned int *line, int *cycle);
int machine_write_snapshot(const char *name, int save_roms, int save_disks, int event_mode);
int machine_read_snapshot(const char *name, int event_mode);
int machine_autodetect_psid(const char *name);
void machine_play_psid(int tune);
int machine_screenshot(struct screenshot_s *screenshot, struct video_canvas_s *canvas);
int machine_canvas_async_refresh(struct canvas_refresh_s *refresh, struct video_canvas_s *canvas);
struct video_canvas_s *machine_video_canvas_get(unsigned int window);
void machine_update_memory_ptrs(void);
int machine_sid2_check_range(unsigned int sid2_adr);
int machine_num_keyboard_mappings(void);
struct image_contents_s *machine_diskcontents_bus_read(unsigned int unit);
int machine_tape_type_default(void);
int machine_romset_file_load(const char *filename);
int machine_romset_file_save(const char *filename);
char *machine_romset_file_list(void);
int machine_romset_archive_item_create(const char *romset_name);
void machine_romset_init(void);
