// The body of the 6510 interpreter: the operations, then one case per opcode. Included
// by the switch dispatch (mos6510_execute) and by the label-table loops
// (mos6510_run_threaded, mos6510_steps_threaded) of 6510core.h, with MOS6510_DISPATCH
// set to what runs before the switch. Every case also carries a label op_XX for the table.
    using M = mos6510_mode;
    using C = std::remove_reference_t<decltype(c)>;
    // The operations without a capture take the CPU and the old byte and return the new one.
    // mos6510_rmw gets them for memory and accumulator() for A, so they leave the clock and the
    // program counter to their caller.
    constexpr auto asl = [](C &k, BYTE v) { return mos6510_asl(k, v); };
    constexpr auto rol = [](C &k, BYTE v) { return mos6510_rol(k, v); };
    constexpr auto lsr = [](C &k, BYTE v) { return mos6510_lsr(k, v); };
    constexpr auto ror = [](C &k, BYTE v) { return mos6510_ror(k, v); };
    // INC and DEC set N and Z and leave the carry alone. The byte wraps: 0xFF becomes 0x00 with Z
    // set.
    constexpr auto inc = [](C &k, BYTE v) {
        const BYTE r = static_cast<BYTE>(v + 1);
        mos6510_set_nz(k, r);
        return r;
    };
    constexpr auto dec = [](C &k, BYTE v) {
        const BYTE r = static_cast<BYTE>(v - 1);
        mos6510_set_nz(k, r);
        return r;
    };
    // SLO shifts, then ORs the result into A. The last mos6510_set_nz replaces the N and Z of the
    // shifted byte with those of A, while the carry of the shift stays. With A 0x01 and memory
    // 0x81, the byte becomes 0x02, the carry is set and A becomes 0x03.
    constexpr auto slo = [](C &k, BYTE v) {
        const BYTE r = mos6510_asl(k, v);
        k.a |= r;
        mos6510_set_nz(k, k.a);
        return r;
    };
    // RLA rotates the old carry in before the AND. With the carry set, A 0xF0 and memory 0x40, the
    // byte becomes 0x81, the carry is cleared and A becomes 0x80.
    constexpr auto rla = [](C &k, BYTE v) {
        const BYTE r = mos6510_rol(k, v);
        k.a &= r;
        mos6510_set_nz(k, k.a);
        return r;
    };
    // SRE shifts right, then EORs into A. With A 0x01 and memory 0x03, the byte becomes 0x01, the
    // carry is set and A becomes 0x00, so Z is set.
    constexpr auto sre = [](C &k, BYTE v) {
        const BYTE r = mos6510_lsr(k, v);
        k.a ^= r;
        mos6510_set_nz(k, k.a);
        return r;
    };
    // RRA adds with the carry that the rotate has just produced, so the two calls cannot change
    // places. In binary mode with the carry clear, A 0x10 and memory 0x03, the byte becomes 0x01
    // with carry 1, and A becomes 0x12.
    constexpr auto rra = [](C &k, BYTE v) {
        const BYTE r = mos6510_ror(k, v);
        mos6510_adc(k, r);
        return r;
    };
    // DCP returns the decremented byte, but the flags come from comparing A with it. Memory 0x00
    // wraps to 0xFF before the comparison.
    constexpr auto dcp = [](C &k, BYTE v) {
        const BYTE r = static_cast<BYTE>(v - 1);
        mos6510_compare(k, k.a, r);
        return r;
    };
    // ISB subtracts the incremented byte using the carry from before the instruction, as the
    // increment does not touch it. Memory 0xFF becomes 0x00, so with the carry set A keeps its
    // value.
    constexpr auto isb = [](C &k, BYTE v) {
        const BYTE r = static_cast<BYTE>(v + 1);
        mos6510_sbc(k, r);
        return r;
    };
    // The operations from here on capture c and take a value that is already loaded. They change
    // registers and flags only; the load around which a case wraps them accounts for the cycles
    // and the instruction length.
    auto lda = [&c](BYTE v) {
        c.a = v;
        mos6510_set_nz(c, v);
    };
    auto ldx = [&c](BYTE v) {
        c.x = v;
        mos6510_set_nz(c, v);
    };
    auto ldy = [&c](BYTE v) {
        c.y = v;
        mos6510_set_nz(c, v);
    };
    auto lax = [&c](BYTE v) {
        c.a = c.x = v;
        mos6510_set_nz(c, v);
    };
    auto ora = [&c](BYTE v) {
        c.a |= v;
        mos6510_set_nz(c, c.a);
    };
    auto and_ = [&c](BYTE v) {
        c.a &= v;
        mos6510_set_nz(c, c.a);
    };
    auto eor = [&c](BYTE v) {
        c.a ^= v;
        mos6510_set_nz(c, c.a);
    };
    // BIT leaves A alone. Z is kept as a byte that is zero when the flag is set, and N as a byte
    // of which bit 7 counts, so both can be stored without a test. With A 0x01 and v 0xC0, flag_z
    // is 0 and Z, N and V are all set. The bus is told through clv() before V takes its new value,
    // as in CLV.
    auto bit = [&c](BYTE v) {
        c.bus.clv();
        c.flag_z = static_cast<BYTE>(c.a & v);
        c.flag_n = v;
        mos6510_set_flag(c, P_OVERFLOW, (v & 0x40) != 0);
    };
    // The accumulator forms use the same operations as the memory forms; mos6510_implied then
    // finishes the instruction as it does for a plain NOP.
    auto accumulator = [&c](auto op) {
        c.a = op(c, c.a);
        mos6510_implied(c);
    };
    // The destination is a reference and the value a copy, so INX can pass X as both. N and Z
    // follow the value, which is why TXS does not use this.
    auto transfer = [&c](BYTE &dst, BYTE v) {
        dst = v;
        mos6510_set_nz(c, v);
        mos6510_implied(c);
    };
    // For flags kept in the status byte: carry, interrupt, decimal and overflow. N and Z live in
    // flag_n and flag_z instead and are not set here.
    auto flag = [&c](BYTE f, bool on) {
        mos6510_set_flag(c, f, on);
        mos6510_implied(c);
    };

    // One case per opcode, in the order of the opcode map.
    // clang-format off
    MOS6510_DISPATCH
