// Serves the simulated board's I2C bus with its two converters at the
// re-rooted "/dev/i2c-0" (see sim/board/adc-bus.h) until SIGINT or SIGTERM.
//
//   board-adc [ADDR:CHANNEL=VALUE...]     e.g. board-adc 2f:0=1234 20:3=800
//
// Commands on standard input, one per line (addresses in hexadecimal):
//   set ADDR CHANNEL VALUE      the 12-bit value of a channel
//   refuse-config ADDR COUNT    the next COUNT configuration writes fail (-1: all)
//   fail-read ADDR COUNT        the next COUNT conversion reads fail (-1: all)
//   trace                       prints the transfers so far, one per line
#include "adc-bus.h"
#include "paths.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>

namespace {

volatile sig_atomic_t _Must_quit = 0;

void signal_handler(int) { _Must_quit = 1; }

bool known(int address) { return address == Sim_adc_bus::CONVERTER_0 || address == Sim_adc_bus::CONVERTER_1; }

void run_command(Sim_adc_bus &bus, const std::string &line)
{
    std::istringstream in(line);
    std::string word;
    int address = 0, first = 0, second = 0;
    in >> word >> std::hex >> address >> std::dec >> first;
    bool ok = !in.fail() && known(address);
    if (ok && word == "set" && (in >> second)) {
        bus.set_channel(address, first, second);
    } else if (ok && word == "refuse-config") {
        bus.refuse_configuration(address, first);
    } else if (ok && word == "fail-read") {
        bus.fail_conversions(address, first);
    } else if (line == "trace") {
        for (const Sim_i2c_transfer &t : bus.trace()) {
            std::printf("%02x %s command %d size %d %s:", t.address, t.read ? "read" : "write", t.command, t.size,
                        t.ok ? "ok" : "refused");
            for (unsigned char byte : t.bytes)
                std::printf(" %02x", byte);
            std::printf("\n");
        }
    } else {
        std::printf("unknown command: %s\n", line.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    Sim_adc_bus bus;
    for (int i = 1; i < argc; ++i) {
        int address = 0, channel = 0, value = 0;
        if (std::sscanf(argv[i], "%x:%d=%d", &address, &channel, &value) != 3 || !known(address)) {
            std::fprintf(stderr, "%s: expected ADDR:CHANNEL=VALUE, got %s\n", argv[0], argv[i]);
            return 1;
        }
        bus.set_channel(address, channel, value);
    }
    // The stop signals are let through only while main waits, so that a
    // signal never slips in between the flag's test and the wait; the bus's
    // thread inherits the blocked set.
    struct sigaction action = {};
    action.sa_handler = signal_handler;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t stops, waiting;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &waiting);
    if (bus.start(Paths_file("/dev/i2c-0")) != 0)
        return 1;
    bool input_open = true;
    std::string pending;
    while (!_Must_quit) {
        // Once standard input is closed, only a signal ends the wait.
        struct pollfd poller = {input_open ? 0 : -1, POLLIN, 0};
        if (ppoll(&poller, 1, nullptr, &waiting) <= 0)
            continue;
        char buffer[256];
        ssize_t count = read(0, buffer, sizeof buffer);
        if (count <= 0) {
            input_open = false;
            continue;
        }
        pending.append(buffer, static_cast<size_t>(count));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            run_command(bus, pending.substr(0, end));
    }
    bus.stop();
    return 0;
}
