// The Modbus master against the simulated board's bus: a real Modbus RTU
// slave implementation answering as the board's three slaves.
#include "modbus-rs485.h"

#include "logger.h"
#include "sim-board.h"
#include "test-env.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace {

class Modbus_board_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
        Sim_gpio_board();
        slaves = std::make_unique<Sim_modbus>();
        port = RS_485_open("/dev/ttymxc1", 23);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(RS_485_init(port, 9600, 'n', 1), 0);
    }
    void TearDown() override
    {
        RS_485_close(port);
        slaves.reset();
        Qalvo_test::TearDown();
    }
    bool logged(const std::string &text) const
    {
        return read_root_file("/tmp/qalvo.log").find(text) != std::string::npos;
    }
    std::unique_ptr<Sim_modbus> slaves;
    RS_485_t *port = nullptr;
};

TEST_F(Modbus_board_test, ProbeRegistersReadBackAsTheTestSetThem)
{
    struct Case {
        int slave;
        const char *table;
        int address;
        int stored; // as the test sets it
        int read;   // as the master gives it: 16 bits unsigned
    };
    const Case cases[] = {
        {1, "ir", 0, -100, 0xFF9C}, // chlorine probe: FCL
        {1, "ir", 2, 250, 250},     // HCLO
        {1, "ir", 8, 215, 215},     // temperature
        {2, "ir", 26, 0x8000, 0x8000},
        {50, "hr", 2046, 65535, 65535},
        {50, "hr", 1011, 1, 1},
        {2, "hr", 159, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.slave) + " " + c.table + " " + std::to_string(c.address));
        slaves->set(c.slave, c.table, c.address, c.stored);
        int value = -1;
        int result = std::string(c.table) == "ir" ? Modbus_read_input_register(port, c.slave, c.address, &value)
                                                  : Modbus_read_holding_register(port, c.slave, c.address, &value);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(value, c.read);
    }
}

TEST_F(Modbus_board_test, DeviceCommandsReachTheSlaves)
{
    EXPECT_EQ(Modbus_write_coil(port, 2, 90, 0xFF00), 0);
    int coil = -1;
    EXPECT_EQ(Modbus_read_coil(port, 2, 90, &coil), 0);
    EXPECT_EQ(coil & 1, 1);
    EXPECT_EQ(Modbus_write_coil(port, 2, 90, 0), 0);
    EXPECT_EQ(Modbus_preset_holding_register(port, 50, 1019, 1), 0);
    EXPECT_EQ(Modbus_preset_holding_register(port, 50, 1011, 1), 0);
    EXPECT_EQ(Modbus_preset_holding_register(port, 2, 158, 1), 0);
    EXPECT_EQ(Modbus_preset_holding_register(port, 2, 159, 0), 0);
    // A coil value other than on or off is not echoed as sent.
    EXPECT_EQ(Modbus_write_coil(port, 2, 90, 1), -1);
    const std::vector<std::string> expected = {"2 co 90 1", "2 co 90 0",   "50 hr 1019 1", "50 hr 1011 1",
                                               "2 hr 158 1", "2 hr 159 0", "2 co 90 0"};
    EXPECT_EQ(slaves->writes(), expected);
    EXPECT_EQ(slaves->get(50, "hr", 1011), 1);
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

TEST_F(Modbus_board_test, FaultsOfTheBusFailTheTransaction)
{
    struct Case {
        const char *fault;
        const char *read_debug; // what the failed read says
        std::vector<std::string> writes_taken;
    };
    const Case cases[] = {
        {"silence", "modbus_generic_read_register: reply[0]=0x00 (expecting 0x01).\n", {}},
        {"exception", "modbus_generic_read_register: reply[1]=0x84 (expecting 0x04).\n", {}},
        // The slave carries the write out; only its echo comes back damaged.
        {"badcrc", "modbus_generic_read_register: wrong CRC.\n", {"50 hr 1011 0"}},
    };
    slaves->set(1, "ir", 0, 123);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        write_root_file("/tmp/qalvo.log", "");
        slaves->command("clear");
        slaves->fault(1, c.fault);
        slaves->fault(50, c.fault);
        int value = -1;
        EXPECT_EQ(Modbus_read_input_register(port, 1, 0, &value), -1);
        EXPECT_TRUE(logged(c.read_debug)) << read_root_file("/tmp/qalvo.log");
        EXPECT_EQ(Modbus_preset_holding_register(port, 50, 1011, 0), -1);
        EXPECT_EQ(slaves->writes(), c.writes_taken);

        slaves->fault(1, "none");
        slaves->fault(50, "none");
        EXPECT_EQ(Modbus_read_input_register(port, 1, 0, &value), 0) << "the next transaction finds the bus clean";
        EXPECT_EQ(value, 123);
    }
}

