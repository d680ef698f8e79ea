// The chlorine pumps: each rule of one visit, then a pump leaving its
// interval for Smart dosing, injections and the daily limit.
#include "dosing-fixture.h"

#include <string>
#include <vector>

namespace {

constexpr int EVERY_DAY = 0x7f;
const char *const CL_ON = "Chlorine pump ON (Smart).";

using T = Dosing_test;

// Set-point 1.2 mg/l, etalon 0.1, 35 ml/min; chlorine 0.8:
// round(0.4 x 300 / 35 x 50 x 26 / 12) = 371 s.
void ready_chlorine()
{
    T::doser(1, 4, 1.2f, 0.1f, 35.0f);
    T::measure(T::SLOT_CHLORINE, 0.8);
}

const Dosing_family CHLORINE{"chlorine", ready_chlorine, cl_cycle, 2800};

void interval(int start, int stop) { ASSERT_EQ(Actions_add_interval(1, {start, stop, EVERY_DAY}), 0); }

const std::vector<Visit_case> CHLORINE_CASES = {
    {.name = "DosesOnceThePauseIsOver",
     .expected_status = 1,
     .messages = {CL_ON},
     .expected_stop = 2800 + 371,
     .debug = "cl_thread(): correction needed for 371'."},
    {.name = "WaitsForThePause", .after = 2799, .debug = "cl_thread(): still in previous activation period."},
    // The pause follows the installation type, not the programme.
    {.name = "MaxProgrammeKeepsThePoolPause", .arrange = [] { Actions_set_codesequence(1, 2); }, .after = 2799},
    {.name = "SpaPause",
     .arrange = [] { User_set_type(3); },
     .after = 1500,
     .expected_status = 1,
     .messages = {CL_ON},
     .expected_stop = 1500 + 1114},
    {.name = "IndoorSpaPause", .arrange = [] { User_set_type(2); }, .after = 1499},
    {.name = "FrostStop",
     .arrange = [] { _Automatic_devices_must_stop = 1; },
     .status = 1,
     .messages = {"Chlorine pump OFF (all devices)."}},
    {.name = "NoFlow",
     .arrange = [] { Actions_set_status(T::FILTER, 0); },
     .status = 1,
     .messages = {"Chlorine pump OFF (flow)."}},
    // Chlorine is not held off by the acid.
    {.name = "PhMinusRunning", .arrange = [] { T::device(5, 2, 1, 1); }, .expected_status = 1, .messages = {CL_ON}},
    {.name = "InsideItsInterval",
     .arrange = [] { interval(540, 660); },
     .stop_time = 3000,
     .after = 10,
     .expected_status = 1,
     .messages = {"Chlorine pump ON  (program)."},
     .expected_stop = 0,
     .debug = "cl_thread(): user programmed some intervals."},
    // Outside its interval a pump is switched off, which restarts its pause.
    {.name = "OutsideItsIntervalWhileOn",
     .arrange = [] { interval(660, 720); },
     .status = 1,
     .messages = {"Chlorine pump OFF (program)."}},
    // Outside its interval, off and past its pause: dosed in the same visit.
    {.name = "OutsideItsIntervalDosed",
     .arrange = [] { interval(660, 720); },
     .expected_status = 1,
     .messages = {CL_ON},
     .expected_stop = 2800 + 371},
    {.name = "StaleChlorine",
     .arrange = [] { T::stale(T::SLOT_CHLORINE); },
     .status = 1,
     .messages = {"Chlorine pump OFF (Chlorine sensor)."}},
    // The analogue probe's slot is not the one read.
    {.name = "OtherChlorineSlotIgnored",
     .arrange = [] { T::stale(T::SLOT_CHLORINE); T::measure(12, 0.8); },
     .status = 1,
     .messages = {"Chlorine pump OFF (Chlorine sensor)."}},
    {.name = "NoPhProbe",
     .arrange = [] { Sensors_set_status(T::PH_PROBE, 0); },
     .status = 1,
     .messages = {"Chlorine pump OFF (pH sensor)."}},
    {.name = "PhTooHigh",
     .arrange = [] { T::measure(T::SLOT_PH, 7.71); },
     .status = 1,
     .messages = {"Chlorine pump OFF(pH too high)."}},
    {.name = "PhLow", .arrange = [] { T::measure(T::SLOT_PH, 6.0); }, .expected_status = 1, .messages = {CL_ON}},
    {.name = "NoTemperatureProbe",
     .arrange = [] { Sensors_set_status(T::TEMPERATURE_PROBE, 0); },
     .status = 1,
     .messages = {"Chlorine pump OFF (temperature sensor)."}},
    {.name = "StaleTemperature",
     .arrange = [] { T::stale(T::SLOT_TEMPERATURE); },
     .status = 1,
     .messages = {"Chlorine pump OFF (temperature sensor)."}},
    {.name = "TooCold",
     .arrange = [] { T::measure(T::SLOT_TEMPERATURE, 11.9); },
     .status = 1,
     .messages = {"Chlorine pump OFF (too cold)."}},
    // Programme 1: correct from 1.2 - 0.1 / 2 = 1.15; programme 2 (half
    // the band): from 1.175.
    {.name = "CorrectWithinHalfTheBand", .arrange = [] { T::measure(T::SLOT_CHLORINE, 1.16); }},
    {.name = "BelowHalfTheBand",
     .arrange = [] { T::measure(T::SLOT_CHLORINE, 1.14); },
     .expected_status = 1,
     .messages = {CL_ON}},
    {.name = "MaxProgrammeCorrect",
     .arrange = [] { Actions_set_codesequence(1, 2); T::measure(T::SLOT_CHLORINE, 1.18); }},
    {.name = "MaxProgrammeNarrowerBand",
     .arrange = [] { Actions_set_codesequence(1, 2); T::measure(T::SLOT_CHLORINE, 1.16); },
     .expected_status = 1,
     .messages = {CL_ON}},
    {.name = "CorrectAtTheSetpointWhileRunning",
     .arrange = [] { T::measure(T::SLOT_CHLORINE, 1.25); },
     .status = 1,
     .stop_time = 5000,
     .messages = {"Chlorine pump OFF (Smart)."}},
    {.name = "RunningBelowTheSetpoint",
     .arrange = [] { T::measure(T::SLOT_CHLORINE, 1.19); },
     .status = 1,
     .stop_time = 5000,
     .expected_status = 1},
    {.name = "InjectionEnds",
     .status = 1,
     .stop_time = 2900,
     .after = 2900,
     .messages = {"Chlorine pump OFF (Smart)."}},
    {.name = "DailyMaxReached", .arrange = [] { Actions_set_today_runtime(1, 34285); }, .expected_stop = 0},
    {.name = "JustBelowTheDailyMax",
     .arrange = [] { Actions_set_today_runtime(1, 34284); },
     .expected_status = 1,
     .messages = {CL_ON}},
    // With a negative band, 1.25 mg/l is above the set-point yet not correct:
    // no chlorine is added above the set-point.
    {.name = "NoDoseInTheWrongDirection",
     .arrange = [] { Actions_set_etalon(1, -0.4f); T::measure(T::SLOT_CHLORINE, 1.25); },
     .expected_stop = 0},
    {.name = "NoPowerNoInjection",
     .arrange = [] { Actions_set_power(1, 0.0f); },
     .expected_stop = 0,
     .debug = "cl_thread(): no injection"},
    {.name = "NegativePowerNoInjection",
     .arrange = [] { Actions_set_power(1, -35.0f); },
     .expected_stop = 0,
     .debug = "cl_thread(): no injection"},
    {.name = "NoTemperatureThresholdNoInjection",
     .arrange = [] { Sensors_set_alarm_min(T::TEMPERATURE_PROBE, 0.0f); },
     .expected_stop = 0,
     .debug = "cl_thread(): no injection"},
    {.name = "EndlessInjectionRefused",
     .arrange = [] { Actions_set_power(1, 1e-30f); },
     .expected_stop = 0,
     .debug = "cl_thread(): no injection"},
};

INSTANTIATE_TEST_SUITE_P(Chlorine, Dosing_visit, Dosing_cases(CHLORINE, CHLORINE_CASES), Dosing_case_name);

using Cl_test = Dosing_test;

// An interval from 08:00 to 09:00: on from 08:00, off at 09:00; from then on
// Smart mode doses, its first injection not before 09:00 plus the pause.
// Outside its intervals the program OFF rule comes first at every visit, so
// such an injection ends at the next visit and the pause starts again.
TEST_F(Cl_test, FromItsIntervalToSmartDosing)
{
    ready_chlorine();
    interval(480, 540);
    dosing_state_t state;
    auto at = [&](int hour, int minute, int second, time_t monotonic) {
        at_local(2026, 12, 14, hour, minute, second);
        measures(26.0, 7.2, 650.0, 0.8);
        cycle_at(cl_cycle, state, monotonic);
    };
    at(7, 59, 0, T0); // list reset, flow wait
    at(7, 59, 57, T0 + 57);
    EXPECT_EQ(Actions_get_status(1), 0);
    at(8, 0, 0, T0 + 60);
    EXPECT_EQ(Actions_get_status(1), 1);
    at(8, 59, 57, T0 + 3597);
    EXPECT_EQ(Actions_get_status(1), 1);
    at(9, 0, 0, T0 + 3600);
    EXPECT_EQ(Actions_get_status(1), 0);
    at(9, 46, 39, T0 + 3600 + 2799);
    EXPECT_EQ(Actions_get_status(1), 0);
    at(9, 46, 40, T0 + 3600 + 2800);
    EXPECT_EQ(Actions_get_status(1), 1);
    EXPECT_EQ(state.stop_times[0], T0 + 3600 + 2800 + 371);
    at(9, 46, 43, T0 + 3600 + 2803);
    EXPECT_EQ(Actions_get_status(1), 0);
    at(10, 33, 22, T0 + 3600 + 2803 + 2799);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Chlorine pump ON  (program).", "Chlorine pump OFF (program).",
                                                    CL_ON, "Chlorine pump OFF (program)."}));
}

