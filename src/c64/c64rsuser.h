// Starts user-port RS-232 with CIA 2 as its receiver.
#pragma once

int c64_rsuser_init(void);
