#pragma once
// Probes for the regulation tests: a present sensor of a type with its
// converted value, as the value pipeline leaves it.

#include "regulation-fixture.h"

#include <optional>

// Sensor types the regulation asks about.
constexpr int TEMPERATURE_SENSOR = 1;
constexpr int PRESSURE_SENSOR = 3;
constexpr int FLOW_METER = 9;
constexpr int DOOR_CONTACT = 15;
constexpr int HIGH_FLOAT = 20;
constexpr int BOTTOM_FLOAT = 22;

constexpr int ALL_WEEK = 0x7f;
// Every day around the fixture's 10:00, and in the afternoon.
constexpr interval_t NINE_TO_ELEVEN{540, 660, ALL_WEEK};
constexpr interval_t TWO_TO_FOUR{840, 960, ALL_WEEK};

// A probe as a test case sets it: absent, present without a value, or
// present with its value.
struct Probe_state {
    bool present = false;
    std::optional<float> value = {};
};
constexpr Probe_state NO_PROBE{};
constexpr Probe_state NO_READING{true, {}};
constexpr Probe_state reading(float value) { return {true, value}; }

class Regulation_probes_test : public Regulation_test {
protected:
    // Sensor `num` present, of `type`, not under calibration; its converted
    // value is `value`, or not available when empty.
    static void probe(int num, int type, std::optional<float> value = {})
    {
        sensor_t &record = _Sensors->sensor[num - 1];
        pthread_mutex_lock(&record.mutex);
        record.type = type;
        record.status = 1;
        record.calibration_status = 0;
        record.conv_value = value.value_or(0.0f);
        record.conv_value_available = value.has_value() ? 1 : 0;
        pthread_mutex_unlock(&record.mutex);
    }

    // The same probe as a case gives it; nothing when it is absent.
    static void probe(int num, int type, const Probe_state &state)
    {
        if (state.present)
            probe(num, type, state.value);
    }

    // A world of its own for the next case of a table: fresh tables, logs and
    // clocks.
    void next_case()
    {
        TearDown();
        SetUp();
    }

    // Device `num`'s set-point, band and programme code.
    static void settings(int num, float setpoint, float etalon, int code)
    {
        Actions_set_setpoint(num, setpoint);
        Actions_set_etalon(num, etalon);
        Actions_set_codesequence(num, code);
    }
};
