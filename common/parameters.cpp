#include "parameters.h"

#include "action.h"
#include "catalogue.h"
#include "edition.h"
#include "sensor.h"

#include <optional>

namespace {

// Only the lowest-numbered devices of a type are looked at.
constexpr int DEVICES_LOOKED_AT = 8;

constexpr double CLOSED_ABOVE = 0.5;
constexpr double PRESSURE_FLOW_FROM = 0.2;

// Sensors.

// The lowest-numbered present sensor of the type, 0 when none.
int present_sensor(int type)
{
    int num = Sensors_find_type(type);
    return (num != 0 && Sensors_get_status(num) != SENSOR_ABSENT) ? num : 0;
}

// The present sensor of the type when no calibration runs on it, else 0; a
// sensor under calibration is not replaced by another of its type.
int usable_sensor(int type)
{
    int num = present_sensor(type);
    return (num != 0 && Sensors_get_calibration_status(num) != CALIBRATION_RUNNING) ? num : 0;
}

int get_level_bottom_sensor() { return usable_sensor(SENSOR_BOTTOM_FLOAT); }
int get_level_mid_sensor() { return usable_sensor(SENSOR_MIDDLE_FLOAT); }
int get_level_high_sensor() { return usable_sensor(SENSOR_HIGH_FLOAT); }
int get_switch_sensor() { return usable_sensor(SENSOR_CONTACT); }
int get_other_sensor() { return usable_sensor(SENSOR_OTHER); }
int get_flow_sensor() { return usable_sensor(SENSOR_FLOW); }
int get_pressure_sensor() { return usable_sensor(SENSOR_PRESSURE); }
int get_temperature_sensor() { return usable_sensor(SENSOR_TEMPERATURE); }
int get_conductivity_sensor() { return usable_sensor(SENSOR_EC); }
int get_modbus_chlorine_sensor() { return usable_sensor(SENSOR_MODBUS_CHLORINE); }

// An on/off input is closed when its value is available (whatever its age)
// and above 0.5.
int is_input_closed(int num)
{
    float value = 0.0f;
    return Sensors_get_converted_value(num, &value) == 0 && value > CLOSED_ABOVE;
}

// "Strong" here means closed: the float reached, the contact made.
int is_low_strong(int num) { return is_input_closed(num); }
int is_mid_strong(int num) { return is_input_closed(num); }
int is_high_strong(int num) { return is_input_closed(num); }
int is_switch_strong(int num) { return is_input_closed(num); }
int is_other_strong(int num) { return is_input_closed(num); }
int is_flow_strong(int num) { return is_input_closed(num); }

// Compared as a double, so a stored 0.2f (slightly above 0.2) counts.
int is_pressure_strong(int num)
{
    float value = 0.0f;
    return Sensors_get_converted_value(num, &value) == 0 && static_cast<double>(value) >= PRESSURE_FLOW_FROM;
}

int get_temperature_sensor_value(int num, float *value) { return Sensors_get_converted_value(num, value); }
int get_conductivity_sensor_value(int num, float *value) { return Sensors_get_converted_value(num, value); }
int get_modbus_chlorine_sensor_temperature(int num, float *value) { return Sensors_get_raw_value_3(num, value); }

// Devices.

int is_device_on(int num) { return Actions_get_status(num) == STATUS_ON; }
// In the max programme.
int is_device_smart(int num) { return Actions_get_codesequence(num) == PROGRAMME_MAX; }
// In automatic mode, not merely in some mode.
int is_device_mode(int num) { return Actions_get_mode(num) == MODE_AUTO; }

// 1 when one of the first present devices of the type passes `test`.
int any_device(int type, int (*test)(int num))
{
    int numbers[DEVICES_LOOKED_AT];
    int count = Actions_find_type(type, numbers, DEVICES_LOOKED_AT);
    for (int i = 0; i < count; ++i)
        if (test(numbers[i]))
            return 1;
    return 0;
}

int there_is_no_filter_pump()
{
    int number;
    return Actions_find_type(FILTER_PUMP, &number, 1) == 0;
}

int at_least_one_filter_pump_is_on() { return any_device(FILTER_PUMP, is_device_on); }

int all_present_filter_pumps_are_off() { return !there_is_no_filter_pump() && !at_least_one_filter_pump_is_on(); }

// Not whether a filter pump exists: whether the filtration counts as
// running, that is no filter pump declared or one of the first 8 on.
int there_is_filter_pump() { return there_is_no_filter_pump() || at_least_one_filter_pump_is_on(); }

// A heating device (the first heater's type only) in the max programme.
int there_is_smart_max() { return any_device(HEATING, is_device_smart); }
// A filling valve in automatic mode (one on by hand does not count).
int there_is_mode() { return any_device(FILLING_VALVE, is_device_mode); }

// Value answers: the usable sensor's converted value, or -1 without one.
int usable_sensor_value(int num, float *value) { return num != 0 ? Sensors_get_converted_value(num, value) : -1; }

// Threshold answers: the present sensor's bound (0); without the sensor -1,
// with `fallback` written when there is one.
int present_sensor_bound(int type, float (*bound)(int num), float *value, std::optional<float> fallback)
{
    int num = present_sensor(type);
    if (num == 0) {
        if (fallback)
            *value = *fallback;
        return -1;
    }
    *value = bound(num);
    return 0;
}

} // namespace

