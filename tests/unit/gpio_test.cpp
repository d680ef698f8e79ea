#include "gpio.h"

#include "sim-board.h"
#include "test-env.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class Gpio_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        Sim_gpio_board();
    }
    std::string line_file(int line, const char *name) const
    {
        return "/sys/class/gpio/gpio" + std::to_string(line) + "/" + name;
    }
    // Replaces a sysfs file by a link to a device that takes the open but
    // refuses every write: the error shows only when stdio flushes.
    void make_full(const std::string &system_path) const
    {
        if (!fs::exists("/dev/full"))
            GTEST_SKIP() << "no /dev/full";
        fs::remove(root_path(system_path));
        fs::create_symlink("/dev/full", root_path(system_path));
    }
};

// Every level written to a value file, in order, as a watcher of the file
// sees it (the writes of a pulse train are 100 ms apart). The change events
// of the writes made before levels() is called are all queued by then: the
// watcher takes them in before it stops.
class Level_recorder {
public:
    explicit Level_recorder(const std::string &path) : path_(path)
    {
        fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        inotify_add_watch(fd_, path.c_str(), IN_MODIFY);
        thread_ = std::thread([this] { run(); });
    }
    ~Level_recorder()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    std::string levels()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return levels_;
    }

private:
    void run()
    {
        for (;;) {
            bool stopping = stop_;
            struct pollfd poller = {fd_, POLLIN, 0};
            if (poll(&poller, 1, 20) <= 0) {
                if (stopping)
                    break;
                continue;
            }
            char events[4096];
            while (read(fd_, events, sizeof events) > 0) {
            }
            std::string text = Qalvo_read_file(path_);
            if (!text.empty())
                levels_ += text[0];
        }
    }
    std::string path_;
    int fd_;
    std::atomic<bool> stop_{false};
    std::string levels_;
    std::thread thread_;
};

TEST_F(Gpio_test, ExportedLineIsUsedAsItIsAndUnexportedOnRelease)
{
    struct Case {
        int line;
        int dir;
        int val;
        const char *direction;
        const char *value_after_init; // the sim's inputs rest at "1\n"
    };
    const Case cases[] = {
        // An output starting high is set "high", never "out", which would
        // drive it low (an inverted relay's on level) until the level is written.
        {114, 1, 1, "high\n", "1\n"}, // relay of device 1, first level high
        {134, 1, 0, "out\n", "0\n"},
        {133, 7, 1, "high\n", "1\n"}, // any direction but 0 is an output
        {135, 1, 7, "high\n", "7\n"}, // any first level but 0 is high
        {103, 0, 1, "in\n", "1\n"},  // an input's level is not written
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        write_root_file("/sys/class/gpio/unexport", "");
        gpio_t *gpio = gpio_init(c.line, c.dir, c.val);
        ASSERT_NE(gpio, nullptr);
        EXPECT_EQ(read_root_file("/sys/class/gpio/export"), "");
        EXPECT_EQ(read_root_file(line_file(c.line, "direction")), c.direction);
        EXPECT_EQ(read_root_file(line_file(c.line, "value")), c.value_after_init);
        EXPECT_EQ(read_root_file("/sys/class/gpio/unexport"), "");
        gpio_release(gpio);
        EXPECT_EQ(read_root_file("/sys/class/gpio/unexport"), std::to_string(c.line) + "\n");
        EXPECT_EQ(read_root_file(line_file(c.line, "value")), c.value_after_init) << "release keeps the level";
    }
}

TEST_F(Gpio_test, LineNotYetExportedIsExportedFirst)
{
    Sim_gpio_exporter exporter(42);
    gpio_t *gpio = gpio_init(42, 1, 1);
    ASSERT_NE(gpio, nullptr);
    EXPECT_EQ(exporter.text(), "42\n");
    EXPECT_EQ(read_root_file(line_file(42, "direction")), "high\n");
    EXPECT_EQ(read_root_file(line_file(42, "value")), "1\n");
    gpio_release(gpio);
    EXPECT_EQ(read_root_file("/sys/class/gpio/unexport"), "42\n");
}

