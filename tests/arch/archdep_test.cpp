// The host layer: path lists, per-user file names, external programs,
// temporary names and the log's fall-back output.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "archdep.h"
#include "framework_testutil.h"
#include "lib.h"

namespace {

// Takes over a string the host layer allocated: copies it, frees the original and returns the
// copy, so an expectation can use the result inline without leaking. A null pointer becomes the
// text "(null)", which fails a comparison readably instead of crashing the test.
std::string take(char *s) {
    std::string r = s != nullptr ? s : "(null)";
    lib_free(s);
    return r;
}

// Runs archdep_init as if the program had been called by the given name. The name is copied
// because argv needs writable characters, and whatever the start prints to stderr is captured and
// dropped.
void start(const char *prog) {
    std::string p = prog;
    char *argv[] = {p.data(), NULL};
    int argc = 1;
    testing::internal::CaptureStderr();
    archdep_init(&argc, argv);
    testing::internal::GetCapturedStderr();
}

} // namespace

TEST(Archdep, DefaultSystemFilePathListHasNineElements) {
    framework_tmpdir_t tmp;
    std::string prog = tmp.file("zelm");
    framework_write_file(prog, "#!/bin/sh\n");
    chmod(prog.c_str(), 0755);
    // Ends the state of any earlier start first, so the paths below come from this test's program
    // file.
    archdep_shutdown();
    // The extra "/./" must not survive: the boot path is expected as the plain directory.
    start((tmp.path + "/./zelm").c_str());
    const std::string b = tmp.path;
    EXPECT_EQ(std::string(archdep_boot_path()), b);
    EXPECT_EQ(std::string(archdep_program_name()), "zelm");
    // Three subdirectories (C64, DRIVES, PRINTER) times three places (./lib/zelm, ./.zelm, the
    // boot path) give the nine elements. The subdirectory is the outer loop, so all the C64 places
    // come before the first DRIVES one.
    EXPECT_EQ(take(archdep_default_sysfile_pathlist("C64")),
              "./lib/zelm/C64:./.zelm/C64:" + b + "/C64:./lib/zelm/DRIVES:./.zelm/DRIVES:" + b +
                  "/DRIVES:./lib/zelm/PRINTER:./.zelm/PRINTER:" + b + "/PRINTER");
    // Built once: a later call gets the same list whatever name it passes.
    EXPECT_EQ(take(archdep_default_sysfile_pathlist("VIC20")).find("VIC20"), std::string::npos);
    archdep_shutdown();
}

