// The event history: its settings, the "EVENT" module a recording writes, the time stamps
// rebuilt on reading, image embedding, hostile modules, and a recording played back in a
// fresh machine across a clock overflow. Each machine runs in a child process of its own,
// since a process starts the machine once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "attach.h"
#include "clkguard.h"
#include "event.h"
#include "event_testenv.h"
#include "framework_testutil.h"
#include "keyboard.h"
#include "lib.h"
#include "machine.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "snapshot.h"

namespace {

const std::string &open_dir = event_testenv_open_dir;
// One second of machine time, in main clock cycles of a PAL C64. Run lengths are written as
// multiples of it, so 7 / 2 of it is 3448368 cycles; integer arithmetic drops a fraction.
constexpr CLOCK pal_second = 985248;

// The free ROMs booted to the BASIC prompt, in warp mode, with `dir` as the current directory.
int boot(const std::string &dir, const std::vector<std::string> &extra = {}) {
    if (chdir(dir.c_str()) != 0) {
        return 90;
    }
    std::vector<std::string> args = {"-kernal", "kernal_generic.rom", "-basic",
                                     "basic_generic.rom", "-chargen", "chargen_openroms.rom"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (machine_testenv_start(open_dir, args) != 0) {
        return 91;
    }
    resources_set_value("WarpMode", 1);
    return 0;
}

// One record as the file stores it: type, clock and data size as three DWORDs, then the data. The
// size isn't kept apart, since data.size() holds it.
struct record_t {
    DWORD type;
    DWORD clk;
    std::vector<BYTE> data;
};

// The records of the "EVENT" module of a snapshot file, or none when it has no such module.
bool read_event_module(const std::string &path, std::vector<record_t> &records) {
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return false;
    }
    snapshot_module_t *m = snapshot_module_open(s, "EVENT", &major, &minor);
    if (m == nullptr || major != 0 || minor != 0) {
        snapshot_close(s);
        return false;
    }
    // The module carries no record count, so the first header that can't be read in full ends the
    // loop. A record cut short is left out and the result is still true, which is why the tests
    // check the number of records themselves.
    for (;;) {
        record_t r;
        DWORD size = 0;
        if (snapshot_module_read_dword(m, &r.type) < 0 || snapshot_module_read_dword(m, &r.clk) < 0 ||
            snapshot_module_read_dword(m, &size) < 0) {
            break;
        }
        r.data.resize(size);
        // The end record and the empty tail have size 0; they skip the read and are still added.
        if (size > 0 && snapshot_module_read_byte_array(m, r.data.data(), size) < 0) {
            break;
        }
        records.push_back(r);
    }
    snapshot_module_close(m);
    snapshot_close(s);
    return true;
}

// Writes a snapshot file holding only an "EVENT" module of the given bytes.
void write_event_snapshot(const std::string &path, const std::vector<BYTE> &module_data) {
    // The ASSERT macros return from the function they stand in, so this one has to be void. The
    // module version 0.0 is the one read_event_module() accepts.
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "EVENT", 0, 0);
    ASSERT_NE(m, nullptr);
    // data() of an empty vector may be null, so an empty module is made without a write.
    if (!module_data.empty()) {
        snapshot_module_write_byte_array(m, module_data.data(),
                                         static_cast<unsigned int>(module_data.size()));
    }
    snapshot_module_close(m);
    snapshot_close(s);
}

void put_dword(std::vector<BYTE> &v, DWORD d) {
    // Lowest byte first: 0xffffff00 becomes 00 FF FF FF.
    for (int i = 0; i < 4; i++) {
        v.push_back(static_cast<BYTE>(d >> (8 * i)));
    }
}

// The size field always matches the data here. A record with a false size has to be put together
// from put_dword() calls, as the "huge size" case does. A record without data takes 12 bytes.
void put_record(std::vector<BYTE> &v, DWORD type, DWORD clk, const std::vector<BYTE> &data) {
    put_dword(v, type);
    put_dword(v, clk);
    put_dword(v, static_cast<DWORD>(data.size()));
    v.insert(v.end(), data.begin(), data.end());
}

