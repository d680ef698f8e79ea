#pragma once
// A basin where dosing may go on: water flows (a filter pump switched on by
// hand), 26.0 degrees with a lower alarm threshold of 12.0, pH and redox
// probes with their alarm thresholds, an outdoor pool of 50 m3. Device 1 is
// the dosing device under test; a family's visit cases run one cycle of its
// thread at an exact monotonic instant after a first cycle (list reset and
// flow wait).

#include "regulation-fixture.h"

#include "shm-table.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

class Dosing_test : public Regulation_test {
public:
    static constexpr int FILTER = 24, TEMPERATURE_PROBE = 1, PH_PROBE = 2, ORP_PROBE = 3;
    static constexpr int SLOT_TEMPERATURE = 0, SLOT_PH = 2, SLOT_ORP = 3, SLOT_CHLORINE = 5;
    // The monotonic second of the first cycle.
    static constexpr time_t T0 = 100000;

    using Regulation_test::device;
    using Regulation_test::measure;

    // A present probe of `type` with its alarm thresholds.
    static void probe(int num, int type, float alarm_min, float alarm_max)
    {
        Sensors_set_type(num, type);
        Sensors_set_status(num, 1);
        Sensors_set_alarm_min(num, alarm_min);
        Sensors_set_alarm_max(num, alarm_max);
    }

    // A dosing device in automatic mode, off, with its settings, allowed to
    // run today.
    static void doser(int num, int type, float setpoint, float etalon, float power, int code = 1)
    {
        device(num, type);
        Actions_set_setpoint(num, setpoint);
        Actions_set_etalon(num, etalon);
        Actions_set_power(num, power);
        Actions_set_codesequence(num, code);
        allow_today(num);
    }

    // The may-run-today flag as a day switch leaves it.
    static void allow_today(int num)
    {
        action_t &act = _Actions->action[num - 1];
        ASSERT_TRUE(Shm_with_lock(&act.mutex, [&] { act.can_run_today = 1; }));
    }

    // The mean of `slot` computed 31 s ago: too old to be used.
    static void stale(int slot)
    {
        pthread_mutex_lock(&_Input_parameters->mutex);
        _Input_parameters->average_value_timestamp[slot] = Clock_now() - 31;
        pthread_mutex_unlock(&_Input_parameters->mutex);
    }

    // Every input mean the dosing threads read, computed anew at the
    // current wall clock.
    static void measures(double temperature, double ph, double orp, double chlorine)
    {
        measure(SLOT_TEMPERATURE, temperature);
        measure(SLOT_PH, ph);
        measure(SLOT_ORP, orp);
        measure(SLOT_CHLORINE, chlorine);
    }

    // One cycle at the monotonic second `second`.
    template <typename State>
    static void cycle_at(void (*cycle)(State &), State &state, time_t second)
    {
        at_monotonic(second);
        cycle(state);
    }

    // Debug lines holding `text`.
    size_t debug_count(const std::string &text) const
    {
        auto lines = root_file_lines("/tmp/qalvo.log");
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [&](const std::string &l) { return l.find(text) != std::string::npos; }));
    }

protected:
    void SetUp() override
    {
        Regulation_test::SetUp();
        Logger_set_debug_level("35");
        _Automatic_devices_must_stop = 0;
        User_set_volume(50.0f);
        User_set_type(0);
        device(FILTER, 1, 1, 1);
        probe(TEMPERATURE_PROBE, 1, 12.0f, 40.0f);
        probe(PH_PROBE, 4, 6.8f, 7.7f);
        probe(ORP_PROBE, 5, 400.0f, 800.0f);
        measures(26.0, 7.2, 650.0, 1.2);
        Actions_check_day_switch(); // this process's day is today's from now on
    }

    void TearDown() override
    {
        _Automatic_devices_must_stop = 0;
        Regulation_test::TearDown();
    }
};

// A dosing family as its visit cases use it.
struct Dosing_family {
    const char *name;
    void (*ready)(); // device 1 and the measures of a visit that doses
    void (*cycle)(dosing_state_t &);
    time_t pause;    // the pause after a stop with programme code 1
};

// One visit of device 1: the basin is made ready and a first cycle runs at
// T0; then `arrange`, device 1's status and injection end; then a cycle at
// T0 + `after` (the family's pause when 0).
struct Visit_case {
    std::string name;
    std::function<void()> arrange = [] {};
    int status = 0;
    time_t stop_time = 0; // after T0; 0: no injection under way
    time_t after = 0;
    int expected_status = 0;
    std::vector<std::string> messages = {};
    time_t expected_stop = -1; // after T0; -1: not looked at; 0: none
    std::string debug = {};    // a debug line written in the cycle
    std::function<void()> check = [] {};
};

inline std::ostream &operator<<(std::ostream &out, const Dosing_family &f) { return out << f.name; }
inline std::ostream &operator<<(std::ostream &out, const Visit_case &c) { return out << c.name; }

class Dosing_visit : public Dosing_test, public testing::WithParamInterface<std::pair<Dosing_family, Visit_case>> {
protected:
    void run_case()
    {
        const auto &[family, c] = GetParam();
        family.ready();
        dosing_state_t state;
        cycle_at(family.cycle, state, T0);
        c.arrange();
        Actions_set_status(1, c.status);
        state.stop_times[0] = c.stop_time != 0 ? T0 + c.stop_time : 0;
        fresh_messages();
        size_t debug_before = c.debug.empty() ? 0 : debug_count(c.debug);
        cycle_at(family.cycle, state, T0 + (c.after != 0 ? c.after : family.pause));
        EXPECT_EQ(Actions_get_status(1), c.expected_status);
        EXPECT_EQ(messages(), c.messages);
        if (c.expected_stop >= 0) {
            EXPECT_EQ(state.stop_times[0], c.expected_stop != 0 ? T0 + c.expected_stop : 0);
        }
        if (!c.debug.empty()) {
            EXPECT_EQ(debug_count(c.debug), debug_before + 1) << c.debug;
        }
        c.check();
    }
};

// The cases of one family, each named by its own name.
inline auto Dosing_cases(const Dosing_family &family, const std::vector<Visit_case> &cases)
{
    std::vector<std::pair<Dosing_family, Visit_case>> params;
    for (const Visit_case &c : cases)
        params.emplace_back(family, c);
    return testing::ValuesIn(params);
}

inline std::string Dosing_case_name(const testing::TestParamInfo<std::pair<Dosing_family, Visit_case>> &info)
{
    return info.param.second.name;
}
