// The sound output devices; each registration adds its device to the sound
// core's registry and returns the core's result.
#pragma once

int sound_init_uss_device(void);
int sound_init_dummy_device(void);
int sound_init_fs_device(void);
int sound_init_speed_device(void);
int sound_init_dump_device(void);
int sound_init_wav_device(void);