// The data of an initial event: a zero byte, the start snapshot's name and the version string,
// each of the two closed by a NUL. For "start.zmx" that is 1 + 10 + 5 = 16 bytes.
std::vector<BYTE> initial_mode0(const std::string &name) {
    std::vector<BYTE> d(1, 0);
    for (char c : name) {
        d.push_back(static_cast<BYTE>(c));
    }
    d.push_back(0);
    // The std::string leaves out the literal's own NUL, so the push_back below adds the only one.
    for (char c : std::string("1.18")) {
        d.push_back(static_cast<BYTE>(c));
    }
    d.push_back(0);
    return d;
}

// Reads the "EVENT" module of a file into the history; the module's result.
int load_history(const std::string &path) {
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return -100;
    }
    int result = event_snapshot_read_module(s, 1);
    snapshot_close(s);
    return result;
}

// The walk goes on to the last node, so the empty tail is counted too and the expected lists end
// in EVENT_LIST_END twice. Without a list the result is empty.
std::vector<unsigned int> history_types() {
    std::vector<unsigned int> types;
    const event_list_state_t *list = event_get_list();
    for (const event_list_t *r = list != nullptr ? list->base : nullptr; r != nullptr; r = r->next) {
        types.push_back(r->type);
    }
    return types;
}

// Turns screen codes into text that can be searched: codes 1 to 26 are the letters A to Z, so 18
// gives 'R', while digits and the space have the same value in ASCII. Other codes pass through
// unchanged.
std::string c64_string(const BYTE *screen, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) {
        BYTE c = screen[i];
        s += c >= 1 && c <= 26 ? static_cast<char>('A' + c - 1) : static_cast<char>(c);
    }
    return s;
}

// Holds a key of the C64 matrix for a while, then lets go and waits.
void tap(int row, int col) {
    keyboard_set_keyarr(row, col, 1);
    machine_testenv_run(pal_second / 20);
    keyboard_set_keyarr(row, col, 0);
    machine_testenv_run(pal_second / 20);
}

// Matrix positions (row, column) of the keys the end-to-end test types.
void type_text(const std::string &text) {
    struct key_t {
        char c;
        int row;
        int col;
    };
    static const key_t keys[] = {
        {'1', 7, 0}, {'0', 4, 3}, {' ', 7, 4}, {'R', 2, 1}, {'E', 1, 6}, {'M', 4, 4},
        {'Z', 1, 4}, {'L', 5, 2}, {'I', 4, 1}, {'S', 1, 5}, {'T', 2, 6}, {'\r', 0, 1},
    };
    for (char c : text) {
        for (const key_t &k : keys) {
            if (k.c == c) {
                tap(k.row, k.col);
            }
        }
    }
}

} // namespace

TEST(EventSettings, StartModeAndDirectory) {
    // This test needs only the resources, not a machine, so it runs in the test process itself.
    // The event settings have to be registered before the defaults are set.
    ASSERT_EQ(resources_init("C64"), 0);
    ASSERT_EQ(event_resources_init(), 0);
    ASSERT_EQ(resources_set_defaults(), 0);
    // The values on both sides of the range 0 to 3 are refused, and the top one is taken.
    EXPECT_EQ(resources_set_value("EventStartMode", 4), -1);
    EXPECT_EQ(resources_set_value("EventStartMode", -1), -1);
    EXPECT_EQ(resources_set_value("EventStartMode", 3), 0);

    const char *dir = nullptr;
    // Numbers and strings go through the same value type, hence the cast. A missing final slash is
    // added and an existing one isn't doubled, so a file name can be put straight behind the
    // directory.
    resources_set_value("EventSnapshotDir", reinterpret_cast<resource_value_t>("foo"));
    resources_get_value("EventSnapshotDir", &dir);
    EXPECT_STREQ(dir, "foo/");
    resources_set_value("EventSnapshotDir", reinterpret_cast<resource_value_t>("bar/"));
    resources_get_value("EventSnapshotDir", &dir);
    EXPECT_STREQ(dir, "bar/");
    // An empty directory is the current one, never the root.
    resources_set_value("EventSnapshotDir", reinterpret_cast<resource_value_t>(""));
    resources_get_value("EventSnapshotDir", &dir);
    EXPECT_STREQ(dir, "./");
    resources_shutdown();
    event_shutdown();
}

