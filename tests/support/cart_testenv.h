// The cartridge core on the headless VIC-II test bed and the real memory map: the
// settings registered once per suite, a machine without a cartridge before each test,
// and a probe of the expansion port's claimed lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/c64export.h"
#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "cart_crtfile.h"
#include "framework_testutil.h"
#include "interrupt.h"
#include "maincpu.h"
#include "resources.h"
#include "vicii_testbed.h"

namespace cart_test {

// A suite's set-up up to cartridge_init(), which the suite calls itself.
inline void register_settings(void) {
    vicii_testbed_start(VICII_TEST_PAL);
    c64export_resources_init();
    cartridge_resources_init();
    resources_set_defaults();
}

// Before each test: the machine started again with no cartridge and no claims.
inline void fresh_machine(void) {
    vicii_testbed_start(VICII_TEST_PAL);
    resources_set_value("CartridgeReset", 0);
    cartridge_detach_image();
    c64export_resources_init();
    mem_cartridge_type = CARTRIDGE_NONE;
    mem_set_vbank(0);
    mem_initialize_memory();
    interrupt_cpu_status_reset(maincpu_int_status);
}

// Writes `bytes` to `name` in `dir` (a failure fails the test); the file's path.
inline std::string write_in(const framework_tmpdir_t &dir, const std::string &name,
                            const std::vector<BYTE> &bytes) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(write_file(path, bytes));
    return path;
}

// Whether the expansion port's lines asked for are all unclaimed (the refusal's message
// swallowed).
inline bool line_free(unsigned int io1, unsigned int io2, unsigned int roml, unsigned int romh) {
    const c64export_resource_t probe = {"PROBE", io1, io2, roml, romh};
    testing::internal::CaptureStderr();
    const int rc = c64export_query(&probe);
    testing::internal::GetCapturedStderr();
    return rc == 0;
}

} // namespace cart_test
