/*
 * Tests the RS-485 port layer against a simulated root. Each test opens a port on a serial device
 * with a GPIO line number, then checks the sysfs files the port writes (export, direction, value,
 * unexport), the serial line settings it applies and how long its blocking calls take. The fixture
 * builds a fresh simulated GPIO board and serial peer for every test. It also sends the logger's
 * error output to a file in the test root, so tests can check the error lines a failure leaves.
 * Calls follow open, init, then writes, reads and mode changes, then close. Emitter mode drives
 * the line's value to 0 and receiver mode to 1.
 */
#include "modbus-rs485.h"

#include "logger.h"
#include "sim-board.h"
#include "test-env.h"

#include <termios.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Microseconds since start on the monotonic clock, used as lower and upper bounds on how long a
// blocking call took.
long elapsed_us(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// The numbers of the descriptors this process holds, read from /proc/self/fd. Comparing the set
// before and after a failed open shows that the open closed every descriptor it had taken.
std::set<int> open_descriptors()
{
    std::set<int> fds;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd"))
        fds.insert(std::stoi(entry.path().filename().string()));
    return fds;
}

// peer is the other end of the device the port opens, through which the tests send and receive
// bytes and read the line's settings.
class Rs485_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        // Errors go to a file in the test root, so a test can empty it and count the lines a
        // single call logged.
        Logger_set_error_output(root_path("/tmp/qalvo.err").c_str());
        Sim_gpio_board();
        peer = std::make_unique<Sim_serial_peer>();
    }
    void TearDown() override
    {
        peer.reset();
        Qalvo_test::TearDown();
    }
    std::string level() const { return read_root_file("/sys/class/gpio/gpio23/value"); }
    std::string direction() const { return read_root_file("/sys/class/gpio/gpio23/direction"); }
    // Replaces a system file with a symlink to /dev/full. The port can still open it, but every
    // write fails for lack of space, which yields the "unable to write" errors. GTEST_SKIP only
    // returns from this helper, so the caller must check IsSkipped itself.
    void make_full(const std::string &system_path) const
    {
        if (!fs::exists("/dev/full"))
            GTEST_SKIP() << "no /dev/full";
        fs::remove(root_path(system_path));
        fs::create_symlink("/dev/full", root_path(system_path));
    }
    std::unique_ptr<Sim_serial_peer> peer;
};

TEST_F(Rs485_test, OpenTakesTheExportedLineAsOutputWithoutALevel)
{
    RS_485_t *port = RS_485_open("/dev/ttymxc1", 23);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(direction(), "out");
    EXPECT_EQ(level(), "1\n") << "no level written at open";
    EXPECT_EQ(read_root_file("/sys/class/gpio/export"), "");
    RS_485_close(port);
}

TEST_F(Rs485_test, OpenExportsALineThatIsNotExported)
{
    Sim_gpio_exporter exporter(24);
    RS_485_t *port = RS_485_open("/dev/ttymxc1", 24);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(exporter.text(), "24");
    EXPECT_EQ(read_root_file("/sys/class/gpio/gpio24/direction"), "out");
    RS_485_close(port);
}

