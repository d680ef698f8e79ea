// Fills the tables created by store-wipe with the installation the web
// benchmark reads: 12 devices with their intervals, 10 sensors with a full
// history of seconds, and the 30-minute averages; contract 0, so that a
// setter program measured sends no notification.
#include "action.h"
#include "input-parameters.h"
#include "logger.h"
#include "sensor.h"
#include "user.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

int main(int, char *argv[])
{
    Logger_setup(argv[0], false);
    if (Sensors_access() != 0) {
        std::fprintf(stderr, "%s: the tables do not exist yet (run store-wipe).\n", argv[0]);
        return 1;
    }
    const int device_types[] = {1, 2, 3, 4, 6, 7, 9, 11, 13, 16, 20, 21};
    int num = 1;
    for (int type : device_types) {
        Actions_set_presence(num, 1);
        Actions_set_type(num, type);
        Actions_set_mode(num, num % 3);
        for (int slot = 0; slot < 4; ++slot)
            Actions_add_interval(num, {slot * 300, slot * 300 + 120, 0x7f});
        ++num;
    }
    const struct {
        int type;
        float value;
    } sensors[] = {{1, 26.5f}, {2, 4.2f}, {3, 1.1f}, {4, 7.25f}, {5, 720.0f},
                   {6, 2.1f},  {8, 0.9f}, {14, 1.2f}, {15, 1.0f}, {17, 31.0f}};
    num = 1;
    time_t now = std::time(nullptr);
    for (const auto &s : sensors) {
        Sensors_set_type(num, s.type);
        Sensors_set_status(num, 1);
        sensor_t &record = _Sensors->sensor[num - 1];
        for (int i = 0; i < SENSORS_HISTORY_SECONDS; ++i)
            record.history_seconds[i] = {s.value + 0.01f * static_cast<float>(i % 7), now - i};
        Sensors_set_raw_value(num, s.value);
        ++num;
    }
    for (int slot : {0, 1, 2, 3, 4, 7, 8, 12})
        Input_parameters_set_value(slot, 10.0 + slot);
    User_set_contract(0);
    return 0;
}
