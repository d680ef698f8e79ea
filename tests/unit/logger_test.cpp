/*
 * Checks the logger's three outputs (error, debug and message lines), each with its own tag, an
 * optional escaped application name and a UTC date. The fixture pins the clock and points every
 * output at a file under the test root, so each test can compare whole lines byte for byte. Other
 * tests cover how debug level texts are parsed, how outside text is escaped and api values masked,
 * how lines cut by a full file or pipe are handled, and which paths are refused. The rest cover
 * the signal-safe date and error line, the default streams, and threads writing at once.
 */
#include "logger.h"

#include "clock.h"
#include "test-env.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// 2026-12-12 19:27:21 UTC
constexpr time_t INSTANT = 1797103641;

// Every test starts with the realtime clock at INSTANT and the three outputs opened on files under
// the test root, so read_root_file sees exactly what the calls wrote.
class Logger_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        // Pinning the clock is what lets the expected strings carry a literal date and time.
        Clock_set_realtime({INSTANT, 0});
        Logger_set_error_output(root_path("/tmp/qalvo.err").c_str());
        Logger_set_debug_output(root_path("/tmp/qalvo.log").c_str());
        Logger_set_message_output(root_path("/tmp/qalvo.msg").c_str());
    }
};

TEST_F(Logger_test, LineFormatsCarryNameAndUtcDate)
{
    // Only error and message lines take the name, as a "name:" prefix; the debug line below does
    // not.
    Logger_set_application_name("relay-daemon");
    Logger_error("%s(): unable to access the actions table.", "main");
    Logger_message("device %d on", 3);
    Logger_debug(10, "debug %s", "text");
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"),
              "relay-daemon:[ERROR] 2026/12/12 19:27:21 main(): unable to access the actions table.\n");
    EXPECT_EQ(read_root_file("/tmp/qalvo.msg"), "relay-daemon:2026/12/12 19:27:21 device 3 on\n");
    EXPECT_EQ(read_root_file("/tmp/qalvo.log"), "[DEBUG] 2026/12/12 19:27:21 debug text\n");
}

TEST_F(Logger_test, WithoutNameLinesStartWithTheirTag)
{
    Logger_error("plain");
    Logger_message("note");
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "[ERROR] 2026/12/12 19:27:21 plain\n");
    EXPECT_EQ(read_root_file("/tmp/qalvo.msg"), "2026/12/12 19:27:21 note\n");
}

TEST_F(Logger_test, DebugLevelFilters)
{
    // After the reset the debug output is set again on the next line, so the lines below still
    // reach the file being read.
    Logger_init(); // level 0 after a reset
    Logger_set_debug_output(root_path("/tmp/qalvo.log").c_str());
    // A negative level turns filtering off, so the level-99 line is written.
    ASSERT_EQ(Logger_set_debug_level("-1"), 0);
    Logger_debug(99, "any level passes a negative setting");
    // At 30 a line passes when its level is at most 30: the level-30 line is written, the level-31
    // line is not, leaving two lines in all.
    ASSERT_EQ(Logger_set_debug_level("30"), 0);
    Logger_debug(30, "level 30");
    Logger_debug(31, "level 31");
    auto lines = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("any level"), std::string::npos);
    EXPECT_NE(lines[1].find("level 30"), std::string::npos);
}

TEST_F(Logger_test, DebugLevelTexts)
{
    struct Case {
        const char *text;
        int result;
        bool written_at_40; // is a level-40 line written afterwards?
    };
    const Case cases[] = {
        {"45abc", 0, true},   // digits then letters: the digits count
        {"  +35", 0, false},  // blanks and sign
        {"99999999999999999999", 0, true}, // saturates to the int range
        {"-5", 0, true},      // negative: everything passes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Logger_set_debug_output(root_path("/tmp/case.log").c_str());
        // Each case starts from level 0, so the level-40 probe is hidden unless the text under
        // test raises the level to 40 or more or makes it negative; "  +35" gives 35 and hides it.
        Logger_set_debug_level("0");
        EXPECT_EQ(Logger_set_debug_level(c.text), c.result);
        Logger_debug(40, "probe");
        EXPECT_EQ(read_root_file("/tmp/case.log").empty(), !c.written_at_40);
        // Removing the file, with the reopen at the top of the loop, gives each case a file
        // holding only its own probe.
        std::remove(root_path("/tmp/case.log").c_str());
    }
}

