// The C64's user-port printer busy line, which raises CIA 2's FLAG.
#pragma once

void c64printer_userport_set_busy(unsigned int b);
