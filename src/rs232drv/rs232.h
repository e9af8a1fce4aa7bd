// The host side of the RS-232 devices: four channels, each a plain file, a terminal
// (a serial port) or a program running beside the emulator on two pipes.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include "types.h"

constexpr int RS232_NUM_DEVICES = 4;

// The kinds of channel.
constexpr int RS232_TYPE_FILE = 0;
constexpr int RS232_TYPE_TERMINAL = 1;
constexpr int RS232_TYPE_COPROC = 2;

// One host channel.
typedef struct rs232_s {
    int inuse;
    int type;
    int fd_r;
    int fd_w;             // the same as fd_r for files and terminals
    char *file;           // the device name the channel was opened with (an owned copy)
    struct termios saved; // a terminal's settings before it was opened
    int has_saved;        // saved holds settings to give back
    pid_t pid;            // the co-process, or 0
    int write_failed;     // the last write failed and was logged
} rs232_t;

// channels (rs232.cpp)
void rs232_init(void);
void rs232_reset(void);
// Closes every channel, so terminals get their settings back; for the program's end.
void rs232_shutdown(void);
int rs232_open(int device);
void rs232_close(int fd);
int rs232_putc(int fd, BYTE b);
int rs232_getc(int fd, BYTE *b);

// speed settings (rs232.cpp)
int rs232_resources_init(void);
int rs232_cmdline_options_init(void);