TEST_F(Rs485_test, FailedOpenIsLoggedAndUndone)
{
    struct Case {
        const char *what;
        std::function<void()> breakage;
        const char *error;
        const char *unexport;
        const char *direction; // of line 23 afterwards
    };
    // Each case breaks one step of open. c.unexport is what the failed open must leave in the
    // unexport file: "23" once the line had been exported or was found exported, empty when the
    // failure came before that. An empty c.direction means the direction is not checked.
    const Case cases[] = {
        {"no device", [&] { fs::remove(root_path("/dev/ttymxc1")); }, "RS_485_open: unable to open '/dev/ttymxc1'.", "",
         "in\n"},
        {"line not exported, export unusable",
         [&] {
             // Without the line directory, open must export the line, and a directory in place of
             // the export file cannot be opened for writing.
             fs::remove_all(root_path("/sys/class/gpio/gpio23"));
             fs::remove(root_path("/sys/class/gpio/export"));
             fs::create_directory(root_path("/sys/class/gpio/export"));
         },
         "RS_485_open: unable to open '/sys/class/gpio/export'.", "", ""},
        {"line not exported, export refused",
         [&] {
             fs::remove_all(root_path("/sys/class/gpio/gpio23"));
             make_full("/sys/class/gpio/export");
         },
         "RS_485_open: unable to write '/sys/class/gpio/export'.", "", ""},
        {"export brings no line directory", [&] { fs::remove_all(root_path("/sys/class/gpio/gpio23")); },
         "RS_485_open: unable to open '/sys/class/gpio/gpio23/direction'.", "23", ""},
        {"direction refused", [&] { make_full("/sys/class/gpio/gpio23/direction"); },
         "RS_485_open: unable to write '/sys/class/gpio/gpio23/direction'.", "23", ""},
        // Already exported: unexported all the same.
        {"no value file", [&] { fs::remove(root_path("/sys/class/gpio/gpio23/value")); },
         "RS_485_open: unable to open '/sys/class/gpio/gpio23/value'.", "23", "in"},
    };
    // The previous case left broken files behind, so each case first rebuilds the whole GPIO tree
    // and the serial peer.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_path("/sys/class/gpio"));
        Sim_gpio_board();
        // The old peer is destroyed before its replacement is made, so the two never exist
        // together.
        peer.reset();
        peer = std::make_unique<Sim_serial_peer>();
        c.breakage();
        // make_full's skip only left the lambda, so the loop stops here instead of running the
        // open.
        if (IsSkipped())
            return;
        // Emptied so that the one line this failed open logs is the only line found.
        write_root_file("/tmp/qalvo.err", "");
        auto before = open_descriptors();
        EXPECT_EQ(RS_485_open("/dev/ttymxc1", 23), nullptr);
        // The same set of descriptors: nothing the open took before failing stays open.
        EXPECT_EQ(open_descriptors(), before);
        auto errors = root_file_lines("/tmp/qalvo.err");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        EXPECT_EQ(read_root_file("/sys/class/gpio/unexport"), c.unexport);
        if (*c.direction != '\0') {
            EXPECT_EQ(direction(), c.direction);
        }
    }
}

