// Shows the state of the simulated board's shared tables, for the
// demonstration run: the installation record, every present sensor with its
// raw and converted values, and every present device with its mode, status
// and the level of its relay line. The tables come from store-wipe.
#include "action.h"
#include "board-wiring.h"
#include "catalogue.h"
#include "logger.h"
#include "paths.h"
#include "sensor.h"
#include "user.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The level of a device's relay line as the board shows it, or where the
// device sits when it has no relay.
std::string output_of(int device)
{
    for (const gpio_action_t &row : gpio_action_table) {
        if (row.action_number != device)
            continue;
        std::ifstream file(Paths_file(("/sys/class/gpio/gpio" + std::to_string(row.gpio_number) + "/value").c_str()));
        std::string level;
        std::getline(file, level);
        return "line " + std::to_string(row.gpio_number) + " = " + (level.empty() ? "?" : level);
    }
    return "RS-485 bus";
}

void show_sensors()
{
    std::printf("\nsensors (present)\n");
    for (int num = 1; num <= SENSORS_COUNT; ++num) {
        if (Sensors_get_status(num) == SENSOR_ABSENT)
            continue;
        float raw = 0, converted = 0;
        char raw_text[32] = "-", converted_text[32] = "-";
        if (Sensors_get_raw_value(num, &raw) == 0)
            std::snprintf(raw_text, sizeof raw_text, "%.2f", raw);
        if (Sensors_get_converted_value(num, &converted) == 0)
            std::snprintf(converted_text, sizeof converted_text, "%.2f", converted);
        std::printf("  %2d  type %2d  %-20.20s raw %10s  value %10s %s\n", num, Sensors_get_type(num),
                    Sensors_get_name(num), raw_text, converted_text, Sensors_get_unit(Sensors_get_type(num)));
    }
}

void show_devices()
{
    // By mode, MODE_OFF to MODE_AUTO.
    static const char *const MODES[] = {"off", "on", "automatic"};
    std::printf("\ndevices (present)\n");
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        if (Actions_get_presence(num) == 0)
            continue;
        int mode = Actions_get_mode(num);
        char name[ACTION_NAME_SIZE];
        std::snprintf(name, sizeof name, "%.*s", ACTION_NAME_SIZE - 1, Actions_get_name(num));
        const char *mode_text = mode >= MODE_OFF && mode <= MODE_AUTO ? MODES[mode] : "?";
        std::printf("  %2d  type %2d  %-20.20s mode %-9s status %d  %s\n", num, Actions_get_type(num), name, mode_text,
                    Actions_get_status(num), output_of(num).c_str());
    }
}

} // namespace

int main(int, char *argv[])
{
    Logger_setup(argv[0], false);
    if (User_access() != 0 || Sensors_access() != 0) {
        std::fprintf(stderr, "%s: the tables do not exist yet.\n", argv[0]);
        return 1;
    }
    user_ip_addr_t ip = User_get_ip_addr();
    std::printf("installation type   %d\n", User_get_type());
    std::printf("volume              %.1f m3\n", User_get_volume());
    std::printf("language            %d\n", User_get_lang());
    std::printf("unit system         %d\n", User_get_unit());
    std::printf("contract            %d\n", User_get_contract());
    std::printf("IP address          v%d %d.%d.%d.%d\n", ip.ip_version, ip.addr[0], ip.addr[1], ip.addr[2], ip.addr[3]);
    std::printf("time offset         %d s\n", User_get_time_offset());
    std::printf("upload period       %d s\n", User_get_upload_period());
    show_sensors();
    show_devices();
    return 0;
}
