// The serial-bus device table: defaults of an empty slot, attaching and
// detaching a device, device types, and the units 8 to 11 that the attach
// layer gives to the virtual drive.
#include <gtest/gtest.h>

#include "attach.h"
#include "sched_logcapture.h"
#include "resources.h"
#include "serial.h"
#include "vdrive/vdrive.h"

namespace {

int answered = 0;
// Hands back the channel number as the data byte, so a test can tell that this function was
// reached and which channel it was given.
int test_get(struct vdrive_s *, BYTE *data, unsigned int secondary) {
    *data = static_cast<BYTE>(secondary);
    answered++;
    return 0;
}
int test_put(struct vdrive_s *, BYTE, unsigned int) {
    return 0;
}
int test_open(struct vdrive_s *, const BYTE *, unsigned int, unsigned int) {
    return 0;
}
int test_close(struct vdrive_s *, unsigned int) {
    return 0;
}

TEST(SerialDeviceTable, EmptySlotsAnswerDeviceNotPresent) {
    machine_bus_init();
    // Units 0 to 15 have a slot even with no device attached, and its four basic operations can be
    // called; each answers 0x80. The flush and listen pointers are null there, so callers must
    // check those two first.
    for (unsigned int unit = 0; unit < 16; unit++) {
        serial_t *p = serial_device_get(unit);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->inuse, 0);
        BYTE b = 0xaa;
        EXPECT_EQ(p->getf(nullptr, &b, 0), 0x80);
        EXPECT_EQ(p->putf(nullptr, 1, 0), 0x80);
        EXPECT_EQ(p->openf(nullptr, nullptr, 0, 0), 0x80);
        EXPECT_EQ(p->closef(nullptr, 0), 0x80);
        EXPECT_EQ(p->flushf, nullptr);
        EXPECT_EQ(p->listenf, nullptr);
    }
    // The first number past the table gives null, not an empty slot.
    EXPECT_EQ(serial_device_get(16), nullptr);
}

TEST(SerialDeviceTable, AttachStoresTheOperationsAndDetachFreesTheName) {
    machine_bus_init();
    // A unit outside the table is refused with 1, while a successful attach returns 0.
    EXPECT_EQ(machine_bus_device_attach(16, "X", test_get, test_put, test_open, test_close, nullptr,
                                        nullptr),
              1);
    serial_t *p = serial_device_get(4);
    // Leaves an old open state on a channel, to show that attaching resets it.
    p->isopen[3] = 2;
    EXPECT_EQ(machine_bus_device_attach(4, "Printer #4 device", test_get, test_put, test_open,
                                        test_close, nullptr, nullptr),
              0);
    EXPECT_EQ(p->inuse, 1);
    EXPECT_STREQ(p->name, "Printer #4 device");
    EXPECT_EQ(p->isopen[3], 0);
    BYTE b = 0;
    EXPECT_EQ(p->getf(nullptr, &b, 7), 0);
    EXPECT_EQ(b, 7);
    // Attaching again replaces the device.
    EXPECT_EQ(machine_bus_device_attach(4, "Other", test_get, test_put, test_open, test_close,
                                        nullptr, nullptr),
              0);
    // The name changes without a detach in between, so attaching over a device in use is allowed.
    EXPECT_STREQ(p->name, "Other");
    EXPECT_EQ(machine_bus_device_detach(4), 0);
    EXPECT_EQ(p->inuse, 0);
    EXPECT_EQ(p->name, nullptr);
    // Detaching a unit outside the table gives -1, unlike the 1 returned by attaching.
    EXPECT_EQ(machine_bus_device_detach(99), -1);

    serial_device_type_set(SERIAL_DEVICE_RAW, 9);
    EXPECT_EQ(serial_device_type_get(9), SERIAL_DEVICE_RAW);
    // A RAW device counts as neither an image drive nor a real device.
    EXPECT_EQ(serial_device_fsimage_state_get(9), 0);
    EXPECT_EQ(serial_device_realdevice_state_get(9), 0);
    serial_device_type_set(SERIAL_DEVICE_REAL, 9);
    EXPECT_EQ(machine_bus_device_realdevice_state_get(9), 1);
    serial_device_type_set(SERIAL_DEVICE_REAL, 5);
    // The answer depends on the unit as well as the type: unit 5 reports the image state as 1
    // although its type was set to REAL.
    EXPECT_EQ(machine_bus_device_fsimage_state_get(5), 1);
    // The types outlive this test, so both units are set back for whatever runs next.
    serial_device_type_set(SERIAL_DEVICE_NONE, 9);
    serial_device_type_set(SERIAL_DEVICE_NONE, 5);
}

// Units in device mode 0 are virtual drives (the host-directory drive serves the other
// modes).
TEST(SerialDeviceTable, UnitsEightToElevenAreVirtualDrives) {
    // The order matters: the resources must exist before the device modes are set, and the modes
    // and the empty bus table must be in place before file_system_init fills the slots.
    resources_init("C64");
    ASSERT_EQ(file_system_resources_init(), 0);
    for (unsigned int unit = 8; unit <= 11; unit++) {
        resources_set_sprintf("FileSystemDevice%u", 0, unit);
    }
    vdrive_init();
    machine_bus_init();
    file_system_init();
    for (unsigned int unit = 8; unit <= 11; unit++) {
        serial_t *p = serial_device_get(unit);
        EXPECT_EQ(p->inuse, 1);
        EXPECT_STREQ(p->name, "CBM Disk Drive");
        vdrive_t *vd = file_system_get_vdrive(unit);
        ASSERT_NE(vd, nullptr);
        EXPECT_EQ(vd->unit, unit);
        // Through the slot: the start-up message, and no disk for a file.
        std::string message;
        // Collects the byte before looking at the status, because 0x40 arrives together with the
        // last one, the carriage return. The message has 38 characters, so 64 rounds are enough
        // and a missing end status cannot hang the test.
        for (int i = 0; i < 64; i++) {
            BYTE b = 0;
            const int st = p->getf(vd, &b, 15);
            message.push_back(static_cast<char>(b));
            if (st == 0x40) {
                break;
            }
        }
        EXPECT_EQ(message, "73,VIRTUAL DRIVE EMULATION V2.2,00,00\r");
        const BYTE name[] = {'F', 'I', 'L', 'E'};
        // The name is passed with its length and has no terminator. With no disk the open returns
        // 2, yet closing the same channel still succeeds.
        EXPECT_EQ(p->openf(vd, name, 4, 2), 2);
        EXPECT_EQ(p->closef(vd, 2), 0);
    }
    EXPECT_EQ(file_system_get_vdrive(7), nullptr);
    EXPECT_EQ(file_system_get_vdrive(12), nullptr);
    file_system_shutdown();
    resources_shutdown();
    // After the shutdown even a valid unit number yields no drive.
    EXPECT_EQ(file_system_get_vdrive(8), nullptr);
    serial_shutdown();
    // The slot itself can still be fetched after the bus is shut down; it is merely no longer in
    // use.
    EXPECT_EQ(serial_device_get(8)->inuse, 0);
}

} // namespace