TEST(Archdep, PerUserFileNames) {
    framework_tmpdir_t tmp;
    tmp.enter();
    EXPECT_STREQ(archdep_home_path(), ".");
    EXPECT_EQ(take(archdep_default_resource_file_name()), "./.zelm/zelmrc");
    EXPECT_EQ(take(archdep_default_fliplist_file_name()), "./.zelm/fliplist-C64.zdk");
    EXPECT_EQ(take(archdep_make_backup_filename("x/zelmrc")), "x/zelmrc~");
    EXPECT_EQ(take(archdep_default_save_resource_file_name()), "./.zelm/zelmrc");
    struct stat st;
    ASSERT_EQ(stat(".zelm", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits; what remains must be access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Archdep, PathsAndGzipNames) {
    EXPECT_EQ(archdep_path_is_relative("img.d64"), 1);
    EXPECT_EQ(archdep_path_is_relative("/tmp/x"), 0);
    EXPECT_EQ(archdep_path_is_relative(NULL), 0);
    char *p = NULL;
    EXPECT_EQ(archdep_expand_path(&p, "/tmp/x"), 0);
    EXPECT_EQ(take(p), "/tmp/x");
    framework_tmpdir_t tmp;
    tmp.enter();
    EXPECT_EQ(archdep_expand_path(&p, "img.d64"), 0);
    // Compared with the current directory as the system reports it, since that can differ from
    // tmp.path when a link lies on the way.
    EXPECT_EQ(take(p), std::filesystem::current_path().string() + "/img.d64");
    // The suffix counts in either case, but it needs its dot and something before it: "x.z"
    // matches, while ".z" and "z" do not.
    struct {
        const char *name;
        int gzip;
    } cases[] = {{"a.gz", 1}, {"A.GZ", 1}, {"x.z", 1},      {"game.d6z", 1}, {"game.T6Z", 1},
                 {"gz", 0},   {".z", 0},   {"game.zip", 0}, {"game.d64", 0}, {"z", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(archdep_file_is_gzip(c.name), c.gzip) << c.name;
    }
    EXPECT_EQ(take(archdep_quote_parameter("a b")), "a b");
    EXPECT_EQ(take(archdep_filename_parameter("it's")), "it's");
}

TEST(Archdep, SpawnReportsTheChildsStatus) {
    framework_tmpdir_t tmp;
    // Arrays, not literals, because the argument vector holds pointers to non-const char; NULL
    // ends it.
    char sh[] = "sh", c[] = "-c";
    char exit3[] = "exit 3";
    char *argv3[] = {sh, c, exit3, NULL};
    EXPECT_EQ(archdep_spawn("sh", argv3, NULL, NULL), 3);
    // The shell kills itself, so there is no exit status to hand on and the result is -1.
    char killself[] = "kill -9 $$";
    char *argvk[] = {sh, c, killself, NULL};
    EXPECT_EQ(archdep_spawn("sh", argvk, NULL, NULL), -1);
    // A program that cannot be started gives 255, which a caller cannot tell from a child that
    // itself exits with 255.
    char missing[] = "zelm-no-such-program";
    char *argvm[] = {missing, NULL};
    EXPECT_EQ(archdep_spawn(missing, argvm, NULL, NULL), 255);
    char echo[] = "echo out; echo err >&2";
    char *argve[] = {sh, c, echo, NULL};
    std::string out = tmp.file("out"), err = tmp.file("err");
    EXPECT_EQ(archdep_spawn("sh", argve, out.c_str(), err.c_str()), 0);
    EXPECT_EQ(framework_read_file(out), "out\n");
    EXPECT_EQ(framework_read_file(err), "err\n");
    // The parent directory does not exist, so redirecting stdout fails and the echo command's
    // normal status 0 must not come back.
    std::string bad = tmp.file("no/dir/out");
    testing::internal::CaptureStdout();
    EXPECT_EQ(archdep_spawn("sh", argve, bad.c_str(), NULL), 255);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("freopen(\"" + bad + "\") failed:"),
              std::string::npos);
}

TEST(Archdep, TmpnamCountsAndNeverReusesAnExistingFile) {
    framework_tmpdir_t tmp;
    tmp.enter();
    // An existing file and a link to a victim file are skipped, not
    // truncated or written through.
    framework_write_file("zelm1.tmp", "keep me");
    framework_write_file("victim", "precious");
    // The link makes number 2 taken as well, so after 0 the next free number is 3.
    ASSERT_EQ(symlink("victim", "zelm2.tmp"), 0);
    // Nothing else in this program asks for a temporary name, so the
    // numbering starts at 0.
    EXPECT_EQ(take(archdep_tmpnam()), "zelm0.tmp");
    EXPECT_EQ(take(archdep_tmpnam()), "zelm3.tmp");
    EXPECT_EQ(take(archdep_tmpnam()), "zelm4.tmp");
    EXPECT_EQ(framework_read_file("zelm1.tmp"), "keep me");
    EXPECT_EQ(framework_read_file("victim"), "precious");
    // Each name is created, empty, so no later caller can get it too.
    EXPECT_EQ(framework_read_file("zelm0.tmp"), "");
    // With nothing in the way, three calls give three consecutive numbers.
    EXPECT_EQ(take(archdep_tmpnam()), "zelm5.tmp");
    EXPECT_EQ(take(archdep_tmpnam()), "zelm6.tmp");
    EXPECT_EQ(take(archdep_tmpnam()), "zelm7.tmp");
    EXPECT_TRUE(std::filesystem::exists("zelm7.tmp"));
}

TEST(Archdep, DefaultLoggerAndStartupErrors) {
    testing::internal::CaptureStdout();
    // The second argument is plain text, not a format: its percent signs come out unchanged, and
    // the logger adds the newline itself.
    EXPECT_EQ(archdep_default_logger("Drive: ", "100% %s %d"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Drive: 100% %s %d\n");
    testing::internal::CaptureStderr();
    // Here the first argument is a format, and the newline has to be part of it.
    archdep_startup_log_error("Cannot initialize %s resources.\n", "UI");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot initialize UI resources.\n");
    unsigned int len = 0, isdir = 0;
    framework_tmpdir_t tmp;
    framework_write_file(tmp.file("f"), "12345");
    EXPECT_EQ(archdep_stat(tmp.file("f").c_str(), &len, &isdir), 0);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(isdir, 0u);
    EXPECT_EQ(archdep_stat(tmp.path.c_str(), &len, &isdir), 0);
    EXPECT_EQ(isdir, 1u);
    EXPECT_EQ(archdep_stat(tmp.file("none").c_str(), &len, &isdir), -1);
    EXPECT_EQ(archdep_file_is_chardev("/dev/null"), 1);
    EXPECT_EQ(archdep_file_is_blockdev("/dev/null"), 0);
}
