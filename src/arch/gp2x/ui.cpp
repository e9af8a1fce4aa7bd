// The handheld's user-interface entry points. There is no window, menu,
// dialog or status line: the inert ones write one trace line naming
// themselves to standard error and return its length, which is what their
// callers receive.
#include "ui.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "arch/gp2x/uiseam.h"
#include "arch/unix/uimenu.h"
#include "log.h"

#include "arch/gp2x/gp2x.h"
#include "archdep.h"
#include "console.h"
#include "lib.h"
#include "vsync.h"
#include "maincpu.h"
#include "interrupt.h"
#include "monitor/monitor.h"

namespace {

// Most entry points below trace their own name and change nothing; the state the rest share is
// kept here. The flag is 1 from the moment pause_trap runs until ui_pause_emulation(0), and
// activate_monitor chooses its way into the monitor by it. The record is filled only between
// ui_record_start and ui_record_stop, while the scripted answers are used up by the dialogs
// whether or not a recording runs.
int is_paused = 0;

// The test seams: a record while `recording`, and the scripted dialog answers.
bool recording = false;
// Stays readable after ui_record_stop; only ui_record_start empties it. The place of a menu in
// record.menus is what its handle encodes, so menus must not be removed or reordered while a
// handle is in use.
ui_record_t record;

// One answer for ui_select_file. The name goes back to the caller as a heap copy, and
// write_protect is delivered only when the caller passes a place for it.
struct file_answer_s {
    ui_button_t button;
    std::string name;
    int write_protect;
};
struct text_answer_s {
    ui_button_t button;
    std::string text;
};
struct disk_answer_s {
    int result;
    std::string name;
};
// Each kind of dialog has its own queue, answered first in, first out: one call takes one answer.
// Scripting a file answer and then a text answer therefore doesn't fix the order in which the two
// dialogs must appear.
std::deque<file_answer_s> file_answers;
std::deque<text_answer_s> text_answers;
std::deque<disk_answer_s> disk_answers;

// The test for recording sits in here, so the menu setters can call this without a test of their
// own. All of them append to one list, which keeps the order of calls across menus, setters and
// updates.
void record_call(const std::string &call) {
    if (recording) {
        record.calls.push_back(call);
    }
}

// The text must be copied into the record, because ui_error and ui_message free their buffer
// straight after this call.
void record_message(const char *text) {
    if (recording) {
        record.messages.emplace_back(text);
    }
}

} // namespace

// Assigning a fresh record also drops the menus of the previous recording, so handles from that
// time no longer name the same menus. Scripted answers stay queued; ui_script_clear drops those.
void ui_record_start(void) {
    record = ui_record_t{};
    recording = true;
}

void ui_record_stop(void) {
    recording = false;
}

// Hands out the live record, not a snapshot: later calls add to it while recording, and the next
// ui_record_start empties it under the holder of the reference.
ui_record_t &ui_record(void) {
    return record;
}

// Handles count from 1, so that 0 can mean no menu, as ui_menu_create returns when nothing is
// recorded. With three menus recorded, handles 1 to 3 give entries 0 to 2, and 0 or 4 gives
// nullptr.
const ui_record_menu_t *ui_record_menu(ui_menu_t handle) {
    auto index = reinterpret_cast<uintptr_t>(handle);
    if (index == 0 || index > record.menus.size()) {
        return nullptr;
    }
    return &record.menus[index - 1];
}

// A null name is stored as an empty string, since a std::string can't be built from a null
// pointer. ui_select_file then returns an empty string for it, not NULL.
void ui_script_select_file(ui_button_t button, const char *name, int write_protect) {
    file_answers.push_back({button, name != nullptr ? name : "", write_protect});
}

void ui_script_input_string(ui_button_t button, const char *text) {
    text_answers.push_back({button, text != nullptr ? text : ""});
}

void ui_script_empty_disk(int result, const char *name) {
    disk_answers.push_back({result, name != nullptr ? name : ""});
}

