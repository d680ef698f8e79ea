// Several handles on one RS-485 bus: each Modbus transaction holds the
// port's advisory lock, so transactions of other threads and processes wait
// instead of talking over it.
#include "modbus-rs485.h"

#include "board-wiring.h"
#include "paths.h"
#include "sim-board.h"
#include "test-env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

// Each test runs on the simulated GPIO board set up here, and open_port gives a handle on the
// board's RS-485 port with its direction line, or null.
class Bus_lock_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
        Sim_gpio_board();
    }
    // Opens the port and sets 9600 baud, no parity, one stop bit. A handle whose setup fails is
    // closed and null is returned, so callers only have to check for null.
    static RS_485_t *open_port()
    {
        RS_485_t *port = RS_485_open(BOARD_RS485_PORT, BOARD_RS485_DIRECTION_LINE);
        if (port != nullptr && RS_485_init(port, 9600, 'n', 1) != 0) {
            RS_485_close(port);
            port = nullptr;
        }
        return port;
    }
};

TEST_F(Bus_lock_test, TransactionWaitsWhileAnotherHolderHasTheBus)
{
    const std::vector<unsigned char> read_request = {0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x31, 0xCA};
    struct Case {
        const char *name;
        std::function<int(RS_485_t *)> call;
        std::vector<unsigned char> request;
        std::vector<unsigned char> answer;
    };
    const Case cases[] = {
        {"read", [](RS_485_t *port) { int value = 0; return Modbus_read_input_register(port, 1, 0, &value); },
         read_request, {0x01, 0x04, 0x02, 0x00, 0x2A, 0x38, 0xEF}},
        {"write", [](RS_485_t *port) { return Modbus_preset_holding_register(port, 2, 158, 1); },
         {0x02, 0x06, 0x00, 0x9E, 0x00, 0x01, 0x29, 0xD7}, {0x02, 0x06, 0x00, 0x9E, 0x00, 0x01, 0x29, 0xD7}},
    };
    Sim_serial_peer peer;
    RS_485_t *port = open_port();
    ASSERT_NE(port, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Another daemon's handle on the same device holds the bus.
        int other = open(Paths_file(BOARD_RS485_PORT).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        // An exclusive flock on a second open of the same device file holds the bus the way
        // another process would. The port's own transaction has to wait on that same lock.
        ASSERT_EQ(flock(other, LOCK_EX), 0);
        // The transaction runs on its own thread because it is expected to block until the lock is
        // released.
        auto result = std::async(std::launch::async, [&] { return c.call(port); });
        // 300 ms with no byte at the peer shows the request waited instead of going out while the
        // lock was held.
        EXPECT_TRUE(peer.receive(1, std::chrono::milliseconds(300)).empty()) << "sent while the bus was held";
        close(other); // releases the lock
        // Once the lock is released, the whole 8-byte request must arrive within 5 s. The scripted
        // answer then lets the call return 0.
        EXPECT_EQ(Sim_hex(peer.receive(8, std::chrono::seconds(5))), Sim_hex(c.request));
        peer.send(c.answer);
        EXPECT_EQ(result.get(), 0);
    }
    RS_485_close(port);
}

TEST_F(Bus_lock_test, TwoHandlesUsedAtOnceLoseNoAnswer)
{
    Sim_modbus slaves;
    slaves.set(1, "ir", 0, 1234);
    slaves.set(50, "hr", 2046, 215);
    // Two handles on the same port are driven from two threads at once. Each can only get its
    // answers if the other does not talk during its transaction.
    RS_485_t *probe = open_port();
    RS_485_t *relay = open_port();
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(relay, nullptr);
    constexpr int ROUNDS = 25;
    // Each thread counts the transactions that succeed with the expected value, so any answer
    // taken by the wrong handle lowers a count below 2 × 25 = 50.
    auto reader = std::async(std::launch::async, [probe] {
        int good = 0;
        for (int k = 0; k < ROUNDS; ++k) {
            int a = -1, b = -1;
            good += Modbus_read_input_register(probe, 1, 0, &a) == 0 && a == 1234;
            good += Modbus_read_holding_register(probe, 50, 2046, &b) == 0 && b == 215;
        }
        return good;
    });
    auto writer = std::async(std::launch::async, [relay] {
        int good = 0;
        for (int k = 0; k < ROUNDS; ++k) {
            // The coil gets 0xFF00 on odd rounds and 0 on even ones, and register 1011 gets k % 2,
            // so successive writes differ.
            good += Modbus_write_coil(relay, 2, 90, k % 2 != 0 ? 0xFF00 : 0) == 0;
            good += Modbus_preset_holding_register(relay, 50, 1011, k % 2) == 0;
        }
        return good;
    });
    EXPECT_EQ(reader.get(), 2 * ROUNDS);
    EXPECT_EQ(writer.get(), 2 * ROUNDS);
    // The simulated slaves must record exactly one write per writer transaction: 2 × 25 = 50.
    EXPECT_EQ(slaves.writes().size(), 2u * ROUNDS);
    RS_485_close(probe);
    RS_485_close(relay);
}

} // namespace
