// Placeholder bodies of the VIC-II's entry points until the chip's files land.
#include "vicii/vicii.h"

// Answers each call with a fixed constant or does nothing: no argument is read and no state is
// kept, so calls may come in any order and none changes what a later one returns.
int vicii_resources_init(void) { return 0; }
int vicii_cmdline_options_init(void) { return 0; }
// The result is null for every argument, so a caller must test it before dereferencing.
struct raster_s *vicii_init(unsigned int) { return nullptr; }
void vicii_reset(void) {}
void vicii_reset_registers(void) {}
void vicii_shutdown(void) {}
void vicii_change_timing(struct machine_timing_s *) {}
void vicii_timing_set(struct machine_timing_s *) {}
struct video_canvas_s *vicii_get_canvas(void) { return nullptr; }
void vicii_screenshot(struct screenshot_s *) {}
void vicii_async_refresh(struct canvas_refresh_s *) {}
void vicii_set_canvas_refresh(int) {}
void vicii_handle_pending_alarms_external(int) {}
void vicii_trigger_light_pen(CLOCK) {}
void vicii_delay_clk(void) {}
void vicii_delay_oldclk(unsigned int) {}
// The address plays no part and stores are dropped: after vicii_store(0x20, 5), vicii_read(0x20)
// still gives 0xff.
BYTE vicii_read(WORD) { return 0xff; }
void vicii_store(WORD, BYTE) {}
BYTE vicii_peek(WORD) { return 0xff; }
void vicii_mem_vbank_store(WORD, BYTE) {}
void vicii_mem_vbank_39xx_store(WORD, BYTE) {}
void vicii_mem_vbank_3fxx_store(WORD, BYTE) {}
BYTE vicii_read_phi1(void) { return 0xff; }
BYTE vicii_read_phi1_lowlevel(void) { return 0xff; }
void vicii_update_memory_ptrs_external(void) {}
void vicii_set_vbank(int) {}
void vicii_set_phi1_vbank(int) {}
void vicii_set_phi2_vbank(int) {}
// The pointer is not kept, so the buffer's lifetime stays wholly the caller's concern.
void vicii_set_ram_base(BYTE *) {}
void vicii_set_phi1_ram_base(BYTE *) {}
void vicii_set_phi2_ram_base(BYTE *) {}
void vicii_set_chargen_addr_options(WORD, WORD) {}
void vicii_set_phi1_chargen_addr_options(WORD, WORD) {}
void vicii_set_phi2_chargen_addr_options(WORD, WORD) {}
void vicii_set_phi1_addr_options(WORD, WORD) {}
void vicii_set_phi2_addr_options(WORD, WORD) {}
void vicii_snapshot_prepare(void) {}
// Returns -1, unlike the 0 of the init functions, and leaves the snapshot untouched.
int vicii_snapshot_write_module(struct snapshot_s *) { return -1; }
int vicii_snapshot_read_module(struct snapshot_s *) { return -1; }