// Chlorine already correct when the interval ends: the program OFF line and
// no Smart line.
TEST_F(Cl_test, CorrectWhenItsIntervalEnds)
{
    ready_chlorine();
    interval(540, 600);
    dosing_state_t state;
    at_local(2026, 12, 14, 9, 59);
    measures(26.0, 7.2, 650.0, 1.3);
    cycle_at(cl_cycle, state, T0);
    cycle_at(cl_cycle, state, T0 + 3);
    ASSERT_EQ(Actions_get_status(1), 1);
    fresh_messages();
    at_local(2026, 12, 14, 10, 0);
    measures(26.0, 7.2, 650.0, 1.3);
    cycle_at(cl_cycle, state, T0 + 60);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Chlorine pump OFF (program)."});
}

// The flow wait comes once after the start; losing the flow does not bring
// it back.
TEST_F(Cl_test, FlowWaitOnceAfterTheStart)
{
    ready_chlorine();
    interval(540, 660);
    dosing_state_t state;
    Actions_set_status(FILTER, 0);
    cycle_at(cl_cycle, state, T0);
    Actions_set_status(FILTER, 1);
    Actions_set_status(1, 1);
    cycle_at(cl_cycle, state, T0 + 3);
    EXPECT_EQ(Actions_get_status(1), 0);
    cycle_at(cl_cycle, state, T0 + 6);
    EXPECT_EQ(Actions_get_status(1), 1);
    Actions_set_status(FILTER, 0);
    cycle_at(cl_cycle, state, T0 + 9);
    Actions_set_status(FILTER, 1);
    cycle_at(cl_cycle, state, T0 + 12);
    EXPECT_EQ(Actions_get_status(1), 1);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"chlorine pump OFF (wait 5 s).", "Chlorine pump ON  (program).",
                                        "Chlorine pump OFF (flow).", "Chlorine pump ON  (program)."}));
}

TEST_F(Cl_test, ListChangeStopsThePumpsAndRestartsTheTimers)
{
    ready_chlorine();
    dosing_state_t state;
    cycle_at(cl_cycle, state, T0);
    cycle_at(cl_cycle, state, T0 + 2800);
    ASSERT_EQ(Actions_get_status(1), 1);
    doser(2, 4, 1.2f, 0.1f, 35.0f);
    cycle_at(cl_cycle, state, T0 + 2803);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(state.stop_times[0], 0);
    cycle_at(cl_cycle, state, T0 + 2803 + 2799);
    EXPECT_EQ(Actions_get_status(1), 0);
    cycle_at(cl_cycle, state, T0 + 2803 + 2800);
    EXPECT_EQ(Actions_get_status(1), 1);
    EXPECT_EQ(Actions_get_status(2), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{CL_ON, CL_ON, CL_ON}));
}

} // namespace