void ui_script_clear(void) {
    file_answers.clear();
    text_answers.clear();
    disk_answers.clear();
}

// The result is fprintf's count of characters, 28 plus the length of the name: "ui_about" has 8,
// so its line gives 36. It is negative if the write fails.
int ui_trace_undefined(const char *name) {
    return fprintf(stderr, "calling undefined function %s\n", name);
}

// ---------------------------------------------------------------------------
// live entry points

void ui_error(const char *format, ...) {
    // The arguments are formatted once into a heap buffer, so the same text can go to standard
    // error and to the record. The buffer comes from lib_mvsprintf and has to go back through
    // lib_free. The message is printed whether or not a recording runs.
    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    fprintf(stderr, "%s\n", text);
    record_message(text);
    lib_free(text);
}

// Once per emulated frame: the handheld reads its pad here on frames that showed nothing.
void ui_dispatch_events(void) {
    gp2x_frame_pump();
}

// Writes no trace line, unlike the drive and tape displays further down, so frequent calls leave
// standard error alone.
void ui_display_speed(float percent, float framerate, int warp_flag) {
    (void)percent;
    (void)framerate;
    (void)warp_flag;
}

void ui_display_joyport(BYTE *joyport) {
    (void)joyport;
}

void ui_display_event_time(unsigned int current, unsigned int total) {
    (void)current;
    (void)total;
}

void gp2x_sound_frame(void *blah, void *buff, int samples) {
    (void)blah;
    (void)buff;
    (void)samples;
}

// ---------------------------------------------------------------------------
// start and stop

// Starts the handheld's hardware: 1000 timer ticks per second, 8-bit
// display; the sound figures are for the kit's own sound loop, which the
// program never starts.
int ui_init(int *argc, char **argv) {
    (void)argc;
    (void)argv;
    fprintf(stderr, "calling %s\n", "ui_init");
    gp2x_ui_start();
    // A plain 0, where the inert start functions below return the length of their trace line.
    return 0;
}

int archdep_ui_init(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return ui_trace_undefined("archdep_ui_init");
}

int ui_resources_init(void) {
    return ui_trace_undefined("ui_resources_init");
}

int ui_cmdline_options_init(void) {
    return ui_trace_undefined("ui_cmdline_options_init");
}

int ui_init_finish(void) {
    return ui_trace_undefined("ui_init_finish");
}

int ui_init_finalize(void) {
    return ui_trace_undefined("ui_init_finalize");
}

void ui_shutdown(void) {
    ui_trace_undefined("ui_shutdown");
}

void ui_resources_shutdown(void) {
    ui_trace_undefined("ui_resources_shutdown");
}

// ---------------------------------------------------------------------------
// questions

ui_jam_action_t ui_jam_dialog(const char *format, ...) {
    (void)format;
    return static_cast<ui_jam_action_t>(ui_trace_undefined("ui_jam_dialog"));
}

// Nobody can answer the question here: the image is not extended, which keeps a
// drive from growing an image behind the user's back. Logged once per run.
int ui_extend_image_dialog(void) {
    static bool logged = false;
    // The trace line is written on each call; only the log warning is held back after the first.
    ui_trace_undefined("ui_extend_image_dialog");
    if (!logged) {
        logged = true;
        log_warning(LOG_DEFAULT, "No one to ask: the disk image was not extended.");
    }
    // The refusal has to be given as a literal 0: the trace length that other inert questions
    // return would be 50 for this name.
    return 0;
}

// ---------------------------------------------------------------------------
// status displays

void ui_display_drive_current_image(unsigned int drive_number, const char *image) {
    (void)drive_number;
    (void)image;
    ui_trace_undefined("ui_display_drive_current_image");
}

void ui_enable_drive_status(ui_drive_enable_t state, int *drive_led_color) {
    (void)state;
    (void)drive_led_color;
    ui_trace_undefined("ui_enable_drive_status");
}

void ui_display_drive_led(int drive_number, unsigned int pwm1, unsigned int led_pwm2) {
    (void)drive_number;
    (void)pwm1;
    (void)led_pwm2;
    ui_trace_undefined("ui_display_drive_led");
}