redispatch:
    // The label lies below MOS6510_DISPATCH, so an instruction put in place of a trap does not
    // repeat what runs there. The op_XX labels are inside the switch, so break leaves it however
    // the case was entered.
    switch (opcode) {
    case 0x00: op_00: { // BRK, and the ROM-trap opcode
        CLOCK &clk = c.bus.clk();
        const unsigned int pc = c.bus.pc();
        // The seven cycles are counted before the state is exported, so the trap handler sees the
        // clock after the instruction.
        clk += 7;
        mos6510_export(c);
        if (c.bus.trap_allowed(pc)) {
            const DWORD result = c.bus.trap_handler();
            // Zero means the handler did the whole job: its registers are taken over and no BRK
            // takes place. 0xFFFFFFFF means it declined, and the code falls through to a real BRK.
            if (result == 0) {
                mos6510_import(c);
                break;
            }
            if (result != 0xFFFFFFFF) {
                // Run the ROM's own instruction that the trap opcode covers.
                clk -= 7;
                mos6510_import(c);
                // The result packs the opcode in bits 0 to 7 and the operand above it: 0x00FFD220
                // gives opcode 0x20 with operand 0xFFD2, a JSR. The seven cycles were taken back
                // because the replacement counts its own.
                opcode = result & 0xFF;
                c.operand = (result >> 8) & 0xFFFF;
                c.bus.opinfo() = opcode;
                goto redispatch;
            }
        }
        // The return address skips the byte after BRK and wraps at 64K. From 0xC000 the pushes are
        // 0xC0, then 0x02, so the low byte lies at the lower address, where RTI expects it.
        const unsigned int ret = (pc + 2) & 0xFFFF;
        mos6510_push(c, static_cast<BYTE>(ret >> 8));
        mos6510_push(c, static_cast<BYTE>(ret));
        mos6510_push(c, static_cast<BYTE>(mos6510_status(c) | P_BREAK | P_UNUSED));
        // The interrupt flag is set only after the push, so the saved status still holds its old
        // value for RTI to restore.
        c.p |= P_INTERRUPT | P_BREAK;
        // The vector address is what the call returns, not 0xFFFE itself. It is given the cycle at
        // which the BRK began, hence the subtraction of the seven added above.
        const unsigned int vector = mos6510_entry_vector(c, clk - 7, 0xFFFE);
        const unsigned int hi = c.bus.read(vector + 1);
        const unsigned int lo = c.bus.read(vector);
        mos6510_jump(c, lo | (hi << 8));
        break;
    }
    case 0x01: op_01: ora(mos6510_load<M::indx>(c)); break;
    case 0x03: op_03: mos6510_rmw<M::indx>(c, slo); break;
    // The undocumented NOPs carry an addressing mode because they differ from 0xEA in length and
    // time; registers and flags are not changed by the case.
    case 0x04: op_04: mos6510_noop<M::zp>(c); break;
    case 0x05: op_05: ora(mos6510_load<M::zp>(c)); break;
    case 0x06: op_06: mos6510_rmw<M::zp>(c, asl); break;
    case 0x07: op_07: mos6510_rmw<M::zp>(c, slo); break;
    case 0x08: op_08: // PHP
        // A byte-ready signal from the bus is folded into V before V is looked at. PHP, BVC and
        // BVS each do this, so a program sees it whichever way it tests the flag.
        if (c.bus.byte_ready()) {
            c.p |= P_OVERFLOW;
        }
        mos6510_push(c, static_cast<BYTE>(mos6510_status(c) | P_BREAK | P_UNUSED));
        c.bus.clk() += 3;
        mos6510_advance(c, 1);
        break;
    case 0x09: op_09: ora(mos6510_load<M::imm>(c)); break;
    case 0x0A: op_0A: accumulator(asl); break;
    case 0x0B: op_0B: case 0x2B: op_2B: // ANC
        // ANC is an AND that also copies bit 7 of the result into the carry. A 0xFF with operand
        // 0x80 gives A 0x80 and the carry set. Both opcodes share the case, each with its own
        // label for the table.
        and_(mos6510_load<M::imm>(c));
        mos6510_set_flag(c, P_CARRY, (c.a & 0x80) != 0);
        break;
    case 0x0C: op_0C: mos6510_noop<M::abs>(c); break;
    case 0x0D: op_0D: ora(mos6510_load<M::abs>(c)); break;
    case 0x0E: op_0E: mos6510_rmw<M::abs>(c, asl); break;
    case 0x0F: op_0F: mos6510_rmw<M::abs>(c, slo); break;

    // Branches on N and Z test the separate flag bytes: only bit 7 of flag_n counts, and its other
    // bits may hold anything. Branches on C and V test c.p.
    case 0x10: op_10: mos6510_branch(c, !(c.flag_n & 0x80)); break;
    case 0x11: op_11: ora(mos6510_load<M::indy>(c)); break;
    case 0x13: op_13: mos6510_rmw<M::indy>(c, slo); break;
    case 0x14: op_14: mos6510_noop<M::zpx>(c); break;
    case 0x15: op_15: ora(mos6510_load<M::zpx>(c)); break;
    case 0x16: op_16: mos6510_rmw<M::zpx>(c, asl); break;
    case 0x17: op_17: mos6510_rmw<M::zpx>(c, slo); break;
    case 0x18: op_18: flag(P_CARRY, false); break;
    case 0x19: op_19: ora(mos6510_load<M::absy>(c)); break;
    case 0x1A: op_1A: mos6510_implied(c); break;
    case 0x1B: op_1B: mos6510_rmw<M::absy>(c, slo); break;
    case 0x1C: op_1C: mos6510_noop<M::absx>(c); break;
    case 0x1D: op_1D: ora(mos6510_load<M::absx>(c)); break;
    case 0x1E: op_1E: mos6510_rmw<M::absx>(c, asl); break;
    case 0x1F: op_1F: mos6510_rmw<M::absx>(c, slo); break;

    case 0x20: op_20: mos6510_jsr(c); break;
    case 0x21: op_21: and_(mos6510_load<M::indx>(c)); break;
    case 0x23: op_23: mos6510_rmw<M::indx>(c, rla); break;
    case 0x24: op_24: bit(mos6510_load<M::zp>(c)); break;
    case 0x25: op_25: and_(mos6510_load<M::zp>(c)); break;
    case 0x26: op_26: mos6510_rmw<M::zp>(c, rol); break;
    case 0x27: op_27: mos6510_rmw<M::zp>(c, rla); break;
    case 0x28: op_28: mos6510_plp(c); break;
    case 0x29: op_29: and_(mos6510_load<M::imm>(c)); break;
    case 0x2A: op_2A: accumulator(rol); break;
    case 0x2C: op_2C: bit(mos6510_load<M::abs>(c)); break;
    case 0x2D: op_2D: and_(mos6510_load<M::abs>(c)); break;
    case 0x2E: op_2E: mos6510_rmw<M::abs>(c, rol); break;
    case 0x2F: op_2F: mos6510_rmw<M::abs>(c, rla); break;

    case 0x30: op_30: mos6510_branch(c, (c.flag_n & 0x80) != 0); break;
    case 0x31: op_31: and_(mos6510_load<M::indy>(c)); break;
    case 0x33: op_33: mos6510_rmw<M::indy>(c, rla); break;
    case 0x34: op_34: mos6510_noop<M::zpx>(c); break;
    case 0x35: op_35: and_(mos6510_load<M::zpx>(c)); break;
    case 0x36: op_36: mos6510_rmw<M::zpx>(c, rol); break;
    case 0x37: op_37: mos6510_rmw<M::zpx>(c, rla); break;
    case 0x38: op_38: flag(P_CARRY, true); break;
    case 0x39: op_39: and_(mos6510_load<M::absy>(c)); break;
    case 0x3A: op_3A: mos6510_implied(c); break;
    case 0x3B: op_3B: mos6510_rmw<M::absy>(c, rla); break;
    case 0x3C: op_3C: mos6510_noop<M::absx>(c); break;
    case 0x3D: op_3D: and_(mos6510_load<M::absx>(c)); break;
    case 0x3E: op_3E: mos6510_rmw<M::absx>(c, rol); break;
    case 0x3F: op_3F: mos6510_rmw<M::absx>(c, rla); break;

    case 0x40: op_40: mos6510_rti(c); break;
    case 0x41: op_41: eor(mos6510_load<M::indx>(c)); break;
    case 0x43: op_43: mos6510_rmw<M::indx>(c, sre); break;
    case 0x44: op_44: mos6510_noop<M::zp>(c); break;
    case 0x45: op_45: eor(mos6510_load<M::zp>(c)); break;
    case 0x46: op_46: mos6510_rmw<M::zp>(c, lsr); break;
    case 0x47: op_47: mos6510_rmw<M::zp>(c, sre); break;
    case 0x48: op_48: // PHA
        // Push and pull do not count time here, so the case adds the cycles, three for a push and
        // four for a pull, and steps over the one-byte opcode.
        mos6510_push(c, c.a);
        c.bus.clk() += 3;
        mos6510_advance(c, 1);
        break;
    case 0x49: op_49: eor(mos6510_load<M::imm>(c)); break;
    case 0x4A: op_4A: accumulator(lsr); break;
    case 0x4B: op_4B: { // ASR
        // ASR is an AND followed by a shift right. The carry must be taken from the AND result
        // before the shift drops bit 0: A 0xFF with operand 0x03 gives t 0x03, carry 1 and A 0x01.
        // Bit 7 of the result is zero, so N ends up clear.
        const BYTE t = static_cast<BYTE>(c.a & mos6510_load<M::imm>(c));
        mos6510_set_flag(c, P_CARRY, (t & 0x01) != 0);
        c.a = static_cast<BYTE>(t >> 1);
        mos6510_set_nz(c, c.a);
        break;
    }
    case 0x4C: op_4C: // JMP abs
        // The operand already holds the full 16-bit target, and the jump sets the program counter,
        // so there is no advance.
        c.bus.clk() += 3;
        mos6510_jump(c, c.operand);
        break;
    case 0x4D: op_4D: eor(mos6510_load<M::abs>(c)); break;
    case 0x4E: op_4E: mos6510_rmw<M::abs>(c, lsr); break;
    case 0x4F: op_4F: mos6510_rmw<M::abs>(c, sre); break;

    case 0x50: op_50: // BVC
        if (c.bus.byte_ready()) {
            c.p |= P_OVERFLOW;
        }
        mos6510_branch(c, !(c.p & P_OVERFLOW));
        break;
    case 0x51: op_51: eor(mos6510_load<M::indy>(c)); break;
    case 0x53: op_53: mos6510_rmw<M::indy>(c, sre); break;
    case 0x54: op_54: mos6510_noop<M::zpx>(c); break;
    case 0x55: op_55: eor(mos6510_load<M::zpx>(c)); break;
    case 0x56: op_56: mos6510_rmw<M::zpx>(c, lsr); break;
    case 0x57: op_57: mos6510_rmw<M::zpx>(c, sre); break;
    case 0x58: op_58: // CLI
        // The test needs the old flag, so it comes before flag(). Only a real change from set to
        // clear marks the instruction and asks for a look at the interrupts; a CLI with the flag
        // already clear does neither. The mark is ORed in, so the opcode kept in opinfo survives.
        if (c.p & P_INTERRUPT) {
            c.bus.opinfo() |= MOS6510_OPINFO_ENABLES_IRQ;
            mos6510_request_look(c);
        }
        flag(P_INTERRUPT, false);
        break;
    case 0x59: op_59: eor(mos6510_load<M::absy>(c)); break;
    case 0x5A: op_5A: mos6510_implied(c); break;
    case 0x5B: op_5B: mos6510_rmw<M::absy>(c, sre); break;
    case 0x5C: op_5C: mos6510_noop<M::absx>(c); break;
    case 0x5D: op_5D: eor(mos6510_load<M::absx>(c)); break;
    case 0x5E: op_5E: mos6510_rmw<M::absx>(c, lsr); break;
    case 0x5F: op_5F: mos6510_rmw<M::absx>(c, sre); break;

    case 0x60: op_60: mos6510_rts(c); break;
    case 0x61: op_61: mos6510_adc(c, mos6510_load<M::indx>(c)); break;
    case 0x63: op_63: mos6510_rmw<M::indx>(c, rra); break;
    case 0x64: op_64: mos6510_noop<M::zp>(c); break;
    case 0x65: op_65: mos6510_adc(c, mos6510_load<M::zp>(c)); break;
    case 0x66: op_66: mos6510_rmw<M::zp>(c, ror); break;
    case 0x67: op_67: mos6510_rmw<M::zp>(c, rra); break;
    case 0x68: op_68: // PLA
        // Unlike PHA, PLA sets N and Z, from the pulled byte.
        c.a = mos6510_pull(c);
        mos6510_set_nz(c, c.a);
        c.bus.clk() += 4;
        mos6510_advance(c, 1);
        break;
    case 0x69: op_69: mos6510_adc(c, mos6510_load<M::imm>(c)); break;
    case 0x6A: op_6A: accumulator(ror); break;
    case 0x6B: op_6B: mos6510_arr(c, mos6510_load<M::imm>(c)); break;
    // The operand is the address of a pointer, not the target, so this cannot share the plain jump
    // of 0x4C.
    case 0x6C: op_6C: mos6510_jmp_indirect(c); break;
    case 0x6D: op_6D: mos6510_adc(c, mos6510_load<M::abs>(c)); break;
    case 0x6E: op_6E: mos6510_rmw<M::abs>(c, ror); break;
    case 0x6F: op_6F: mos6510_rmw<M::abs>(c, rra); break;

    case 0x70: op_70: // BVS
        if (c.bus.byte_ready()) {
            c.p |= P_OVERFLOW;
        }
        mos6510_branch(c, (c.p & P_OVERFLOW) != 0);
        break;
    case 0x71: op_71: mos6510_adc(c, mos6510_load<M::indy>(c)); break;
    case 0x73: op_73: mos6510_rmw<M::indy>(c, rra); break;
    case 0x74: op_74: mos6510_noop<M::zpx>(c); break;
    case 0x75: op_75: mos6510_adc(c, mos6510_load<M::zpx>(c)); break;
    case 0x76: op_76: mos6510_rmw<M::zpx>(c, ror); break;
    case 0x77: op_77: mos6510_rmw<M::zpx>(c, rra); break;
    case 0x78: op_78: // SEI
        // As with CLI, the old flag decides: only a change from clear to set is marked. SEI asks
        // for no look at the interrupts.
        if (!(c.p & P_INTERRUPT)) {
            c.bus.opinfo() |= MOS6510_OPINFO_DISABLES_IRQ;
        }
        flag(P_INTERRUPT, true);
        break;
    case 0x79: op_79: mos6510_adc(c, mos6510_load<M::absy>(c)); break;
    case 0x7A: op_7A: mos6510_implied(c); break;
    case 0x7B: op_7B: mos6510_rmw<M::absy>(c, rra); break;
    case 0x7C: op_7C: mos6510_noop<M::absx>(c); break;
    case 0x7D: op_7D: mos6510_adc(c, mos6510_load<M::absx>(c)); break;
    case 0x7E: op_7E: mos6510_rmw<M::absx>(c, ror); break;
    case 0x7F: op_7F: mos6510_rmw<M::absx>(c, rra); break;

    // These five skip an immediate operand, so they are two bytes long, unlike the one-byte NOPs
    // that call mos6510_implied.
    case 0x80: op_80: case 0x82: op_82: case 0x89: op_89: case 0xC2: op_C2: case 0xE2: op_E2: mos6510_noop<M::imm>(c); break;
    case 0x81: op_81: mos6510_store<M::indx>(c, c.a); break;
    // SAX stores A AND X. Like the other stores it leaves A, X and the flags as they were.
    case 0x83: op_83: mos6510_store<M::indx>(c, static_cast<BYTE>(c.a & c.x)); break;
    case 0x84: op_84: mos6510_store<M::zp>(c, c.y); break;
    case 0x85: op_85: mos6510_store<M::zp>(c, c.a); break;
    case 0x86: op_86: mos6510_store<M::zp>(c, c.x); break;
    case 0x87: op_87: mos6510_store<M::zp>(c, static_cast<BYTE>(c.a & c.x)); break;
    case 0x88: op_88: transfer(c.y, static_cast<BYTE>(c.y - 1)); break;
    case 0x8A: op_8A: transfer(c.a, c.x); break;
    case 0x8B: op_8B: { // ANE
        const BYTE m = mos6510_load<M::imm>(c);
        // ORing A with 0xEE makes all its bits but 0 and 4 count as set, so only those two bits of
        // A matter. With X and the operand 0xFF, A 0x00 gives 0xEE and A 0x11 gives 0xFF.
        c.a = static_cast<BYTE>((c.a | 0xEE) & c.x & m);
        mos6510_set_nz(c, c.a);
        break;
    }
    case 0x8C: op_8C: mos6510_store<M::abs>(c, c.y); break;
    case 0x8D: op_8D: mos6510_store<M::abs>(c, c.a); break;
    case 0x8E: op_8E: mos6510_store<M::abs>(c, c.x); break;
    case 0x8F: op_8F: mos6510_store<M::abs>(c, static_cast<BYTE>(c.a & c.x)); break;

    case 0x90: op_90: mos6510_branch(c, !(c.p & P_CARRY)); break;
    case 0x91: op_91: mos6510_store<M::indy>(c, c.a); break;
    // This opcode, SHS, SHY, SHX and the other SHA use mos6510_store_high, because on the 6510 the
    // byte they write depends on the high byte of the address as well as on the registers.
    case 0x93: op_93: mos6510_store_high<M::indy>(c, c.a & c.x); break;
    case 0x94: op_94: mos6510_store<M::zpx>(c, c.y); break;
    case 0x95: op_95: mos6510_store<M::zpx>(c, c.a); break;
    case 0x96: op_96: mos6510_store<M::zpy>(c, c.x); break;
    case 0x97: op_97: { // SAX zp,Y writes through the page-0 table entry
        const unsigned int ea = mos6510_store_address<M::zpy>(c);
        c.bus.store(ea, static_cast<BYTE>(c.a & c.x));
        break;
    }
    case 0x98: op_98: transfer(c.a, c.y); break;
    case 0x99: op_99: mos6510_store<M::absy>(c, c.a); break;
    case 0x9A: op_9A: // TXS
        // TXS changes no flags, so it writes the register directly; TSX goes through transfer()
        // and sets N and Z.
        c.sp = c.x;
        mos6510_implied(c);
        break;
    case 0x9B: op_9B: // SHS
        // The stack pointer takes the full A AND X before the store; whatever the store does to
        // the written byte does not reach it.
        c.sp = static_cast<BYTE>(c.a & c.x);
        mos6510_store_high<M::absy>(c, c.sp);
        break;
    case 0x9C: op_9C: mos6510_store_high<M::absx>(c, c.y); break;
    case 0x9D: op_9D: mos6510_store<M::absx>(c, c.a); break;
    case 0x9E: op_9E: mos6510_store_high<M::absy>(c, c.x); break;
    case 0x9F: op_9F: mos6510_store_high<M::absy>(c, c.a & c.x); break;

    case 0xA0: op_A0: ldy(mos6510_load<M::imm>(c)); break;
    case 0xA1: op_A1: lda(mos6510_load<M::indx>(c)); break;
    case 0xA2: op_A2: ldx(mos6510_load<M::imm>(c)); break;
    case 0xA3: op_A3: lax(mos6510_load<M::indx>(c)); break;
    case 0xA4: op_A4: ldy(mos6510_load<M::zp>(c)); break;
    case 0xA5: op_A5: lda(mos6510_load<M::zp>(c)); break;
    case 0xA6: op_A6: ldx(mos6510_load<M::zp>(c)); break;
    case 0xA7: op_A7: lax(mos6510_load<M::zp>(c)); break;
    case 0xA8: op_A8: transfer(c.y, c.a); break;
    case 0xA9: op_A9: lda(mos6510_load<M::imm>(c)); break;
    case 0xAA: op_AA: transfer(c.x, c.a); break;
    case 0xAB: op_AB: // LXA
        // The same OR as in ANE, but without X in the AND, and the result goes to both A and X. A
        // 0x00 with operand 0x0F leaves 0x0E in both.
        lax(static_cast<BYTE>((c.a | 0xEE) & mos6510_load<M::imm>(c)));
        break;
    case 0xAC: op_AC: ldy(mos6510_load<M::abs>(c)); break;
    case 0xAD: op_AD: lda(mos6510_load<M::abs>(c)); break;
    case 0xAE: op_AE: ldx(mos6510_load<M::abs>(c)); break;
    case 0xAF: op_AF: lax(mos6510_load<M::abs>(c)); break;

    case 0xB0: op_B0: mos6510_branch(c, (c.p & P_CARRY) != 0); break;
    case 0xB1: op_B1: lda(mos6510_load<M::indy>(c)); break;
    case 0xB3: op_B3: lax(mos6510_load<M::indy>(c)); break;
    case 0xB4: op_B4: ldy(mos6510_load<M::zpx>(c)); break;
    case 0xB5: op_B5: lda(mos6510_load<M::zpx>(c)); break;
    // LDX and LAX index by Y where LDA and LDY use X, since X is itself a destination.
    case 0xB6: op_B6: ldx(mos6510_load<M::zpy>(c)); break;
    case 0xB7: op_B7: lax(mos6510_load<M::zpy>(c)); break;
    case 0xB8: op_B8: // CLV
        // The bus is told as well as the status byte, because V is also fed from byte_ready().
        c.bus.clv();
        flag(P_OVERFLOW, false);
        break;
    case 0xB9: op_B9: lda(mos6510_load<M::absy>(c)); break;
    case 0xBA: op_BA: transfer(c.x, c.sp); break;
    case 0xBB: op_BB: { // LAS
        // LAS ANDs memory with the stack pointer and puts the result in A, X and the stack pointer
        // alike. Memory 0xF0 with the pointer at 0x3C gives 0x30 in all three.
        const BYTE t = static_cast<BYTE>(mos6510_load<M::absy>(c) & c.sp);
        c.a = c.x = c.sp = t;
        mos6510_set_nz(c, t);
        break;
    }
    case 0xBC: op_BC: ldy(mos6510_load<M::absx>(c)); break;
    case 0xBD: op_BD: lda(mos6510_load<M::absx>(c)); break;
    case 0xBE: op_BE: ldx(mos6510_load<M::absy>(c)); break;
    case 0xBF: op_BF: lax(mos6510_load<M::absy>(c)); break;

    case 0xC0: op_C0: mos6510_compare(c, c.y, mos6510_load<M::imm>(c)); break;
    case 0xC1: op_C1: mos6510_compare(c, c.a, mos6510_load<M::indx>(c)); break;
    case 0xC3: op_C3: mos6510_rmw<M::indx>(c, dcp); break;
    case 0xC4: op_C4: mos6510_compare(c, c.y, mos6510_load<M::zp>(c)); break;
    case 0xC5: op_C5: mos6510_compare(c, c.a, mos6510_load<M::zp>(c)); break;
    case 0xC6: op_C6: mos6510_rmw<M::zp>(c, dec); break;
    case 0xC7: op_C7: mos6510_rmw<M::zp>(c, dcp); break;
    case 0xC8: op_C8: transfer(c.y, static_cast<BYTE>(c.y + 1)); break;
    case 0xC9: op_C9: mos6510_compare(c, c.a, mos6510_load<M::imm>(c)); break;
    case 0xCA: op_CA: transfer(c.x, static_cast<BYTE>(c.x - 1)); break;
    case 0xCB: op_CB: { // SBX
        const BYTE m = mos6510_load<M::imm>(c);
        // SBX subtracts from A AND X without using the incoming carry or decimal mode. The carry
        // is set when no borrow is needed, as in a compare. With A 0xFF, X 0x0F and operand 0x10,
        // ax is 0x0F, the carry is cleared and X wraps to 0xFF.
        const unsigned int ax = c.a & c.x;
        mos6510_set_flag(c, P_CARRY, ax >= m);
        c.x = static_cast<BYTE>(ax - m);
        mos6510_set_nz(c, c.x);
        break;
    }
    case 0xCC: op_CC: mos6510_compare(c, c.y, mos6510_load<M::abs>(c)); break;
    case 0xCD: op_CD: mos6510_compare(c, c.a, mos6510_load<M::abs>(c)); break;
    case 0xCE: op_CE: mos6510_rmw<M::abs>(c, dec); break;
    case 0xCF: op_CF: mos6510_rmw<M::abs>(c, dcp); break;

    // A nonzero flag_z means that Z is clear, so BNE branches on nonzero and BEQ at 0xF0 on zero.
    case 0xD0: op_D0: mos6510_branch(c, c.flag_z != 0); break;
    case 0xD1: op_D1: mos6510_compare(c, c.a, mos6510_load<M::indy>(c)); break;
    case 0xD3: op_D3: mos6510_rmw<M::indy>(c, dcp); break;
    case 0xD4: op_D4: mos6510_noop<M::zpx>(c); break;
    case 0xD5: op_D5: mos6510_compare(c, c.a, mos6510_load<M::zpx>(c)); break;
    // DEC and DCP zero page,X are the only read-modify-write cases that pass true as a second
    // template argument; their INC and ISB counterparts at 0xF6 and 0xF7 use the default.
    case 0xD6: op_D6: mos6510_rmw<M::zpx, true>(c, dec); break;
    case 0xD7: op_D7: mos6510_rmw<M::zpx, true>(c, dcp); break;
    case 0xD8: op_D8: flag(P_DECIMAL, false); break;
    case 0xD9: op_D9: mos6510_compare(c, c.a, mos6510_load<M::absy>(c)); break;
    case 0xDA: op_DA: mos6510_implied(c); break;
    case 0xDB: op_DB: mos6510_rmw<M::absy>(c, dcp); break;
    case 0xDC: op_DC: mos6510_noop<M::absx>(c); break;
    case 0xDD: op_DD: mos6510_compare(c, c.a, mos6510_load<M::absx>(c)); break;
    case 0xDE: op_DE: mos6510_rmw<M::absx>(c, dec); break;
    case 0xDF: op_DF: mos6510_rmw<M::absx>(c, dcp); break;

    case 0xE0: op_E0: mos6510_compare(c, c.x, mos6510_load<M::imm>(c)); break;
    case 0xE1: op_E1: mos6510_sbc(c, mos6510_load<M::indx>(c)); break;
    case 0xE3: op_E3: mos6510_rmw<M::indx>(c, isb); break;
    case 0xE4: op_E4: mos6510_compare(c, c.x, mos6510_load<M::zp>(c)); break;
    case 0xE5: op_E5: mos6510_sbc(c, mos6510_load<M::zp>(c)); break;
    case 0xE6: op_E6: mos6510_rmw<M::zp>(c, inc); break;
    case 0xE7: op_E7: mos6510_rmw<M::zp>(c, isb); break;
    case 0xE8: op_E8: transfer(c.x, static_cast<BYTE>(c.x + 1)); break;
    // The undocumented 0xEB does the same as the official SBC immediate, so both labels lead to
    // one call.
    case 0xE9: op_E9: case 0xEB: op_EB: mos6510_sbc(c, mos6510_load<M::imm>(c)); break; // SBC, USBC
    case 0xEA: op_EA: mos6510_implied(c); break;
    case 0xEC: op_EC: mos6510_compare(c, c.x, mos6510_load<M::abs>(c)); break;
    case 0xED: op_ED: mos6510_sbc(c, mos6510_load<M::abs>(c)); break;
    case 0xEE: op_EE: mos6510_rmw<M::abs>(c, inc); break;
    case 0xEF: op_EF: mos6510_rmw<M::abs>(c, isb); break;

    case 0xF0: op_F0: mos6510_branch(c, c.flag_z == 0); break;
    case 0xF1: op_F1: mos6510_sbc(c, mos6510_load<M::indy>(c)); break;
    case 0xF3: op_F3: mos6510_rmw<M::indy>(c, isb); break;
    case 0xF4: op_F4: mos6510_noop<M::zpx>(c); break;
    case 0xF5: op_F5: mos6510_sbc(c, mos6510_load<M::zpx>(c)); break;
    case 0xF6: op_F6: mos6510_rmw<M::zpx>(c, inc); break;
    case 0xF7: op_F7: mos6510_rmw<M::zpx>(c, isb); break;
    case 0xF8: op_F8: flag(P_DECIMAL, true); break;
    case 0xF9: op_F9: mos6510_sbc(c, mos6510_load<M::absy>(c)); break;
    case 0xFA: op_FA: mos6510_implied(c); break;
    case 0xFB: op_FB: mos6510_rmw<M::absy>(c, isb); break;
    case 0xFC: op_FC: mos6510_noop<M::absx>(c); break;
    case 0xFD: op_FD: mos6510_sbc(c, mos6510_load<M::absx>(c)); break;
    case 0xFE: op_FE: mos6510_rmw<M::absx>(c, inc); break;
    case 0xFF: op_FF: mos6510_rmw<M::absx>(c, isb); break;

    // clang-format on
    default: // the twelve JAM opcodes
    // The switch gets here through default, but the label table jumps by name, so each JAM opcode
    // needs its own label. An opcode given a case of its own has to take its label along.
    op_02: op_12: op_22: op_32: op_42: op_52: op_62: op_72: op_92: op_B2: op_D2: op_F2:
        mos6510_jam(c);
        break;
    }
