// The IEEE-488 drive family: the 2031 and the old dual drives (2040, 3040, 4040, 1001,
// 8050, 8250). The family's dispatcher, its chips (2031 VIA1, RIOT1, RIOT2), the memory
// map, the job-queue controller that stands in for the disk processor, and the DOS ROMs.
#pragma once

#include "types.h"

struct drive_context_s;
struct drive_s;
struct disk_image_s;
struct snapshot_s;
struct alarm_s;

// The unit's IEEE-488 line setters: non-zero pulls a line, 0 releases it (unit 8 is
// participant 4 on the bus, units 9-11 participant 8).
struct drivefunc_context_s {
    void (*parallel_set_bus)(BYTE);
    void (*parallel_set_eoi)(BYTE);
    void (*parallel_set_dav)(BYTE);
    void (*parallel_set_ndac)(BYTE);
    void (*parallel_set_nrfd)(BYTE);
};

// The job-queue controller of one unit.
struct fdc_s {
    int fdc_state; // 0 idle, 1-3 start-up handshake, 4 running
    struct alarm_s *fdc_alarm;
    CLOCK alarm_clk;
    BYTE *buffer; // the shared RAM from the DOS's $1000 on
    BYTE *iprom;  // the ROM from $C000 on
    unsigned int drive_type;
    unsigned int last_track;
    unsigned int last_sector;
    int wps_change;
    struct disk_image_s *image;
    struct disk_image_s *realimage;
};
typedef struct fdc_s fdc_t;

constexpr int FDC_STATE_IDLE = 0;
constexpr int FDC_STATE_RUNNING = 4;

// dispatcher (ieee.cpp)
int ieee_drive_resources_init(void);
void ieee_drive_resources_shutdown(void);
int ieee_drive_cmdline_options_init(void);
void ieee_drive_setup_context(struct drive_context_s *drv);
void ieee_drive_init(struct drive_context_s *drv);
void ieee_drive_reset(struct drive_context_s *drv);
void ieee_drive_shutdown(struct drive_context_s *drv);
void ieee_drive_mem_init(struct drive_context_s *drv, unsigned int type);
void ieee_drive_rom_load(void);
void ieee_drive_rom_setup_image(unsigned int dnr);
int ieee_drive_rom_read(unsigned int type, WORD addr, BYTE *data);
int ieee_drive_rom_check_loaded(unsigned int type);
void ieee_drive_rom_do_checksum(unsigned int dnr);
int ieee_drive_snapshot_write(struct drive_context_s *drv, struct snapshot_s *s);
int ieee_drive_snapshot_read(struct drive_context_s *drv, struct snapshot_s *s);
int ieee_drive_image_attach(struct disk_image_s *image, unsigned int unit);
int ieee_drive_image_detach(struct disk_image_s *image, unsigned int unit);
void ieee_drive_parallel_set_atn(int state, struct drive_context_s *drv);

// 2031 VIA1 (via1d2031.cpp)
void via1d2031_setup_context(struct drive_context_s *drv);
void via1d2031_init(struct drive_context_s *drv);
BYTE via1d2031_read(struct drive_context_s *drv, WORD addr);
BYTE via1d2031_peek(struct drive_context_s *drv, WORD addr);
void via1d2031_store(struct drive_context_s *drv, WORD addr, BYTE data);
void via1d2031_set_atn(struct drive_context_s *drv, int state);

// RIOT1 and RIOT2 of the old drives (riotd.cpp)
void riot1_setup_context(struct drive_context_s *drv);
void riot1_init(struct drive_context_s *drv);
BYTE riot1_read(struct drive_context_s *drv, WORD addr);
BYTE riot1_peek(struct drive_context_s *drv, WORD addr);
void riot1_store(struct drive_context_s *drv, WORD addr, BYTE data);
void riot1_set_pardata(struct drive_context_s *drv);
void riot2_setup_context(struct drive_context_s *drv);
void riot2_init(struct drive_context_s *drv);
BYTE riot2_read(struct drive_context_s *drv, WORD addr);
BYTE riot2_peek(struct drive_context_s *drv, WORD addr);
void riot2_store(struct drive_context_s *drv, WORD addr, BYTE data);
void riot2_set_atn(struct drive_context_s *drv, int state);

// memory map (memieee.cpp)
void memieee_init(struct drive_context_s *drv, unsigned int type);
// The old drives' I/O pages, RIOT1 and RIOT2 by address bit 7: a read and a peek.
BYTE memieee_read_1001_io(struct drive_context_s *drv, WORD addr);
BYTE memieee_peek_1001_io(struct drive_context_s *drv, WORD addr);

// job-queue controller (fdc.cpp)
extern fdc_t fdc[4];
void fdc_init(struct drive_context_s *drv);
void fdc_reset(unsigned int fnum, unsigned int drive_type);
int fdc_attach_image(struct disk_image_s *image, unsigned int unit);
int fdc_detach_image(struct disk_image_s *image, unsigned int unit);
int fdc_snapshot_write_module(struct snapshot_s *s, int fnum);
int fdc_snapshot_read_module(struct snapshot_s *s, int fnum);
// An image the whole attach refused: no record keeps it (it is about to be freed).
void fdc_image_refused(struct disk_image_s *image);
void fdc_shutdown(void);

// DOS ROM store (ieeerom.cpp)
void ieeerom_init(void);
int ieeerom_load_2031(void);
int ieeerom_load_2040(void);
int ieeerom_load_3040(void);
int ieeerom_load_4040(void);
int ieeerom_load_1001(void);
void ieeerom_setup_image(struct drive_s *drive);
int ieeerom_read(unsigned int type, WORD addr, BYTE *data);
int ieeerom_check_loaded(unsigned int type);
int ieee_drive_rom_resources_init(void);
int ieee_drive_rom_cmdline_options_init(void);
void ieee_drive_rom_shutdown(void);