void ui_display_drive_track(unsigned int drive_number, unsigned int drive_base,
                            unsigned int half_track_number) {
    (void)drive_number;
    (void)drive_base;
    (void)half_track_number;
    ui_trace_undefined("ui_display_drive_track");
}

void ui_display_tape_current_image(const char *image) {
    (void)image;
    ui_trace_undefined("ui_display_tape_current_image");
}

void ui_display_tape_counter(int counter) {
    (void)counter;
    ui_trace_undefined("ui_display_tape_counter");
}

void ui_display_tape_motor_status(int motor) {
    (void)motor;
    ui_trace_undefined("ui_display_tape_motor_status");
}

void ui_display_tape_control_status(int control) {
    (void)control;
    ui_trace_undefined("ui_display_tape_control_status");
}

void ui_set_tape_status(int tape_status) {
    (void)tape_status;
    ui_trace_undefined("ui_set_tape_status");
}

void ui_display_recording(int recording_status) {
    (void)recording_status;
    ui_trace_undefined("ui_display_recording");
}

void ui_display_playback(int playback_status, const char *version) {
    (void)playback_status;
    (void)version;
    ui_trace_undefined("ui_display_playback");
}

void ui_display_statustext(const char *text, int fade_out) {
    (void)text;
    (void)fade_out;
    ui_trace_undefined("ui_display_statustext");
}

void ui_display_paused(int flag) {
    (void)flag;
    ui_trace_undefined("ui_display_paused");
}

void ui_update_menus(void) {
    ui_trace_undefined("ui_update_menus");
    // The counter needs this test because it is changed directly; record_call would do the test
    // for itself.
    if (recording) {
        record.updates++;
        record_call("update");
    }
}

void ui_check_mouse_cursor(void) {
    ui_trace_undefined("ui_check_mouse_cursor");
}

// ---------------------------------------------------------------------------
// menus

// The groups end with a null table. While recording, the handle is the menu's
// number in the record; otherwise there is no menu.
ui_menu_t ui_menu_create(const char *menu_name, ...) {
    ui_trace_undefined("ui_menu_create");
    // Leaving before va_start is fine: a variadic function need not read its arguments. Callers
    // get a null handle here and pass it on to the setters, which don't use it.
    if (!recording) {
        return NULL;
    }
    ui_record_menu_t menu;
    menu.name = menu_name != nullptr ? menu_name : "";
    va_list ap;
    va_start(ap, menu_name);
    for (;;) {
        // Only the pointers to the group tables are kept, so the tables must outlive the record.
        // The list has no count: a call without the closing null would make this loop read past
        // its arguments.
        auto *group = va_arg(ap, ui_menu_entry_t *);
        if (group == nullptr) {
            break;
        }
        menu.groups.push_back(group);
    }
    va_end(ap);
    // The menu has to be stored before the handle is made, because the handle is the new size: the
    // first menu recorded becomes 1, which ui_record_menu maps back to entry 0.
    record.menus.push_back(menu);
    record_call("create " + menu.name);
    return reinterpret_cast<ui_menu_t>(static_cast<uintptr_t>(record.menus.size()));
}

void ui_set_left_menu(ui_menu_t w) {
    (void)w;
    ui_trace_undefined("ui_set_left_menu");
    // The record shows that a left menu was set and when, but not which one, as the handle is
    // dropped. The other setters with a single menu do the same; ui_set_topmenu does keep its
    // handles.
    record_call("left");
}

void ui_set_right_menu(ui_menu_t w) {
    (void)w;
    ui_trace_undefined("ui_set_right_menu");
    record_call("right");
}

