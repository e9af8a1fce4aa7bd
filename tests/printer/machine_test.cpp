// End to end on the free ROMs: 6502 programs (assembled with acme) print on the user
// port by writing $DD01 and pulsing PA2, and on unit 4 through the Kernal's LISTEN,
// SECOND, CIOUT and UNLSN, into the text file and as MPS-803 page images.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "gfxoutputdrv_decode.h"
#include "gfxoutputdrv/gfxoutput.h"
#include "kbdbuf.h"
#include "machine_testenv.h"
#include "mem.h"
#include "printer.h"
#include "printer_testenv.h"
#include "resources.h"

namespace {

const char userport_source[] = R"(
        * = $c000
        lda #$ff
        sta $dd03       ; port B drives the data lines
        lda $dd02
        ora #$04
        sta $dd02       ; PA2 is an output
        ldx #0
next    lda msg,x
        beq done
        sta $dd01       ; the byte, latched by the handshake pulse
        lda $dd00
        and #$fb
        sta $dd00       ; PA2 low: strobe high
        ora #$04
        sta $dd00       ; PA2 high: the strobe falls, the printer takes the byte
        inx
        bne next
done    lda #1
        sta $c1ff
        rts
msg     !text "HI", 13, 0
)";

// The free Kernal's CIOUT and UNLSN send the byte at $A4 where they should send
// the one CIOUT buffered: the program keeps the buffered byte there too.
const char serial_source[] = R"(
        * = $c000
        lda #4
        jsr $ffb1       ; LISTEN
        lda #$60
        jsr $ff93       ; SECOND, secondary address 0
        ldx #0
next    lda msg,x
        beq done
        ldy last
        sty $a4
        sta last
        jsr $ffa8       ; CIOUT
        inx
        bne next
done    lda last
        sta $a4
        jsr $ffae       ; UNLSN
        lda #1
        sta $c1ff
        rts
last    !byte 0
msg     !text "HELLO", 13, 0
)";

bool on_path(const char *program) {
    const char *path = getenv("PATH");
    std::string p = path != nullptr ? path : "";
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t end = p.find(':', pos);
        if (end == std::string::npos) {
            end = p.size();
        }
        if (access((p.substr(pos, end - pos) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}

std::vector<BYTE> assemble(const std::string &dir, const std::string &source) {
    const std::string src = dir + "/prog.a";
    const std::string out = dir + "/prog.bin";
    printer_test::write_text(src, source);
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("acme", "acme", "-f", "plain", "-o", out.c_str(), src.c_str(),
               static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {};
    }
    return printer_test::read_file(out);
}

// Runs a program at $C000 from BASIC until it stores 1 at $C1FF (or 20 emulated seconds
// pass), then lets it return to the prompt.
bool run_program(const std::vector<BYTE> &program) {
    mem_ram[0xc1ff] = 0;
    std::copy(program.begin(), program.end(), mem_ram + 0xc000);
    if (kbdbuf_feed("SYS49152\r") != 0) {
        return false;
    }
    for (int i = 0; i < 1000 && mem_ram[0xc1ff] != 1; i++) {
        machine_testenv_run(20000);
    }
    machine_testenv_run(200000);
    return mem_ram[0xc1ff] == 1;
}

TEST(PrinterMachine, UserPortAndUnitFourPrint) {
    const std::string open_dir = std::string(ZELM_SHARED_DIR) + "/roms/open";
    struct stat st;
    if (stat((open_dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    if (!on_path("acme")) {
        GTEST_SKIP() << "acme is not installed";
    }
    machine_testenv_dir_t dir;
    for (const char *rom : {"kernal_generic.rom", "basic_generic.rom", "chargen_openroms.rom"}) {
        std::filesystem::copy_file(open_dir + "/" + rom, dir.file(rom));
    }
    dir.write("mps803", printer_test::mps_charset());
    const std::vector<BYTE> userport = assemble(dir.path, userport_source);
    const std::vector<BYTE> serial = assemble(dir.path, serial_source);
    ASSERT_FALSE(userport.empty() || serial.empty()) << "acme failed";

    // The image writers, as the program's start-up registers them.
    gfxoutput_early_init();
    const std::string dump = dir.file("print.dump");
    const std::string dump_user = dir.file("user.dump");
    // "-pruser" before the options that name its file: the file is taken when the first
    // byte is printed.
    ASSERT_EQ(
        machine_testenv_start(dir.path, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen", "chargen_openroms.rom",
                                         "-device4", "1", "-iecdevice4", "-prtxtdev1", dump,
                                         "-pruser", "-prtxtdev2", dump_user, "-prusertxtdev", "1"}),
        0);
    int iec = 0;
    ASSERT_EQ(resources_get_value("IECDevice4", &iec), 0);
    EXPECT_EQ(iec, 1);
    resources_set_value("WarpMode", 1);
    machine_testenv_run(3 * 985248);

    // The user port.
    ASSERT_TRUE(run_program(userport));
    resources_set_value("PrinterUserport", 0); // closes the text file
    // The Kernal's start-up sets PA2 (the RS-232 output) and so strobes the port's idle
    // byte once before the program runs.
    const auto user_bytes = printer_test::read_file(dump_user);
    const std::string user_text(user_bytes.begin(), user_bytes.end());
    EXPECT_TRUE(user_text == "HI\r" || user_text == "\xffHI\r") << user_text;

    // Unit 4 through the Kernal's own serial code and the IEC device on unit 4.
    const bool returned = run_program(serial);
    printer_serial_close(4);
    const auto text = printer_test::read_file(dump);
    ASSERT_TRUE(returned);
    EXPECT_EQ(std::string(text.begin(), text.end()), "HELLO\r");

    // The same job on the MPS-803 into a page image.
    ASSERT_EQ(resources_set_value_string("Printer4Driver", "mps803"), 0);
    ASSERT_EQ(resources_set_value_string("Printer4Output", "graphics"), 0);
    ASSERT_TRUE(run_program(serial));
    printer_serial_close(4);
    gfxoutputdrv_decode::decoded_image img;
    unsigned int bpp = 0;
    ASSERT_TRUE(
        gfxoutputdrv_decode::decode_bmp(printer_test::read_file(dump + "01.bmp"), &img, &bpp));
    ASSERT_EQ(img.width, 480u);
    ASSERT_EQ(img.height, 594u);
    const std::string hello = "HELLO";
    for (unsigned int y = 0; y < 594; y++) {
        for (unsigned int x = 0; x < 480; x++) {
            bool ink = false;
            if (y < 7 && x < 6 * hello.size()) {
                const unsigned int c = static_cast<BYTE>(hello[x / 6]);
                ink = (printer_test::mps_glyph_row(c, y) >> (7 - x % 6)) & 1;
            }
            ASSERT_EQ(img.at(x, y)[0], ink ? 0 : 255) << x << "," << y;
        }
    }
    machine_testenv_shutdown();
    gfxoutput_shutdown();
}

} // namespace