TEST_F(Gpio_test, FailedStepIsUndoneAndReported)
{
    struct Case {
        const char *what;
        int line;
        std::function<void()> breakage;
        const char *unexport;      // what "unexport" holds afterwards
        const char *error_message; // on standard error ("" for none)
    };
    const Case cases[] = {
        {"export cannot be opened", 42,
         [&] {
             fs::remove(root_path("/sys/class/gpio/export"));
             fs::create_directory(root_path("/sys/class/gpio/export"));
         },
         "", "/sys/class/gpio/export: Is a directory\n"},
        {"export refused at flush", 42, [&] { make_full("/sys/class/gpio/export"); }, "",
         "/sys/class/gpio/export: No space left on device\n"},
        {"direction cannot be opened", 114,
         [&] {
             fs::remove(root_path(line_file(114, "direction")));
             fs::create_directory(root_path(line_file(114, "direction")));
         },
         "114\n", "/sys/class/gpio/gpio114/direction: Is a directory\n"},
        {"direction refused at flush", 114, [&] { make_full(line_file(114, "direction")); }, "114\n",
         "/sys/class/gpio/gpio114/direction: No space left on device\n"},
        {"no value file", 114, [&] { fs::remove(root_path(line_file(114, "value"))); }, "114\n", ""},
        {"first level refused", 114, [&] { make_full(line_file(114, "value")); }, "114\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sim_gpio_board();
        c.breakage();
        if (IsSkipped())
            return;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(gpio_init(c.line, 1, 1), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error_message);
        EXPECT_EQ(read_root_file("/sys/class/gpio/unexport"), c.unexport);
        fs::remove_all(root_path("/sys/class/gpio"));
    }
}

TEST_F(Gpio_test, ReadGivesTheNumberAtTheStartOfTheValueFile)
{
    struct Case {
        const char *text;
        int level;
    };
    const Case cases[] = {
        {"1\n", 1}, {"0\n", 0}, {"", -1}, {"x\n", -1}, {" 1", 1},
        // 40 digits: only 32 bytes are read, and they stay a terminated text
        {"0000000000000000000000000000000000000001", 0},
    };
    gpio_t *gpio = gpio_init(103, 0, 0);
    ASSERT_NE(gpio, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The file changes under the open descriptor, as the line does.
        write_root_file(line_file(103, "value"), c.text);
        EXPECT_EQ(gpio_read(gpio), c.level);
    }
    gpio_release(gpio);
}

TEST_F(Gpio_test, WrongDirectionAndNullHandleAreRefused)
{
    gpio_t *input = gpio_init(103, 0, 0);
    gpio_t *output = gpio_init(114, 1, 0);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(gpio_write(input, 0, 0), -1);
    EXPECT_EQ(gpio_write(input, 0, 2), -1);
    EXPECT_EQ(read_root_file(line_file(103, "value")), "1\n");
    EXPECT_EQ(gpio_read(output), -1);
    EXPECT_EQ(gpio_read(nullptr), -1);
    EXPECT_EQ(gpio_write(nullptr, 1, 0), -1);
    gpio_release(nullptr);
    EXPECT_EQ(gpio_write(output, 1, 0), 0);
    EXPECT_EQ(read_root_file(line_file(114, "value")), "1\n");
    EXPECT_EQ(gpio_write(output, 0, 0), 0);
    EXPECT_EQ(read_root_file(line_file(114, "value")), "0\n");
    gpio_release(input);
    gpio_release(output);
}

TEST_F(Gpio_test, PulseTrainEndsAtTheGivenLevel)
{
    struct Case {
        int val;
        int repetition;
        const char *levels; // as written, in order
        int least_ms;
    };
    const Case cases[] = {
        {1, 3, "010101", 600},
        {0, 3, "101010", 600},
        {1, -2, "", 0}, // nothing written, nothing waited
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.val);
        gpio_t *gpio = gpio_init(114, 1, 1 - c.val);
        ASSERT_NE(gpio, nullptr);
        std::string before = read_root_file(line_file(114, "value"));
        Level_recorder recorder(root_path(line_file(114, "value")));
        auto start = Clock::now();
        EXPECT_EQ(gpio_write(gpio, c.val, c.repetition), 0);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_EQ(recorder.levels(), c.levels);
        EXPECT_GE(took, c.least_ms);
        EXPECT_LT(took, c.least_ms + 500);
        if (c.repetition > 0)
            EXPECT_EQ(read_root_file(line_file(114, "value")), std::to_string(c.val) + "\n");
        else
            EXPECT_EQ(read_root_file(line_file(114, "value")), before);
        gpio_release(gpio);
    }
}

} // namespace
