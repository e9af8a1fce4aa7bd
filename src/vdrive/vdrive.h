// The virtual drive: CBM DOS at file level on an attached disk image, one
// record per unit with its BAM in memory, sixteen channels and the directory
// search state.
#pragma once

#include "diskimage/diskimage.h"
#include "types.h"

struct cbmdos_cmd_parse_s;
struct snapshot_s;

// DOS formats (`image_format`).
constexpr unsigned int VDRIVE_IMAGE_FORMAT_1541 = 0;
constexpr unsigned int VDRIVE_IMAGE_FORMAT_1571 = 1;
constexpr unsigned int VDRIVE_IMAGE_FORMAT_1581 = 2;
constexpr unsigned int VDRIVE_IMAGE_FORMAT_8050 = 3;
constexpr unsigned int VDRIVE_IMAGE_FORMAT_8250 = 4;
constexpr unsigned int VDRIVE_IMAGE_FORMAT_2040 = 5;

// Channel modes (`bufferinfo_t.mode`).
constexpr unsigned int BUFFER_NOT_IN_USE = 0;
constexpr unsigned int BUFFER_DIRECTORY_READ = 1;
constexpr unsigned int BUFFER_SEQUENTIAL = 2;
constexpr unsigned int BUFFER_MEMORY_BUFFER = 3;
constexpr unsigned int BUFFER_RELATIVE = 4;
constexpr unsigned int BUFFER_COMMAND_CHANNEL = 5;

// Kernal serial status bits.
constexpr int SERIAL_OK = 0;
constexpr int SERIAL_ERROR = 2;
constexpr int SERIAL_EOF = 0x40;
constexpr int SERIAL_DEVICE_NOT_PRESENT = 0x80;

// Directory entry layout.
constexpr unsigned int SLOT_TYPE_OFFSET = 2;
constexpr unsigned int SLOT_FIRST_TRACK = 3;
constexpr unsigned int SLOT_FIRST_SECTOR = 4;
constexpr unsigned int SLOT_NAME_OFFSET = 5;
constexpr unsigned int SLOT_SIDE_TRACK = 21;
constexpr unsigned int SLOT_SIDE_SECTOR = 22;
constexpr unsigned int SLOT_RECORD_LENGTH = 23;
constexpr unsigned int SLOT_REPLACE_TRACK = 28;
constexpr unsigned int SLOT_REPLACE_SECTOR = 29;
constexpr unsigned int SLOT_NR_BLOCKS = 30;

constexpr unsigned int VDRIVE_DIR_BUFFER_SIZE = 10240;
constexpr unsigned int VDRIVE_BAM_SIZE = 1280;

// One channel.
struct bufferinfo_s {
    unsigned int mode;
    unsigned int readmode; // access mode; on channel 15, 1 while a command is being written
    BYTE *buffer;          // 256 bytes, 10240 for a listing
    BYTE *slot;            // the channel's directory entry (owned copy)
    unsigned int bufptr;
    unsigned int track;
    unsigned int sector;
    unsigned int length;
    unsigned int record;

    // relative files
    BYTE *side_sector;       // 1536 bytes per group
    BYTE *side_sector_track; // one byte per side sector
    BYTE *side_sector_sector;
    BYTE *super_side_sector;      // 256 bytes
    BYTE super_side_sector_track; // 0 when not on the disk
    BYTE super_side_sector_sector;
    BYTE *buffer_next;
    unsigned int track_next;
    unsigned int sector_next;
    unsigned int record_max;
    unsigned int record_next;
    BYTE needsupdate;
    BYTE super_side_sector_needsupdate;
    BYTE *side_sector_needsupdate;

    BYTE dir_track; // where the channel's directory entry lives
    BYTE dir_sector;
    BYTE dir_slot;

    unsigned int side_sector_groups; // groups held in `side_sector`
};
typedef struct bufferinfo_s bufferinfo_t;

