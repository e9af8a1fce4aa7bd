// A fixed script on the booted C64, every frame the VIC-II draws hashed: the start-up,
// a busy text screen, eight expanded multicolour sprites moving across the borders and
// colliding, hires and multicolour bitmaps, extended colour text, a raster split, all
// with the line cache on and off. The hashes and the final clock were taken from the
// machine as it was before its drawing was made faster; any pixel or cycle that moves
// changes them. ZELM_FRAMEHASH_PRINT=1 prints the table of the current tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "raster/raster.h"
#include "resources.h"
#include "vicii/viciitypes.h"
#include "vicii_bootcheck.h"
#include "video/video.h"

namespace {

// A few 6510 instructions, enough for the script's program; branches to labels.
struct program_s {
    WORD origin;
    std::vector<BYTE> bytes;

    WORD here() const { return static_cast<WORD>(origin + bytes.size()); }
    void op(BYTE opcode) { bytes.push_back(opcode); }
    void op(BYTE opcode, BYTE operand) {
        bytes.push_back(opcode);
        bytes.push_back(operand);
    }
    void op_abs(BYTE opcode, WORD addr) {
        bytes.push_back(opcode);
        bytes.push_back(static_cast<BYTE>(addr & 0xff));
        bytes.push_back(static_cast<BYTE>(addr >> 8));
    }
    // Backward branch to `target`.
    void branch(BYTE opcode, WORD target) {
        const int offset = target - (here() + 2);
        bytes.push_back(opcode);
        bytes.push_back(static_cast<BYTE>(offset & 0xff));
    }
    // Forward branch; patch() fills in the offset at the place it jumps to.
    size_t branch_forward(BYTE opcode) {
        bytes.push_back(opcode);
        bytes.push_back(0);
        return bytes.size() - 1;
    }
    void patch(size_t at) { bytes[at] = static_cast<BYTE>(bytes.size() - (at + 1)); }

