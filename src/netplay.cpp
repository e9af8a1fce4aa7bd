// Netplay: the server's listening socket, the snapshot sent to the client, the frame-delay
// test, and the ring of per-frame event lists that both sides exchange and play back
// `frame_delta` frames after recording them. Everything runs in the per-frame hook and in
// CPU traps, on the program's one thread.
#include "netplay.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "arch/unix/vsyncarch.h"
#include "event.h"
#include "interrupt.h"
#include "joystick.h"
#include "keyboard.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "resources.h"
#include "ui.h"
#include "util.h"
#include "vsync.h"

namespace {

// Both peers must use the same packet size, since test_delay reads and echoes whole packets. The
// first four bytes hold the server's send time and the rest are zero.
constexpr int delay_packet_size = 96;
// The round count is part of the protocol too: a peer with a different count would take packet
// bytes for the delay byte, or wait for a packet that does not come.
constexpr int delay_test_rounds = 50;
// The largest frame buffer a peer may announce: a frame's input is a few hundred bytes.
constexpr DWORD peer_buffer_max = 64 * 1024;
constexpr unsigned int sync_test_size = 20; // PC, A, X, Y and SP as 32-bit words

// The server goes from NETWORK_IDLE to NETWORK_SERVER once it listens, and to
// NETWORK_SERVER_CONNECTED once the snapshot is sent. network_disconnect returns to NETWORK_IDLE
// from any mode.
network_mode_t network_mode = NETWORK_IDLE;
bool network_init_done = false;
int listen_socket = -1;
int network_socket = -1;
// This is the number of slots in the ring. It must be at least 1 before init_frame_event_list
// runs, because that takes slot 0 and connected_frame computes modulo this value.
unsigned int frame_delta = 0;
// Each slot holds this machine's own events of one frame. The peer's events are not kept here;
// they are decoded, played and freed within one call of connected_frame.
std::vector<event_list_state_t> frame_event_list;
unsigned int current_frame = 0;
unsigned int frame_to_play = 0;
// While this is false the ring is still filling: frames are sent, but nothing is received or
// played.
bool frame_buffer_full = false;
log_t network_log = LOG_DEFAULT;

char *server_name = nullptr;
char *server_bind_address = nullptr;
int server_port = 6502;

int set_server_name(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&server_name, reinterpret_cast<const char *>(v));
    return 0;
}

int set_server_bind_address(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&server_bind_address, reinterpret_cast<const char *>(v));
    return 0;
}

int set_server_port(resource_value_t v, void *param) {
    (void)param;
    int port = static_cast<int>(v);
    // Port 0 is refused because bind would take it as a request for any free port.
    if (port < 1 || port > 65535) {
        return -1;
    }
    server_port = port;
    return 0;
}

const resource_t resources_string[] = {
    {"NetworkServerName", RES_STRING, reinterpret_cast<resource_value_t>("127.0.0.1"),
     &server_name, set_server_name, nullptr},
    // The server listens on the loopback address unless a user names another one.
    {"NetworkServerBindAddress", RES_STRING, reinterpret_cast<resource_value_t>("127.0.0.1"),
     &server_bind_address, set_server_bind_address, nullptr},
    RESOURCE_LIST_END};

const resource_t resources_int[] = {
    {"NetworkServerPort", RES_INTEGER, 6502, &server_port, set_server_port, nullptr},
    RESOURCE_LIST_END};

void close_socket(int &fd) {
    if (fd >= 0) {
        close(fd);
        // Resetting the caller's variable makes a second call harmless: the system may already
        // have given the old number to another descriptor.
        fd = -1;
    }
}

// --- socket I/O: whole buffers or failure ---

