#pragma once
// Created and attached sensors, devices, installation and input-parameters
// tables in the test's private world, with the log streams in the test's
// root and the wall clock at a fixed instant.

#include "action.h"
#include "clock.h"
#include "input-parameters.h"
#include "logger.h"
#include "sensor.h"
#include "test-env.h"
#include "user.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// 2026-12-12 19:27:21 UTC: a set clock, well inside a UTC day.
constexpr time_t SENSOR_TEST_INSTANT = 1797103641;

class Sensors_table_test : public Qalvo_test {
protected:
    void SetUp() override
    {
        Qalvo_test::SetUp();
        log_to_root();
        at(SENSOR_TEST_INSTANT);
        ASSERT_EQ(User_create(), 0);
        ASSERT_EQ(Actions_create(), 0);
        ASSERT_EQ(Input_parameters_create(), 0);
        ASSERT_EQ(Sensors_create(), 0);
        ASSERT_EQ(Sensors_access(), 0);
    }

    static void at(time_t instant) { Clock_set_realtime({instant, 0}); }

    static sensor_t &record(int num) { return _Sensors->sensor[num - 1]; }

    // A present sensor of `type` whose raw value is its calibrated value.
    static void uncalibrated(int num, int type)
    {
        Sensors_set_type(num, type);
        Sensors_set_status(num, 1);
        Sensors_set_calibration_status(num, 0);
    }

    // The whole table's bytes, to show that a call changed nothing.
    static std::vector<unsigned char> table_bytes()
    {
        std::vector<unsigned char> bytes(sizeof(shm_sensor_s));
        std::memcpy(bytes.data(), static_cast<const void *>(_Sensors), bytes.size());
        return bytes;
    }

    // Forgets the lines written so far.
    void fresh_logs() const
    {
        std::remove(root_path("/tmp/qalvo.log").c_str());
        std::remove(root_path("/tmp/qalvo.err").c_str());
        log_to_root();
    }

    std::string errors() const { return read_root_file("/tmp/qalvo.err"); }
    std::string debug() const { return read_root_file("/tmp/qalvo.log"); }
    bool debug_has(const std::string &text) const { return debug().find(text) != std::string::npos; }
    bool errors_has(const std::string &text) const { return errors().find(text) != std::string::npos; }
};