    void lda_imm(BYTE v) { op(0xa9, v); }
    void lda(WORD a) { op_abs(0xad, a); }
    void sta(WORD a) { op_abs(0x8d, a); }
    void lda_zp(BYTE a) { op(0xa5, a); }
    void sta_zp(BYTE a) { op(0x85, a); }
    // Waits for raster line `line` (below 256).
    void wait_line(BYTE line) {
        lda_imm(line);
        const WORD loop = here();
        op_abs(0xcd, 0xd012);
        branch(0xd0, loop);
    }
};

// Where the program keeps what the test sets per phase.
constexpr WORD program_origin = 0xc000;
constexpr WORD table = 0xc900;         // register values taken over every frame
constexpr WORD split_table = 0xc9e0;   // $D021, $D020, $D016, $D011 for lines 100-179
constexpr WORD busy_flag = 0xc9f0;     // nonzero: the screen changes every frame
constexpr WORD collision_log = 0xca00; // $D01E per frame at $CA00, $D01F at $CB00

// The registers the program writes at line 250 of every frame, in table order.
const WORD frame_registers[] = {0xd011, 0xd016, 0xd018, 0xd015, 0xd017, 0xd01d, 0xd01c, 0xd01b,
                                0xd020, 0xd021, 0xd022, 0xd023, 0xd025, 0xd026, 0xd027, 0xd028,
                                0xd029, 0xd02a, 0xd02b, 0xd02c, 0xd02d, 0xd02e};
constexpr int num_frame_registers = sizeof frame_registers / sizeof frame_registers[0];

int table_index(WORD reg) {
    for (int i = 0; i < num_frame_registers; i++) {
        if (frame_registers[i] == reg) {
            return i;
        }
    }
    return -1;
}

std::vector<BYTE> build_program(void) {
    program_s p{program_origin, {}};
    p.op(0x78); // SEI
    const WORD frame = p.here();
    p.wait_line(250);
    for (int i = 0; i < num_frame_registers; i++) {
        p.lda(static_cast<WORD>(table + i));
        p.sta(frame_registers[i]);
    }
    // Position: 9 bits in $FB/$FC, three pixels on per frame.
    p.op(0x18); // CLC
    p.lda_zp(0xfb);
    p.op(0x69, 3); // ADC #3
    p.sta_zp(0xfb);
    p.lda_zp(0xfc);
    p.op(0x69, 0);
    p.op(0x29, 1); // AND #1
    p.sta_zp(0xfc);
    // Sprite n at x = position + 37n (9 bits), y = position + 29n.
    p.lda_imm(0);
    p.sta_zp(0x03);
    for (int n = 0; n < 8; n++) {
        const int dx = 37 * n;
        p.op(0x18);
        p.lda_zp(0xfb);
        p.op(0x69, static_cast<BYTE>(dx & 0xff));
        p.sta(static_cast<WORD>(0xd000 + 2 * n));
        p.lda_zp(0xfc);
        p.op(0x69, static_cast<BYTE>(dx >> 8));
        p.op(0x29, 1);
        const size_t skip = p.branch_forward(0xf0); // BEQ
        p.lda_zp(0x03);
        p.op(0x09, static_cast<BYTE>(1 << n)); // ORA
        p.sta_zp(0x03);
        p.patch(skip);
        p.op(0x18);
        p.lda_zp(0xfb);
        p.op(0x69, static_cast<BYTE>(29 * n));
        p.sta(static_cast<WORD>(0xd001 + 2 * n));
    }
    p.lda_zp(0x03);
    p.sta(0xd010);
    // The collisions of the frame just drawn, logged by frame number ($02).
    p.op(0xa6, 0x02); // LDX $02
    p.lda(0xd01e);
    p.op_abs(0x9d, collision_log); // STA abs,X
    p.lda(0xd01f);
    p.op_abs(0x9d, collision_log + 0x100);
    p.op(0xe6, 0x02); // INC $02
    // A busy screen: 128 text cells, their colours and bitmap bytes change.
    p.lda(busy_flag);
    const size_t quiet = p.branch_forward(0xf0);
    p.op(0xa2, 0x80); // LDX #$80
    const WORD busy = p.here();
    p.op_abs(0xfe, 0x0400); // INC abs,X
    p.op_abs(0xfe, 0xd900);
    p.op_abs(0xfe, 0x2100);
    p.op(0xe8); // INX
    p.branch(0xd0, busy);
    p.patch(quiet);
    // The split: lines 100-179 in other colours and modes.
    p.wait_line(100);
    const WORD split_regs[] = {0xd021, 0xd020, 0xd016, 0xd011};
    for (int i = 0; i < 4; i++) {
        p.lda(static_cast<WORD>(split_table + i));
        p.sta(split_regs[i]);
    }
    p.wait_line(180);
    for (int i = 0; i < 4; i++) {
        p.lda(static_cast<WORD>(table + table_index(split_regs[i])));
        p.sta(split_regs[i]);
    }
    p.op_abs(0x4c, frame); // JMP
    return p.bytes;
}

struct phase_s {
    const char *name;
    int frames;
    int cache;
    int busy;
    BYTE d011, d016, d018, d015, d017, d01d, d01c, d01b;
    BYTE split[4];
};

// clang-format off
const phase_s phases[] = {
    // name, frames, cache, busy, $D011 $D016 $D018 $D015 $D017 $D01D $D01C $D01B, split
    {"busy text", 30, 1, 1, 0x1b, 0x08, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, {0x06, 0x0e, 0x08, 0x1b}},
    {"sprites over text", 50, 1, 1, 0x1b, 0x08, 0x14, 0xff, 0xff, 0xff, 0xff, 0x0f, {0x02, 0x05, 0x0b, 0x1b}},
    {"sprites, no cache", 40, 0, 1, 0x1b, 0x08, 0x14, 0xff, 0xff, 0xff, 0xf0, 0x3c, {0x02, 0x05, 0x0b, 0x1b}},
    {"hires bitmap", 40, 1, 1, 0x3b, 0x08, 0x18, 0xff, 0x55, 0xaa, 0xcc, 0x81, {0x07, 0x03, 0x08, 0x1b}},
    {"multicolour bitmap", 40, 0, 1, 0x3b, 0x18, 0x18, 0xff, 0xff, 0x0f, 0xff, 0x00, {0x00, 0x01, 0x18, 0x5b}},
    {"extended colour text, 38 columns", 30, 1, 0, 0x5b, 0x03, 0x14, 0xff, 0x00, 0xff, 0x33, 0xf0, {0x09, 0x0a, 0x0c, 0x1c}},
    {"multicolour text, cached", 30, 1, 1, 0x1b, 0x18, 0x14, 0xe7, 0xff, 0xff, 0xff, 0x18, {0x04, 0x0d, 0x17, 0x1f}},
};
// clang-format on

// FNV-1a over the frame buffer, folded to 32 bits.
uint32_t hash_bytes(const BYTE *p, size_t n, uint64_t h = 14695981039346656037ull) {
    for (size_t i = 0; i < n; i++) {
        h = (h ^ p[i]) * 1099511628211ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t hash_frame(void) {
    const video_canvas_t *canvas = vicii.raster.canvas;
    const auto *db = canvas->draw_buffer;
    return hash_bytes(db->draw_buffer,
                      static_cast<size_t>(db->draw_buffer_width) * db->draw_buffer_height);
}

void set_phase(const phase_s &ph) {
    resources_set_value("VICIIVideoCache", ph.cache);
    const BYTE values[] = {ph.d011, ph.d016, ph.d018, ph.d015, ph.d017, ph.d01d, ph.d01c, ph.d01b};
    const WORD regs[] = {0xd011, 0xd016, 0xd018, 0xd015, 0xd017, 0xd01d, 0xd01c, 0xd01b};
    for (int i = 0; i < 8; i++) {
        mem_ram[table + table_index(regs[i])] = values[i];
    }
    std::memcpy(mem_ram + split_table, ph.split, 4);
    mem_ram[busy_flag] = static_cast<BYTE>(ph.busy);
}

// Screen, colours, bitmap and sprite shapes the script starts from.
void fill_memory(void) {
    for (int i = 0; i < 1000; i++) {
        mem_ram[0x0400 + i] = static_cast<BYTE>((i * 7 + (i >> 3)) & 0xff);
        mem_color_ram[i] = static_cast<BYTE>((i * 3 + (i >> 5)) & 0x0f);
    }
    // Sprite pointers $20-$27: shapes at $0800-$09FF.
    for (int n = 0; n < 8; n++) {
        mem_ram[0x07f8 + n] = static_cast<BYTE>(0x20 + n);
        for (int j = 0; j < 63; j++) {
            BYTE b = static_cast<BYTE>((j * 13 + n * 51) ^ (j << 2));
            if (n & 1) {
                b |= 0x81;
            }
            if (j % 9 == 4) {
                b = 0xff;
            }
            mem_ram[0x0800 + 64 * n + j] = b;
        }
    }
    for (int i = 0; i < 0x1f40; i++) {
        mem_ram[0x2000 + i] = static_cast<BYTE>((i * 7) ^ (i >> 3) ^ (i >> 8));
    }
    const BYTE colours[] = {0x01, 0x06, 0x07, 0x08, 0x0b, 0x0c, 0x02,
                            0x0f, 0x09, 0x0a, 0x05, 0x03, 0x04, 0x0d};
    for (int i = 0; i < 14; i++) {
        mem_ram[table + 8 + i] = colours[i];
    }
}

// The table this tree must reproduce: per phase the frame hashes, then the clock and
// the collision log at the end. Boot is phase 0 (150 frames from reset).
const std::vector<uint32_t> expected_frames = {
    0x16eb0dbe, 0x7252197c, 0x86031ef8, 0x86031ef8, 0x86031ef8, 0xb4e5cd66, 0x103ff28b, 0x8ea98730,
    0xbbfeac57, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898,
    0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898,
    0x257b5898, 0x257b5898, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda,
    0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda,
    0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898,
    0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898,
    0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda,
    0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda,
    0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0x257b5898,
    0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898,
    0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898,
    0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda,
    0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda,
    0xa6c07dda, 0xa6c07dda, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898,
    0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898, 0x257b5898,
    0x257b5898, 0x257b5898, 0x257b5898, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda,
    0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda,
    0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0xa6c07dda, 0x257b5898, 0xfa778c0c, 0xfa778c0c,
    0xfa778c0c, 0xb4b312df, 0x8f293481, 0x99463721, 0xeb726b8c, 0xa16cc6ca, 0xc6885af6, 0x1530d483,
    0xa69c187b, 0x9aa316be, 0x6de2de81, 0x733ccf5d, 0x8c0d9f32, 0x49bfe696, 0x883780a5, 0xebd80178,
    0xad03be63, 0xdcec3b59, 0x7bf24761, 0xaa978e18, 0x71d7e33e, 0x27fbe141, 0x345765a7, 0x16e3d35f,
    0xe3b92d6c, 0x0984ba0b, 0x3afe3274, 0x80f0489e, 0x2ae801a2, 0x8c4ee85d, 0x6de54a88, 0x96d65259,
    0x77c23f52, 0x7eea548a, 0x90776d57, 0x264dfb4a, 0x3a18a128, 0x29af4619, 0x8b85b441, 0xb6385e74,
    0xbeaf665c, 0x990cfaf9, 0xc7a0045c, 0xc0446c9f, 0x05ad5a98, 0x5432c390, 0xbea49cd9, 0x9d250308,
    0x8b592853, 0x417945c8, 0xf21a32e6, 0x71f8db86, 0x9b1cc90e, 0x952df0d4, 0x3b6e3f05, 0xd97fda5a,
    0x10a7d74e, 0xc99906d6, 0x4e329781, 0x4b6367ec, 0x9381f82b, 0x62659c38, 0x314f4722, 0x1f44bbf5,
    0xcc4cb987, 0x02ba3cfd, 0xf39b406d, 0x5ffbe757, 0x4e37afaa, 0x1b47596f, 0xd8fe018d, 0x83cdda36,
    0xbe0e70e8, 0x4e743ec5, 0x3a498ed0, 0x908a9b66, 0x72036d39, 0x2be15f22, 0x16138907, 0xd0f100f7,
    0x26710669, 0x2fe0975b, 0x3e492961, 0xeeec8c75, 0xf95c0d32, 0x724e2922, 0x7b5c49ec, 0x0ba0ffab,
    0x0eb1434f, 0xb48eda8b, 0xbfa7e8e5, 0xed678631, 0x5fe460ee, 0xcf38c00c, 0xbef9b3d7, 0x9d6d096a,
    0x199932be, 0x4682d2fe, 0xc1eaac0f, 0x94b9576c, 0xe3f8b98d, 0xc3d01307, 0x2a405ea8, 0x01d6c5ad,
    0x52406bd1, 0x20ade28e, 0x0edcbb28, 0xd9d44b38, 0xb6d8dde2, 0xf371f047, 0x3a01941f, 0x25f3c3b0,
    0x55073acb, 0x66687245, 0xc029fe58, 0x4c2fdac6, 0x414275c3, 0x33c8e96a, 0xca38645f, 0x917a50d7,
    0xfca3c673, 0xed411c14, 0x24fbd447, 0x61d21b7f, 0x52e94295, 0x17087726, 0x29793bca, 0x2932433e,
    0x804868ce, 0x6c75e7d9, 0x1e2f6f71, 0x31502b0c, 0xda1fe21a, 0x92d412c4, 0xf048d973, 0x18f3cda7,
    0x0b516962, 0x8d42c7f1, 0xebba4d6f, 0x6e348ab3, 0x49bf02ed, 0xe58cb897, 0x3360ac09, 0x18418337,
    0x4da5cbc9, 0xacf6fdde, 0xd640b79d, 0x7e78f3b0, 0xf0d41916, 0x588d1eb2, 0x7a07f485, 0x257ba682,
    0x3da290d3, 0x951276cf, 0xc35a7d39, 0xf151e70f, 0xcc0821f4, 0x561cbf58, 0x8443e656, 0x25d25073,
    0xb0f9bd90, 0xf55a27cf, 0x3a3befaf, 0x4cdcd4a3, 0xdc5acbe9, 0xfcff863d, 0x5d108330, 0xeec1bdba,
    0xf6adeee5, 0x49d3f58a, 0xa99af6f8, 0xac2688b4, 0x11b53345, 0xb9bdaf2a, 0x7a0e5a46, 0x6c56dfc6,
    0xdc06a2c1, 0x904061fe, 0x7d1a88f6, 0x9448af52, 0x1c652a53, 0xcc3fd839, 0xe0b8901e, 0x6e1d1041,
    0xc1a22ba5, 0x42c61cad, 0x1bb97df0, 0xdef3ab0e, 0x4f7a8d3f, 0x6c206da0, 0x60b1aa2c, 0xd9bf2adc,
    0x22966965, 0xd2335772, 0xb1ee40aa, 0x7aa82f18, 0x32a77356, 0x08fc223a, 0x3f6ca9a8, 0xecc22e57,
    0x23e60f85, 0xf12a4c65, 0xdf3bcf02, 0xf929afd4, 0xe8680502, 0x81b8e9c9, 0x31b91659, 0x509d2e9f,
    0x814c279a, 0xa7745f4c, 0x1f0602e8, 0x22653906, 0xd382cc8b, 0xe6b44a3f, 0x412d87a5, 0xd86a6231,
    0x00e638b4, 0x104ee436, 0x4ac96555, 0x0cea7bb9, 0x60650294, 0x66a2c036, 0x25fcc3a3, 0x56c17da5,
    0x22097395, 0x26bd8ecc, 0x17d3a29d, 0x0ac251de, 0x3eab499e, 0x7539385d, 0xd6404c43, 0x0858c59e,
    0xa411b24d, 0x934bf680, 0x6e428dc6, 0x3154fc3c, 0xd6ce8bcd, 0xf30c35c3, 0xf0a8928a, 0x2e67ab60,
    0x9109fe40, 0x00fd2428, 0xd4173f1a, 0x9e2dc627, 0x98c73c2f, 0x9840e44c, 0x767232d0, 0xc8e0dd1f,
    0xb3191018, 0x476f6cab, 0x265c0bc1, 0x68a42653, 0x0259916d, 0x5a0ee1ea, 0xa2cfe73d, 0xb4f01d2e,
    0x47ff7d13, 0xd1f62913,
};
constexpr uint64_t expected_clock = 8061029;
constexpr uint32_t expected_collisions = 0x8dbedbec;

TEST(FrameHashTest, ScriptDrawsTheRecordedFramesInTheRecordedCycles) {
    const std::string dir = std::string(ZELM_OPEN_ROMS_DIR);
    struct stat st;
    if (stat((dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        GTEST_SKIP() << "free replacement ROMs not in " << dir;
    }
    ASSERT_EQ(machine_testenv_start(dir, {"-kernal", "kernal_generic.rom", "-basic",
                                          "basic_generic.rom", "-chargen", "chargen_openroms.rom"}),
              0);
    resources_set_value("WarpMode", 1);
    const CLOCK frame_cycles =
        static_cast<CLOCK>(vicii.cycles_per_line) * static_cast<CLOCK>(vicii.screen_height);
    ASSERT_GT(frame_cycles, 0u);

    std::vector<uint32_t> got;
    for (int f = 0; f < 150; f++) {
        machine_testenv_run(frame_cycles);
        got.push_back(hash_frame());
    }
    ASSERT_GE(vicii_bootcheck_find_ready(0x0400), 0) << "no READY. after the start-up";

    const std::vector<BYTE> program = build_program();
    ASSERT_LT(program.size(), static_cast<size_t>(table - program_origin));
    std::memcpy(mem_ram + program_origin, program.data(), program.size());
    fill_memory();
    set_phase(phases[0]);
    const char typed[] = "SYS49152\r";
    std::memcpy(mem_ram + 0x0277, typed, 9);
    mem_ram[0x00c6] = 9;

    for (const phase_s &ph : phases) {
        set_phase(ph);
        for (int f = 0; f < ph.frames; f++) {
            machine_testenv_run(frame_cycles);
            got.push_back(hash_frame());
        }
    }
    const uint64_t clock = maincpu_clk;
    const uint32_t collisions = hash_bytes(mem_ram + collision_log, 0x200);

    if (std::getenv("ZELM_FRAMEHASH_PRINT") != nullptr) {
        for (size_t i = 0; i < got.size(); i++) {
            std::printf("0x%08x,%s", got[i], (i % 6 == 5) ? "\n" : " ");
        }
        std::printf("\nclock %llu collisions 0x%08x\n", static_cast<unsigned long long>(clock),
                    collisions);
    }

    ASSERT_EQ(got.size(), expected_frames.size());
    // The first frame that differs, named by its phase and its number in it.
    size_t start = 0;
    size_t count = 150;
    const char *phase_name = "start-up";
    size_t next_phase = 0;
    for (size_t i = 0; i < got.size(); i++) {
        if (i == start + count) {
            start = i;
            count = static_cast<size_t>(phases[next_phase].frames);
            phase_name = phases[next_phase].name;
            next_phase++;
        }
        ASSERT_EQ(got[i], expected_frames[i])
            << "phase \"" << phase_name << "\", frame " << (i - start);
    }
    EXPECT_EQ(collisions, expected_collisions);
    EXPECT_EQ(clock, expected_clock);
    vicii_bootcheck_shutdown();
}

} // namespace