// 3.5 seconds without input: the initial event, the end record and the empty tail; read
// back, four time stamps (0, 1, 2 and 3 seconds) stand before the end record.
TEST(EventHistory, QuietRecordingAndItsTimeStamps) {
    if (!event_testenv_have_free_roms()) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    framework_tmpdir_t tmp;
    // The body runs in another process: what it assigns to captured variables doesn't reach the
    // parent, and neither would a failed EXPECT. It answers with its return value, 0 for success
    // and a different number for each check, and leaves larger results in files.
    int status = event_testenv_in_child([&] {
        if (int r = boot(tmp.path)) {
            return r;
        }
        machine_testenv_run(2 * pal_second);
        if (event_record_start() != 0) {
            return 1;
        }
        machine_testenv_run(pal_second * 7 / 2);
        if (event_record_stop() != 0) {
            return 2;
        }
        // The machine runs on a little before the file is read, so that anything the stop leaves
        // to the running machine is done by then. The other recording tests do the same.
        machine_testenv_run(1000);
        if (load_history("end.zmx") != 0) {
            return 3;
        }
        // The recording is 3448368 cycles long. Stamps fall at 0, 985248, 1970496 and 2955744
        // cycles; the next, at 3940992, would lie behind the end record and isn't made.
        const std::vector<unsigned int> expected = {EVENT_INITIAL,   EVENT_TIMESTAMP,
                                                    EVENT_TIMESTAMP, EVENT_TIMESTAMP,
                                                    EVENT_TIMESTAMP, EVENT_LIST_END,
                                                    EVENT_LIST_END};
        if (history_types() != expected) {
            return 4;
        }
        // The playback time is that of the last stamp: 3 whole seconds, neither the number of
        // stamps nor 3.5.
        return event_get_playback_time() == 3 ? 0 : 5;
    });
    ASSERT_EQ(status, 0);

    std::vector<record_t> records;
    ASSERT_TRUE(read_event_module(tmp.file("end.zmx"), records));
    // The time stamps seen in the history aren't in the file; they are made on reading.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].type, EVENT_INITIAL);
    EXPECT_EQ(records[0].data, initial_mode0("start.zmx"));
    EXPECT_EQ(records[0].data.size(), 16u);
    EXPECT_EQ(records[1].type, EVENT_LIST_END);
    EXPECT_TRUE(records[1].data.empty());
    // The margin of 100 cycles allows for a start or stop that isn't cycle exact. It is smaller
    // than the 1000 cycles run after the stop, so it also shows that the end record carries the
    // clock of the stop.
    EXPECT_NEAR(static_cast<double>(records[1].clk - records[0].clk), pal_second * 3.5, 100.0);
    EXPECT_EQ(records[2].type, 0u);
    EXPECT_EQ(records[2].clk, 0u);
    EXPECT_TRUE(records[2].data.empty());
    struct stat st;
    EXPECT_EQ(stat(tmp.file("start.zmx").c_str(), &st), 0);
}

