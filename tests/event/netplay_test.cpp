// Netplay against a test peer on loopback: the snapshot transfer, the delay test, input
// applied frame_delta frames after it was recorded, the sync test, and hostile peers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "event.h"
#include "event_testenv.h"
#include "framework_testutil.h"
#include "joystick.h"
#include "machine_testenv.h"
#include "netplay.h"
#include "resources.h"
#include "sched_logcapture.h"

namespace {

const std::string &open_dir = event_testenv_open_dir;

// Brings up a machine in a forked child and returns 0, or 90 or 91 for the step that failed; the
// callers hand that value on as the child's result. The chdir matters later: the test reads
// server.zmx by a relative name.
int boot(const std::string &dir) {
    // Both streams are redirected before the machine starts, so the parent can read the messages
    // from the files once the child has ended.
    if (chdir(dir.c_str()) != 0 || !freopen((dir + "/stderr.txt").c_str(), "w", stderr) ||
        !freopen((dir + "/stdout.txt").c_str(), "w", stdout)) {
        return 90;
    }
    if (machine_testenv_start(open_dir, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen",
                                         "chargen_openroms.rom"}) != 0) {
        return 91;
    }
    resources_set_value("WarpMode", 1);
    return 0;
}

// A port for this test run's server.
int test_port() {
    // Gives 20000 to 39999, so a process with pid 45678 uses 25678. Server and peer both call this
    // in the same process, as threads share a pid, and so agree on the port.
    return 20000 + static_cast<int>(getpid() % 20000);
}

