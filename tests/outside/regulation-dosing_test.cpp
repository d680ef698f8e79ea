// regulation-daemon dosing a basin from outside: the tables as the other
// programs fill them, the daemon's monotonic clock running 500 times as fast
// (QALVO_MONOTONIC_RATE) so that its pauses pass in seconds.
#include "test-env.h"

#include "action.h"
#include "input-parameters.h"
#include "logger.h"
#include "sensor.h"
#include "user.h"

#include <signal.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <tuple>

namespace {

constexpr int PUMP = 1, FILTER = 24;

class Regulation_dosing_test : public Qalvo_test {
protected:
    // The 30-minute means of the water temperature and the pH, computed now,
    // as the probe daemon keeps them fresh.
    static void measure(double temperature, double ph)
    {
        pthread_mutex_lock(&_Input_parameters->mutex);
        time_t now = time(nullptr);
        _Input_parameters->average_value[0] = temperature;
        _Input_parameters->average_value_timestamp[0] = now;
        _Input_parameters->average_value[2] = ph;
        _Input_parameters->average_value_timestamp[2] = now;
        pthread_mutex_unlock(&_Input_parameters->mutex);
    }

    // The monotonic second from which the device's run is being counted.
    static time_t runtime_start(int num)
    {
        action_t &record = _Actions->action[num - 1];
        pthread_mutex_lock(&record.mutex);
        time_t start = record.runtime_start;
        pthread_mutex_unlock(&record.mutex);
        return start;
    }

    bool has_message(const std::string &text) const
    {
        auto lines = root_file_lines("/tmp/qalvo.msg");
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.ends_with(" " + text); });
    }

    bool has_debug(const std::string &text) const
    {
        auto lines = root_file_lines("/tmp/qalvo.log");
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &l) { return l.find(text) != std::string::npos; });
    }
};

// A pH- pump in Smart mode, on at the daemon's start: switched off by the
// first cycle, on again 2500 s (daemon clock) later, off when the pH falls
// below its set-point.
TEST_F(Regulation_dosing_test, PhMinusPumpDosesAfterItsPauseAndStopsAtTheSetpoint)
{
    ASSERT_EQ(Qalvo_run({Qalvo_program("store-wipe")}).status, 0);
    Logger_set_debug_level("0"); // this process's accessors stay quiet
    ASSERT_EQ(Actions_access(), 0);
    ASSERT_EQ(Sensors_access(), 0);
    User_set_volume(5000.0f);
    User_set_type(0);
    // Water flows: a filter pump switched on by hand.
    Actions_set_type(FILTER, 1);
    Actions_set_presence(FILTER, 1);
    Actions_set_mode(FILTER, 1);
    Actions_set_status(FILTER, 1);
    for (auto [num, type, alarm_min, alarm_max] : {std::tuple{1, 1, 12.0f, 40.0f}, std::tuple{2, 4, 6.8f, 7.7f}}) {
        Sensors_set_type(num, type);
        Sensors_set_status(num, 1);
        Sensors_set_alarm_min(num, alarm_min);
        Sensors_set_alarm_max(num, alarm_max);
    }
    // Set-point 7.2, etalon 0.3, 1 ml/min in 5000 m3 at pH 7.5: an injection
    // of 325000 s (650 s here), far more than the test needs.
    Actions_set_type(PUMP, 2);
    Actions_set_presence(PUMP, 1);
    Actions_set_setpoint(PUMP, 7.2f);
    Actions_set_etalon(PUMP, 0.3f);
    Actions_set_power(PUMP, 1.0f);
    Actions_set_codesequence(PUMP, 1);
    Actions_set_mode(PUMP, 2);
    Actions_set_status(PUMP, 1);
    Actions_check_day_switch(); // as relay-daemon does: the pumps may run today
    ASSERT_EQ(Actions_can_run_today(PUMP), 1);
    const time_t switched_on_at = runtime_start(PUMP);
    double ph = 7.5;
    measure(26.0, ph);

    Qalvo_process daemon({Qalvo_program("regulation-daemon"), "-d", "35"}, {{"QALVO_MONOTONIC_RATE", "500"}});
    auto fresh_and = [&](auto condition) {
        return [&, condition] {
            measure(26.0, ph);
            return condition();
        };
    };
    ASSERT_TRUE(Qalvo_wait_for(fresh_and([&] { return has_message("PH- pump ON (Smart)."); }), 120));
    EXPECT_EQ(Actions_get_status(PUMP), 1);
    EXPECT_TRUE(has_debug("ph_minus_thread(): correction needed for 325000''."));
    // The first cycle switched the pump off, crediting its run from the
    // test's switch-on to that cycle's second: the injection began at least
    // 2500 s (daemon clock) after it.
    time_t first_cycle = switched_on_at + Actions_get_today_runtime(PUMP);
    EXPECT_GT(first_cycle, switched_on_at);
    EXPECT_GE(runtime_start(PUMP) - first_cycle, 2500);

    ph = 7.0;
    // The daemon writes the status, then the line: wait for both.
    ASSERT_TRUE(Qalvo_wait_for(fresh_and([&] { return has_message("PH- pump OFF (stepoint reached)."); }), 120));
    EXPECT_EQ(Actions_get_status(PUMP), 0);
    EXPECT_EQ(daemon.stop(SIGTERM, 60), 0);
    EXPECT_EQ(read_root_file("/tmp/qalvo.err"), "");
}

} // namespace
