// User-interface entry points that the rest of the system calls. On the
// handheld almost all of them are inert: they write a trace line naming
// themselves to standard error and return its length.
#pragma once

#include "types.h"

// Answers to the processor-jam question. The fixed underlying type lets
// an inert dialog hand back a value that is none of the three.
typedef enum ui_jam_action_e : int {
    UI_JAM_RESET = 0,
    UI_JAM_HARD_RESET = 1,
    UI_JAM_MONITOR = 2
} ui_jam_action_t;

typedef enum ui_button_e : int {
    UI_BUTTON_NONE = 0,
    UI_BUTTON_CLOSE,
    UI_BUTTON_OK,
    UI_BUTTON_CANCEL,
    UI_BUTTON_YES,
    UI_BUTTON_NO,
    UI_BUTTON_RESET,
    UI_BUTTON_HARDRESET,
    UI_BUTTON_MON,
    UI_BUTTON_DEBUG,
    UI_BUTTON_CONTENTS,
    UI_BUTTON_AUTOSTART
} ui_button_t;

typedef enum ui_drive_enable_e : int {
    UI_DRIVE_ENABLE_NONE = 0,
    UI_DRIVE_ENABLE_0 = 1 << 0,
    UI_DRIVE_ENABLE_1 = 1 << 1,
    UI_DRIVE_ENABLE_2 = 1 << 2,
    UI_DRIVE_ENABLE_3 = 1 << 3
} ui_drive_enable_t;

// Desktop menus (built through the inert hooks, never shown).
typedef void *ui_callback_data_t;
typedef void (*ui_callback_t)(void *widget, ui_callback_data_t data);
typedef void *ui_menu_t;

typedef struct ui_menu_entry_s {
    const char *string;
    ui_callback_t callback;
    ui_callback_data_t callback_data;
    struct ui_menu_entry_s *sub_menu;
    unsigned int hotkey_keysym;
    unsigned int hotkey_modifier;
} ui_menu_entry_t;

// The trace line of an inert entry point; returns the characters written.
int ui_trace_undefined(const char *name);

// live entry points
void ui_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ui_dispatch_events(void);
void ui_display_speed(float percent, float framerate, int warp_flag);
void ui_display_joyport(BYTE *joyport);
void ui_display_event_time(unsigned int current, unsigned int total);
void gp2x_sound_frame(void *blah, void *buff, int samples);

// start and stop
int ui_init(int *argc, char **argv);
int ui_resources_init(void);
int ui_cmdline_options_init(void);
int ui_init_finish(void);
int ui_init_finalize(void);
void ui_shutdown(void);
void ui_resources_shutdown(void);
int c64ui_init(void);
void c64ui_shutdown(void);

// questions
ui_jam_action_t ui_jam_dialog(const char *format, ...) __attribute__((format(printf, 1, 2)));
int ui_extend_image_dialog(void);

// status displays
void ui_display_drive_current_image(unsigned int drive_number, const char *image);
void ui_enable_drive_status(ui_drive_enable_t state, int *drive_led_color);
void ui_display_drive_led(int drive_number, unsigned int pwm1, unsigned int led_pwm2);
void ui_display_drive_track(unsigned int drive_number, unsigned int drive_base,
                            unsigned int half_track_number);
void ui_display_tape_current_image(const char *image);
void ui_display_tape_counter(int counter);
void ui_display_tape_motor_status(int motor);
void ui_display_tape_control_status(int control);
void ui_set_tape_status(int tape_status);
void ui_display_recording(int recording_status);
void ui_display_playback(int playback_status, const char *version);
void ui_display_statustext(const char *text, int fade_out);
void ui_display_paused(int flag);
void ui_update_menus(void);
void ui_check_mouse_cursor(void);