TEST_F(Logger_test, BadLevelTextKeepsLevelAndReports)
{
    Logger_set_debug_level("30");
    // A text without digits returns -1, is reported on the error output with the function name and
    // the text, and leaves the level at 30.
    EXPECT_EQ(Logger_set_debug_level("abc"), -1);
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"),
              "[ERROR] 2026/12/12 19:27:21 Logger_set_debug_level: invalid decimal number: abc\n");
    Logger_debug(30, "still 30");
    Logger_debug(31, "hidden");
    EXPECT_EQ(root_file_lines("/tmp/qalvo.log").size(), 1u);
    // A null text is taken as level 0, so the level-1 line that follows is hidden.
    EXPECT_EQ(Logger_set_debug_level(nullptr), 0);
    Logger_debug(1, "hidden at level 0");
    EXPECT_EQ(root_file_lines("/tmp/qalvo.log").size(), 1u);
}

TEST_F(Logger_test, ErrorTextIsCutDebugTextIsNot)
{
    std::string text(5000, 'x');
    Logger_error("%s", text.c_str());
    Logger_debug(0, "%s", text.c_str());
    // Only 4095 characters of the 5000 reach the error line, while the debug line keeps all 5000.
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "[ERROR] 2026/12/12 19:27:21 " + std::string(4095, 'x') + "\n");
    EXPECT_EQ(read_root_file("/tmp/qalvo.log"), "[DEBUG] 2026/12/12 19:27:21 " + text + "\n");
}

TEST_F(Logger_test, DebugLinesNeverCarryTheName)
{
    Logger_set_application_name("probe-daemon");
    Logger_debug(0, "x");
    EXPECT_EQ(read_root_file("/tmp/qalvo.log"), "[DEBUG] 2026/12/12 19:27:21 x\n");
}

TEST_F(Logger_test, TrailingLineBreakGivesEmptyLine)
{
    // The logger adds its own line break, so a format that already ends in one leaves an empty
    // line after it.
    Logger_error("%s(): unable to size shared memory file '%s'.\n", "Actions_create", "/action.shm");
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"),
              "[ERROR] 2026/12/12 19:27:21 Actions_create(): unable to size shared memory file '/action.shm'.\n\n");
}

TEST_F(Logger_test, OutsideTextCannotForgeLinesOrShowTheKey)
{
    Logger_error("got '%s'", "a\nname:[ERROR] forged\r\x01");
    Logger_debug(0, "calling updateDevice.php?number=3&index=1&api=%s", "s3cret-key");
    Logger_debug(0, "last api=%s", "k2");
    Logger_debug(0, "upper API=%s&Api=%s&aPI=%s", "k3", "k4", "k5");
    Logger_message("?API=%s", "k6");
    // Line breaks, carriage returns and other control bytes in arguments are written as backslash
    // escapes, so an argument cannot start a line of its own.
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "[ERROR] 2026/12/12 19:27:21 got 'a\\nname:[ERROR] forged\\r\\x01'\n");
    auto lines = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[DEBUG] 2026/12/12 19:27:21 calling updateDevice.php?number=3&index=1&api=***");
    EXPECT_EQ(lines[1], "[DEBUG] 2026/12/12 19:27:21 last api=***");
    // The value after api= is replaced by *** whatever the case of the letters in "api", in debug
    // and message lines alike.
    EXPECT_EQ(lines[2], "[DEBUG] 2026/12/12 19:27:21 upper API=***&Api=***&aPI=***");
    EXPECT_EQ(read_root_file("/tmp/qalvo.msg"), "2026/12/12 19:27:21 ?API=***\n");
}

