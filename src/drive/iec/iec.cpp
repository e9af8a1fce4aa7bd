// The IEC drive family's dispatcher: each life-cycle step of a unit goes to the chips
// its type has (VIA1 on the 1541 and 1571 kinds, the 1571's CIA, the 1581's CIA, the
// WD1770), and the unit's bus lines start released.
#include "core/viacore.h"
#include "drive/drive.h"
#include "drive/iec/ciad.h"
#include "drive/iec/wd1770.h"
#include "iecbus/iecbus.h"

// Decides whether VIA1 is reset or disabled and whether its snapshot module is handled, so reset
// and snapshots agree on which units have the chip.
bool iec_drive_has_via1(unsigned int type) {
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
        return true;
    default:
        return false;
    }
}

// Must name the same types as has_cia1571 in cia1571d.cpp, or snapshots would cover a CIA that
// reset has disabled, or skip a running one.
bool iec_drive_is_1571(unsigned int type) {
    return type == DRIVE_TYPE_1570 || type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1571CR;
}

// Creates all three chips whatever the unit's type; iec_drive_reset later enables those the type
// has.
void iec_drive_setup_context(drive_context_t *drv) {
    via1d1541_setup_context(drv);
    cia1571_setup_context(drv);
    cia1581_setup_context(drv);
}

void iec_drive_init(drive_context_t *drv) {
    via1d1541_init(drv);
    cia1571_init(drv);
    cia1581_init(drv);
    wd1770d_init(drv);
}

// Reads the type afresh, so a reset after a type change disables the old type's chips and starts
// the new one's.
void iec_drive_reset(drive_context_t *drv) {
    if (iec_drive_has_via1(drv->drive->type)) {
        viacore_reset(drv->via1d1541);
    } else {
        viacore_disable(drv->via1d1541);
    }
    cia1571_reset(drv);
    cia1581_reset(drv);
    wd1770d_reset(drv);
}

// VIA1 needs its null check here, while the CIA shutdowns do their own. Either way a repeated call
// is harmless.
void iec_drive_shutdown(drive_context_t *drv) {
    if (drv->via1d1541 != nullptr) {
        viacore_shutdown(drv->via1d1541);
        drv->via1d1541 = nullptr;
    }
    cia1571_shutdown(drv);
    cia1581_shutdown(drv);
}

void iec_drive_vsync_hook(void) {
    wd1770_vsync_hook();
}

int iec_drive_rom_read(unsigned int type, WORD addr, BYTE *data) {
    return iecrom_read(type, addr, data);
}

int iec_drive_rom_check_loaded(unsigned int type) {
    return iecrom_check_loaded(type);
}

// Writes only the modules of the unit's type and stops at the first failure, so modules written
// before it stay in the snapshot.
int iec_drive_snapshot_write(drive_context_t *drv, struct snapshot_s *s) {
    if (iec_drive_has_via1(drv->drive->type) &&
        viacore_snapshot_write_module(drv->via1d1541, s) < 0) {
        return -1;
    }
    if (iec_drive_is_1571(drv->drive->type) && cia1571_snapshot_write_module(drv, s) < 0) {
        return -1;
    }
    if (drv->drive->type == DRIVE_TYPE_1581 && cia1581_snapshot_write_module(drv, s) < 0) {
        return -1;
    }
    return 0;
}

// The unit's type must already be that of the snapshot, since it selects the modules to read. They
// are read in the order they are written, and a failure leaves the earlier chips already changed.
int iec_drive_snapshot_read(drive_context_t *drv, struct snapshot_s *s) {
    if (iec_drive_has_via1(drv->drive->type) &&
        viacore_snapshot_read_module(drv->via1d1541, s) < 0) {
        return -1;
    }
    if (iec_drive_is_1571(drv->drive->type) && cia1571_snapshot_read_module(drv, s) < 0) {
        return -1;
    }
    if (drv->drive->type == DRIVE_TYPE_1581 && cia1581_snapshot_read_module(drv, s) < 0) {
        return -1;
    }
    return 0;
}

// Only the WD1770 takes an image through the family (a D81); the GCR drives take theirs
// through the drive layer.
int iec_drive_image_attach(struct disk_image_s *image, unsigned int unit) {
    return wd1770_attach_image(image, unit);
}

int iec_drive_image_detach(struct disk_image_s *image, unsigned int unit) {
    return wd1770_detach_image(image, unit);
}

// Bus entries are indexed by device number, so unit 0 uses entry 8. Both values are released
// before the ports are updated from them; without a bus there is nothing to do.
void iec_drive_port_default(drive_context_t *drv) {
    iecbus_t *bus = iecbus_drive_port();
    if (bus != nullptr) {
        const unsigned int unit = static_cast<unsigned int>(drv->mynumber) + 8;
        bus->drv_bus[unit] = 0xff;
        bus->drv_data[unit] = 0xff;
        iec_update_ports();
    }
}
