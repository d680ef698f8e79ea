/*
 * Tests the Modbus master calls over an RS-485 port whose serial side is a pseudo-terminal peer
 * and whose direction line is a simulated GPIO value file. In most tests, answer_once plays the
 * slave on a thread while the call runs; the test then compares the request the slave got, the
 * line level it saw, the call's duration, the returned value and the log or error file. The timing
 * bounds add up silences of 5200 µs and a request time of 8528 µs. SetUp opens and initialises the
 * port after the simulated board exists, and TearDown closes the port before the peer is
 * destroyed.
 */
#include "modbus-rs485.h"

#include "logger.h"
#include "sim-board.h"
#include "test-env.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <sstream>

using Clock = std::chrono::steady_clock;

namespace {

// Parses whitespace-separated hex bytes, so "01 04" gives {0x01, 0x04}. Parsing stops at the first
// token that is not hex, and an empty string gives an empty vector, which the cases use for "no
// answer".
std::vector<unsigned char> bytes(const std::string &hex)
{
    std::vector<unsigned char> result;
    std::istringstream in(hex);
    for (unsigned value; in >> std::hex >> value;)
        result.push_back(static_cast<unsigned char>(value));
    return result;
}

// Uses the steady clock, so changes of wall-clock time cannot bend the duration checks.
long elapsed_us(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// What one slave saw of one transaction.
struct Exchange {
    std::vector<unsigned char> request;
    std::string level_at_request; // the direction line when the request came
    // Taken right after level_at_request, so expect_transmit_mode can tell whether that look came
    // early enough to prove anything.
    Clock::time_point level_read_at;
    bool master_listening;        // the line went to receive before the answer
};

using Call = std::function<int(RS_485_t *, int *)>;

class Modbus_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
        Sim_gpio_board();
        peer = std::make_unique<Sim_serial_peer>();
        port = RS_485_open("/dev/ttymxc1", 23);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(RS_485_init(port, 9600, 'n', 1), 0);
    }
    void TearDown() override
    {
        RS_485_close(port);
        // The port is closed before the peer that backs its terminal goes away.
        peer.reset();
        Qalvo_test::TearDown();
    }
    // In these tests "1\n" means the master is listening and "0\n" means it is transmitting.
    std::string level() const { return read_root_file("/sys/class/gpio/gpio23/value"); }