// A line that a full file cuts part-way must be taken back, so the file keeps only whole lines.
TEST_F(Logger_test, LineCutByAFullFileIsTakenBack)
{
    Logger_debug(0, "before");
    const std::string path = root_path("/tmp/qalvo.log");
    const std::string before = Qalvo_read_file(path);
    // The file may grow 20 bytes more: the next line is cut after them.
    struct rlimit unlimited {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    struct rlimit limited = unlimited;
    // The soft limit leaves room for 20 more bytes, so the line of 100 x's is cut inside its text.
    limited.rlim_cur = before.size() + 20;
    // With SIGXFSZ ignored, going past the limit makes write fail instead of ending the test
    // process; the earlier handler is put back afterwards.
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    Logger_debug(0, "cut %s", std::string(100, 'x').c_str());
    // The limit is lifted before the next line so that this line is written whole.
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    signal(SIGXFSZ, previous);

    Logger_debug(0, "after");
    // Nothing of the cut line remains between "before" and "after".
    EXPECT_EQ(Qalvo_read_file(path), before + "[DEBUG] 2026/12/12 19:27:21 after\n");
}

TEST_F(Logger_test, LineCutByAFullPipeEndsBeforeTheNextLine)
{
    // Standard error, where debug lines go by default, is a pipe that takes
    // no more than one page without waiting.
    int pipe_fds[2];
    // Non-blocking, so the loop below stops when the pipe is full instead of waiting.
    ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC), 0);
    const std::string page(4096, 'f');
    while (write(pipe_fds[1], page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    }
    std::string drained(page.size(), '\0');
    // Draining one page leaves room for one page only, so the line of 8192 x's cannot fit and is
    // cut.
    ASSERT_EQ(read(pipe_fds[0], drained.data(), drained.size()), static_cast<ssize_t>(page.size()));
    int saved_stderr = dup(2);
    ASSERT_EQ(dup2(pipe_fds[1], 2), 2);
    // A null path sends debug lines back to standard error, which is now the pipe.
    Logger_set_debug_output(nullptr);

    Logger_debug(0, "cut %s", std::string(2 * page.size(), 'x').c_str());
    std::string out;
    // Reading until the non-blocking pipe is empty makes room for the next line.
    for (ssize_t count; (count = read(pipe_fds[0], drained.data(), drained.size())) > 0;)
        out.append(drained.data(), static_cast<size_t>(count));
    Logger_debug(0, "after");
    for (ssize_t count; (count = read(pipe_fds[0], drained.data(), drained.size())) > 0;)
        out.append(drained.data(), static_cast<size_t>(count));

    dup2(saved_stderr, 2);
    close(saved_stderr);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    // Filler bytes precede the cut line, so the search starts at its prefix.
    size_t cut = out.find("[DEBUG] 2026/12/12 19:27:21 cut x");
    ASSERT_NE(cut, std::string::npos);
    std::vector<std::string> lines = Qalvo_split_lines(out.substr(cut));
    // Two lines after the split mean the cut line still ended before "after" began.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_LT(lines[0].size(), 2 * page.size()) << "the first line was not cut";
    EXPECT_EQ(lines[1], "[DEBUG] 2026/12/12 19:27:21 after");
}

TEST_F(Logger_test, FailedOpenFallsBackToDefaultStream)
{
    std::string missing = root_path("/nowhere/qalvo.err");
    testing::internal::CaptureStderr();
    // When the error file cannot be opened, the complaint goes to standard error without a line
    // break, and later error lines go there as well.
    EXPECT_EQ(Logger_set_error_output(missing.c_str()), -1);
    Logger_error("after");
    std::string err = testing::internal::GetCapturedStderr();
    // rfind at position 0 checks that the capture starts with the complaint, followed directly by
    // the next error line.
    EXPECT_EQ(err.rfind("Logger_set_error_output: unable to open " + missing + "[ERROR] ", 0), 0u) << err;
    EXPECT_NE(err.find("after\n"), std::string::npos);
}

