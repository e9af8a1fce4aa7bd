// The main CPU's state that the rest of the machine reads, and its life cycle.
// The loop is in maincpu-loop.cpp, the snapshot module in maincpu-snapshot.cpp.
#include "maincpu.h"

#include "6510core.h"
#include "interrupt.h"

CLOCK maincpu_clk = 0;
int maincpu_rmw_flag = 0;
interrupt_cpu_status_t *maincpu_int_status = nullptr;
struct alarm_context_s *maincpu_alarm_context = nullptr;
struct clk_guard_s *maincpu_clk_guard = nullptr;
struct monitor_interface_s *maincpu_monitor_interface = nullptr;
mos6510_regs_t maincpu_regs;
unsigned int reg_pc = 0;
unsigned int last_opcode_info = 0;

const std::array<CLOCK, 256> maincpu_opcode_write_cycles = mos6510_opcode_write_cycles;

static_assert(IK_NMI == 1 && IK_IRQ == 2 && IK_RESET == 4 && IK_TRAP == 8 && IK_MONITOR == 16 &&
              IK_DMA == 32);

void maincpu_early_init(void) {
    maincpu_int_status = interrupt_cpu_status_new();
}

void maincpu_init(void) {
    interrupt_cpu_status_init(maincpu_int_status, &last_opcode_info);
}

void maincpu_shutdown(void) {
    interrupt_cpu_status_destroy(maincpu_int_status);
    maincpu_int_status = nullptr;
}