// A slave that answers with a byte count other than its function's (2 for a
// register, 1 for a coil or discrete input) under a right CRC: the read
// fails rather than taking a wrong value; writes are not concerned.
TEST_F(Modbus_board_test, ReadWithTheWrongByteCountFails)
{
    struct Case {
        const char *what;
        int slave;
        std::function<int(int *)> read;
        int value; // without the fault
        const char *debug;
    };
    const Case cases[] = {
        {"input register", 1, [this](int *v) { return Modbus_read_input_register(port, 1, 0, v); }, 1234,
         "modbus_generic_read_register: slave sent 1 bytes.\n"},
        {"holding register", 50, [this](int *v) { return Modbus_read_holding_register(port, 50, 2046, v); }, 455,
         "modbus_generic_read_register: slave sent 1 bytes.\n"},
        {"coil", 2, [this](int *v) { return Modbus_read_coil(port, 2, 90, v); }, 1,
         "modbus_generic_read_coil: slave sent 2 bytes.\n"},
    };
    slaves->set(1, "ir", 0, 1234);
    slaves->set(50, "hr", 2046, 455);
    slaves->set(2, "co", 90, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_root_file("/tmp/qalvo.log", "");
        slaves->fault(c.slave, "bytecount");
        int value = -1;
        EXPECT_EQ(c.read(&value), -1);
        EXPECT_EQ(value, -1);
        EXPECT_TRUE(logged(c.debug)) << read_root_file("/tmp/qalvo.log");
        slaves->fault(c.slave, "none");
        EXPECT_EQ(c.read(&value), 0) << "the next transaction finds the bus clean";
        EXPECT_EQ(value, c.value);
    }
    slaves->fault(50, "bytecount");
    EXPECT_EQ(Modbus_preset_holding_register(port, 50, 1011, 1), 0);
    EXPECT_EQ(slaves->writes(), std::vector<std::string>{"50 hr 1011 1"});
}

TEST_F(Modbus_board_test, UnknownSlaveIsSilentAndUnknownRegisterRefused)
{
    int value = -1;
    EXPECT_EQ(Modbus_read_input_register(port, 7, 0, &value), -1);
    EXPECT_TRUE(logged("modbus_generic_read_register: reply[0]=0x00 (expecting 0x07).\n"));
    EXPECT_EQ(Modbus_read_input_register(port, 1, 1, &value), -1);
    EXPECT_TRUE(logged("modbus_generic_read_register: reply[1]=0x84 (expecting 0x04).\n"));
    EXPECT_EQ(Modbus_read_discret_input(port, 2, 90, &value), -1);
    EXPECT_TRUE(logged("modbus_generic_read_coil: reply[1]=0x82 (expecting 0x02).\n"));
}

// The simulator started by a test process that dies without running its
// destructors ends with it: nothing is left running after a crashed test.
class Modbus_simulator_test : public Qalvo_test {};

TEST_F(Modbus_simulator_test, EndsWithTheProcessThatStartedIt)
{
    // The owner starts the simulator, says so, and dies as soon as it may.
    int ready[2], go[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        close(ready[0]);
        close(go[1]);
        int started = 0;
        try {
            new Sim_modbus; // never destroyed, as in a test process that crashes
            started = 1;
        } catch (...) {
        }
        char byte;
        if (write(ready[1], &started, sizeof started) == sizeof started)
            (void)!read(go[0], &byte, 1);
        _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    int started = 0;
    EXPECT_EQ(read(ready[0], &started, sizeof started), static_cast<ssize_t>(sizeof started));
    close(ready[0]);

    // The simulator's process, as the peer of its control socket.
    int simulator = -1;
    pid_t simulator_pid = -1;
    std::string path = root_path("/sim/modbus.ctl");
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
    int control = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct ucred peer = {};
    socklen_t length = sizeof peer;
    if (started == 1 && connect(control, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockopt(control, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0) {
        simulator_pid = peer.pid;
        simulator = static_cast<int>(syscall(SYS_pidfd_open, simulator_pid, 0));
    }
    close(control);
    close(go[1]); // the owner ends
    EXPECT_EQ(waitpid(owner, nullptr, 0), owner);
    ASSERT_EQ(started, 1);
    ASSERT_GE(simulator, 0);

    struct pollfd ended = {simulator, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 10000), 1) << "the simulator outlived the process that started it";
    if (ended.revents == 0)
        kill(simulator_pid, SIGKILL);
    close(simulator);
}

} // namespace
