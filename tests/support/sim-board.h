#pragma once
// The simulated board inside one test's QALVO_ROOT: GPIO lines, the I2C bus
// with its two converters, and the RS-485 bus. Each helper starts its part
// in its constructor and stops it in its destructor.

#include "adc-bus.h"
#include "gpio-tree.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

// Lays out the board's GPIO lines under the test's "/sys/class/gpio".
void Sim_gpio_board();

// Makes the next write to "/sys/class/gpio/export" behave as the kernel's:
// the directory of `line` exists before that write returns. "export" becomes
// a full pipe; when a writer opens it, the line's directory is created and
// only then is the pipe drained, which lets the blocked write through.
class Sim_gpio_exporter {
public:
    explicit Sim_gpio_exporter(int line);
    ~Sim_gpio_exporter();
    // The text written to "export" (empty when no writer came within 5 s).
    std::string text();

private:
    void serve();
    int line_;
    int pipe_fd_ = -1;
    int notify_fd_ = -1;
    int stop_fd_ = -1;
    std::mutex mutex_;
    std::condition_variable taken_;
    std::string text_;
    bool done_ = false;
    std::thread thread_;
};

// The I2C bus at the test's "/dev/i2c-0" (a Unix-domain socket), served by
// a thread of the test process.
class Sim_i2c {
public:
    Sim_i2c();
    ~Sim_i2c();
    Sim_adc_bus &bus() { return bus_; }

private:
    Sim_adc_bus bus_;
};

// The far end of the test's "/dev/ttymxc1": a pseudo-terminal whose slave
// the symbolic link names, the test playing the devices on the bus through
// its master side, byte for byte.
class Sim_serial_peer {
public:
    Sim_serial_peer();
    ~Sim_serial_peer();
    int master() const { return master_; }
    int slave() const { return slave_; }
    // Bytes the port sent, waiting up to `timeout` for the first and then
    // until `count` bytes are there or the line has been quiet 50 ms.
    std::vector<unsigned char> receive(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    void send(const std::vector<unsigned char> &bytes);

private:
    int master_ = -1;
    int slave_ = -1; // kept open so that the master never sees a hang-up
};

// The Modbus slaves of the RS-485 bus (1 chlorine probe, 2 steam generator,
// 50 second heating), served by the board's Modbus simulator
// (sim/board-modbus.py, a real Modbus RTU slave) on a pseudo-terminal that
// the test's "/dev/ttymxc1" names. The simulator also ends when the thread
// that started it ends, so that a test process that dies leaves none behind.
class Sim_modbus {
public:
    Sim_modbus();
    ~Sim_modbus();
    // One control command ("set 1 ir 0 100", "fault 2 silence"...); its answer.
    std::string command(const std::string &line);
    void set(int slave, const std::string &table, int address, int value);
    int get(int slave, const std::string &table, int address);
    // "silence", "exception", "badcrc", "bytecount" or "none".
    void fault(int slave, const std::string &kind);
    // Writes the slaves received, "slave table address value" each.
    std::vector<std::string> writes();

private:
    pid_t pid_ = -1;
    int control_ = -1;
};

// Bytes as "01 04 00 00" for readable failures.
std::string Sim_hex(const std::vector<unsigned char> &bytes);