int Parameters_strong_flow()
{
    // No sensor can override a stopped filtration.
    if (all_present_filter_pumps_are_off())
        return 0;
    // A flow meter decides alone, even when its value is not available.
    if (int flow = get_flow_sensor(); flow != 0)
        return is_flow_strong(flow);
    if (int pressure = get_pressure_sensor(); pressure != 0)
        return is_pressure_strong(pressure);
    if (there_is_no_filter_pump())
        return 0;
    return at_least_one_filter_pump_is_on();
}

int Parameters_filter_on() { return there_is_filter_pump(); }
int Parameters_valve_exists_not_off() { return there_is_mode(); }
int Parameters_smart_max() { return there_is_smart_max(); }

int Parameters_low_level()
{
    int num = get_level_bottom_sensor();
    return num != 0 ? is_low_strong(num) : 1;
}

int Parameters_mid_level()
{
    int num = get_level_mid_sensor();
    return num != 0 ? is_mid_strong(num) : 1;
}

int Parameters_high_level()
{
    int num = get_level_high_sensor();
    // Without a usable high float the process-step edition answers high water.
    return num != 0 ? is_high_strong(num) : (PROCESS_STEP_EDITION ? 1 : 0);
}

int Parameters_switch_closed()
{
    int num = get_switch_sensor();
    return num != 0 ? is_switch_strong(num) : 1;
}

int Parameters_other_closed()
{
    int num = get_other_sensor();
    return num != 0 ? is_other_strong(num) : 1;
}

int Parameters_get_temperature(float *value)
{
    // A usable temperature sensor without an available value gives -1: the
    // probe's temperature replaces only a missing sensor.
    if (int num = get_temperature_sensor(); num != 0)
        return get_temperature_sensor_value(num, value);
    if (int probe = get_modbus_chlorine_sensor(); probe != 0)
        return get_modbus_chlorine_sensor_temperature(probe, value);
    return -1;
}

int Parameters_get_conductivity(float *value)
{
    int num = get_conductivity_sensor();
    return num != 0 ? get_conductivity_sensor_value(num, value) : -1;
}

int Parameters_get_ph(float *value) { return usable_sensor_value(usable_sensor(SENSOR_PH), value); }
int Parameters_get_orp(float *value) { return usable_sensor_value(usable_sensor(SENSOR_ORP), value); }

int Parameters_get_cl(float *value)
{
    if (int num = usable_sensor(SENSOR_CHLORINE); num != 0)
        return Sensors_get_converted_value(num, value);
    return usable_sensor_value(get_modbus_chlorine_sensor(), value);
}

int Parameters_get_min_temperature_threshold(float *value)
{
    return present_sensor_bound(SENSOR_TEMPERATURE, Sensors_get_alarm_min, value, 12.0f);
}

int Parameters_get_max_temperature_alarm(float *value)
{
    return present_sensor_bound(SENSOR_TEMPERATURE, Sensors_get_alarm_max, value, 40.0f);
}

int Parameters_get_yesterday_max_temperature(float *value)
{
    // Before the first day change the day's maximum so far stands in.
    auto yesterday_max = [](int num) {
        return Sensors_get_yesterday_available(num) != 0 ? Sensors_get_yesterday_max(num) : Sensors_get_today_max(num);
    };
    return present_sensor_bound(SENSOR_TEMPERATURE, yesterday_max, value, 0.0f);
}

int Parameters_get_min_ph_threshold(float *value)
{
    return present_sensor_bound(SENSOR_PH, Sensors_get_alarm_min, value, 6.8f);
}

int Parameters_get_max_ph_threshold(float *value)
{
    return present_sensor_bound(SENSOR_PH, Sensors_get_alarm_max, value, 7.7f);
}

// Without a redox probe every caller switches its device off and reads no
// value, so none is written.
int Parameters_get_min_orp_threshold(float *value)
{
    return present_sensor_bound(SENSOR_ORP, Sensors_get_alarm_min, value, std::nullopt);
}

int Parameters_get_max_orp_threshold(float *value)
{
    return present_sensor_bound(SENSOR_ORP, Sensors_get_alarm_max, value, std::nullopt);
}