// The same image attached twice is embedded once; playback extracts it once and attaches
// the extracted file both times.
TEST(EventHistory, ImagesAreEmbeddedOnceAndExtractedOnce) {
    if (!event_testenv_have_free_roms()) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    framework_tmpdir_t tmp;
    // 174848 bytes are 683 sectors of 256 bytes. The content is no real file system; it only has
    // to come back unchanged.
    const std::string image(174848, 'D'); // a 35-track D64 by its size
    framework_write_file(tmp.file("game.d64"), image);
    ASSERT_EQ(event_testenv_in_child([&] {
                  if (int r = boot(tmp.path)) {
                      return r;
                  }
                  machine_testenv_run(2 * pal_second);
                  event_record_start();
                  machine_testenv_run(10000);
                  if (file_system_attach_disk(8, "game.d64") != 0) {
                      return 1;
                  }
                  machine_testenv_run(10000);
                  if (file_system_attach_disk(9, "game.d64") != 0) {
                      return 2;
                  }
                  machine_testenv_run(10000);
                  event_record_stop();
                  machine_testenv_run(1000);
                  return 0;
              }),
              0);

    std::vector<record_t> records;
    ASSERT_TRUE(read_event_module(tmp.file("end.zmx"), records));
    std::vector<record_t> attaches;
    for (const record_t &r : records) {
        if (r.type == EVENT_ATTACHIMAGE) {
            attaches.push_back(r);
        }
    }
    ASSERT_EQ(attaches.size(), 2u);
    // The data is the unit, one more byte, the name with its NUL (sizeof counts it) and the image:
    // 2 + 9 + 174848 = 174859 bytes. The second attach has the same name and stops after 11 bytes.
    EXPECT_EQ(attaches[0].data.size(), 2 + sizeof("game.d64") + image.size());
    EXPECT_EQ(attaches[0].data[0], 8);
    EXPECT_EQ(attaches[1].data.size(), 2 + sizeof("game.d64"));
    EXPECT_EQ(attaches[1].data[0], 9);

    // With the original gone, playback can only get the disk from the copy inside end.zmx.
    remove(tmp.file("game.d64").c_str());
    ASSERT_EQ(event_testenv_in_child([&] {
                  if (int r = boot(tmp.path)) {
                      return r;
                  }
                  event_playback_start();
                  // The start snapshot moves the clock: run on from there.
                  machine_testenv_run(1000);
                  // The recording is about 30000 cycles long, so one second is ample for both
                  // attaches and the end record.
                  machine_testenv_run(pal_second);
                  const char *unit8 = file_system_get_disk_name(8);
                  const char *unit9 = file_system_get_disk_name(9);
                  // The extracted file is named from the snapshot directory, a counter and the
                  // extension of the recorded name. Unit 9 must show the same counter, since its
                  // record carries no image of its own.
                  if (unit8 == nullptr || strcmp(unit8, "./img0000.d64") != 0) {
                      fprintf(stderr, "unit 8: %s\n", unit8 != nullptr ? unit8 : "(none)");
                      return 1;
                  }
                  if (unit9 == nullptr || strcmp(unit9, "./img0000.d64") != 0) {
                      return 2;
                  }
                  return event_playback_active() ? 3 : 0;
              }),
              0);
    EXPECT_EQ(framework_read_file(tmp.file("img0000.d64")), image);
    struct stat st;
    EXPECT_NE(stat(tmp.file("img0001.d64").c_str(), &st), 0);
}

// Detaching every unit at once is one event: the unit byte $FF and an empty name.
TEST(EventHistory, DetachOfAllUnitsIsOneEvent) {
    if (!event_testenv_have_free_roms()) {
        GTEST_SKIP() << "no free replacement ROMs in " << event_testenv_open_dir;
    }
    framework_tmpdir_t tmp;
    framework_write_file(tmp.file("game.d64"), std::string(174848, 'D'));
    ASSERT_EQ(event_testenv_in_child([&] {
                  if (int r = boot(tmp.path)) {
                      return r;
                  }
                  machine_testenv_run(2 * pal_second);
                  // Both disks go in before recording starts, so their attaches aren't in the
                  // history and the only disk event left to find is the detach.
                  if (file_system_attach_disk(8, "game.d64") != 0 ||
                      file_system_attach_disk(9, "game.d64") != 0) {
                      return 1;
                  }
                  event_record_start();
                  machine_testenv_run(10000);
                  // The unit -1 stands for all units; cut to a byte it is the 0xff found in the
                  // record.
                  file_system_detach_disk(-1);
                  machine_testenv_run(10000);
                  event_record_stop();
                  machine_testenv_run(1000);
                  return file_system_get_disk_name(8) == nullptr &&
                                 file_system_get_disk_name(9) == nullptr
                             ? 0
                             : 2;
              }),
              0);
    std::vector<record_t> records;
    ASSERT_TRUE(read_event_module(tmp.file("end.zmx"), records));
    std::vector<record_t> detaches;
    for (const record_t &r : records) {
        // A detach has no type of its own: it is an EVENT_ATTACHDISK record with an empty name.
        // One record for each unit would show up here as more than one.
        if (r.type == EVENT_ATTACHDISK) {
            detaches.push_back(r);
        }
    }
    ASSERT_EQ(detaches.size(), 1u);
    ASSERT_EQ(detaches[0].data.size(), 2u);
    EXPECT_EQ(detaches[0].data[0], 0xff);
    EXPECT_EQ(detaches[0].data[1], 0);
}

