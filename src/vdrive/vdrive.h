// The virtual drive.
#pragma once

void vdrive_init(void);