// The menu bar: pairs of a title and a menu, ended by a null title.
void ui_set_topmenu(const char *menu_name, ...) {
    (void)menu_name;
    ui_trace_undefined("ui_set_topmenu");
    if (!recording) {
        return;
    }
    va_list ap;
    va_start(ap, menu_name);
    for (;;) {
        // The title is read and tested before its menu, so the list ends with one null and no menu
        // after it. Title and menu are appended together, which keeps entry i of top_titles
        // matched with entry i of top_menus.
        const char *title = va_arg(ap, const char *);
        if (title == nullptr) {
            break;
        }
        record.top_titles.emplace_back(title);
        record.top_menus.push_back(va_arg(ap, ui_menu_t));
    }
    va_end(ap);
    record_call("top");
}

void ui_set_speedmenu(ui_menu_t w) {
    (void)w;
    ui_trace_undefined("ui_set_speedmenu");
    record_call("speed");
}

void ui_set_tape_menu(ui_menu_t w) {
    (void)w;
    ui_trace_undefined("ui_set_tape_menu");
    record_call("tape");
}

void ui_set_application_icon(const char *icon_data[]) {
    (void)icon_data;
    ui_trace_undefined("ui_set_application_icon");
    record_call("icon");
}

void ui_menu_update_all(void) {
    ui_trace_undefined("ui_menu_update_all");
}

void _ui_menu_toggle_helper(int checkmark, const char *resource_name) {
    (void)checkmark;
    (void)resource_name;
    ui_trace_undefined("_ui_menu_toggle_helper");
}

void _ui_menu_radio_helper(int checkmark, ui_callback_data_t value, const char *resource_name) {
    (void)checkmark;
    (void)value;
    (void)resource_name;
    ui_trace_undefined("_ui_menu_radio_helper");
}

void _ui_menu_string_radio_helper(int checkmark, ui_callback_data_t value,
                                  const char *resource_name) {
    (void)checkmark;
    (void)value;
    (void)resource_name;
    ui_trace_undefined("_ui_menu_string_radio_helper");
}

// Leaves no mark in the record, while ui_set_drive8_menu adds "drive8" to it. The pair for drive 9
// behaves alike.
void ui_destroy_drive8_menu(void) {
    ui_trace_undefined("ui_destroy_drive8_menu");
}

void ui_set_drive8_menu(ui_menu_t w) {
    (void)w;
    ui_trace_undefined("ui_set_drive8_menu");
    record_call("drive8");
}

void ui_destroy_drive9_menu(void) {
    ui_trace_undefined("ui_destroy_drive9_menu");
}

void ui_set_drive9_menu(ui_menu_t w) {
    (void)w;
    ui_trace_undefined("ui_set_drive9_menu");
    record_call("drive9");
}

// ---------------------------------------------------------------------------
// desktop dialogs: no file, the cancel answer, no name

char *ui_select_file(const char *title, void *read_contents_func, unsigned int allow_autostart,
                     const char *default_dir, const char *default_pattern,
                     ui_button_t *button_return, unsigned int show_preview, int *attach_wp) {
    (void)title;
    (void)allow_autostart;
    (void)default_pattern;
    (void)show_preview;
    ui_trace_undefined("ui_select_file");
    // The request is recorded before an answer is looked for, so cancelled dialogs appear too.
    // Null strings are recorded as empty ones, which keeps the three lists the same length.
    if (recording) {
        record.select_file_titles.emplace_back(title != nullptr ? title : "");
        record.select_file_dirs.emplace_back(default_dir != nullptr ? default_dir : "");
        record.select_file_previews.push_back(read_contents_func);
    }
    // With no answer left the dialog counts as cancelled, and attach_wp keeps whatever the caller
    // had in it.
    if (file_answers.empty()) {
        if (button_return != NULL) {
            *button_return = UI_BUTTON_CANCEL;
        }
        return NULL;
    }
    // Taken as a copy, because pop_front destroys the queue's own entry and a reference to it
    // would dangle.
    file_answer_s answer = file_answers.front();
    file_answers.pop_front();
    if (button_return != NULL) {
        *button_return = answer.button;
    }
    if (attach_wp != NULL) {
        *attach_wp = answer.write_protect;
    }
    // The caller owns this copy. It is returned whatever the scripted button was, so a scripted
    // cancel still yields a string and the button has to be checked.
    return lib_stralloc(answer.name.c_str());
}