TEST(EventHistory, PlaybackWithoutEndSnapshot) {
    if (!event_testenv_have_free_roms()) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    framework_tmpdir_t tmp;
    ASSERT_EQ(event_testenv_in_child([&] {
                  // Done before the boot, so that messages from startup on land in the file. The
                  // child has its own stderr, so the parent's is left alone.
                  if (!freopen((tmp.path + "/stderr.txt").c_str(), "w", stderr)) {
                      return 89;
                  }
                  if (int r = boot(tmp.path, {"-playback"})) {
                      return r;
                  }
                  machine_testenv_run(100000);
                  // The parent reads the file after the child has ended, so the text is pushed out
                  // here, whichever way the child exits.
                  fflush(stderr);
                  return event_playback_active() ? 1 : 0;
              }),
              0);
    EXPECT_NE(framework_read_file(tmp.file("stderr.txt"))
                  .find("Could not open end snapshot file ./end.zmx."),
              std::string::npos);
}

// Hostile modules: each is refused or loses its bad records, with nothing allocated from
// a size the file can't hold and nothing written outside the snapshot directory.
TEST(EventHistory, HostileModules) {
    if (!event_testenv_have_free_roms()) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    framework_tmpdir_t tmp;
    mkdir(tmp.file("snaps").c_str(), 0700);
    std::vector<BYTE> start = initial_mode0("start.zmx");

    // A module and what reading it should give. For a refused module, `types` stays empty and
    // isn't compared.
    struct case_t {
        const char *what;
        std::vector<BYTE> module;
        int result;                       // of reading the module
        std::vector<unsigned int> types; // the history read, when it is accepted
    };
    std::vector<case_t> cases;
    {
        std::vector<BYTE> m;
        put_record(m, EVENT_INITIAL, 100, start);
        // The header is written by hand because put_record() can't claim more data than it has.
        // The good record before it doesn't save the module: the whole of it is refused.
        put_dword(m, EVENT_KEYBOARD_MATRIX);
        put_dword(m, 200);
        put_dword(m, 0xffffff00); // a size far beyond the file
        cases.push_back({"huge size", m, -1, {}});
    }
    {
        // Bad records inside a well-formed module are dropped one by one and the reading succeeds.
        // Units 7 and 12 lie just outside 8 to 11. From clock 100 to 200 there is room for the
        // stamp of second 0 only. This module has no empty tail, yet the history ends in one.
        std::vector<BYTE> m;
        put_record(m, EVENT_INITIAL, 100, start);
        put_record(m, 15, 150, {1, 2});                           // unknown type
        put_record(m, EVENT_KEYBOARD_MATRIX, 160, {1, 2, 3});     // not 64 bytes
        put_record(m, EVENT_KEYBOARD_RESTORE, 170, {1});          // not 4 bytes
        put_record(m, EVENT_RESETCPU, 180, {1, 0, 0, 0, 0});      // not 4 bytes
        put_record(m, EVENT_ATTACHIMAGE, 190, {7, 0, 'a', 0});    // unit 7
        put_record(m, EVENT_ATTACHIMAGE, 191, {12, 0, 'a', 0});   // unit 12
        put_record(m, EVENT_ATTACHIMAGE, 192, {8, 0, 'a', 'b'});  // no NUL
        put_record(m, EVENT_ATTACHDISK, 193, {0xff, 'x'});        // no NUL
        put_record(m, EVENT_ATTACHDISK, 194, {0xff, 0});          // all units: kept
        put_record(m, EVENT_LIST_END, 200, {});
        cases.push_back({"records that don't fit their type",
                         m,
                         0,
                         {EVENT_INITIAL, EVENT_TIMESTAMP, EVENT_ATTACHDISK, EVENT_LIST_END,
                          EVENT_LIST_END}});
    }
    {
        std::vector<BYTE> m;
        // Every record here is whole, but without EVENT_LIST_END the module counts as cut off and
        // is refused.
        put_record(m, EVENT_INITIAL, 100, start);
        cases.push_back({"cut after a record", m, -1, {}});
        std::vector<BYTE> cut = m;
        put_record(cut, EVENT_LIST_END, 200, {});
        // The end record is 12 bytes long; without the last 3, only one byte of its size field is
        // left.
        cut.resize(cut.size() - 3);
        cases.push_back({"cut inside a record", cut, -1, {}});
    }
    {
        // Overflow records one after another would expand into billions of time stamps.
        std::vector<BYTE> m;
        put_record(m, EVENT_INITIAL, 0, start);
        // 400 records of 12 bytes make just 4800 bytes of file, so the size of the module gives no
        // warning. It is refused as a whole instead of losing the records.
        for (int i = 0; i < 400; i++) {
            put_record(m, EVENT_OVERFLOW, 0x100000, {});
        }
        put_record(m, EVENT_LIST_END, 0x200000, {});
        cases.push_back({"endless overflows", m, -1, {}});
    }

    ASSERT_EQ(event_testenv_in_child([&] {
                  if (int r = boot(tmp.path)) {
                      return r;
                  }
                  int failures = 0;
                  // All cases are read one after another in the same machine, so a refused module
                  // must also leave the history fit for the next read. The number of failures
                  // becomes the child's result, and the messages tell which case it was.
                  for (const case_t &c : cases) {
                      write_event_snapshot("hostile.zmx", c.module);
                      int result = load_history("hostile.zmx");
                      if (result != c.result) {
                          fprintf(stderr, "%s: result %d, not %d\n", c.what, result, c.result);
                          failures++;
                      } else if (result == 0 && history_types() != c.types) {
                          fprintf(stderr, "%s: wrong records\n", c.what);
                          failures++;
                      }
                  }
                  // A recorded start snapshot name that leaves the directory isn't used, and
                  // an extension that isn't plain is dropped.
                  resources_set_value("EventSnapshotDir",
                                      reinterpret_cast<resource_value_t>("snaps"));
                  // Playback needs a start snapshot and nothing has been recorded here, so it is
                  // written by hand. It is the only one in reach: no file named outside.zmx
                  // exists.
                  machine_write_snapshot("snaps/start.zmx", 1, 1, 0);
                  std::vector<BYTE> m;
                  put_record(m, EVENT_INITIAL, 100, initial_mode0("../outside.zmx"));
                  // The unit and the second byte come first, then the name, its NUL and the image,
                  // as a recording writes them.
                  std::vector<BYTE> attach = {8, 0};
                  for (char ch : std::string("x.d64/../../../evil")) {
                      attach.push_back(static_cast<BYTE>(ch));
                  }
                  attach.push_back(0);
                  // The embedded image: a D64 by its size, so the attach takes it.
                  attach.insert(attach.end(), 174848, 'Z');
                  // Event clocks are values of the main clock, and the start snapshot brings back
                  // the clock it was written at. Counted from there, the attach comes after 1000
                  // cycles and the end after 2000, well within the run below.
                  put_record(m, EVENT_ATTACHIMAGE, maincpu_clk + 1000, attach);
                  put_record(m, EVENT_LIST_END, maincpu_clk + 2000, {});
                  write_event_snapshot("snaps/end.zmx", m);
                  event_playback_start();
                  machine_testenv_run(100000);
                  const char *unit8 = file_system_get_disk_name(8);
                  // Taking over what follows the dot would give a path leading out of the
                  // directory. Only the directory and the counter remain, so the name has no
                  // extension at all.
                  if (unit8 == nullptr || strcmp(unit8, "snaps/img0000") != 0) {
                      fprintf(stderr, "extracted as %s\n", unit8 != nullptr ? unit8 : "(none)");
                      failures++;
                  }
                  return failures;
              }),
              0);
    EXPECT_EQ(framework_read_file(tmp.file("snaps/img0000")), std::string(174848, 'Z'));
}

