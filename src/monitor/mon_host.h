// The monitor's memory, file and disk commands, and the seam through which they reach the
// host (files, working folder, keyboard buffer, snapshots) and the virtual drives.
#pragma once

#include <cstdio>

#include "monitor/monitor.h"

typedef struct vdrive_s vdrive_t;
typedef struct disk_image_s disk_image_t;

// Everything the commands do outside the emulated memory goes through this table, so a
// test or a fuzz target can record the effects instead of making them. A null member
// of the drive group means the machine has no virtual drive: the commands then report
// that nothing is there.
typedef struct mon_host_ops_s {
    FILE *(*file_open)(const char *name, const char *mode);
    int (*chdir)(const char *path);
    int (*kbdbuf_feed_string)(const char *text);
    int (*machine_write_snapshot)(const char *name, int save_roms, int save_disks, int event_mode);
    int (*machine_read_snapshot)(const char *name, int event_mode);
    // The virtual drive of units 8 to 11.
    vdrive_t *(*file_system_get_vdrive)(unsigned int unit);
    int (*vdrive_iec_open)(vdrive_t *vdrive, const BYTE *name, unsigned int length,
                           unsigned int secondary);
    int (*vdrive_iec_read)(vdrive_t *vdrive, BYTE *data, unsigned int secondary);
    int (*vdrive_iec_write)(vdrive_t *vdrive, BYTE data, unsigned int secondary);
    int (*vdrive_iec_close)(vdrive_t *vdrive, unsigned int secondary);
    int (*vdrive_command_execute)(vdrive_t *vdrive, const BYTE *buf, unsigned int length);
    // The disk image attached to the drive, or null.
    disk_image_t *(*vdrive_get_image)(vdrive_t *vdrive);
} mon_host_ops_t;

// The table in use; null restores the host's own services.
void mon_host_set_ops(const mon_host_ops_t *ops);
const mon_host_ops_t *mon_host_get_ops(void);
const mon_host_ops_t *mon_host_default_ops(void);
// A host file through the table in use, or null.
FILE *mon_host_fopen(const char *name, const char *mode);

// --- the data list of "f", ">" and "h" (mon_memory.cpp) ---
constexpr unsigned int MON_DATA_BUF_SIZE = 256;
void mon_add_number_to_buffer(int number);
void mon_add_string_to_buffer(const char *str);
void mon_clear_buffer(void);
unsigned int mon_buffer_length(void);

// --- memory commands (mon_memory.cpp) ---
void mon_memory_display(int radix_type, MON_ADDR start_addr, MON_ADDR end_addr);
void mon_memory_display_data(MON_ADDR start_addr, MON_ADDR end_addr, unsigned int x,
                             unsigned int y);
void mon_print_bin(int val, char on, char off);
void mon_print_convert(int val);
void mon_memory_move(MON_ADDR start_addr, MON_ADDR end_addr, MON_ADDR dest);
void mon_memory_compare(MON_ADDR start_addr, MON_ADDR end_addr, MON_ADDR dest);
void mon_memory_fill(MON_ADDR start_addr, MON_ADDR end_addr, const unsigned char *data);
void mon_memory_hunt(MON_ADDR start_addr, MON_ADDR end_addr, const unsigned char *data);
void mon_display_screen(void);
void mon_display_io_regs(void);
void mon_bank(MEMSPACE mem, const char *bankname);
void mon_keyboard_feed(const char *text);
void mon_change_dir(const char *path);

// --- file and disk commands (mon_file.cpp) ---
void mon_file_load(const char *filename, int device, MON_ADDR start_addr, bool is_bload);
void mon_file_save(const char *filename, int device, MON_ADDR start_addr, MON_ADDR end_addr,
                   bool is_bsave);
void mon_file_verify(const char *filename, int device, MON_ADDR start_addr);
void mon_drive_block_cmd(int op, int track, int sector, MON_ADDR addr);
void mon_drive_execute_disk_cmd(const char *cmd);
void mon_dump(const char *filename);
void mon_undump(const char *filename);
