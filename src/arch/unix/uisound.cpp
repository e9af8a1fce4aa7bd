// The sound menu: playback, synchronisation, sample rate, buffer, suspend time and
// oversampling.
#include "arch/unix/uimenu.h"

namespace {

// Describes the sound menu purely as data: a generated callback per resource, submenus listing the
// permitted values, and one submenu that gathers them. Choosing an entry hands its number to the
// callback, which works on the resource of the same name. The units differ from table to table, so
// a new entry must follow the unit of its own table.
UI_MENU_DEFINE_TOGGLE(Sound)
UI_MENU_DEFINE_RADIO(SoundSpeedAdjustment)
UI_MENU_DEFINE_RADIO(SoundSampleRate)
UI_MENU_DEFINE_RADIO(SoundBufferSize)
UI_MENU_DEFINE_RADIO(SoundSuspendTime)
UI_MENU_DEFINE_RADIO(SoundOversample)

ui_menu_entry_t set_sound_adjustment_submenu[] = {
    UI_MENU_ITEM("*Flexible", radio_SoundSpeedAdjustment, 0),
    UI_MENU_ITEM("*Adjusting", radio_SoundSpeedAdjustment, 1),
    UI_MENU_ITEM("*Exact", radio_SoundSpeedAdjustment, 2),
    UI_MENU_END,
};

// Values are in hertz, the same figure as in the label.
ui_menu_entry_t set_sound_sample_rate_submenu[] = {
    UI_MENU_ITEM("*8000Hz", radio_SoundSampleRate, 8000),
    UI_MENU_ITEM("*11025Hz", radio_SoundSampleRate, 11025),
    UI_MENU_ITEM("*22050Hz", radio_SoundSampleRate, 22050),
    UI_MENU_ITEM("*44100Hz", radio_SoundSampleRate, 44100),
    UI_MENU_ITEM("*48000Hz", radio_SoundSampleRate, 48000),
    UI_MENU_END,
};

// Labels are in seconds but values in milliseconds: "0.35 sec" stores 350.
ui_menu_entry_t set_sound_buffer_size_submenu[] = {
    UI_MENU_ITEM("*1.00 sec", radio_SoundBufferSize, 1000),
    UI_MENU_ITEM("*0.75 sec", radio_SoundBufferSize, 750),
    UI_MENU_ITEM("*0.50 sec", radio_SoundBufferSize, 500),
    UI_MENU_ITEM("*0.35 sec", radio_SoundBufferSize, 350),
    UI_MENU_ITEM("*0.30 sec", radio_SoundBufferSize, 300),
    UI_MENU_ITEM("*0.25 sec", radio_SoundBufferSize, 250),
    UI_MENU_ITEM("*0.20 sec", radio_SoundBufferSize, 200),
    UI_MENU_ITEM("*0.15 sec", radio_SoundBufferSize, 150),
    UI_MENU_ITEM("*0.10 sec", radio_SoundBufferSize, 100),
    UI_MENU_END,
};

// Values are whole seconds; 0 is the setting that never suspends.
ui_menu_entry_t set_sound_suspend_time_submenu[] = {
    UI_MENU_ITEM("*Keep going", radio_SoundSuspendTime, 0),
    UI_MENU_ITEM("*1 sec suspend", radio_SoundSuspendTime, 1),
    UI_MENU_ITEM("*2 sec suspend", radio_SoundSuspendTime, 2),
    UI_MENU_ITEM("*5 sec suspend", radio_SoundSuspendTime, 5),
    UI_MENU_ITEM("*10 sec suspend", radio_SoundSuspendTime, 10),
    UI_MENU_END,
};

// The value is the power of two, not the factor: 3 stands for 8x because 2 to the power 3 is 8. A
// 16x entry would therefore carry 4.
ui_menu_entry_t set_sound_oversample_submenu[] = {
    UI_MENU_ITEM("*1x", radio_SoundOversample, 0),
    UI_MENU_ITEM("*2x", radio_SoundOversample, 1),
    UI_MENU_ITEM("*4x", radio_SoundOversample, 2),
    UI_MENU_ITEM("*8x", radio_SoundOversample, 3),
    UI_MENU_END,
};

// Both exported menus below point to this one table, so an entry added here appears in each of
// them.
ui_menu_entry_t sound_settings_submenu[] = {
    UI_MENU_ITEM("*Enable sound playback", toggle_Sound, 0),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_SUB("Sound synchronization", set_sound_adjustment_submenu),
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_SUB("Sample rate", set_sound_sample_rate_submenu),
    UI_MENU_SUB("Buffer size", set_sound_buffer_size_submenu),
    UI_MENU_SUB("Suspend time", set_sound_suspend_time_submenu),
    UI_MENU_SUB("Oversample", set_sound_oversample_submenu),
    UI_MENU_END,
};

} // namespace

// This wrapper is what other files can link to, as the tables it leads to are private to this
// file.
ui_menu_entry_t ui_sound_settings_menu[] = {
    UI_MENU_SUB("Sound settings", sound_settings_submenu),
    UI_MENU_END,
};

// The tune player's right menu shows the same sound menu.
ui_menu_entry_t ui_sound_settings_menu_melodex[] = {
    UI_MENU_SUB("Sound settings", sound_settings_submenu),
    UI_MENU_END,
};