// Attach records that name a host path: only files inside the snapshot directory are
// attached, whatever "..", "/" or a symbolic link make of the name; the others are refused
// with a log line naming the record, and playback goes on.
TEST(EventHistory, AttachRecordsReachOnlyTheSnapshotDirectory) {
    if (!event_testenv_have_free_roms()) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    framework_tmpdir_t tmp;
    mkdir(tmp.file("snaps").c_str(), 0700);
    mkdir(tmp.file("snaps/sub").c_str(), 0700);
    const std::string image(174848, 'D');
    framework_write_file(tmp.file("outside.d64"), image);
    framework_write_file(tmp.file("snaps/inside.d64"), image);
    framework_write_file(tmp.file("snaps/sub/deeper.d64"), image);
    // A link's target is relative to the link's own directory, so this one leads to the
    // outside.d64 above, a proper image that could be refused only for its place. The second link
    // stays inside, which shows that links as such aren't refused.
    ASSERT_EQ(symlink("../outside.d64", tmp.file("snaps/link.d64").c_str()), 0);
    ASSERT_EQ(symlink("inside.d64", tmp.file("snaps/good-link.d64").c_str()), 0);

    // All refused names share unit 10, so one look at that drive covers them; each accepted name
    // has a drive of its own. "sub/../../outside.d64" goes into sub, back to snaps and then out.
    // "/" and "sub" are directories and "missing.d64" doesn't exist, so being inside isn't enough:
    // it must be a file.
    const struct {
        int unit;
        std::string name;
        bool taken;
    } records[] = {
        {10, "../outside.d64", false},
        {10, tmp.file("outside.d64"), false},
        {10, "link.d64", false},
        {10, "sub/../../outside.d64", false},
        {10, "missing.d64", false},
        {10, "/", false},
        {10, "sub", false},
        {8, "sub/../inside.d64", true},
        {9, tmp.file("snaps/sub/deeper.d64"), true},
        {11, "good-link.d64", true},
    };
    ASSERT_EQ(event_testenv_in_child([&] {
                  if (int r = boot(tmp.path, {"-logfile", tmp.file("zelm.log")})) {
                      return r;
                  }
                  resources_set_value("EventSnapshotDir",
                                      reinterpret_cast<resource_value_t>("snaps"));
                  machine_write_snapshot("snaps/start.zmx", 1, 1, 0);
                  std::vector<BYTE> m;
                  put_record(m, EVENT_INITIAL, 100, initial_mode0("start.zmx"));
                  // The records lie 1000 cycles apart, counted from the clock of the start
                  // snapshot. The tenth is at 10000 and the end record at 11000, so the run of
                  // 100000 cycles reaches them all.
                  CLOCK at = maincpu_clk + 1000;
                  for (const auto &r : records) {
                      // Unlike an image record, a disk record has no second byte: the name follows
                      // the unit directly.
                      std::vector<BYTE> d = {static_cast<BYTE>(r.unit)};
                      d.insert(d.end(), r.name.begin(), r.name.end());
                      d.push_back(0);
                      put_record(m, EVENT_ATTACHDISK, at, d);
                      at += 1000;
                  }
                  put_record(m, EVENT_LIST_END, at, {});
                  write_event_snapshot("snaps/end.zmx", m);
                  event_playback_start();
                  machine_testenv_run(100000);
                  // At most 4 drive checks can fail, so 100 or more means that playback never
                  // reached its end.
                  int failures = event_playback_active() ? 100 : 0;
                  const char *unit10 = file_system_get_disk_name(10);
                  if (unit10 != nullptr) {
                      fprintf(stderr, "unit 10 holds %s\n", unit10);
                      failures++;
                  }
                  for (unsigned int unit : {8u, 9u, 11u}) {
                      const char *name = file_system_get_disk_name(unit);
                      // Names such as "good-link.d64" don't contain "/snaps/" themselves, so this
                      // shows that the drive holds the full path of the file and not the name as
                      // recorded.
                      if (name == nullptr || strstr(name, "/snaps/") == nullptr) {
                          fprintf(stderr, "unit %u holds %s\n", unit, name ? name : "(none)");
                          failures++;
                      }
                  }
                  machine_testenv_shutdown(); // closes the log file
                  return failures;
              }),
              0);
    const std::string log = framework_read_file(tmp.file("zelm.log"));
    for (const auto &r : records) {
        const std::string line = "for unit " + std::to_string(r.unit) + " refused: \"" + r.name +
                                 "\" is not a file inside the snapshot directory.";
        // The refusal, with unit and name as recorded, must be in the log for each refused record
        // and must be absent for each accepted one.
        EXPECT_EQ(log.find(line) != std::string::npos, !r.taken) << r.name << "\n" << log;
    }
    EXPECT_NE(log.find("Event of type 6 at clock "), std::string::npos) << log;
}

