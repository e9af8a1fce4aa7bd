// The host-directory drive: a host directory answers as disk unit 8 to 11.
// Every host path a unit touches stays inside the unit's directory (its root);
// each unit has its own current directory inside that root.
#pragma once

#include "types.h"

struct vdrive_s;

int fsdevice_resources_init(void);
int fsdevice_cmdline_options_init(void);
void fsdevice_resources_shutdown(void);

void fsdevice_set_directory(const char *name, unsigned int unit);
// The unit's root directory (absolute), or NULL for another unit.
const char *fsdevice_get_path(unsigned int unit);
// The unit's current directory (absolute, inside the root), or NULL.
const char *fsdevice_get_current_dir(unsigned int unit);
// 0, or 1 when the bus slot refused.
int fsdevice_attach(unsigned int unit, const char *name);

int fsdevice_open(struct vdrive_s *vdrive, const BYTE *name, unsigned int length,
                  unsigned int secondary);
int fsdevice_read(struct vdrive_s *vdrive, BYTE *data, unsigned int secondary);
int fsdevice_write(struct vdrive_s *vdrive, BYTE data, unsigned int secondary);
int fsdevice_close(struct vdrive_s *vdrive, unsigned int secondary);
void fsdevice_flush(struct vdrive_s *vdrive, unsigned int secondary);

void fsdevice_error(struct vdrive_s *vdrive, int code);
int fsdevice_error_get_byte(struct vdrive_s *vdrive, BYTE *data);
// The unit's pending error code.
int fsdevice_error_code(unsigned int unit);