struct vdrive_s {
    disk_image_t *image;
    unsigned int mode;
    unsigned int image_format;
    unsigned int unit;
    unsigned int Bam_Track;
    unsigned int Bam_Sector;
    unsigned int bam_name;
    unsigned int bam_id;
    unsigned int Dir_Track;
    unsigned int Dir_Sector;
    unsigned int num_tracks;
    BYTE bam[VDRIVE_BAM_SIZE];
    bufferinfo_t buffers[16];
    BYTE Dir_buffer[256];
    unsigned int SlotNumber;
    int find_length;
    BYTE find_nslot[16];
    unsigned int find_type;
    unsigned int Curr_track;
    unsigned int Curr_sector;
    int deleted_files;
    BYTE mem_buf[256];
    unsigned int mem_length;
    BYTE ram[2048];

    int last_code;          // the pending error of this drive
    BYTE dir_visited[1024]; // blocks the current search has read, by block index
    int dir_search_done;    // the current search has no further entries
};
typedef struct vdrive_s vdrive_t;

// vdrive.cpp: set-up, images, geometry, internal drives, last block, snapshots
void vdrive_init(void);
int vdrive_device_setup(vdrive_t *vdrive, unsigned int unit);
void vdrive_device_shutdown(vdrive_t *vdrive);
int vdrive_attach_image(disk_image_t *image, unsigned int unit, vdrive_t *vdrive);
void vdrive_detach_image(disk_image_t *image, unsigned int unit, vdrive_t *vdrive);
void vdrive_close_all_channels(vdrive_t *vdrive);
int vdrive_get_max_sectors(unsigned int format, unsigned int track);
int vdrive_calculate_disk_half(unsigned int format);
int vdrive_calc_num_blocks(unsigned int format, unsigned int tracks);
// Whether the block lies on the attached disk.
bool vdrive_block_valid(const vdrive_t *vdrive, unsigned int track, unsigned int sector);
// Blocks of the attached disk (the bound for chains that must end).
unsigned int vdrive_disk_blocks(const vdrive_t *vdrive);
// A block read for the DOS: 0, or the DOS code of the failure (74 when the
// image gives no code of its own).
int vdrive_read_sector(vdrive_t *vdrive, BYTE *buf, unsigned int track, unsigned int sector);
int vdrive_write_sector(vdrive_t *vdrive, const BYTE *buf, unsigned int track, unsigned int sector);
vdrive_t *vdrive_internal_open_disk_image(const char *name, unsigned int unit,
                                          unsigned int read_only);
int vdrive_internal_close_disk_image(vdrive_t *vdrive);
int vdrive_internal_create_format_disk_image(const char *filename, const char *diskname,
                                             unsigned int type);
void vdrive_set_last_read(unsigned int track, unsigned int sector, const BYTE *buffer);
void vdrive_get_last_read(unsigned int *track, unsigned int *sector, BYTE **buffer);
int vdrive_snapshot_module_write(struct snapshot_s *s, int start);
int vdrive_snapshot_module_read(struct snapshot_s *s, int start);

// vdrive-iec.cpp: the channels and the error channel
int vdrive_iec_attach(unsigned int unit, const char *name);
int vdrive_iec_open(vdrive_t *vdrive, const BYTE *name, unsigned int length,
                    unsigned int secondary);
int vdrive_iec_read(vdrive_t *vdrive, BYTE *data, unsigned int secondary);
int vdrive_iec_write(vdrive_t *vdrive, BYTE data, unsigned int secondary);
int vdrive_iec_close(vdrive_t *vdrive, unsigned int secondary);
void vdrive_iec_flush(vdrive_t *vdrive, unsigned int secondary);
void vdrive_iec_listen(vdrive_t *vdrive, unsigned int secondary);
void vdrive_command_set_error(vdrive_t *vdrive, int code, unsigned int track, unsigned int sector);
// Writes a channel's entry record (bytes 2-31) into its directory slot; 0 or -1.
int vdrive_iec_write_slot(vdrive_t *vdrive, bufferinfo_t *p);

