// The disk attach layer of units 8 to 11.
#pragma once

int file_system_resources_init(void);
int file_system_cmdline_options_init(void);
void file_system_init(void);
void file_system_shutdown(void);
void file_system_detach_disk_shutdown(void);

// Negative on failure; refused while event playback runs.
int file_system_attach_disk(unsigned int unit, const char *filename);
void file_system_detach_disk(int unit);
// Event playback: a non-empty name attaches, an empty or NULL name detaches
// (a negative unit detaches units 8 to 11).
void file_system_event_playback(int unit, const char *filename);
// The virtual drive of a unit 8 to 11 (set up by file_system_init), else NULL.
struct vdrive_s *file_system_get_vdrive(unsigned int unit);
// The disk ID in a unit's BAM (two bytes): 0, or -1 without a drive or a buffer.
int file_system_bam_get_disk_id(unsigned int unit, unsigned char *id);
int file_system_bam_set_disk_id(unsigned int unit, const unsigned char *id);
// The image attached to a unit, or NULL.
const char *file_system_get_disk_name(unsigned int unit);
