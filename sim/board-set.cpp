// Changes the simulated board or its tables while the system runs on it
// (scripts/run-sim.sh set ...), with QALVO_ROOT and QALVO_SHM_PREFIX as the
// run set them:
//
//   board-set sensor NUM TYPE                  sensor NUM present, of TYPE (1..23)
//   board-set device NUM TYPE MODE             device NUM present, of TYPE (1..24), in MODE
//   board-set mode NUM MODE                    device NUM's mode: 0 off, 1 on, 2 automatic
//   board-set input LINE open|closed           a digital input (a closed contact reads 0)
//   board-set adc ADDR CHANNEL VALUE           a converter channel: ADDR 2f or 20, VALUE 0..4095
//   board-set modbus SLAVE TABLE ADDRESS VALUE a register of the bus slaves (TABLE ir, hr, co, di)
//
// The converters take their commands through the pipe "/sim/adc.ctl", the
// bus slaves through the socket "/sim/modbus.ctl", both under QALVO_ROOT.
#include "action.h"
#include "board-wiring.h"
#include "catalogue.h"
#include "logger.h"
#include "paths.h"
#include "sensor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char USAGE[] = "usage: board-set sensor NUM TYPE\n"
                     "       board-set device NUM TYPE MODE\n"
                     "       board-set mode NUM MODE\n"
                     "       board-set input LINE open|closed\n"
                     "       board-set adc ADDR CHANNEL VALUE\n"
                     "       board-set modbus SLAVE TABLE ADDRESS VALUE\n";

// The whole text as a number in `base` within [low, high].
bool number(const std::string &text, int low, int high, int &out, int base = 10)
{
    const char *end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, out, base);
    return !text.empty() && error == std::errc() && stop == end && out >= low && out <= high;
}

int fail(const std::string &message)
{
    std::fprintf(stderr, "board-set: %s\n", message.c_str());
    return 1;
}

int attach_tables()
{
    Logger_setup("board-set", false);
    return Sensors_access() == 0 ? 0 : fail("the tables do not exist: is the system running?");
}

bool is_input_line(int line)
{
    for (const gpio_sensor_t &row : gpio_sensor_table)
        if (row.gpio_number == line)
            return true;
    return line == BOARD_WIFI_BUTTON_LINE;
}

// One line to the converters' command pipe.
int send_to_converters(const std::string &command)
{
    int fd = open(Paths_file("/sim/adc.ctl").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail("the simulated converters are not running");
    std::string line = command + "\n";
    bool sent = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return sent ? 0 : fail("the simulated converters did not take the command");
}

// One command to the bus slaves' control socket; their answer must be "ok".
int send_to_slaves(const std::string &command)
{
    std::string path = Paths_file("/sim/modbus.ctl");
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return fail("control socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return fail("the simulated bus slaves are not running");
    }
    std::string line = command + "\n", answer;
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        char byte = 0;
        while (recv(fd, &byte, 1, 0) == 1 && byte != '\n')
            answer += byte;
    }
    close(fd);
    return answer == "ok" ? 0 : fail("the bus slaves answered: " + answer);
}

int run(const std::vector<std::string> &args)
{
    const std::string &what = args.empty() ? std::string() : args[0];
    int a = 0, b = 0, c = 0, d = 0;
    if (what == "sensor" && args.size() == 3 && number(args[1], 1, SENSORS_COUNT, a) &&
        number(args[2], 1, SENSORS_TYPE_COUNT, b)) {
        if (attach_tables() != 0)
            return 1;
        Sensors_set_type(a, b);
        Sensors_set_status(a, SENSOR_PRESENT);
        return 0;
    }
    if (what == "device" && args.size() == 4 && number(args[1], 1, ACTIONS_NUMBER, a) &&
        number(args[2], 1, DEVICE_TYPES, b) && number(args[3], MODE_OFF, MODE_AUTO, c)) {
        if (attach_tables() != 0)
            return 1;
        Actions_set_presence(a, 1);
        Actions_set_type(a, b);
        Actions_set_mode(a, c);
        return 0;
    }
    if (what == "mode" && args.size() == 3 && number(args[1], 1, ACTIONS_NUMBER, a) &&
        number(args[2], MODE_OFF, MODE_AUTO, b)) {
        if (attach_tables() != 0)
            return 1;
        Actions_set_mode(a, b);
        return 0;
    }
    if (what == "input" && args.size() == 3 && number(args[1], 0, 1023, a) && is_input_line(a) &&
        (args[2] == "open" || args[2] == "closed")) {
        std::ofstream value(Paths_file(("/sys/class/gpio/gpio" + std::to_string(a) + "/value").c_str()));
        value << (args[2] == "closed" ? "0\n" : "1\n");
        value.close();
        return value.fail() ? fail("the simulated GPIO lines are not laid out") : 0;
    }
    if (what == "adc" && args.size() == 4 && number(args[1], 0, 0x7F, a, 16) &&
        (a == adc_sensor_table[0].i2c_address || a == adc_sensor_table[1].i2c_address) &&
        number(args[2], 0, 3, b) && number(args[3], 0, 4095, c))
        return send_to_converters("set " + args[1] + " " + args[2] + " " + args[3]);
    if (what == "modbus" && args.size() == 5 && number(args[1], 0, 247, a) &&
        (args[2] == "ir" || args[2] == "hr" || args[2] == "co" || args[2] == "di") &&
        number(args[3], 0, 65535, b) && number(args[4], -32768, 65535, d))
        return send_to_slaves("set " + args[1] + " " + args[2] + " " + args[3] + " " + args[4]);
    std::fputs(USAGE, stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[]) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