bool send_all(const void *data, size_t len) {
    const BYTE *p = static_cast<const BYTE *>(data);
    while (len > 0) {
        // MSG_NOSIGNAL turns a write to a connection closed by the peer into an error return;
        // without it SIGPIPE would end the program by default.
        ssize_t n = send(network_socket, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // send may accept fewer bytes than asked, so the loop goes on with the remainder.
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool recv_all(void *data, size_t len) {
    BYTE *p = static_cast<BYTE *>(data);
    bool fragmented = false;
    while (len > 0) {
        ssize_t n = recv(network_socket, p, len, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 means the peer closed the connection. With bytes still missing that counts
        // as a failure, just like an error.
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
        if (len > 0 && !fragmented) {
            ui_error("fragmented");
            fragmented = true;
        }
    }
    return true;
}

// Words travel with the low byte first, whatever the host's byte order: 0x12345678 becomes 78 56
// 34 12.
void put_dword(std::vector<BYTE> &buf, DWORD d) {
    for (int i = 0; i < 4; i++) {
        buf.push_back(static_cast<BYTE>(d >> (8 * i)));
    }
}

DWORD get_dword(const BYTE *p) {
    // Each byte is widened to DWORD before the shift; a plain BYTE would be promoted to int, and a
    // top byte of 0x80 or more shifted by 24 would reach the sign bit.
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// --- one frame's events on the wire: type, clock and size words, then the data ---

std::vector<BYTE> encode_list(const event_list_state_t &list) {
    std::vector<BYTE> buf;
    for (const event_list_t *e = list.base; e != nullptr; e = e->next) {
        put_dword(buf, e->type);
        put_dword(buf, e->clk);
        put_dword(buf, e->size);
        if (e->size > 0) {
            const BYTE *d = static_cast<const BYTE *>(e->data);
            buf.insert(buf.end(), d, d + e->size);
        }
        // The end event is written before the loop stops, because the decoder refuses a frame
        // without it.
        if (e->type == EVENT_LIST_END) {
            break;
        }
    }
    return buf;
}

// The data size a peer's event of a type must have; -1 for a type a peer never sends.
long peer_event_size(DWORD type) {
    // The sync test has its size fixed here, since play_frame compares exactly that many bytes.
    if (type == EVENT_SYNC_TEST) {
        return sync_test_size;
    }
    // A peer sends input and the end of its frame, never clock overflows.
    return type == EVENT_OVERFLOW ? -1 : event_data_size(type);
}

} // namespace

// The caller owns the list and must clear it on failure too, because entries decoded before the
// bad one stay linked in it.
int network_decode_event_list(const BYTE *buf, size_t len, event_list_state_t *list) {
    event_register_event_list(list);
    size_t pos = 0;
    while (pos + 12 <= len) {
        const DWORD type = get_dword(&buf[pos]);
        // The clock word at offset 4 is skipped, so the sender's clock value is not taken over
        // into the list.
        const DWORD size = get_dword(&buf[pos + 8]);
        pos += 12;
        const long expected = peer_event_size(type);
        // The negative case is tested first, since the cast would turn -1 into a huge size. pos
        // never exceeds len here, so len - pos cannot wrap, and a size running past the buffer is
        // refused before anything is copied.
        if (expected < 0 || size != static_cast<DWORD>(expected) || size > len - pos) {
            log_error(network_log, "Peer event of type %u with %u bytes refused.", type, size);
            return -1;
        }
        if (type == EVENT_LIST_END) {
            return 0;
        }
        // Filled directly: event_record_in_list records only while connected or recording.
        event_list_t *e = list->current;
        e->type = type;
        e->size = size;
        e->data = lib_malloc(size);
        memcpy(e->data, &buf[pos], size);
        // A zeroed entry is appended as the new tail, ready for the next event. When the end event
        // arrives, that tail simply remains; the end event itself is not stored.
        e->next = static_cast<event_list_t *>(lib_calloc(1, sizeof(event_list_t)));
        list->current = e->next;
        pos += size;
    }
    log_error(network_log, "Peer frame without its end event refused.");
    return -1;
}

namespace {

void free_ring(void) {
    for (event_list_state_t &list : frame_event_list) {
        // The lists own their entries, so they are cleared one by one; emptying the vector alone
        // would leak them.
        event_clear_list(&list);
    }
    frame_event_list.clear();
}

void record_sync_test_trap(WORD addr, void *data) {
    (void)addr;
    (void)data;
    const DWORD regs[5] = {maincpu_regs.pc, maincpu_regs.a, maincpu_regs.x, maincpu_regs.y,
                           maincpu_regs.sp};
    BYTE bytes[sync_test_size];
    for (int i = 0; i < 5; i++) {
        for (int b = 0; b < 4; b++) {
            // The bytes are laid out low byte first, as in put_dword, so two hosts of different
            // byte order still compare equal in play_frame.
            bytes[i * 4 + b] = static_cast<BYTE>(regs[i] >> (8 * b));
        }
    }
    network_event_record(EVENT_SYNC_TEST, bytes, sizeof bytes);
}

void init_frame_event_list(void) {
    free_ring();
    frame_event_list.resize(frame_delta);
    for (event_list_state_t &list : frame_event_list) {
        list.base = nullptr;
        list.current = nullptr;
    }
    current_frame = 0;
    frame_to_play = 0;
    frame_buffer_full = false;
    // Recording starts in slot 0, and the trap requested next puts a register snapshot into it.
    // play_frame compares the two snapshots only when they are the first events of their lists.
    event_register_event_list(&frame_event_list[0]);
    interrupt_maincpu_trigger_trap(record_sync_test_trap, nullptr);
}

// Measures the round trip and agrees on the frame delay; false when the exchange is cut short
// (the connection is then useless: both sides must use the same delay).
bool test_delay(void) {
    vsync_sync_reset();
    ui_display_statustext("Testing best frame delay...", 0);
    BYTE packet[delay_packet_size];
    BYTE delay = 0;
    // The server times the round trips and chooses the delay; the other side echoes the packets
    // unchanged and then reads one byte.
    if (network_mode == NETWORK_SERVER_CONNECTED) {
        std::vector<unsigned long> reply_times;
        for (int i = 0; i < delay_test_rounds; i++) {
            memset(packet, 0, sizeof packet);
            const DWORD sent = static_cast<DWORD>(vsyncarch_gettime());
            for (int b = 0; b < 4; b++) {
                packet[b] = static_cast<BYTE>(sent >> (8 * b));
            }
            // The server's own timestamp comes back in the echo, so the two machines' clocks need
            // not agree.
            if (!send_all(packet, sizeof packet) || !recv_all(packet, sizeof packet)) {
                return false;
            }
            // The subtraction is done on 32-bit values and stays right when the clock wraps: sent
            // at 0xFFFFFFF0 and back at 0x10 gives 0x20, or 32 ticks.
            reply_times.push_back(static_cast<DWORD>(vsyncarch_gettime()) - get_dword(packet));
        }
        // The longest times come first, so index 2 is the third longest and the two worst outliers
        // are ignored.
        std::sort(reply_times.begin(), reply_times.end(), std::greater<unsigned long>());
        // This turns clock ticks into frames. With 1000000 ticks per second and 50 frames per
        // second, a round trip of 40000 ticks is 2 frames, and the margin of 5 makes the delay 7.
        const double ticks = reply_times[2] * vsync_get_refresh_frequency() /
                             static_cast<double>(std::max(1L, vsyncarch_frequency()));
        // One byte on the wire: a longer delay is capped, never wrapped to 0.
        delay = static_cast<BYTE>(std::min(255.0, ticks + 5));
        if (!send_all(&delay, 1)) {
            return false;
        }
    } else {
        for (int i = 0; i < delay_test_rounds; i++) {
            if (!recv_all(packet, sizeof packet) || !send_all(packet, sizeof packet)) {
                return false;
            }
        }
        // A delay of 0 would give an empty ring and a modulo by zero in connected_frame.
        if (!recv_all(&delay, 1) || delay == 0) {
            return false;
        }
    }
    frame_delta = delay;
    char *text = lib_msprintf("Using %d frames delay.", frame_delta);
    ui_display_statustext(text, 1);
    lib_free(text);
    return true;
}

std::string snapshot_dir_file(const char *name) {
    const char *dir = nullptr;
    if (resources_get_value("EventSnapshotDir", &dir) < 0 || dir == nullptr) {
        dir = "./";
    }
    // The name is appended without a separator, so the configured directory has to end with a
    // slash, as the default does.
    return std::string(dir) + name;
}

// Until the mode changes, a failure closes just the client's socket and leaves the mode at
// NETWORK_SERVER, so network_hook can accept another client. After that, a failed delay test calls
// network_disconnect, which also ends listening.
void network_server_connect_trap(WORD addr, void *data) {
    (void)addr;
    (void)data;
    const std::string path = snapshot_dir_file("server.zmx");
    if (machine_write_snapshot(path.c_str(), 1, 1, 0) < 0) {
        ui_error("Cannot create snapshot file %s", path.c_str());
        close_socket(network_socket);
        return;
    }
    std::vector<BYTE> file;
    FILE *f = fopen(path.c_str(), "rb");
    if (f != nullptr) {
        BYTE buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            file.insert(file.end(), buf, buf + n);
        }
        if (ferror(f)) {
            // Dropping a partial read lets the one check below cover a failed open, a read error
            // and an empty file.
            file.clear();
        }
        fclose(f);
    }
    if (file.empty()) {
        ui_error("Cannot load snapshot file for transfer");
        close_socket(network_socket);
        return;
    }
    ui_display_statustext("Sending snapshot to client...", 0);
    const DWORD len = static_cast<DWORD>(file.size());
    BYTE len_bytes[4];
    for (int b = 0; b < 4; b++) {
        len_bytes[b] = static_cast<BYTE>(len >> (8 * b));
    }
    if (!send_all(len_bytes, sizeof len_bytes) || !send_all(file.data(), file.size())) {
        ui_error("Cannot send snapshot to client");
        ui_display_statustext("", 0);
        close_socket(network_socket);
        return;
    }
    // The mode has to change before test_delay, which takes the server's role from it.
    network_mode = NETWORK_SERVER_CONNECTED;
    if (!test_delay()) {
        log_error(network_log, "Frame delay test cut short.");
        ui_error("Remote host disconnected.");
        network_disconnect();
        return;
    }
    // The ring is sized by frame_delta, so it can be built only after the delay test has set it.
    init_frame_event_list();
}

// Plays the server's and the client's list of a frame, after the sync test of the two.
void play_frame(event_list_state_t *server, event_list_state_t *client) {
    const event_list_t *s = server->base;
    const event_list_t *c = client->base;
    if (s != nullptr && c != nullptr && s->type == EVENT_SYNC_TEST && c->type == EVENT_SYNC_TEST &&
        s->size == sync_test_size && c->size == sync_test_size &&
        memcmp(s->data, c->data, sync_test_size) != 0) {
        ui_error("Network out of sync - disconnecting.");
        // Disconnecting closes the sockets but keeps the ring, so both lists are still valid for
        // the playback below.
        network_disconnect();
    }
    // The server's list is played first on both machines; if the order differed, inputs of the
    // same frame could be applied differently and the two would drift apart.
    event_playback_event_list(server);
    event_playback_event_list(client);
}

void connected_frame(void) {
    event_list_state_t &own = frame_event_list[current_frame];
    // The end event must be in the list before encoding, as the peer relies on it to find the end
    // of the frame.
    event_record_in_list(&own, EVENT_LIST_END, nullptr, 0);
    std::vector<BYTE> buf = encode_list(own);
    const DWORD len = static_cast<DWORD>(buf.size());
    BYTE len_bytes[4];
    for (int b = 0; b < 4; b++) {
        len_bytes[b] = static_cast<BYTE>(len >> (8 * b));
    }
    // The own frame is sent before the peer's is awaited. If both sides received first, each would
    // block waiting for the other.
    if (!send_all(len_bytes, sizeof len_bytes) || !send_all(buf.data(), buf.size())) {
        ui_error("Remote host disconnected.");
        network_disconnect();
        return;
    }
    // With a frame_delta of 5, slots 0 to 4 are recorded and sent first. At the end of slot 4 the
    // first peer frame is read, and slot 0 is played with it.
    if (current_frame == frame_delta - 1) {
        frame_buffer_full = true;
    }
    if (frame_buffer_full) {
        if (!recv_all(len_bytes, sizeof len_bytes)) {
            ui_error("Remote host disconnected.");
            network_disconnect();
            return;
        }
        const DWORD peer_len = get_dword(len_bytes);
        // The announced length is checked before the vector is allocated, so a peer cannot demand
        // an arbitrary amount of memory.
        if (peer_len > peer_buffer_max) {
            log_error(network_log, "Peer frame of %u bytes refused.", peer_len);
            ui_error("Remote host disconnected.");
            network_disconnect();
            return;
        }
        std::vector<BYTE> peer(peer_len);
        event_list_state_t received = {nullptr, nullptr};
        if (!recv_all(peer.data(), peer.size()) ||
            network_decode_event_list(peer.data(), peer.size(), &received) < 0) {
            event_clear_list(&received);
            ui_error("Remote host disconnected.");
            network_disconnect();
            return;
        }
        event_list_state_t &own_to_play = frame_event_list[frame_to_play];

        if (network_mode == NETWORK_SERVER_CONNECTED) {
            play_frame(&own_to_play, &received);
        } else {
            play_frame(&received, &own_to_play);
        }
        event_clear_list(&received);
        // play_frame may have disconnected after a failed sync test; the ring then must not
        // advance or request another sync test.
        if (!network_connected()) {
            return;
        }
    }
    // The slot after the current one is the oldest. With 5 slots, moving from 4 makes 0 current
    // and 1 the next to play; slot 0 has just been played, so it can be cleared and reused.
    current_frame = (current_frame + 1) % frame_delta;
    frame_to_play = (current_frame + 1) % frame_delta;
    event_clear_list(&frame_event_list[current_frame]);
    event_register_event_list(&frame_event_list[current_frame]);
    interrupt_maincpu_trigger_trap(record_sync_test_trap, nullptr);
}

} // namespace

int network_resources_init(void) {
    if (resources_register(resources_string) < 0) {
        return -1;
    }
    return resources_register(resources_int);
}

int network_cmdline_options_init(void) {
    return 0;
}

int network_init(void) {
    // Repeated calls do nothing until network_shutdown resets the flag, so network_start_server
    // can call this each time.
    if (!network_init_done) {
        network_log = log_open("Network");
        network_mode = NETWORK_IDLE;
        network_init_done = true;
    }
    return 0;
}

void network_shutdown(void) {
    network_disconnect();
    free_ring();
    lib_free(server_name);
    lib_free(server_bind_address);
    // The pointers are cleared after freeing, so nothing is left pointing at released strings.
    server_name = nullptr;
    server_bind_address = nullptr;
    network_init_done = false;
    network_log = LOG_DEFAULT;
}

int network_start_server(void) {
    if (network_mode != NETWORK_IDLE) {
        return -1;
    }
    network_init();
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server_port));
    const char *bind_to = server_bind_address != nullptr && server_bind_address[0] != '\0'
                              ? server_bind_address
                              : "127.0.0.1";
    // inet_pton takes numeric dotted addresses only, so a host name such as localhost is refused
    // here.
    if (inet_pton(AF_INET, bind_to, &addr.sin_addr) != 1) {
        log_error(network_log, "Cannot listen on `%s': not an IPv4 address.", bind_to);
        return -1;
    }
    listen_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_socket < 0) {
        return -1;
    }
    const int on = 1;
    // This lets the server bind its port again while connections of an earlier run still linger in
    // the TCP wait state.
    setsockopt(listen_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listen_socket, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 ||
        listen(listen_socket, 2) < 0) {
        log_error(network_log, "Cannot listen on %s port %d: %s", bind_to, server_port,
                  strerror(errno));
        close_socket(listen_socket);
        return -1;
    }
    // The mode changes only once the socket listens; every earlier failure leaves it at
    // NETWORK_IDLE, so a start can be retried.
    network_mode = NETWORK_SERVER;
    vsync_suspend_speed_eval();
    ui_display_statustext("Server is waiting for a client...", 0);
    return 0;
}