    // Plays the slave for one transaction: takes the 8-byte request, waits
    // (at most 200 ms) for the master to listen, then sends `reply`.
    std::future<Exchange> answer_once(const std::string &reply)
    {
        return std::async(std::launch::async, [this, reply] {
            Exchange exchange;
            exchange.request = peer->receive(8, std::chrono::milliseconds(2000));
            // The level is sampled as soon as the request is complete, while the master may still
            // be in transmit mode.
            exchange.level_at_request = level();
            exchange.level_read_at = Clock::now();
            auto deadline = Clock::now() + std::chrono::milliseconds(200);
            // Polls every 200 µs. If the 200 ms deadline passes, the reply is sent anyway and
            // master_listening records false.
            while (level() != "1\n" && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            exchange.master_listening = level() == "1\n";
            peer->send(bytes(reply));
            return exchange;
        });
    }

    // The request went out in transmit mode. The slave's look at the line
    // tells only when it came before the master could have gone back to
    // receive: the silence before the request and its transmission time
    // after the call began (a slave thread held up by a loaded machine may
    // look later, and then proves nothing).
    static void expect_transmit_mode(const Exchange &exchange, Clock::time_point call_start)
    {
        // 5200 + 8528 = 13728 µs after the call began. A slave that looked later proves nothing,
        // so no check is made.
        if (exchange.level_read_at - call_start < std::chrono::microseconds(5200 + 8528)) {
            EXPECT_EQ(exchange.level_at_request, "0\n") << "the request goes out in transmit mode";
        }
    }

    std::unique_ptr<Sim_serial_peer> peer;
    RS_485_t *port = nullptr;
};

TEST_F(Modbus_test, ReadsSendTheirFrameAndTakeTheAnswer)
{
    // result is the call's return. value is what is left in an int that starts at -1: failing
    // cases keep -1, unless the call had already written part of an answer before failing, as the
    // corrupted and cut-short cases show.
    struct Case {
        const char *what;
        Call call;
        const char *request;
        const char *reply; // "" for none
        int result;
        int value;
        const char *debug; // "" for none
    };
    auto input_0 = [](RS_485_t *rs, int *v) { return Modbus_read_input_register(rs, 1, 0, v); };
    const Case cases[] = {
        {"input register, signed value left to the caller", input_0, "01 04 00 00 00 01 31 CA",
         "01 04 02 FF 9C F8 A9", 0, 0xFF9C, ""},
        {"holding register", [](RS_485_t *rs, int *v) { return Modbus_read_holding_register(rs, 50, 2046, v); },
         "32 03 07 FE 00 01 E1 4D", "32 03 02 01 2C BC 0D", 0, 300, ""},
        {"discrete input", [](RS_485_t *rs, int *v) { return Modbus_read_discret_input(rs, 2, 7, v); },
         "02 02 00 07 00 01 08 38", "02 02 01 01 60 0C", 0, 1, ""},
        {"coil", [](RS_485_t *rs, int *v) { return Modbus_read_coil(rs, 2, 90, v); }, "02 01 00 5A 00 01 DD EA",
         "02 01 01 00 51 CC", 0, 0, ""},
        {"exception", input_0, "01 04 00 00 00 01 31 CA", "01 84 02 C2 C1", -1, -1,
         "modbus_generic_read_register: reply[1]=0x84 (expecting 0x04).\n"},
        {"coil exception", [](RS_485_t *rs, int *v) { return Modbus_read_coil(rs, 2, 90, v); },
         "02 01 00 5A 00 01 DD EA", "02 81 02 31 91", -1, -1,
         "modbus_generic_read_coil: reply[1]=0x81 (expecting 0x01).\n"},
        {"no answer", input_0, "01 04 00 00 00 01 31 CA", "", -1, -1,
         "modbus_generic_read_register: reply[0]=0x00 (expecting 0x01).\n"},
        {"another slave answers", input_0, "01 04 00 00 00 01 31 CA", "02 04 02 00 05 3D 33", -1, -1,
         "modbus_generic_read_register: reply[0]=0x02 (expecting 0x01).\n"},
        {"no data bytes", input_0, "01 04 00 00 00 01 31 CA", "01 04 00 00 40 19", -1, -1,
         "modbus_generic_read_register: slave sent 0 bytes.\n"},
        {"three data bytes", input_0, "01 04 00 00 00 01 31 CA", "01 04 03 00 00 01 31 8E", -1, -1,
         "modbus_generic_read_register: slave sent 3 bytes.\n"},
        // A register is two bytes, a coil's or discrete input's status one,
        // whatever else the slave says under a right CRC.
        {"input register in one data byte", input_0, "01 04 00 00 00 01 31 CA", "01 04 01 42 C1 B8", -1, -1,
         "modbus_generic_read_register: slave sent 1 bytes.\n"},
        {"holding register in one data byte",
         [](RS_485_t *rs, int *v) { return Modbus_read_holding_register(rs, 50, 2046, v); },
         "32 03 07 FE 00 01 E1 4D", "32 03 01 42 7F 3D", -1, -1, "modbus_generic_read_register: slave sent 1 bytes.\n"},
        {"discrete input in two data bytes",
         [](RS_485_t *rs, int *v) { return Modbus_read_discret_input(rs, 2, 7, v); }, "02 02 00 07 00 01 08 38",
         "02 02 02 00 01 3C 78", -1, -1, "modbus_generic_read_coil: slave sent 2 bytes.\n"},
        {"coil in two data bytes", [](RS_485_t *rs, int *v) { return Modbus_read_coil(rs, 2, 90, v); },
         "02 01 00 5A 00 01 DD EA", "02 01 02 00 01 3C 3C", -1, -1, "modbus_generic_read_coil: slave sent 2 bytes.\n"},
        {"corrupted data byte", input_0, "01 04 00 00 00 01 31 CA", "01 04 02 FF 9D F8 A9", -1, 0xFF9D,
         "modbus_generic_read_register: wrong CRC.\n"},
        {"answer cut short", input_0, "01 04 00 00 00 01 31 CA", "01 04 02 FF", -1, 0xFF,
         "modbus_generic_read_register: error while reading reply[4].\n"},
        // The missing byte is no 0x00 that would match the CRC.
        {"answer cut before a last CRC byte of 0x00", input_0, "01 04 00 00 00 01 31 CA", "01 04 02 00 41 79", -1,
         0x41, "modbus_generic_read_register: error while reading reply[6].\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The log is emptied for each case, so each case's debug line is checked on its own.
        write_root_file("/tmp/qalvo.log", "");
        auto slave = answer_once(c.reply);
        int value = -1;
        auto start = Clock::now();
        EXPECT_EQ(c.call(port, &value), c.result);
        long took = elapsed_us(start);
        Exchange exchange = slave.get();
        EXPECT_EQ(Sim_hex(exchange.request), Sim_hex(bytes(c.request)));
        expect_transmit_mode(exchange, start);
        EXPECT_TRUE(exchange.master_listening);
        EXPECT_EQ(value, c.value);
        // Silence, request (8528 µs), silence; after a good answer one more silence.
        EXPECT_GE(took, c.result == 0 ? 3 * 5200 + 8528 : 2 * 5200 + 8528);
        if (*c.reply == '\0') {
            // With no reply at all, the call also waits for a first byte: at least 18928 + 90000 =
            // 108928 µs.
            EXPECT_GE(took, 2 * 5200 + 8528 + 90000) << "a tenth of a second for the first byte";
        }
        // The 2 s ceiling catches a call that hangs well past its waits.
        EXPECT_LT(took, 2000000);
        std::string log = read_root_file("/tmp/qalvo.log");
        // An empty debug text means the log must stay empty. Otherwise the text followed by one
        // more newline must appear somewhere in it.
        if (*c.debug == '\0') {
            EXPECT_EQ(log, "");
        } else {
            // The text's own line break leaves an empty line behind it.
            EXPECT_NE(log.find(std::string(c.debug) + "\n"), std::string::npos) << log;
        }
    }
    // None of these failed reads may write to the error file: their reasons go only to the log
    // file.
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

TEST_F(Modbus_test, WriteSucceedsOnlyWhenTheSlaveEchoesIt)
{
    struct Case {
        const char *what;
        Call call;
        const char *request;
        const char *reply;
        int result;
        // This is the lower bound on the call's duration in µs. The upper bound is one second
        // more.
        long least_us;
    };
    auto heating_on = [](RS_485_t *rs, int *) { return Modbus_preset_holding_register(rs, 50, 1019, 1); };
    const Case cases[] = {
        {"holding register echoed", heating_on, "32 06 03 FB 00 01 3C 7C", "32 06 03 FB 00 01 3C 7C", 0, 5200 + 8528},
        {"coil on echoed", [](RS_485_t *rs, int *) { return Modbus_write_coil(rs, 2, 90, 0xFF00); },
         "02 05 00 5A FF 00 AC 1A", "02 05 00 5A FF 00 AC 1A", 0, 5200 + 8528},
        {"coil off echoed", [](RS_485_t *rs, int *) { return Modbus_write_coil(rs, 2, 90, 0); },
         "02 05 00 5A 00 00 ED EA", "02 05 00 5A 00 00 ED EA", 0, 5200 + 8528},
        {"different echo", heating_on, "32 06 03 FB 00 01 3C 7C", "32 06 03 FB 00 02 7C 7D", -1, 5200 + 8528},
        // Ends at its function code; the next transaction drops the rest.
        {"exception", [](RS_485_t *rs, int *) { return Modbus_preset_holding_register(rs, 2, 158, 1); },
         "02 06 00 9E 00 01 29 D7", "02 86 02 33 A1", -1, 5200 + 8528},
        {"no answer: one read that finds nothing", heating_on, "32 06 03 FB 00 01 3C 7C", "", -1,
         5200 + 8528 + 90000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto slave = answer_once(c.reply);
        auto start = Clock::now();
        // Writes have no value to return, so nullptr is passed through the shared Call signature.
        EXPECT_EQ(c.call(port, nullptr), c.result);
        long took = elapsed_us(start);
        Exchange exchange = slave.get();
        EXPECT_EQ(Sim_hex(exchange.request), Sim_hex(bytes(c.request)));
        expect_transmit_mode(exchange, start);
        EXPECT_TRUE(exchange.master_listening);
        EXPECT_GE(took, c.least_us);
        EXPECT_LT(took, c.least_us + 1000000);
    }
    // Answers that did not come are no failed reads: no error line.
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

TEST_F(Modbus_test, WriteWhoseAnswerCannotBeReadIsAnError)
{
    // The port's descriptor: the other one open on the pseudo-terminal.
    std::string terminal = ttyname(peer->slave());
    int port_fd = -1;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        // The error_code overload of read_symlink returns an empty path for an entry it cannot
        // read, so such entries never match the terminal name.
        std::error_code error;
        if (fd != peer->slave() && std::filesystem::read_symlink(entry.path(), error).string() == terminal)
            port_fd = fd;
    }
    ASSERT_GE(port_fd, 0);
    // The same terminal, opened for writing only: the request goes out,
    // every read of the answer fails.
    int write_only = open(terminal.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(write_only, 0);
    // dup2 puts the write-only descriptor at the port's own number, so the port still sends but
    // every read of it fails.
    ASSERT_EQ(dup2(write_only, port_fd), port_fd);
    // The copy at port_fd keeps the terminal open, so the extra descriptor can go.
    close(write_only);
    EXPECT_EQ(Modbus_preset_holding_register(port, 2, 159, 1), -1);
    EXPECT_EQ(Sim_hex(peer->receive(8)), "02 06 00 9F 00 01 78 17");
    auto errors = root_file_lines("/tmp/qalvo.err");
    // Unlike a missing answer, a read that fails outright writes an error line followed by an
    // empty line.
    ASSERT_EQ(errors.size(), 2u) << "the error line and the empty line after it";
    EXPECT_NE(errors[0].find("Modbus_preset_holding_register: error while reading reply[0]."), std::string::npos)
        << errors[0];
    EXPECT_EQ(errors[1], "");
}

TEST_F(Modbus_test, WriteWhoseEchoIsCutShortIsAnError)
{
    // The slave sends only five bytes of the echo (indices 0 to 4), so the call fails at reply[5],
    // the first byte that never comes.
    auto slave = answer_once("02 05 00 5A FF");
    EXPECT_EQ(Modbus_write_coil(port, 2, 90, 0xFF00), -1);
    EXPECT_EQ(Sim_hex(slave.get().request), "02 05 00 5A FF 00 AC 1A");
    auto errors = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(errors.size(), 2u) << "the error line and the empty line after it";
    EXPECT_NE(errors[0].find("Modbus_write_coil: error while reading reply[5]."), std::string::npos) << errors[0];
}

TEST_F(Modbus_test, LateEchoOfAWriteIsNotTakenForTheNextOnes)
{
    const std::string request = "02 05 00 5A FF 00 AC 1A";
    // The slave echoes the first write only once the master gave up on it...
    EXPECT_EQ(Modbus_write_coil(port, 2, 90, 0xFF00), -1);
    // The echo is sent only after the call has already returned -1.
    EXPECT_EQ(Sim_hex(peer->receive(8)), request);
    peer->send(bytes(request));
    // Polls for about a second at most, so the next write starts with the late echo already
    // waiting in the port.
    for (int wait = 0; wait < 1000 && RS_485_read_ready(port) != 1; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(RS_485_read_ready(port), 1) << "the late echo is waiting before the next write";
    // ...and does not answer the same write sent again.
    EXPECT_EQ(Modbus_write_coil(port, 2, 90, 0xFF00), -1);
    EXPECT_EQ(Sim_hex(peer->receive(8)), request);
    // Neither the two unanswered writes nor the stale echo writes an error line.
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

TEST_F(Modbus_test, ReadDropsWaitingInputBeforeItsRequest)
{
    // Five unrequested bytes reach the port before the read starts.
    peer->send(bytes("AA BB CC 01 04"));
    for (int wait = 0; wait < 1000 && RS_485_read_ready(port) != 1; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(RS_485_read_ready(port), 1) << "the stale bytes are waiting before the read";
    auto slave = answer_once("01 04 02 00 2A 38 EF");
    int value = 0;
    EXPECT_EQ(Modbus_read_input_register(port, 1, 8, &value), 0);
    EXPECT_EQ(Sim_hex(slave.get().request), "01 04 00 08 00 01 B0 08");
    // The value comes from the slave's real reply, so the stale bytes were dropped rather than
    // taken as the start of the answer.
    EXPECT_EQ(value, 42);
}

TEST_F(Modbus_test, ReadWithoutAPlaceForTheValueSendsNothing)
{
    // A null value pointer makes each call fail with -1 before anything is sent, which 50 ms of
    // silence at the peer confirms.
    EXPECT_EQ(Modbus_read_input_register(port, 1, 0, nullptr), -1);
    EXPECT_EQ(Modbus_read_coil(port, 2, 90, nullptr), -1);
    EXPECT_TRUE(peer->receive(1, std::chrono::milliseconds(50)).empty());
}

TEST_F(Modbus_test, PortNeverSetUpIsNotUsed)
{
    // This handle is opened but never given RS_485_init, so both calls must fail without sending
    // anything.
    RS_485_t *bare = RS_485_open("/dev/ttymxc1", 23);
    ASSERT_NE(bare, nullptr);
    int value = 0;
    EXPECT_EQ(Modbus_read_holding_register(bare, 50, 2046, &value), -1);
    EXPECT_EQ(Modbus_write_coil(bare, 2, 90, 0xFF00), -1);
    EXPECT_TRUE(peer->receive(1, std::chrono::milliseconds(50)).empty());
    RS_485_close(bare);
}

} // namespace