// TCP may hand over a packet in pieces, so this loops until len bytes are in. It returns false
// when the connection closes, on an error or when the receive timeout runs out; a len of 0
// succeeds without reading.
bool recv_all(int fd, void *data, size_t len) {
    BYTE *p = static_cast<BYTE *>(data);
    while (len > 0) {
        ssize_t n = recv(fd, p, len, 0);
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// A short count is treated as failure, with no retry. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; otherwise SIGPIPE would end the whole process.
bool send_all(int fd, const void *data, size_t len) {
    return send(fd, data, len, MSG_NOSIGNAL) == static_cast<ssize_t>(len);
}

// Appends the low byte first whatever the host's byte order: 20 becomes 14 00 00 00.
void put_dword(std::vector<BYTE> &v, DWORD d) {
    for (int i = 0; i < 4; i++) {
        v.push_back(static_cast<BYTE>(d >> (8 * i)));
    }
}

// The top byte is cast before the shift because a plain int would overflow into its sign bit for
// values of 0x80 and up.
DWORD get_dword(const BYTE *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// The test peer: takes the snapshot and the delay test as a client does, then answers each
// frame with what `reply` makes of the frame number, and notes the event types it received.
struct peer_s {
    int port;
    std::function<std::vector<BYTE>(int)> reply;
    std::vector<BYTE> snapshot;
    // Stays -1 unless the peer gets through the whole delay test and receives the delay byte.
    int delay = -1;
    bool quit_in_delay_test = false;
    // Atomic because the test polls it while the peer thread is running. The plain result fields
    // are read after the join instead.
    std::atomic<int> frames{0};
    int key_frame = -1; // the first frame whose server list held a joystick value
    std::thread thread;

    // Runs on the peer's thread, in the order the server expects: snapshot, delay test, delay
    // byte, then one reply per frame. A failed transfer closes the socket and returns, leaving
    // later fields at their initial values.
    void run() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        // Five seconds without data make recv fail, so a silent server cannot block the thread,
        // and the join, forever.
        timeval tv = {5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
            close(fd);
            return;
        }
        BYTE len[4];
        if (!recv_all(fd, len, 4)) {
            close(fd);
            return;
        }
        snapshot.resize(get_dword(len));
        if (!recv_all(fd, snapshot.data(), snapshot.size())) {
            close(fd);
            return;
        }
        BYTE packet[96];
        // Closes after taking one packet without echoing it, which leaves the server in the middle
        // of its delay test.
        if (quit_in_delay_test && recv_all(fd, packet, 96)) {
            close(fd);
            return;
        }
        // Each of the 50 packets goes back unchanged, and the next is read after the echo has been
        // sent.
        for (int i = 0; i < 50; i++) {
            if (!recv_all(fd, packet, 96) || !send_all(fd, packet, 96)) {
                close(fd);
                return;
            }
        }
        BYTE d = 0;
        if (!recv_all(fd, &d, 1)) {
            close(fd);
            return;
        }
        delay = d;
        // The loop has no frame limit; it ends when a receive or send fails, for instance after
        // the server has disconnected.
        for (int frame = 0;; frame++) {
            if (!recv_all(fd, len, 4)) {
                break;
            }
            std::vector<BYTE> buf(get_dword(len));
            if (!recv_all(fd, buf.data(), buf.size())) {
                break;
            }
            // An event is a 12-byte header, with the type at offset 0 and the payload size at
            // offset 8, followed by the payload. With a size of 20 the next event starts 32 bytes
            // on. The loop condition keeps header reads inside the buffer.
            for (size_t pos = 0; pos + 12 <= buf.size();) {
                DWORD type = get_dword(&buf[pos]);
                if (type == EVENT_JOYSTICK_VALUE && key_frame < 0) {
                    key_frame = frame;
                }
                pos += 12 + get_dword(&buf[pos + 8]);
            }
            std::vector<BYTE> out = reply(frame);
            // The length prefix counts the reply without itself, so an empty reply goes out as
            // four zero bytes.
            std::vector<BYTE> framed;
            put_dword(framed, static_cast<DWORD>(out.size()));
            framed.insert(framed.end(), out.begin(), out.end());
            if (!send_all(fd, framed.data(), framed.size())) {
                break;
            }
            frames = frame + 1;
        }
        close(fd);
    }
    // The thread captures this, so the object must not move or go away while it runs, and port and
    // reply must be set beforehand.
    void start() {
        thread = std::thread([this] { run(); });
    }
};

// The shortest well-formed list: a single end event whose 12-byte header announces no payload.
std::vector<BYTE> end_only(int) {
    std::vector<BYTE> v;
    put_dword(v, EVENT_LIST_END);
    put_dword(v, 0);
    put_dword(v, 0);
    return v;
}

// Frames the server has run, one PAL frame at a time.
int server_frames = 0;

// Runs frames until `done` holds or the frame budget is used.
void run_frames(const std::function<bool()> &done, int max_frames = 500) {
    // The condition is tested before each frame, so nothing runs if it already holds. Running out
    // of budget is not reported; callers have to check the state again afterwards.
    for (int i = 0; i < max_frames && !done(); i++) {
        machine_testenv_run(19656);
        server_frames++;
    }
}

} // namespace

// Needs resources but no machine or ROMs. Ports 0 and 65536 lie just outside the valid 1 to 65535,
// and the hook and shutdown must cope with having no connection.
TEST(Netplay, IdleByDefault) {
    ASSERT_EQ(resources_init("C64"), 0);
    ASSERT_EQ(network_resources_init(), 0);
    ASSERT_EQ(resources_set_defaults(), 0);
    EXPECT_EQ(network_connected(), 0);
    EXPECT_EQ(network_get_mode(), NETWORK_IDLE);
    EXPECT_EQ(network_connect_client(), -1);
    EXPECT_EQ(resources_set_value("NetworkServerPort", 0), -1);
    EXPECT_EQ(resources_set_value("NetworkServerPort", 65536), -1);
    network_hook();
    network_shutdown();
    resources_shutdown();
}

// The peer gets server.zmx and the delay; fire pressed on the server reaches the peer's list
// and takes effect on the server frame_delta frames later.
TEST(Netplay, SnapshotDelayAndDelayedInput) {
    if (!event_testenv_have_free_roms()) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    framework_tmpdir_t tmp;
    ASSERT_EQ(event_testenv_in_child([&] {
                  // Each step returns its own number, so the status in a failed assertion tells
                  // which check went wrong.
                  if (int r = boot(tmp.path)) {
                      return r;
                  }
                  // Two emulated seconds at the PAL clock rate let the machine start up before its
                  // snapshot is taken.
                  machine_testenv_run(2 * 985248);
                  resources_set_value("NetworkServerPort", test_port());
                  if (network_start_server() != 0) {
                      return 1;
                  }
                  if (network_start_server() != -1) {
                      return 2;
                  }
                  peer_s peer;
                  peer.port = test_port();
                  peer.reply = end_only;
                  peer.start();
                  run_frames([] { return network_connected() != 0; });
                  // Waiting for more than ten answered frames makes sure the exchange is in steady
                  // progress before input is given.
                  run_frames([&] { return peer.frames > 10; });
                  if (!network_connected()) {
                      return 3;
                  }
                  // The press is timed in server frames, with a tolerance of one either way: with
                  // a delay of 5, a press at frame 100 has to show at 104 to 106. If it never
                  // shows, applied_at stays -1 and the range check fails.
                  const int pressed_at = server_frames;
                  joystick_set_value_or(1, 0x10); // fire on port 1
                  int applied_at = -1;
                  run_frames([&] {
                      if ((joystick_value[1] & 0x10) != 0) {
                          applied_at = server_frames;
                          return true;
                      }
                      return false;
                  });
                  // Disconnecting first makes the peer's next receive fail, which ends its loop
                  // and lets the join return. After that its fields can be read without locking.
                  network_disconnect();
                  peer.thread.join();

                  std::string server_zmx = framework_read_file("server.zmx");
                  if (peer.snapshot.empty() ||
                      std::string(peer.snapshot.begin(), peer.snapshot.end()) != server_zmx) {
                      return 4;
                  }
                  if (peer.delay < 5) {
                      return 5;
                  }
                  if (peer.key_frame < 0) {
                      return 6;
                  }
                  // Recorded in one frame, played at the end of the frame_delta'th after it.
                  if (applied_at - pressed_at < peer.delay - 1 ||
                      applied_at - pressed_at > peer.delay + 1) {
                      fprintf(stderr, "pressed in frame %d, applied in %d, delay %d\n",
                              pressed_at, applied_at, peer.delay);
                      return 7;
                  }
                  return 0;
              }),
              0)
        << framework_read_file(tmp.file("stderr.txt"));
    const std::string err = framework_read_file(tmp.file("stderr.txt"));
    EXPECT_EQ(err.find("out of sync"), std::string::npos) << err;
}

// Peers that misbehave: each ends the connection with its message, the program goes on.
TEST(Netplay, HostilePeersDisconnect) {
    if (!event_testenv_have_free_roms()) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    // One kind of misbehaviour: what the peer answers, or that it quits early, and the text the
    // program must print.
    struct case_t {
        const char *what;
        std::function<std::vector<BYTE>(int)> reply;
        const char *message;
        bool quit_in_delay_test = false;
    };
    const std::vector<case_t> cases = {
        {"sync mismatch",
         [](int) {
             // The list is well formed, with all 20 announced bytes and an end event, so what is
             // at fault is the checksum content.
             std::vector<BYTE> v;
             put_dword(v, EVENT_SYNC_TEST);
             put_dword(v, 0);
             put_dword(v, 20);
             for (int i = 0; i < 20; i++) {
                 v.push_back(0xee);
             }
             put_dword(v, EVENT_LIST_END);
             put_dword(v, 0);
             put_dword(v, 0);
             return v;
         },
         "Network out of sync - disconnecting."},
        {"huge frame",
         [](int) {
             std::vector<BYTE> v(70000, 0);
             return v;
         },
         "Peer frame of 70000 bytes refused."},
        {"event running past the end",
         [](int) {
             // The header announces 64 bytes but 10 follow, so trusting the size would read past
             // the 22-byte frame.
             std::vector<BYTE> v;
             put_dword(v, EVENT_KEYBOARD_MATRIX);
             put_dword(v, 0);
             put_dword(v, 64);
             v.resize(v.size() + 10, 0);
             return v;
         },
         "Peer event of type 1 with 64 bytes refused."},
        {"unknown type",
         [](int) {
             // The end event is missing here too, but the message expected is the one about the
             // type.
             std::vector<BYTE> v;
             put_dword(v, 77);
             put_dword(v, 0);
             put_dword(v, 0);
             return v;
         },
         "Peer event of type 77 with 0 bytes refused."},
        {"no end event", [](int) { return std::vector<BYTE>(); },
         "Peer frame without its end event refused."},
        {"delay test cut short", end_only, "Frame delay test cut short.", true},
    };
    // Every case gets a fresh directory and child process, so no connection or machine state
    // carries over to the next.
    for (const case_t &c : cases) {
        framework_tmpdir_t tmp;
        const int status = event_testenv_in_child([&] {
            if (int r = boot(tmp.path)) {
                return r;
            }
            machine_testenv_run(985248);
            resources_set_value("NetworkServerPort", test_port());
            if (network_start_server() != 0) {
                return 1;
            }
            peer_s peer;
            peer.port = test_port();
            peer.reply = c.reply;
            peer.quit_in_delay_test = c.quit_in_delay_test;
            peer.start();
            // Waits for the connection to come up, then for it to go. If both happen within one
            // frame, the first wait uses up its budget and the second returns at once.
            run_frames([] { return network_connected() != 0; });
            run_frames([] { return network_connected() == 0; });
            const bool ended = network_connected() == 0;
            peer.thread.join();
            // Output redirected to a file is buffered, so it is flushed here to be in the files
            // however the child exits.
            fflush(nullptr);
            return ended ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << c.what;
        // The message may go to either stream, so both files are searched.
        const std::string text =
            framework_read_file(tmp.file("stderr.txt")) + framework_read_file(tmp.file("stdout.txt"));
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    }
}
