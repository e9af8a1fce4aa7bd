// VIC-II interrupts: the raster compare with its alarm, the four flags of $D019
// and the chip's IRQ line into the main CPU.
#include "vicii/viciitypes.h"

#include "alarm.h"
#include "interrupt.h"
#include "maincpu.h"

// The flag setters and clearers below all end here, because the line depends on both irq_status
// and the enable register. It is active while at least one of the four flags is set and enabled,
// and VICII_IRQ_LINE mirrors that. With flags 0x01 and enable 0x02 the result is 0: the flag stays
// set, but the line is released.
void vicii_irq_set_line_clk(CLOCK clk) {
    if (vicii.irq_status & vicii.regs[VICII_IRQ_ENABLE] & 0x0f) {
        vicii.irq_status |= VICII_IRQ_LINE;
        interrupt_set_irq(maincpu_int_status, vicii.int_num, 1, clk);
    } else {
        vicii.irq_status &= ~VICII_IRQ_LINE;
        interrupt_set_irq(maincpu_int_status, vicii.int_num, 0, clk);
    }
}

void vicii_irq_set_line(void) {
    vicii_irq_set_line_clk(maincpu_clk);
}

void vicii_irq_raster_set(CLOCK clk) {
    vicii.irq_status |= VICII_IRQ_RASTER;
    vicii_irq_set_line_clk(clk);
}

void vicii_irq_raster_clear(CLOCK clk) {
    vicii.irq_status &= ~VICII_IRQ_RASTER;
    vicii_irq_set_line_clk(clk);
}

void vicii_irq_lightpen_set(CLOCK clk) {
    vicii.irq_status |= VICII_IRQ_LIGHTPEN;
    vicii_irq_set_line_clk(clk);
}

void vicii_irq_lightpen_clear(CLOCK clk) {
    vicii.irq_status &= ~VICII_IRQ_LIGHTPEN;
    vicii_irq_set_line_clk(clk);
}

void vicii_irq_sscoll_set(void) {
    vicii.irq_status |= VICII_IRQ_SSCOLL;
    vicii_irq_set_line();
}

void vicii_irq_sscoll_clear(void) {
    vicii.irq_status &= ~VICII_IRQ_SSCOLL;
    vicii_irq_set_line();
}

void vicii_irq_sbcoll_set(void) {
    vicii.irq_status |= VICII_IRQ_SBCOLL;
    vicii_irq_set_line();
}

void vicii_irq_sbcoll_clear(void) {
    vicii.irq_status &= ~VICII_IRQ_SBCOLL;
    vicii_irq_set_line();
}

void vicii_irq_next_frame(void) {
    // Step from the previous match, not from the current clock, so that a late alarm does not
    // shift later frames. With 312 lines of 63 cycles the step is 19656.
    vicii.raster_irq_clk += vicii.screen_height * static_cast<CLOCK>(vicii.cycles_per_line);
    alarm_set(vicii.raster_irq_alarm, vicii.raster_irq_clk);
}

void vicii_irq_alarm_handler(CLOCK, void *) {
    // The interrupt carries the clock of the match even if the alarm runs late, so this must
    // precede the step that changes raster_irq_clk.
    vicii_irq_raster_set(vicii.raster_irq_clk);
    vicii_irq_next_frame();
}

void vicii_irq_set_raster_line(unsigned int line) {
    if (line == vicii.raster_irq_line && vicii.raster_irq_clk != CLOCK_MAX) {
        return;
    }
    if (line >= vicii.screen_height) {
        // A line beyond the frame can't match; CLOCK_MAX marks the compare as off for code that
        // tests raster_irq_clk.
        vicii.raster_irq_clk = CLOCK_MAX;
        alarm_unset(vicii.raster_irq_alarm);
    } else {
        const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
        const CLOCK k = maincpu_clk / cpl;
        const CLOCK cur = k % vicii.screen_height;
        vicii.raster_irq_clk = (k + line - cur) * cpl;
        // Line 0 matches one cycle late, when the counter has wrapped.
        if (line == 0) {
            vicii.raster_irq_clk += 1 + vicii.screen_height * cpl;
        } else if (line <= cur) {
            vicii.raster_irq_clk += vicii.screen_height * cpl;
        }
        alarm_set(vicii.raster_irq_alarm, vicii.raster_irq_clk);
    }
    vicii.raster_irq_line = line;
}

void vicii_irq_check_state(BYTE value, unsigned int high) {
    unsigned int line;
    if (high) {
        line = (vicii.raster_irq_line & 0xff) | ((value & 0x80u) << 1);
    } else {
        line = (vicii.raster_irq_line & 0x100) | value;
    }
    if (line == vicii.raster_irq_line) {
        return;
    }

    const unsigned int cur = vicii_raster_line();
    const unsigned int old_raster_irq_line = vicii.raster_irq_line;
    vicii_irq_set_raster_line(line);

    if (!(vicii.regs[VICII_IRQ_ENABLE] & VICII_IRQ_RASTER)) {
        return;
    }

    // A read-modify-write first stores the value it read back; that first write can
    // already have matched the line being compared.
    bool trigger_irq = false;
    if (maincpu_rmw_flag) {
        unsigned int compared = cur;
        // In cycle 0 the first write fell on the line before. For $D011 that matters only where
        // the low byte wraps to 0, since bit 8 can't change elsewhere.
        if (vicii_line_cycle() == 0 && (!high || (cur & 0xff) == 0)) {
            compared = (cur == 0) ? vicii.screen_height - 1 : cur - 1;
        }
        if (high) {
            trigger_irq = old_raster_irq_line != compared &&
                          (old_raster_irq_line & 0xff) == (compared & 0xff);
        } else {
            trigger_irq = old_raster_irq_line != compared &&
                          (old_raster_irq_line & 0x100) == (compared & 0x100);
        }
    }

    if ((cur == line && cur != old_raster_irq_line) || trigger_irq) {
        vicii_irq_raster_set(maincpu_clk);
    }
}

void vicii_irq_init(void) {
    vicii.int_num = interrupt_cpu_status_int_new(maincpu_int_status, "VICII");
    vicii.raster_irq_alarm =
        alarm_new(maincpu_alarm_context, "VicIIRasterIrq", vicii_irq_alarm_handler, nullptr);
}