ui_button_t ui_input_string(const char *title, const char *prompt, char *buf, unsigned int buflen) {
    (void)prompt;
    ui_trace_undefined("ui_input_string");
    // The prefill must be recorded now, before the answer overwrites the same buffer.
    if (recording) {
        record.input_titles.emplace_back(title != nullptr ? title : "");
        record.input_prefills.emplace_back(buf != nullptr ? buf : "");
    }
    // A zero buflen has to be turned away here: buflen - 1 is unsigned and would wrap to a huge
    // limit for the copy below. A call turned away for its buffer leaves the scripted answer in
    // the queue for the next one.
    if (text_answers.empty() || buf == nullptr || buflen == 0) {
        return UI_BUTTON_CANCEL;
    }
    text_answer_s answer = text_answers.front();
    text_answers.pop_front();
    // The dialog's field holds at most buflen - 1 characters, as typed.
    size_t n = std::min<size_t>(answer.text.size(), buflen - 1);
    // Longer answers are cut to fit: with a buflen of 4, "HELLO" gives n = 3 and the buffer ends
    // up as "HEL" and its terminator. The text is written even when the scripted button is cancel.
    memcpy(buf, answer.text.data(), n);
    buf[n] = '\0';
    return answer.button;
}

ui_button_t ui_ask_confirmation(const char *title, const char *text) {
    (void)title;
    (void)text;
    ui_trace_undefined("ui_ask_confirmation");
    // No queue feeds this question, so a test can't script a yes: the answer is the cancel button
    // each time.
    return UI_BUTTON_CANCEL;
}

void ui_message(const char *format, ...) {
    ui_trace_undefined("ui_message");
    // The text is formatted only for the record. Outside a recording the message itself appears
    // nowhere, just the trace line, whereas ui_error prints its text.
    if (recording) {
        va_list ap;
        va_start(ap, format);
        char *text = lib_mvsprintf(format, ap);
        va_end(ap);
        record_message(text);
        lib_free(text);
    }
}

void ui_show_text(const char *title, const char *text, int width, int height) {
    (void)title;
    (void)text;
    (void)width;
    (void)height;
    ui_trace_undefined("ui_show_text");
}

// The caller's buffer holds 1024 characters.
int ui_empty_disk_dialog(char *name) {
    int result = ui_trace_undefined("ui_empty_disk_dialog");
    // Without a scripted answer the caller gets the trace length, 48 for this name, and the name
    // buffer is left as it was.
    if (disk_answers.empty() || name == nullptr) {
        return result;
    }
    disk_answer_s answer = disk_answers.front();
    disk_answers.pop_front();
    // snprintf ends the string within the 1024 characters, so a scripted name longer than 1023 is
    // cut. The size is fixed here, not passed in: a caller with a smaller buffer would be overrun.
    snprintf(name, 1024, "%s", answer.name.c_str());
    return answer.result;
}

int ui_cartridge_dialog(void) {
    return ui_trace_undefined("ui_cartridge_dialog");
}

int ui_snapshot_dialog(void) {
    return ui_trace_undefined("ui_snapshot_dialog");
}

int ui_screenshot_dialog(void) {
    return ui_trace_undefined("ui_screenshot_dialog");
}

void ui_exit(void) {
    ui_trace_undefined("ui_exit");
}

void ui_about(void) {
    ui_trace_undefined("ui_about");
}

void ui_dispatch_next_event(void) {
    ui_trace_undefined("ui_dispatch_next_event");
}

void ui_autorepeat_on(void) {
    ui_trace_undefined("ui_autorepeat_on");
}

void ui_restore_mouse(void) {
    ui_trace_undefined("ui_restore_mouse");
}

void uiscreenshot_shutdown(void) {
    ui_trace_undefined("uiscreenshot_shutdown");
}

// ---------------------------------------------------------------------------
// colour allocation of the desktop renderers