TEST_F(Logger_test, FailedDebugOpenIsAnErrorLine)
{
    std::string missing = root_path("/nowhere/qalvo.log");
    // A failed debug open is reported as an ordinary line in the error file that the fixture
    // opened.
    EXPECT_EQ(Logger_set_debug_output(missing.c_str()), -1);
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"),
              "[ERROR] 2026/12/12 19:27:21 Logger_set_debug_output: unable to open " + missing + "\n");
}

TEST_F(Logger_test, LogFileBehindSymbolicLinkIsRefused)
{
    write_root_file("/tmp/target", "");
    ASSERT_EQ(symlink(root_path("/tmp/target").c_str(), root_path("/tmp/link.log").c_str()), 0);
    EXPECT_EQ(Logger_set_debug_output(root_path("/tmp/link.log").c_str()), -1);
    // A directory is refused as well.
    EXPECT_EQ(Logger_set_message_output(root_path("/tmp").c_str()), -1); // a directory
    // The target stays empty: nothing was written through the link.
    EXPECT_EQ(read_root_file("/tmp/target"), "");
}

TEST_F(Logger_test, LogPathThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    // A FIFO nobody reads would hold a blocking open for ever; one that has
    // a reader opens at once and must be refused by its type.
    const std::string lonely = root_path("/tmp/lonely.fifo"), heard = root_path("/tmp/heard.fifo");
    ASSERT_EQ(mkfifo(lonely.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(heard.c_str(), 0600), 0);
    // Opening the read end lets a write open of "heard" succeed at once, so only a check of the
    // file's type can refuse it.
    int reader = open(heard.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const std::string &path : {lonely, heard}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Logger_set_debug_output(path.c_str()), -1);
        EXPECT_EQ(Logger_set_message_output(path.c_str()), -1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Logger_set_error_output(path.c_str()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Logger_set_error_output: unable to open " + path);
        Logger_debug(0, "not into the FIFO");
    }
    char byte = 0;
    // No line came through: the read end gives end of file or an error, never a byte.
    EXPECT_LE(read(reader, &byte, 1), 0) << "a line reached the FIFO";
    close(reader);
}

TEST_F(Logger_test, NameIsEscapedLikeTheText)
{
    // A command name chosen through exec can hold anything.
    Logger_set_application_name("x\n[ERROR] 2026/01/01 00:00:00 forged\x1b[2J\n");
    Logger_error("real");
    Logger_message("note");
    const std::string name = "x\\n[ERROR] 2026/01/01 00:00:00 forged\\x1b[2J\\n:";
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), name + "[ERROR] 2026/12/12 19:27:21 real\n");
    EXPECT_EQ(read_root_file("/tmp/qalvo.msg"), name + "2026/12/12 19:27:21 note\n");
}

// Reopening the same path appends instead of truncating, so both lines remain.
TEST_F(Logger_test, LinesAppendAcrossReopen)
{
    Logger_error("one");
    Logger_set_error_output(root_path("/tmp/qalvo.err").c_str());
    Logger_error("two");
    EXPECT_EQ(root_file_lines("/tmp/qalvo.err").size(), 2u);
}

