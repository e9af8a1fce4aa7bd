// Starts user-port RS-232 with CIA 2's FLAG and serial input as its receivers.

#include "c64/c64rsuser.h"

#include "c64/c64cia.h"
#include "machine.h"
#include "rs232drv/rsuser.h"

int c64_rsuser_init(void) {
    rsuser_init(machine_get_cycles_per_second(), cia2_set_flagx, cia2_set_sdrx);
    return 0;
}
