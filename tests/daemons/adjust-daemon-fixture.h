#pragma once
// adjust-daemon's decisions on real tables, with the monotonic clock set and
// point threads captured instead of started, so that a test runs each point
// step at the instant it chooses.

#include "adjust-daemon.h"

#include "../unit/sensor-fixture.h"
#include "daemon.h"

#include <memory>
#include <vector>

constexpr time_t POINT_TEST_START = 5000; // monotonic seconds

class Adjust_daemon_test : public Sensors_table_test {
protected:
    void SetUp() override
    {
        Sensors_table_test::SetUp();
        Clock_set_monotonic({POINT_TEST_START, 0});
        system_create_ = _Calibration_create;
        _Calibration_create = capture;
        started().clear();
        calibration_reset();
    }
    void TearDown() override
    {
        _Calibration_create = system_create_;
        started().clear();
        Sensors_table_test::TearDown();
    }

    // The points whose threads would have been started, in order.
    static std::vector<std::unique_ptr<Calibration_point_t>> &started()
    {
        static std::vector<std::unique_ptr<Calibration_point_t>> points;
        return points;
    }
    static int capture(pthread_t *, void *(*)(void *), void *argument)
    {
        started().emplace_back(static_cast<Calibration_point_t *>(argument));
        return 0;
    }
    static int refuse(pthread_t *, void *(*)(void *), void *) { return 11; }

    // A present pH probe (two calibration points, calibrated by the factory).
    static void ph_probe(int num)
    {
        Sensors_set_type(num, 4);
        Sensors_set_status(num, 1);
    }
    // A present plain input of `points` calibration points, not calibrated.
    static void plain_input(int num, int points)
    {
        uncalibrated(num, 16);
        Sensors_set_calibration_type(num, points);
    }
    // A raw value stored now, fresh for the next 30 s of the wall clock.
    static void raw(int num, float value) { ASSERT_EQ(Sensors_set_raw_value(num, value), 0); }

    // Runs the steps of `point` from its start to its deadline; the number
    // of steps that asked to look again.
    static int run_to_deadline(const Calibration_point_t &point)
    {
        int waits = 0;
        for (time_t now = POINT_TEST_START; now <= point.deadline; ++now)
            waits += calibration_point_step(point, now) ? 1 : 0;
        return waits;
    }

private:
    int (*system_create_)(pthread_t *, void *(*)(void *), void *) = nullptr;
};