TEST(Logger_date, SignalSafeDateIsTheCalendarDate)
{
    // The instants cover the epoch, day changes, leap days, century years with and without a leap
    // day, the largest 32-bit value and the last second of year 9999.
    const long long instants[] = {0,          59,         86399,      86400,      951782400 /* 2000-02-29 */,
                                  951868799,  978307200,  1709251199 /* 2024-02-29 23:59:59 */,
                                  1797103641, 2147483647, 4107542400 /* 2100-03-01 */, 4102444799,
                                  253402300799 /* 9999-12-31 23:59:59 */};
    for (long long instant : instants) {
        time_t seconds = static_cast<time_t>(instant);
        // Instants that do not fit in time_t are skipped.
        if (seconds != instant)
            continue; // beyond the board's time_t
        struct tm tm {};
        ASSERT_NE(gmtime_r(&seconds, &tm), nullptr);
        char expected[64];
        strftime(expected, sizeof expected, "%Y/%m/%d %H:%M:%S", &tm);
        char text[LOGGER_DATE_SIZE];
        // The date comes from the raw instant alone, without the clock, and must match what
        // gmtime_r and strftime give.
        Logger_utc_date_text(instant, text);
        EXPECT_STREQ(text, expected) << instant;
    }
}

TEST_F(Logger_test, SignalLineGoesToTheErrorFileOnly)
{
    Logger_set_application_name("cloud-push-daemon");
    Logger_error_from_signal("Watchdog wakes up.");
    // The line carries the real clock: the handler cannot read the test seam.
    std::string line = read_root_file("/tmp/qalvo.err");
    // The date is fixed-width, so the length matches the expected line even though the real
    // clock's date differs.
    ASSERT_EQ(line.size(), std::string("cloud-push-daemon:[ERROR] 2026/12/12 19:27:21 Watchdog wakes up.\n").size())
        << line;
    EXPECT_EQ(line.rfind("cloud-push-daemon:[ERROR] 20", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(" Watchdog wakes up.\n")) << line;
    EXPECT_EQ(read_root_file("/tmp/qalvo.log") + read_root_file("/tmp/qalvo.msg"), "");

    // Another error file, another name: the handler follows both.
    Logger_set_error_output(root_path("/tmp/other.err").c_str());
    // A null name drops the prefix, so the line starts with the tag.
    Logger_set_application_name(nullptr);
    Logger_error_from_signal("again");
    EXPECT_EQ(read_root_file("/tmp/other.err").rfind("[ERROR] 20", 0), 0u);
    Logger_set_application_name("odd\nname");
    Logger_error_from_signal("escaped");
    // The signal path escapes the name the same way as ordinary lines.
    EXPECT_EQ(root_file_lines("/tmp/other.err").back().rfind("odd\\nname:[ERROR] 20", 0), 0u);
}

TEST(Logger_defaults, LinesBeforeSetupGoToStandardStreams)
{
    // Back to the state before any setup: error and debug lines go to standard error, message
    // lines to standard output.
    Qalvo_reset_process_state();
    // A local address on port 1, so the upload of the error line stays on this machine.
    setenv("QALVO_LOG_URL", "https://127.0.0.1:1/cgi-bin/log", 1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    Logger_error("to stderr");
    Logger_debug(0, "debug to stderr");
    Logger_message("to stdout");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ERROR] "), std::string::npos);
    EXPECT_NE(err.find("debug to stderr"), std::string::npos);
    EXPECT_NE(out.find("to stdout"), std::string::npos);
}

} // namespace

namespace {

TEST_F(Logger_test, LinesOfConcurrentThreadsNeverMix)
{
    // Eight threads each write 300 lines of 200 letters; each line must come out whole, with its
    // own thread's letter at the end.
    constexpr int THREADS = 8, LINES = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < LINES; ++i)
                Logger_debug(0, "thread %d line %d %s", t, i, std::string(200, static_cast<char>('a' + t)).c_str());
        });
    for (auto &thread : threads)
        thread.join();
    auto lines = root_file_lines("/tmp/qalvo.log");
    ASSERT_EQ(lines.size(), static_cast<size_t>(THREADS * LINES));
    for (const std::string &line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "[DEBUG] 2026/12/12 19:27:21 thread %d line %d", &t, &i), 2) << line;
        EXPECT_EQ(line.substr(line.size() - 200), std::string(200, static_cast<char>('a' + t)));
    }
}

} // namespace
