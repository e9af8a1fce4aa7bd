// The C64's read of the IEC lines with the read of one true drive inline: CIA 2's port A
// polls the lines every few cycles while a drive loads.
#pragma once

#include "drive/drive.h"
#include "iecbus/iecbus.h"

// The read of configurations 1 and 2, which iecbus_read_drives is.
inline BYTE iecbus_drives_lines(CLOCK clock) {
    drivecpu_execute_all(clock);
    return iecbus_cpu_lines();
}

// What iecbus_callback_read answers, without the call where it is the read of one drive.
inline BYTE iecbus_cpu_read(CLOCK clock) {
    if (iecbus_reads_drives) {
        return iecbus_drives_lines(clock);
    }
    return iecbus_callback_read(clock);
}
