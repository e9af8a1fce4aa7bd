// The WD1770 floppy controller of the 1581 (also mapped in the 1570/1571): sector-level
// reads and writes of a D81 through a transfer buffer, with a busy time per command, a
// motor spin-up time and a disk-change time after an attach.
#pragma once

#include "drive/drive.h"
#include "types.h"

// Up to ten 512-byte sectors, or one raw track for write track.
constexpr int WD1770_BUFFER_SIZE = 6800;

struct wd1770_s {
    BYTE reg[4]; // 0 status, 1 track, 2 sector, 3 data
    int type;    // of the last command: 1 type I and force interrupt, 2 sector, 3 the rest
    CLOCK busy_clk;
    int busy;
    CLOCK motor_spinup_clk;
    int motor;
    int motor_ready;
    int record_not_found;
    int track; // the head's physical track, 0 to 79
    int side;
    int data_buffer_index; // bytes still to transfer minus one; -1 with no transfer
    int data_buffer_offset;
    int wp_status;
    int index_count;
    int write_pending; // the write command collecting its data, or 0
    CLOCK attach_clk;
    struct disk_image_s *image;
    BYTE data_buffer[WD1770_BUFFER_SIZE];
};
typedef struct wd1770_s wd1770_t;

// One controller per unit 8 to 11.
extern wd1770_t wd1770[DRIVE_NUM];

// lifecycle
void wd1770d_init(drive_context_t *drv);
void wd1770d_reset(drive_context_t *drv);
void wd1770_vsync_hook(void);

// registers: the memory map's handlers, the address taken modulo 4
BYTE wd1770d_read(drive_context_t *drv, WORD addr);
BYTE wd1770d_peek(drive_context_t *drv, WORD addr);
void wd1770d_store(drive_context_t *drv, WORD addr, BYTE byte);

// the disk: only D81 images on units 8 to 11 are taken (0), anything else is refused (-1)
int wd1770_attach_image(struct disk_image_s *image, unsigned int unit);
int wd1770_detach_image(struct disk_image_s *image, unsigned int unit);
// Around a snapshot restore of the unit: the state before it is kept, and given back
// afterwards without the transfer in progress.
void wd1770_snapshot_keep(drive_context_t *drv);
void wd1770_snapshot_restored(drive_context_t *drv);
// Nonzero while no disk is in, and for 1,800,000 drive cycles after an attach.
int wd1770_disk_change(drive_context_t *drv);