// From the cases, a speed between two line rates takes the higher one: 10000 gives 19200, 1201
// gives 2400 and 57601 gives 115200. Zero or a negative speed gives 1200. 'o' and 'O' select odd
// parity, while 'n', 'e' and 'E' leave PARODD clear. A stop value of 2 or 3 gives two stop bits,
// and 1 gives one.
TEST_F(Rs485_test, InitSetsSpeedAndFramingItAsksFor)
{
    struct Case {
        int speed;
        char parity;
        int stop;
        speed_t line_speed;
        bool odd;
        bool two_stop_bits;
    };
    const Case cases[] = {
        {9600, 'n', 1, B9600, false, false},
        {10000, 'E', 1, B19200, false, false},
        {0, 'o', 2, B1200, true, true},
        {-5, 'e', 1, B1200, false, false},
        {1201, 'e', 1, B2400, false, false},
        {4800, 'O', 1, B4800, true, false},
        {38400, 'E', 3, B38400, false, true},
        {57600, 'o', 1, B57600, true, false},
        {57601, 'E', 1, B115200, false, false},
    };
    RS_485_t *port = RS_485_open("/dev/ttymxc1", 23);
    ASSERT_NE(port, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        // Start from a cooked line with the opposite framing, receiver off
        // and modem lines watched: the set-up must not inherit any of it.
        // (A pseudo-terminal itself forces 8 bits without parity and the
        // receiver on; what it keeps is checked: speed, odd or even, stop
        // bits, modem lines, modes.)
        struct termios tio;
        ASSERT_EQ(tcgetattr(peer->slave(), &tio), 0);
        tio.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        tio.c_oflag |= OPOST;
        tio.c_iflag |= IGNPAR | ICRNL;
        tio.c_iflag &= ~IGNBRK;
        tio.c_cflag = (tio.c_cflag & ~(CSIZE | CREAD | CLOCAL)) | CS7 | CSTOPB | PARENB | PARODD;
        ASSERT_EQ(tcsetattr(peer->slave(), TCSANOW, &tio), 0);

        ASSERT_EQ(RS_485_init(port, c.speed, c.parity, c.stop), 0);
        ASSERT_EQ(tcgetattr(peer->slave(), &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.line_speed);
        EXPECT_EQ(cfgetispeed(&tio), c.line_speed);
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop_bits);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        // All local flags cleared: no canonical input, echo or signals, so bytes reach read as
        // they arrive.
        EXPECT_EQ(tio.c_lflag, 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        // Of these three input flags, only IGNBRK may be left set.
        EXPECT_EQ(tio.c_iflag & (IGNBRK | IGNPAR | ICRNL), static_cast<tcflag_t>(IGNBRK));
        // VMIN 0 with VTIME 1: a read returns as soon as a byte is there, or with nothing after
        // one tenth of a second, which the read test below times.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 1);
    }
    RS_485_close(port);
}

// RS_485_write must block until the last byte has left the line, then leave the transceiver in
// transmit mode (value 0).
TEST_F(Rs485_test, WriteHoldsTheLineForTheBytesAtTheChosenSpeed)
{
    struct Case {
        int speed;
        int size;
        long least_us; // (size × 10 + 2) bit times
    };
    // least_us is the bit time in whole microseconds times (size × 10 + 2). At 9600 bit/s a bit
    // takes 104 µs, so 8 bytes give 82 × 104 = 8528 µs. 1200 gives 12 × 833 = 9996, and 200000
    // runs at 115200 bit/s: 9 µs a bit, so 82 × 9 = 738.
    const Case cases[] = {
        {9600, 8, 8528},
        {1200, 1, 9996},
        {10000, 8, 4264}, // 19200 bit/s: 52 µs a bit
        {200000, 8, 738},
    };
    RS_485_t *port = RS_485_open("/dev/ttymxc1", 23);
    ASSERT_NE(port, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        ASSERT_EQ(RS_485_init(port, c.speed, 'n', 1), 0);
        std::vector<unsigned char> bytes(static_cast<size_t>(c.size));
        // Distinct bytes, so the peer's copy also shows their order.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(0xA0 + i);
        // The port starts in receive mode, so the write itself must switch the line to transmit.
        RS_485_receiver_mode(port);
        auto start = Clock::now();
        EXPECT_EQ(RS_485_write(port, bytes.data(), c.size), c.size);
        long took = elapsed_us(start);
        EXPECT_GE(took, c.least_us);
        // The upper bound leaves 200 ms for scheduling.
        EXPECT_LT(took, c.least_us + 200000);
        EXPECT_EQ(level(), "0\n") << "the transceiver stays in transmit mode";
        EXPECT_EQ(Sim_hex(peer->receive(bytes.size())), Sim_hex(bytes));
    }
    RS_485_close(port);
}

// With nothing sent, read_ready reports 0 and a read returns 0 after waiting about a tenth of a
// second. Once bytes wait, read_ready reports 1, and each read returns at most the count asked
// for, keeping the rest for the next read.
TEST_F(Rs485_test, ReadWaitsATenthOfASecondForItsFirstByte)
{
    RS_485_t *port = RS_485_open("/dev/ttymxc1", 23);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(RS_485_init(port, 9600, 'n', 1), 0);
    unsigned char buffer[16];
    EXPECT_EQ(RS_485_read_ready(port), 0);
    auto start = Clock::now();
    EXPECT_EQ(RS_485_read(port, buffer, sizeof buffer), 0);
    long took = elapsed_us(start);
    EXPECT_GE(took, 90000);
    EXPECT_LT(took, 600000);

    peer->send({0x01, 0x02, 0x03});
    // Polls for up to about 100 ms until the peer's three bytes reach the port.
    for (int wait = 0; wait < 100 && RS_485_read_ready(port) != 1; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(RS_485_read_ready(port), 1);
    ASSERT_EQ(RS_485_read(port, buffer, 2), 2);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x02);
    ASSERT_EQ(RS_485_read(port, buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], 0x03);
    RS_485_close(port);
}

TEST_F(Rs485_test, ModesDriveTheDirectionLine)
{
    RS_485_t *port = RS_485_open("/dev/ttymxc1", 23);
    ASSERT_NE(port, nullptr);
    RS_485_emitter_mode(port);
    EXPECT_EQ(level(), "0\n");
    RS_485_receiver_mode(port);
    EXPECT_EQ(level(), "1\n");
    RS_485_close(port);
}

// Functions with a result return -1 for a null port; the void ones must simply return.
TEST_F(Rs485_test, UnusableHandlesAreRefused)
{
    unsigned char byte = 0;
    EXPECT_EQ(RS_485_init(nullptr, 9600, 'n', 1), -1);
    EXPECT_EQ(RS_485_write(nullptr, &byte, 1), -1);
    EXPECT_EQ(RS_485_read(nullptr, &byte, 1), -1);
    EXPECT_EQ(RS_485_read_ready(nullptr), -1);
    RS_485_emitter_mode(nullptr);
    RS_485_receiver_mode(nullptr);
    RS_485_close(nullptr);
}

// An empty file takes the place of the device. Open still succeeds, but init cannot read its
// terminal settings and logs so. Modbus calls on that port must then fail at once, under 50 ms and
// so without waiting for a reply. They must also leave the output value at 7 and write nothing to
// the file.
TEST_F(Rs485_test, PortWhoseSetUpFailedIsNeverUsedForATransaction)
{
    // Not a terminal: its attributes cannot be read.
    peer.reset();
    write_root_file("/dev/ttymxc1", "");
    RS_485_t *port = RS_485_open("/dev/ttymxc1", 23);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(RS_485_init(port, 9600, 'n', 1), -1);
    EXPECT_NE(read_root_file("/tmp/qalvo.err").find("RS_485_init: unable to get termios parameters."),
              std::string::npos);
    int value = 7;
    auto start = Clock::now();
    EXPECT_EQ(Modbus_read_input_register(port, 1, 0, &value), -1);
    EXPECT_EQ(Modbus_preset_holding_register(port, 2, 158, 1), -1);
    EXPECT_LT(elapsed_us(start), 50000);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(read_root_file("/dev/ttymxc1"), "") << "nothing sent";
    RS_485_close(port);
}

TEST_F(Rs485_test, CloseLeavesTheSharedLineExportedInReceiveMode)
{
    RS_485_t *first = RS_485_open("/dev/ttymxc1", 23);
    RS_485_t *second = RS_485_open("/dev/ttymxc1", 23);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(RS_485_init(second, 9600, 'n', 1), 0);
    RS_485_emitter_mode(first);
    RS_485_close(first);
    EXPECT_EQ(level(), "1\n");
    EXPECT_EQ(direction(), "out");
    EXPECT_EQ(read_root_file("/sys/class/gpio/unexport"), "");
    // The other port still drives the line and the bus.
    const unsigned char bytes[] = {0x55};
    EXPECT_EQ(RS_485_write(second, bytes, 1), 1);
    EXPECT_EQ(level(), "0\n");
    EXPECT_EQ(Sim_hex(peer->receive(1)), "55");
    RS_485_close(second);
    EXPECT_EQ(level(), "1\n");
}

} // namespace
