// The serial-bus device table and the Kernal serial traps.
#pragma once

#include "types.h"

struct trap_s;
struct vdrive_s;

// Device types of a unit (`serial_t.device`): "(0: NONE, 1: FS, 2: REAL, 3: RAW)".
constexpr unsigned int SERIAL_DEVICE_NONE = 0;
constexpr unsigned int SERIAL_DEVICE_FS = 1;
constexpr unsigned int SERIAL_DEVICE_REAL = 2;
constexpr unsigned int SERIAL_DEVICE_RAW = 3;

// The operations of one bus unit; each returns Kernal status bits. The first
// argument is the unit's virtual drive for units 8 to 11, else NULL.
typedef int (*serial_getf_t)(struct vdrive_s *, BYTE *, unsigned int);
typedef int (*serial_putf_t)(struct vdrive_s *, BYTE, unsigned int);
typedef int (*serial_openf_t)(struct vdrive_s *, const BYTE *, unsigned int, unsigned int);
typedef int (*serial_closef_t)(struct vdrive_s *, unsigned int);
typedef void (*serial_flushf_t)(struct vdrive_s *, unsigned int);
typedef void (*serial_listenf_t)(struct vdrive_s *, unsigned int);

// One unit slot (0-15) of the bus device table.
struct serial_s {
    int inuse;
    int isopen[16]; // 0 closed, 1 open pending (name being gathered), 2 open
    void *image;
    char *name;
    serial_getf_t getf;
    serial_putf_t putf;
    serial_openf_t openf;
    serial_closef_t closef;
    serial_flushf_t flushf;
    serial_listenf_t listenf;
    BYTE nextbyte[16];
    char nextok[16];
    int nextst[16];
    unsigned int device;
    BYTE lastbyte[16];
    char lastok[16];
    int lastst[16];
};
typedef struct serial_s serial_t;

int serial_init(const struct trap_s *trap_list);
int serial_trap_init(WORD tmpin);
void serial_iec_bus_init(void);
void serial_traps_reset(void);
void serial_shutdown(void);
int serial_resources_init(void);
int serial_cmdline_options_init(void);
void serial_iec_device_set_machine_parameter(long cycles_per_sec);

int serial_install_traps(void);
int serial_remove_traps(void);
// Compares the serial traps' check bytes with the Kernal in use (at install and
// whenever the Kernal image changes). A Kernal that takes none of them gets its
// units 8-11 with a disk image or host directory served on the IEC lines by the
// bit-level devices, unless true drive emulation is on the bus (the traps too leave
// units 8-11 to it).
void serial_traps_check_kernal(void);
int serial_kernal_takes_no_traps(void);
// Re-derives which units answer on the IEC lines for such a Kernal; the attach
// layer calls it whenever a unit's medium changes.
void serial_iec_units_update(void);
void serial_trap_eof_callback_set(void (*func)(void));
void serial_trap_attention_callback_set(void (*func)(void));
void serial_trap_truedrive_set(unsigned int flag);

// The command layer between the traps (or the IEC device engine) and a unit's
// operations. device is a LISTEN/TALK byte or a unit (low four bits count),
// secondary a whole secondary byte (low four bits name the channel); st_func
// receives the Kernal status to report.
typedef void (*serial_st_func_t)(BYTE);
void fsdrive_init(void);
void fsdrive_open(unsigned int device, BYTE secondary);
void fsdrive_close(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void fsdrive_listentalk(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void fsdrive_unlisten(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void fsdrive_untalk(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void fsdrive_write(unsigned int device, BYTE secondary, BYTE data, serial_st_func_t st_func);
BYTE fsdrive_read(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void fsdrive_reset(void);
void serial_iec_bus_open(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void serial_iec_bus_close(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void serial_iec_bus_listen(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void serial_iec_bus_talk(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void serial_iec_bus_unlisten(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void serial_iec_bus_untalk(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void serial_iec_bus_write(unsigned int device, BYTE secondary, BYTE data, serial_st_func_t st_func);
BYTE serial_iec_bus_read(unsigned int device, BYTE secondary, serial_st_func_t st_func);
void serial_iec_bus_reset(void);

// Library: byte access to a unit through the command layer; the secondary
// arguments are plain channel numbers. Reads and writes return the status.
int serial_iec_open(unsigned int unit, unsigned int secondary, const char *name, unsigned int length);
int serial_iec_close(unsigned int unit, unsigned int secondary);
int serial_iec_read(unsigned int unit, unsigned int secondary, BYTE *data);
int serial_iec_write(unsigned int unit, unsigned int secondary, BYTE data);
int serial_iec_flush(unsigned int unit, unsigned int secondary);
// The bytes read from channel 0 opened with the pattern, up to and including the
// one read with a non-zero status; *buf is the caller's to free.
int serial_iec_lib_directory(unsigned int unit, const char *pattern, BYTE **buf);
int serial_iec_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector, BYTE *buf);
int serial_iec_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector, BYTE *buf);
int machine_bus_lib_directory(unsigned int unit, const char *pattern, BYTE **buf);
int machine_bus_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector, BYTE *buf);
int machine_bus_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector, BYTE *buf);
int serial_realdevice_enable(void);
void serial_realdevice_disable(void);

// Trap handlers; each reports whether the trapped routine is complete.
int serial_trap_attention(void);
int serial_trap_send(void);
int serial_trap_receive(void);
int serial_trap_ready(void);

// Marks all 16 units unused (answering 0x80, device not present) and
// initialises the machine's bus lines.
void machine_bus_init(void);
// 0, or 1 for a unit above 15; a unit in use is detached first.
int machine_bus_device_attach(unsigned int unit, const char *name, serial_getf_t getf,
                              serial_putf_t putf, serial_openf_t openf, serial_closef_t closef,
                              serial_flushf_t flushf, serial_listenf_t listenf);
// 0, or -1 for a unit above 15.
int machine_bus_device_detach(unsigned int unit);
// The slot of a unit 0-15, or NULL.
serial_t *serial_device_get(unsigned int unit);
unsigned int serial_device_type_get(unsigned int unit);
void serial_device_type_set(unsigned int type, unsigned int unit);
int serial_device_fsimage_state_get(unsigned int unit);
int serial_device_realdevice_state_get(unsigned int unit);
int machine_bus_device_fsimage_state_get(unsigned int unit);
int machine_bus_device_realdevice_state_get(unsigned int unit);
void machine_bus_status_virtualdevices_set(unsigned int enable);
void machine_bus_status_truedrive_set(unsigned int enable);
void machine_bus_status_drivetype_set(unsigned int unit, unsigned int enable);
void machine_bus_eof_callback_set(void (*func)(void));
void machine_bus_attention_callback_set(void (*func)(void));
