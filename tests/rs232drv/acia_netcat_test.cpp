// End to end: the machine on the free replacement ROMs with the ACIA cartridge, whose
// device is "|nc 127.0.0.1 PORT". A 6502 program (assembled with acme) sends "HELLO"
// to this test's TCP listener and stores the reply "OK" in memory.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "c64io_testenv.h"
#include "kbdbuf.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"

namespace {

// The program polls the status register at $de01 before each access to the data register at $de00.
// It stores the reply at $c100 and sets $c1ff last, so once the test sees 1 there, both reply
// bytes are in place. Then it loops forever, which keeps BASIC from running on.
const char program_source[] = R"(
        * = $c000
        lda #$0e        ; 9600 bits per second
        sta $de03
        lda #$0b        ; DTR, no interrupts: the device opens
        sta $de02
        ldx #0
send    lda $de01       ; wait until the transmit register is empty
        and #$10
        beq send
        lda msg,x
        sta $de00
        inx
        cpx #5
        bne send
        ldx #0
recv    lda $de01       ; wait for a received byte
        and #$08
        beq recv
        lda $de00
        sta $c100,x
        inx
        cpx #2
        bne recv
        lda #1
        sta $c1ff
done    jmp done
msg     !text "HELLO"
)";

// Splits PATH at its colons and tries each directory in turn.
bool on_path(const char *program) {
    const char *path = getenv("PATH");
    std::string p = path != nullptr ? path : "";
    size_t pos = 0;
    // With <= an empty last entry still gets its turn, and so does an empty PATH: one pass with
    // the candidate "/acme", then pos is 1 and the loop ends.
    while (pos <= p.size()) {
        size_t end = p.find(':', pos);
        if (end == std::string::npos) {
            end = p.size();
        }
        const std::string candidate = p.substr(pos, end - pos) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}

// acme's plain output of `source`, or nothing when it fails.
std::vector<BYTE> assemble(const c64io_test::scratch_dir &dir, const std::string &source) {
    const std::string src = dir.write("prog.a", source);
    const std::string out = dir.file("prog.bin");
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("acme", "acme", "-f", "plain", "-o", out.c_str(), src.c_str(),
               static_cast<char *>(nullptr));
        // Reached when acme could not be started. _exit leaves the child without running the test
        // program's exit handlers or flushing its copied buffers, and the parent takes 127 as a
        // failure.
        _exit(127);
    }
    int status = 0;
    // The test for a failed fork comes first, because waitpid with -1 would wait for any child.
    // The exit status has a meaning only after WIFEXITED.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {};
    }
    std::ifstream in(out, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

TEST(AciaNetcat, HelloGoesOutAndTheReplyLandsInMemory) {
    const std::string open_dir = std::string(ZELM_SHARED_DIR) + "/roms/open";
    struct stat st;
    if (stat((open_dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        // Missing ROMs or tools skip the test instead of failing it.
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    if (!on_path("acme") || !on_path("nc")) {
        GTEST_SKIP() << "acme or nc is not installed";
    }
    c64io_test::scratch_dir dir;
    const std::vector<BYTE> program = assemble(dir, program_source);
    ASSERT_FALSE(program.empty()) << "acme failed";

    // Close-on-exec keeps the listener out of the programs started later, nc among them.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one. getsockname reads it back after bind, and the device
    // string is built from it.
    addr.sin_port = 0;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    // Accepting must not block, because the same loop has to keep the machine running for nc to be
    // started at all.
    fcntl(listener, F_SETFL, O_NONBLOCK);
    const std::string device = "|nc 127.0.0.1 " + std::to_string(ntohs(addr.sin_port));

    ASSERT_EQ(machine_testenv_start(
                  open_dir, {"-kernal", "kernal_generic.rom", "-basic", "basic_generic.rom",
                             "-chargen", "chargen_openroms.rom", "-acia1", "-rsdev1", device}),
              0);
    resources_set_value("WarpMode", 1);
    // Start-up has to be over before the program is copied and the command typed, or it could
    // overwrite the one and miss the other.
    machine_testenv_run(3 * 985248);

    std::copy(program.begin(), program.end(), mem_ram + 0xc000);
    // 49152 is $c000, the start of the program, and the carriage return enters the line.
    ASSERT_EQ(kbdbuf_feed("SYS49152\r"), 0);

    int peer = -1;
    std::string got;
    bool replied = false;
    // The limit is real time, so a lost connection or reply ends the loop and the checks below say
    // what is missing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mem_ram[0xc1ff] != 1 && std::chrono::steady_clock::now() < deadline) {
        machine_testenv_run(20000);
        if (peer < 0) {
            // Gives -1 until nc has connected, and the next turn tries again. The accepted socket
            // does not inherit the listener's non-blocking mode, so it is asked for here.
            peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            continue;
        }
        char buf[64];
        const ssize_t n = recv(peer, buf, sizeof buf, 0);
        // Neither -1 for no data yet nor 0 for a closed connection adds anything. The text may
        // arrive in pieces, so it is collected over several turns.
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
        }
        if (!replied && got.size() >= 5) {
            // Sent once, after all five bytes are in. MSG_NOSIGNAL turns a closed connection into
            // an error result instead of a signal that would end the test program.
            ASSERT_EQ(send(peer, "OK", 2, MSG_NOSIGNAL), 2);
            replied = true;
        }
    }
    // These checks do not leave the test on failure, so the sockets and the machine are still
    // closed down below.
    EXPECT_GE(peer, 0) << "nc never connected";
    EXPECT_EQ(got, "HELLO");
    EXPECT_EQ(mem_ram[0xc1ff], 1) << "the reply never arrived";
    EXPECT_EQ(mem_ram[0xc100], 'O');
    EXPECT_EQ(mem_ram[0xc101], 'K');

    // The peer's end lets nc end; the shutdown closes the channel.
    if (peer >= 0) {
        close(peer);
    }
    close(listener);
    machine_testenv_shutdown();
}

} // namespace