// Typed text recorded through the keyboard matrix, across a main clock overflow, plays back
// in a fresh machine to the same screen at the same clock.
TEST(EventHistory, PlaybackRepeatsTypingAcrossAClockOverflow) {
    if (!event_testenv_have_free_roms()) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    framework_tmpdir_t tmp;
    // The guard's limit, brought near so that the overflow happens while typing.
    const CLOCK limit = 5 * pal_second;
    ASSERT_EQ(event_testenv_in_child([&] {
                  if (int r = boot(tmp.path)) {
                      return r;
                  }
                  maincpu_clk_guard->clk_max_value = limit;
                  machine_testenv_run(3 * pal_second);
                  event_record_start();
                  machine_testenv_run(1000);
                  type_text("10 REM ZELM\r");
                  type_text("LIST\r");
                  machine_testenv_run(pal_second / 2);
                  event_record_stop();
                  machine_testenv_run(1000);
                  // Leaves the 40 by 25 characters of the screen for the parent and the second
                  // child, followed by the clock at which they were taken.
                  FILE *f = fopen("recorded.bin", "wb");
                  fwrite(&mem_ram[0x0400], 1, 1000, f);
                  fwrite(&maincpu_clk, sizeof maincpu_clk, 1, f);
                  fclose(f);
                  return 0;
              }),
              0);

    std::vector<record_t> records;
    ASSERT_TRUE(read_event_module(tmp.file("end.zmx"), records));
    int overflows = 0;
    int matrix = 0;
    for (const record_t &r : records) {
        overflows += r.type == EVENT_OVERFLOW;
        matrix += r.type == EVENT_KEYBOARD_MATRIX;
    }
    // The limit is passed once, as the clock is set back by then. The 17 taps change the matrix 34
    // times; the bound of 30 leaves a little room.
    EXPECT_EQ(overflows, 1);
    EXPECT_GE(matrix, 30);

    ASSERT_EQ(event_testenv_in_child([&] {
                  if (int r = boot(tmp.path)) {
                      return r;
                  }
                  // The limit must be the one used while recording. Clocks recorded after the
                  // overflow count from the lowered clock, and this machine has to lower its own
                  // at the same point to meet them.
                  maincpu_clk_guard->clk_max_value = limit;
                  event_playback_start();
                  machine_testenv_run(1000);
                  std::string recorded = framework_read_file("recorded.bin");
                  CLOCK end_clk = 0;
                  // The clock starts at byte 1000 of a character buffer, so it is copied out
                  // instead of being read through a cast pointer.
                  memcpy(&end_clk, recorded.data() + 1000, sizeof end_clk);
                  // Until playback ends, then to the recording's final clock.
                  for (int i = 0; i < 100000 && event_playback_active(); i++) {
                      machine_testenv_run(200);
                  }
                  // The clock is unsigned: past end_clk, the subtraction below would wrap to a
                  // huge run.
                  if (event_playback_active() || maincpu_clk > end_clk) {
                      fprintf(stderr, "playing %d, clock %u, recording ended at %u\n",
                              event_playback_active(), maincpu_clk, end_clk);
                      return 1;
                  }
                  // Both screens have to be taken at the same clock, since a blinking cursor
                  // changes its character in screen memory.
                  machine_testenv_run(end_clk - maincpu_clk);
                  FILE *f = fopen("played.bin", "wb");
                  fwrite(&mem_ram[0x0400], 1, 1000, f);
                  fclose(f);
                  return 0;
              }),
              0);
    const std::string recorded = framework_read_file(tmp.file("recorded.bin")).substr(0, 1000);
    const std::string played = framework_read_file(tmp.file("played.bin"));
    // Makes sure the typing arrived at all; otherwise two equal screens without the text would
    // pass.
    EXPECT_NE(c64_string(reinterpret_cast<const BYTE *>(recorded.data()), 1000).find("10 REM ZELM"),
              std::string::npos);
    EXPECT_EQ(played, recorded);
}