int uicolor_alloc_color(unsigned int red, unsigned int green, unsigned int blue,
                        unsigned long *color_pixel, BYTE *pixel_return) {
    (void)red;
    (void)green;
    (void)blue;
    (void)color_pixel;
    (void)pixel_return;
    // Neither color_pixel nor pixel_return is written, so the caller's variables keep their old
    // values.
    return ui_trace_undefined("uicolor_alloc_color");
}

void uicolor_free_color(unsigned int red, unsigned int green, unsigned int blue,
                        unsigned long color_pixel) {
    (void)red;
    (void)green;
    (void)blue;
    (void)color_pixel;
    ui_trace_undefined("uicolor_free_color");
}

void uicolor_convert_color_table(unsigned int colnr, BYTE *data, long color_pixel, void *c) {
    (void)colnr;
    (void)data;
    (void)color_pixel;
    (void)c;
    ui_trace_undefined("uicolor_convert_color_table");
}

void video_add_handlers(void) {
    ui_trace_undefined("video_add_handlers");
}

// ---------------------------------------------------------------------------
// tune-player display

void ui_melodex_setpsid(const char *psid) {
    (void)psid;
    ui_trace_undefined("ui_melodex_setpsid");
}

void ui_melodex_setsync(const char *sync) {
    (void)sync;
    ui_trace_undefined("ui_melodex_setsync");
}

void ui_melodex_setauthor(const char *author) {
    (void)author;
    ui_trace_undefined("ui_melodex_setauthor");
}

void ui_melodex_setcopyright(const char *copyright) {
    (void)copyright;
    ui_trace_undefined("ui_melodex_setcopyright");
}

void ui_melodex_setmodel(const char *model) {
    (void)model;
    ui_trace_undefined("ui_melodex_setmodel");
}

void ui_melodex_settune(int count) {
    (void)count;
    ui_trace_undefined("ui_melodex_settune");
}

void ui_melodex_setirq(const char *irq) {
    (void)irq;
    ui_trace_undefined("ui_melodex_setirq");
}

// ---------------------------------------------------------------------------
// common desktop layer

void pause_trap(WORD addr, void *data) {
    (void)addr;
    (void)data;
    ui_display_paused(1);
    // Has to be set before the loop tests it, or the loop would end at once.
    is_paused = 1;
    vsync_suspend_speed_eval();
    while (is_paused) {
        ui_dispatch_next_event();
    }
}

void ui_pause_emulation(int flag) {
    if (flag) {
        // Pausing goes through a trap, and it is pause_trap that sets is_paused, not this call.
        // Resuming needs no trap: clearing the flag is enough.
        interrupt_maincpu_trigger_trap(pause_trap, NULL);
    } else {
        ui_display_paused(0);
        is_paused = 0;
    }
}

int ui_emulation_is_paused(void) {
    return is_paused;
}

// Reached from the pad (the stand-in's monitor key), which the event dispatcher reads:
// running the dispatcher again from here would read the pad within its own reading.
void activate_monitor(void) {
    // Without a terminal (or from the background, where reading would stop the program)
    // the monitor can't open: said once, and the C64 runs on.
    if (const char *reason = console_no_terminal()) {
        // This comes before anything is changed, so a refused monitor leaves speed evaluation and
        // the pause state untouched.
        console_report_no_terminal(reason);
        return;
    }
    vsync_suspend_speed_eval();
    // During a pause the CPU is held inside pause_trap, so the monitor is started directly, with
    // caller_space set beforehand to the computer's own memory space. A running machine goes in
    // through monitor_startup_trap instead.
    if (is_paused) {
        caller_space = e_comp_space;
        monitor_startup();
    } else {
        monitor_startup_trap();
    }
}

void ui_common_init(void) {
    uiromset_menu_init();
}

void ui_common_shutdown(void) {
    uiattach_shutdown();
    uicommands_shutdown();
    uifliplist_shutdown();
    // This one is defined above and only writes its trace line.
    uiscreenshot_shutdown();
}