// vdrive-bam.cpp: the block-availability map
BYTE *vdrive_bam_calculate_track(unsigned int format, BYTE *bam, unsigned int track);
int vdrive_bam_isset(const BYTE *entry, unsigned int sector);
int vdrive_bam_allocate_sector(unsigned int format, BYTE *bam, unsigned int track,
                               unsigned int sector);
int vdrive_bam_free_sector(unsigned int format, BYTE *bam, unsigned int track, unsigned int sector);
void vdrive_bam_sector_free(unsigned int format, BYTE *entry, BYTE *bam, unsigned int track,
                            int delta);
int vdrive_bam_allocate_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector);
int vdrive_bam_alloc_first_free_sector(vdrive_t *vdrive, BYTE *bam, unsigned int *track,
                                       unsigned int *sector);
int vdrive_bam_alloc_next_free_sector(vdrive_t *vdrive, BYTE *bam, unsigned int *track,
                                      unsigned int *sector);
int vdrive_bam_alloc_up(vdrive_t *vdrive, BYTE *bam, unsigned int *track, unsigned int *sector);
int vdrive_bam_alloc_down(vdrive_t *vdrive, BYTE *bam, unsigned int *track, unsigned int *sector);
void vdrive_bam_clear_all(unsigned int format, BYTE *bam);
void vdrive_bam_create_empty_bam(vdrive_t *vdrive, const char *name, const BYTE *id);
int vdrive_bam_read_bam(vdrive_t *vdrive);
int vdrive_bam_write_bam(vdrive_t *vdrive);
int vdrive_bam_reread_bam(unsigned int unit);
int vdrive_bam_free_block_count(vdrive_t *vdrive);
int vdrive_bam_get_disk_id(unsigned int unit, BYTE *id);
int vdrive_bam_set_disk_id(unsigned int unit, const BYTE *id);

// vdrive-dir.cpp: the directory
void vdrive_dir_init(void);
void vdrive_dir_find_first_slot(vdrive_t *vdrive, const char *name, int length, unsigned int type);
BYTE *vdrive_dir_find_next_slot(vdrive_t *vdrive);
void vdrive_dir_create_slot(bufferinfo_t *p, const char *name, int length, unsigned int type);
// 0, or the DOS code of a failed BAM or directory write (25).
int vdrive_dir_remove_slot(vdrive_t *vdrive, const BYTE *slot);
void vdrive_dir_free_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector);
int vdrive_dir_create_directory(vdrive_t *vdrive, const char *name, int length, unsigned int type,
                                BYTE *outputptr);
void vdrive_dir_no_a0_pads(BYTE *ptr, int l);

// vdrive-command.cpp: channel 15's commands
void vdrive_command_init(void);
int vdrive_command_execute(vdrive_t *vdrive, const BYTE *buf, unsigned int length);
int vdrive_command_initialize(vdrive_t *vdrive);
int vdrive_command_validate(vdrive_t *vdrive);
int vdrive_command_format(vdrive_t *vdrive, const char *disk_name);
int vdrive_command_memory_read(vdrive_t *vdrive, const BYTE *buf, unsigned int length);
int vdrive_get_block_parameters(const char *buf, int *p1, int *p2, int *p3, int *p4);

// vdrive-rel.cpp: relative files
void vdrive_rel_init(void);
int vdrive_rel_open(vdrive_t *vdrive, unsigned int secondary, struct cbmdos_cmd_parse_s *cmd_parse,
                    const char *name);
int vdrive_rel_read(vdrive_t *vdrive, BYTE *data, unsigned int secondary);
int vdrive_rel_write(vdrive_t *vdrive, BYTE data, unsigned int secondary);
int vdrive_rel_position(vdrive_t *vdrive, unsigned int secondary, unsigned int rec_lo,
                        unsigned int rec_hi, unsigned int position);
void vdrive_rel_listen(vdrive_t *vdrive, unsigned int secondary);
int vdrive_rel_close(vdrive_t *vdrive, unsigned int secondary);
