// The VIC-II video chip: what the machine, the memory map, the CIAs and the
// cartridges call. The chip's record and its internal functions are in viciitypes.h.
#pragma once

#include "types.h"

struct raster_s;
struct machine_timing_s;
struct video_canvas_s;
struct screenshot_s;
struct canvas_refresh_s;
struct snapshot_s;

// settings and options (vicii-resources.cpp, vicii-cmdline-options.cpp)
int vicii_resources_init(void);
int vicii_cmdline_options_init(void);

// core: start-up, reset, timing, catch-up, light pen (vicii.cpp)
struct raster_s *vicii_init(unsigned int flag);
void vicii_reset(void);
void vicii_reset_registers(void);
void vicii_shutdown(void);
void vicii_change_timing(struct machine_timing_s *timing);
void vicii_timing_set(struct machine_timing_s *timing);
struct video_canvas_s *vicii_get_canvas(void);
void vicii_screenshot(struct screenshot_s *screenshot);
void vicii_async_refresh(struct canvas_refresh_s *refresh);
void vicii_set_canvas_refresh(int enable);
void vicii_handle_pending_alarms_external(int num_write_cycles);
// The clock of the chip's next fetch or drawing event, the first at which
// vicii_handle_pending_alarms_external(0) has work (CLOCK_MAX before the chip exists).
CLOCK vicii_pending_alarms_clk(void);
void vicii_trigger_light_pen(CLOCK mclk);
void vicii_delay_clk(void);
void vicii_delay_oldclk(unsigned int num);

// registers, RAM stores the chip watches, the phi1 bus (vicii-mem.cpp)
BYTE vicii_read(WORD addr);
void vicii_store(WORD addr, BYTE value);
BYTE vicii_peek(WORD addr);
void vicii_mem_vbank_store(WORD addr, BYTE value);
void vicii_mem_vbank_39xx_store(WORD addr, BYTE value);
void vicii_mem_vbank_3fxx_store(WORD addr, BYTE value);
BYTE vicii_read_phi1(void);
BYTE vicii_read_phi1_lowlevel(void);

// memory view: bank, RAM base, character ROM and pointer updates (vicii-memview.cpp)
void vicii_update_memory_ptrs_external(void);
void vicii_set_vbank(int num_vbank);
void vicii_set_phi1_vbank(int num_vbank);
void vicii_set_phi2_vbank(int num_vbank);
void vicii_set_ram_base(BYTE *base);
void vicii_set_phi1_ram_base(BYTE *base);
void vicii_set_phi2_ram_base(BYTE *base);
void vicii_set_chargen_addr_options(WORD mask, WORD value);
void vicii_set_phi1_chargen_addr_options(WORD mask, WORD value);
void vicii_set_phi2_chargen_addr_options(WORD mask, WORD value);
void vicii_set_phi1_addr_options(WORD mask, WORD offset);
void vicii_set_phi2_addr_options(WORD mask, WORD offset);

// snapshot module "VIC-II" (vicii-snapshot.cpp)
void vicii_snapshot_prepare(void);
int vicii_snapshot_write_module(struct snapshot_s *s);
int vicii_snapshot_read_module(struct snapshot_s *s);
