// adjust-daemon's calibration points: which starts are taken, what a point
// does to the sensor record while it runs and when it ends, cancels, the
// daemon's stop and start-up.
#include "adjust-daemon-fixture.h"

#include <functional>

namespace {

// A refused start must leave no trace: no thread captured, the record's calibration status and the
// daemon's state for sensor 2 unchanged, and exactly one error line with the reason.
TEST_F(Adjust_daemon_test, StartsThatAreRefused)
{
    struct Case {
        const char *what;
        std::function<void()> before;
        int sensor, point;
        const char *error;
    };
    // Valid sensors are 1 to 32 and points 1 to the calibration type, two for the pH probe and
    // none for a plain input of type 0; statuses 0, 2, 3 and 4 are all refused as absent; a
    // running point refuses every other start of its sensor.
    const Case cases[] = {
        {"sensor 0", [] {}, 0, 1, "invalid sensor number: 0"},
        {"sensor 33", [] {}, 33, 1, "invalid sensor number: 33"},
        {"point 0", [] {}, 2, 0, "invalid point number: 0"},
        {"a negative point", [] {}, 2, -1, "invalid point number: -1"},
        {"point 3 of two", [] {}, 2, 3, "invalid point number: 3"},
        {"no point on a sensor without calibration", [] { plain_input(2, 0); }, 2, 1, "invalid point number: 1"},
        {"absent", [] { Sensors_set_status(2, 0); }, 2, 1, "sensor absent: 2"},
        {"status 2", [] { Sensors_set_status(2, 2); }, 2, 1, "sensor absent: 2"},
        {"status 3", [] { Sensors_set_status(2, 3); }, 2, 2, "sensor absent: 2"},
        {"status 4", [] { Sensors_set_status(2, 4); }, 2, 1, "sensor absent: 2"},
        {"the same point running", [] { ASSERT_EQ(calibration_start(2, 1, 7.0f), 0); }, 2, 1,
         "calibration for sensor 2 is already running"},
        {"another point running", [] { ASSERT_EQ(calibration_start(2, 1, 7.0f), 0); }, 2, 2,
         "calibration for sensor 2 is already running"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a present pH probe with no point running, so its before step adds
        // only the one difference it tests.
        ph_probe(2);
        calibration_cancel(2);
        c.before();
        fresh_logs();
        size_t threads = started().size();
        int status_before = record(2).calibration_status;
        // The daemon's per-sensor arrays are indexed by sensor − 1, so index 1 is sensor 2.
        int state_before = _Calibration_status[1];
        EXPECT_EQ(calibration_start(c.sensor, c.point, 4.0f), -1);
        EXPECT_EQ(started().size(), threads);
        EXPECT_EQ(record(2).calibration_status, status_before);
        EXPECT_EQ(_Calibration_status[1], state_before);
        std::vector<std::string> errors = root_file_lines("/tmp/qalvo.err");
        ASSERT_EQ(errors.size(), 1u);
        // Only the end of the line is compared, so whatever precedes the reason in the error line
        // is not checked.
        EXPECT_TRUE(errors[0].ends_with(std::string(" ") + c.error)) << errors[0];
    }
}

// The start marks the record with status 2 and saves the status it had, 1; the captured point
// carries the sensor, a deadline 50 monotonic seconds after the start and the sensor's current
// generation.
TEST_F(Adjust_daemon_test, StartedPointMarksTheSensorUntilItsDeadline)
{
    ph_probe(2);
    ASSERT_EQ(record(2).calibration_status, 1);
    ASSERT_EQ(calibration_start(2, 1, 7.0f), 0);
    EXPECT_EQ(record(2).calibration_status, 2);
    EXPECT_EQ(_Calibration_previous[1], 1);
    EXPECT_EQ(_Calibration_status[1], POINT_RUNNING);
    EXPECT_EQ(_Calibration_point[1], 1);
    EXPECT_EQ(_Calibration_value[1], 7.0f);
    ASSERT_EQ(started().size(), 1u);
    const Calibration_point_t &point = *started()[0];
    EXPECT_EQ(point.sensor, 2);
    EXPECT_EQ(point.deadline, POINT_TEST_START + 50);
    EXPECT_EQ(point.generation, _Calibration_generation[1]);

    raw(2, 2000.0f);
    // Every step before the deadline asks to look again and leaves the answer at −1; only the step
    // at the deadline stores the measure, returns false and turns the answer to 0.
    for (time_t now = POINT_TEST_START; now < point.deadline; ++now) {
        ASSERT_TRUE(calibration_point_step(point, now)) << now;
        EXPECT_EQ(calibration_status(2), -1) << "no answer while it runs";
    }
    EXPECT_EQ(record(2).calibration_status, 2);
    EXPECT_EQ(Sensors_get_calibration_measure(2, 1), 0.0f) << "nothing stored before the deadline";
    EXPECT_FALSE(calibration_point_step(point, point.deadline));
    EXPECT_EQ(calibration_status(2), 0);
    EXPECT_FALSE(calibration_point_step(point, point.deadline + 1)) << "a point ends once";
}

// The cases vary the point, when the raw value was stored, and the calibration type the point sees
// when it ends.
TEST_F(Adjust_daemon_test, WhatTheEndOfAPointLeaves)
{
    struct Case {
        const char *what;
        int points;         // calibration type at the start
        int saved;          // calibration status before the point
        int point;
        bool fresh;         // a raw value stored within 30 s of the deadline
        float measure;      // that raw value (the other point: 10 for 1000)
        int points_at_end;  // calibration type when the point ends
        int state;
        int status;         // calibration status left in the record
        bool stored;
    };
    // A point with a fresh raw value ends POINT_DONE, one without ends POINT_IDLE; an earlier
    // point gives the saved status back, the last one leaves 1 when the fit succeeds and 0 when it
    // fails; a type lowered below the point ends it done but stores nothing.
    const Case cases[] = {
        {"first of two points, calibrated", 2, 1, 1, true, 3000.0f, 2, POINT_DONE, 1, true},
        {"first of two points, not calibrated", 2, 0, 1, true, 3000.0f, 2, POINT_DONE, 0, true},
        {"third of four points", 4, 1, 3, true, 3000.0f, 4, POINT_DONE, 1, true},
        {"last point, the fit succeeds", 2, 0, 2, true, 3000.0f, 2, POINT_DONE, 1, true},
        {"last point, the fit fails", 2, 1, 2, true, 1000.0f, 2, POINT_DONE, 0, true},
        {"no fresh raw value", 2, 1, 1, false, 3000.0f, 2, POINT_IDLE, 1, false},
        {"no fresh raw value at the last point", 2, 0, 2, false, 3000.0f, 2, POINT_IDLE, 0, false},
        {"calibration type lowered meanwhile", 2, 1, 2, true, 3000.0f, 1, POINT_DONE, 1, false},
    };
    // Each case on a sensor of its own, from a wall-clock instant of its own.
    int sensor = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++sensor;
        const time_t base = SENSOR_TEST_INSTANT + 100 * sensor;
        at(base);
        plain_input(sensor, c.points);
        Sensors_set_calibration_status(sensor, c.saved);
        Sensors_set_calibration_reference(sensor, 1, 10.0f);
        Sensors_set_calibration_measure(sensor, 1, 1000.0f);
        // Stored at base, so at base + 50 it is 50 s old, past the 30 s freshness.
        if (!c.fresh)
            raw(sensor, c.measure); // 50 s old at the deadline
        ASSERT_EQ(calibration_start(sensor, c.point, 30.0f), 0);
        // Set after the start, so only the end of the point meets the lowered type.
        Sensors_set_calibration_type(sensor, c.points_at_end);
        at(base + 50);
        if (c.fresh)
            raw(sensor, c.measure);
        // One point thread per case, so this case's point is the (sensor − 1)th captured; the 50
        // steps before its deadline each ask to wait.
        EXPECT_EQ(run_to_deadline(*started().at(sensor - 1)), 50);
        const sensor_t &r = record(sensor);
        EXPECT_EQ(_Calibration_status[sensor - 1], c.state);
        EXPECT_EQ(r.calibration_status, c.status);
        // Not stored: point 1 keeps the 10 and 1000 written above, point 2 its zeros.
        EXPECT_EQ(r.calibration_reference[c.point - 1], c.stored ? 30.0f : c.point == 1 ? 10.0f : 0.0f);
        EXPECT_EQ(r.calibration_measure[c.point - 1], c.stored ? c.measure : c.point == 1 ? 1000.0f : 0.0f);
        if (c.stored && c.point == c.points_at_end && c.status == 1) {
            // Points (1000, 10) and (3000, 30) give slope (30 − 10) / (3000 − 1000) = 0.01 and
            // intercept 10 − 0.01 × 1000 = 0; with 1000 as the second measure both measures
            // coincide and the fit fails.
            EXPECT_FLOAT_EQ(r.calibration_c, 0.01f);
            EXPECT_FLOAT_EQ(r.calibration_d, 0.0f);
        }
    }
}

TEST_F(Adjust_daemon_test, CancelGivesTheSavedStatusBack)
{
    ph_probe(2);
    raw(2, 2000.0f);
    ASSERT_EQ(calibration_start(2, 1, 7.0f), 0);
    ASSERT_EQ(record(2).calibration_status, 2);
    fresh_logs();
    EXPECT_EQ(calibration_cancel(2), 0);
    EXPECT_EQ(record(2).calibration_status, 1);
    EXPECT_EQ(_Calibration_status[1], POINT_IDLE);
    EXPECT_EQ(calibration_status(2), -1);
    // The cancelled point's thread ends at its next look without touching
    // the record, even past its deadline.
    auto before = table_bytes();
    EXPECT_FALSE(calibration_point_step(*started().at(0), POINT_TEST_START + 1));
    EXPECT_FALSE(calibration_point_step(*started().at(0), POINT_TEST_START + 50));
    EXPECT_EQ(table_bytes(), before);

    // An idle sensor: its saved status is written back all the same.
    record(2).calibration_status = 0;
    // The cancel writes the status saved at the start, 1, over the 0 set by hand.
    EXPECT_EQ(calibration_cancel(2), 0);
    EXPECT_EQ(record(2).calibration_status, 1);
    for (int sensor : {0, 33, -1}) {
        SCOPED_TRACE(sensor);
        EXPECT_EQ(calibration_cancel(sensor), -1);
        EXPECT_EQ(calibration_status(sensor), -1);
    }
    EXPECT_EQ(errors(), "") << "cancel and status refuse silently";
}

TEST_F(Adjust_daemon_test, DoneLastsUntilTheNextStartOrACancel)
{
    ph_probe(2);
    ASSERT_EQ(calibration_start(2, 1, 7.0f), 0);
    raw(2, 2000.0f);
    run_to_deadline(*started().at(0));
    ASSERT_EQ(calibration_status(2), 0);
    // Point 3 is beyond the pH probe's two, so the start is refused and point 1's done state
    // stays.
    EXPECT_EQ(calibration_start(2, 3, 4.0f), -1);
    EXPECT_EQ(calibration_status(2), 0) << "a refused start leaves the state";
    EXPECT_EQ(calibration_status(3), -1) << "another sensor";
    ASSERT_EQ(calibration_start(2, 2, 4.0f), 0);
    EXPECT_EQ(calibration_status(2), -1);
    calibration_cancel(2);
    EXPECT_EQ(calibration_status(2), -1);
}

// A point cancelled and started again before its thread looks again: the
// earlier thread ends, and only the new one stores its point, at its own
// deadline.
TEST_F(Adjust_daemon_test, RestartedPointIsNeverFinishedByTheEarlierThread)
{
    plain_input(2, 2);
    Sensors_set_calibration_status(2, 1);
    ASSERT_EQ(calibration_start(2, 1, 7.0f), 0);
    EXPECT_TRUE(calibration_point_step(*started()[0], POINT_TEST_START));
    ASSERT_EQ(calibration_cancel(2), 0);
    Clock_set_monotonic({POINT_TEST_START + 20, 0});
    ASSERT_EQ(calibration_start(2, 2, 4.0f), 0);
    ASSERT_EQ(started().size(), 2u);
    const Calibration_point_t &earlier = *started()[0];
    const Calibration_point_t &later = *started()[1];
    // Started 20 s later on the monotonic clock, so its deadline is 20 + 50 s after the test
    // start.
    EXPECT_EQ(later.deadline, POINT_TEST_START + 70);

    raw(2, 1500.0f);
    // Even at its own deadline and with a fresh raw value, the earlier thread treats the point as
    // no longer its own.
    EXPECT_FALSE(calibration_point_step(earlier, earlier.deadline));
    EXPECT_EQ(record(2).calibration_status, 2);
    EXPECT_EQ(Sensors_get_calibration_measure(2, 2), 0.0f);
    EXPECT_EQ(_Calibration_status[1], POINT_RUNNING);
    EXPECT_EQ(calibration_status(2), -1);

    EXPECT_TRUE(calibration_point_step(later, later.deadline - 1));
    EXPECT_FALSE(calibration_point_step(later, later.deadline));
    EXPECT_EQ(Sensors_get_calibration_reference(2, 2), 4.0f);
    EXPECT_EQ(Sensors_get_calibration_measure(2, 2), 1500.0f);
    EXPECT_EQ(calibration_status(2), 0);
}

TEST_F(Adjust_daemon_test, SavedStatusIsNeverTheRunningMark)
{
    ph_probe(2);
    // calibration_reset saves each record's status; a status of 2 at a start is not saved, so the
    // one from the reset is given back.
    calibration_reset(); // saves 1
    // Something else left the record marked as being calibrated: the status
    // saved at start-up stays the one to give back.
    record(2).calibration_status = 2;
    ASSERT_EQ(calibration_start(2, 1, 7.0f), 0);
    EXPECT_EQ(_Calibration_previous[1], 1);
    ASSERT_EQ(calibration_cancel(2), 0);
    EXPECT_EQ(record(2).calibration_status, 1);

    record(2).calibration_status = 0;
    ASSERT_EQ(calibration_start(2, 1, 7.0f), 0);
    EXPECT_EQ(_Calibration_previous[1], 0) << "a status other than 2 is saved";
}

TEST_F(Adjust_daemon_test, PointWhoseThreadCannotStartIsPutBack)
{
    ph_probe(2);
    raw(2, 2000.0f);
    ASSERT_EQ(calibration_start(2, 1, 7.0f), 0);
    run_to_deadline(*started().at(0));
    ASSERT_EQ(calibration_status(2), 0);
    fresh_logs();
    // refuse returns a non-zero result, as a failing thread creation would.
    _Calibration_create = refuse;
    EXPECT_EQ(calibration_start(2, 2, 4.0f), -1);
    // The failed start undoes its own marks: the record's status and the done state of point 1,
    // with its point, value and saved status, are as before the attempt.
    EXPECT_EQ(record(2).calibration_status, 1);
    EXPECT_EQ(_Calibration_status[1], POINT_DONE);
    EXPECT_EQ(_Calibration_point[1], 1);
    EXPECT_EQ(_Calibration_value[1], 7.0f);
    EXPECT_EQ(_Calibration_previous[1], 1);
    EXPECT_TRUE(errors_has("unable to start the calibration thread of sensor 2")) << errors();

    _Calibration_create = capture;
    EXPECT_EQ(calibration_start(2, 2, 4.0f), 0) << "nothing left running";
}

TEST_F(Adjust_daemon_test, StopGivesEveryRunningPointsSavedStatusBack)
{
    ph_probe(2);
    plain_input(5, 2);
    ph_probe(6);
    raw(6, 2000.0f);
    ASSERT_EQ(calibration_start(2, 1, 7.0f), 0);
    ASSERT_EQ(calibration_start(5, 1, 7.0f), 0);
    ASSERT_EQ(calibration_start(6, 1, 7.0f), 0);
    // Sensor 6's point ends first, so the stop finds two points running and one done.
    run_to_deadline(*started().at(2)); // sensor 6 done
    ASSERT_EQ(record(2).calibration_status, 2);
    ASSERT_EQ(record(5).calibration_status, 2);

    // A point thread that sees the stop gives its sensor's status back...
    Daemon_request_stop();
    EXPECT_FALSE(calibration_point_step(*started()[0], POINT_TEST_START + 1));
    EXPECT_EQ(record(2).calibration_status, 1);
    EXPECT_EQ(_Calibration_status[1], POINT_IDLE);
    // ...and the daemon's end does it for those that have not looked yet.
    calibration_stop();
    // Sensor 5 is an uncalibrated plain input, so its saved status is 0; sensor 6's done state is
    // left alone.
    EXPECT_EQ(record(5).calibration_status, 0);
    EXPECT_EQ(_Calibration_status[4], POINT_IDLE);
    EXPECT_EQ(_Calibration_status[5], POINT_DONE);
    auto before = table_bytes();
    // Sensor 5's thread looks only after the stop, even at its deadline, and changes no byte of
    // the table.
    EXPECT_FALSE(calibration_point_step(*started()[1], POINT_TEST_START + 50));
    EXPECT_EQ(table_bytes(), before) << "nothing touched after the stop";
}

TEST_F(Adjust_daemon_test, StartUpSavesEachStatusAndClearsALeftOverMark)
{
    // Statuses 0 to 3 on sensors 1 to 4: only status 2, a leftover running mark, becomes 0 in the
    // record and is saved as 0; the others are saved as they are.
    const int statuses[] = {0, 1, 2, 3};
    for (int k = 0; k < 4; ++k)
        record(k + 1).calibration_status = statuses[k];
    // A done point left from before, whose state and point number the reset clears.
    _Calibration_status[0] = POINT_DONE;
    _Calibration_point[0] = 2;
    calibration_reset();
    const int saved[] = {0, 1, 0, 3};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(_Calibration_previous[k], saved[k]);
        EXPECT_EQ(record(k + 1).calibration_status, saved[k]);
    }
    EXPECT_EQ(_Calibration_status[0], POINT_IDLE);
    EXPECT_EQ(_Calibration_point[0], 0);
}

// The thread itself, started for real: it looks at the clock once a second
// and stores the point once the clock has reached the deadline.
TEST_F(Adjust_daemon_test, PointThreadRunsToItsDeadline)
{
    ph_probe(2);
    // A captureless lambda, so that it converts to the function pointer; unlike capture it really
    // starts the thread.
    _Calibration_create = [](pthread_t *thread, void *(*function)(void *), void *argument) {
        return pthread_create(thread, nullptr, function, argument);
    };
    ASSERT_EQ(calibration_start(2, 1, 7.0f), 0);
    raw(2, 2000.0f);
    // Moves the monotonic clock straight to the deadline, so the thread stores the point at its
    // next look; the wait polls until calibration_status reads 0.
    Clock_set_monotonic({POINT_TEST_START + 50, 0});
    EXPECT_TRUE(Qalvo_wait_for([] { return calibration_status(2) == 0; }, 30));
    EXPECT_EQ(Sensors_get_calibration_measure(2, 1), 2000.0f);
    EXPECT_EQ(record(2).calibration_status, 1);
}

} // namespace