// menus
ui_menu_t ui_menu_create(const char *menu_name, ...);
void ui_set_left_menu(ui_menu_t w);
void ui_set_right_menu(ui_menu_t w);
// The menu bar: `menu_name`, then pairs of a title and a menu, ended by a null title.
void ui_set_topmenu(const char *menu_name, ...);
void ui_set_speedmenu(ui_menu_t w);
void ui_set_tape_menu(ui_menu_t w);
void ui_set_application_icon(const char *icon_data[]);
void ui_menu_update_all(void);
void _ui_menu_toggle_helper(int checkmark, const char *resource_name);
void _ui_menu_radio_helper(int checkmark, ui_callback_data_t value, const char *resource_name);
void _ui_menu_string_radio_helper(int checkmark, ui_callback_data_t value,
                                  const char *resource_name);
void ui_destroy_drive8_menu(void);
void ui_set_drive8_menu(ui_menu_t w);
void ui_destroy_drive9_menu(void);
void ui_set_drive9_menu(ui_menu_t w);

// desktop dialogs: no usable answer on the handheld
char *ui_select_file(const char *title, void *read_contents_func, unsigned int allow_autostart,
                     const char *default_dir, const char *default_pattern,
                     ui_button_t *button_return, unsigned int show_preview, int *attach_wp);
ui_button_t ui_input_string(const char *title, const char *prompt, char *buf, unsigned int buflen);
ui_button_t ui_ask_confirmation(const char *title, const char *text);
void ui_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ui_show_text(const char *title, const char *text, int width, int height);
int ui_empty_disk_dialog(char *name);
int ui_cartridge_dialog(void);
int ui_snapshot_dialog(void);
int ui_screenshot_dialog(void);
void ui_exit(void);
void ui_about(void);
void ui_dispatch_next_event(void);
void ui_autorepeat_on(void);
void ui_restore_mouse(void);
void uiscreenshot_shutdown(void);

// colour allocation of the desktop renderers
int uicolor_alloc_color(unsigned int red, unsigned int green, unsigned int blue,
                        unsigned long *color_pixel, BYTE *pixel_return);
void uicolor_free_color(unsigned int red, unsigned int green, unsigned int blue,
                        unsigned long color_pixel);
void uicolor_convert_color_table(unsigned int colnr, BYTE *data, long color_pixel, void *c);

// the tune player's video event handlers (none on the handheld)
void video_add_handlers(void);

// keyboard hooks of the host: key names as keymap files write them, and their numbers
// (negative for an unknown name, nullptr for an unknown number)
void kbd_arch_init(void);
signed long kbd_arch_keyname_to_keynum(const char *keyname);
const char *kbd_arch_keynum_to_keyname(signed long keynum);

// tune-player display
void ui_melodex_setpsid(const char *psid);
void ui_melodex_setsync(const char *sync);
void ui_melodex_setauthor(const char *author);
void ui_melodex_setcopyright(const char *copyright);
void ui_melodex_setmodel(const char *model);
void ui_melodex_settune(int count);
void ui_melodex_setirq(const char *irq);

// tune-player display and menus (uimelodex.cpp)
int melodex_ui_init(void);
void melodex_ui_close(void);
void melodex_ui_display_name(const char *name);
void melodex_ui_display_author(const char *author);
void melodex_ui_display_copyright(const char *copyright);
void melodex_ui_display_sync(int sync);
void melodex_ui_display_sid_model(int model);
void melodex_ui_set_default_tune(int nr);
void melodex_ui_display_tune_nr(int nr);
void melodex_ui_display_nr_of_tunes(int count);
void melodex_ui_display_irqtype(const char *irq);
void melodex_ui_display_time(unsigned int sec);
// The playing time last shown, in seconds.
unsigned int melodex_ui_time_shown(void);
void melodex_create_menus(void);
// The tune menu as last built: the default tune, the tunes, an entry without a label.
const ui_menu_entry_t *melodex_tune_menu(void);

// common desktop layer
void ui_pause_emulation(int flag);
int ui_emulation_is_paused(void);
// Starts the monitor: at once while paused, else at the next instruction boundary.
void activate_monitor(void);
void pause_trap(WORD addr, void *data);
void ui_common_init(void);
void ui_common_shutdown(void);