int network_connect_client(void) {
    if (network_mode != NETWORK_IDLE) {
        return -1;
    }
    ui_error("Cannot resolve %s", server_name != nullptr ? server_name : "");
    return -1;
}

void network_disconnect(void) {
    close_socket(network_socket);
    close_socket(listen_socket);
    network_mode = NETWORK_IDLE;
}

network_mode_t network_get_mode(void) {
    return network_mode;
}

int network_connected(void) {
    return network_mode == NETWORK_SERVER_CONNECTED || network_mode == NETWORK_CLIENT;
}

void network_event_record(unsigned int type, void *data, unsigned int size) {
    // Before the first connection the ring is empty, and the event is dropped instead of indexing
    // a missing slot.
    if (current_frame < frame_event_list.size()) {
        event_record_in_list(&frame_event_list[current_frame], type, data, size);
    }
}

void network_hook(void) {
    switch (network_mode) {
    case NETWORK_IDLE:
        return;
    case NETWORK_SERVER: {
        // The socket is set at accept, but the mode changes later in the trap; this check keeps a
        // second client from replacing the first in between.
        if (network_socket >= 0) {
            return; // a client is being served by the connect trap
        }
        pollfd p = {listen_socket, POLLIN, 0};
        // The zero timeout makes this a mere look, so waiting for a client does not hold up the
        // emulation.
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            network_socket = accept4(listen_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (network_socket >= 0) {
                interrupt_maincpu_trigger_trap(network_server_connect_trap, nullptr);
            }
        }
        return;
    }
    case NETWORK_SERVER_CONNECTED:
    case NETWORK_CLIENT:
        // The mode becomes connected before the ring is built, so an empty ring means there is no
        // frame to exchange yet.
        if (!frame_event_list.empty()) {
            connected_frame();
        }
        return;
    }
}
