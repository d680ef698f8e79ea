// The pH- and pH+ pumps: each rule of one visit, then whole sequences of
// injections, pauses, daily limits and day switches.
#include "dosing-fixture.h"

#include "parameters.h"

#include <string>
#include <vector>

namespace {

constexpr int EVERY_DAY = 0x7f;
constexpr int OPPOSITE = 2; // a pump of the other pH type
const char *const MINUS_ON = "PH- pump ON (Smart).";
const char *const PLUS_ON = "PH+ pump ON (Smart).";

using T = Dosing_test;

// pH- pump: set-point 7.2, etalon 0.3, 35 ml/min; pH 7.5. 2500 s after the
// last stop the band is 0.3 x (1 - 2500 / 10800) = 0.2306: not correct, and
// the injection lasts round(0.3 x 100 / 35 x 50 x 26 / 12) = 93 s.
void ready_ph_minus()
{
    T::doser(1, 2, 7.2f, 0.3f, 35.0f);
    T::measure(T::SLOT_PH, 7.5);
}

// pH+ pump: set-point 7.1, etalon 0.3, 35 ml/min; pH 6.9: 62 s.
void ready_ph_plus()
{
    T::doser(1, 3, 7.1f, 0.3f, 35.0f);
    T::measure(T::SLOT_PH, 6.9);
}

const Dosing_family PH_MINUS{"pH-", ready_ph_minus, ph_minus_cycle, 2500};
const Dosing_family PH_PLUS{"pH+", ready_ph_plus, ph_plus_cycle, 2500};

void interval(int start, int stop) { ASSERT_EQ(Actions_add_interval(1, {start, stop, EVERY_DAY}), 0); }

// The fixture's wall clock is 10:00 (minute 600).
const std::vector<Visit_case> PH_MINUS_CASES = {
    {.name = "DosesOnceThePauseIsOver",
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 2500 + 93,
     .debug = "ph_minus_thread(): correction needed for 93''."},
    {.name = "WaitsForThePause",
     .after = 2499,
     .debug = "ph_minus_thread(): still in previous activation period."},
    {.name = "MaxProgrammeShortensThePause",
     .arrange = [] { Actions_set_codesequence(1, 2); },
     .after = 1000,
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 1000 + 93},
    {.name = "FrostStop",
     .arrange = [] { _Automatic_devices_must_stop = 1; },
     .status = 1,
     .messages = {"PH- pump OFF (all devices)."}},
    {.name = "NoFlow",
     .arrange = [] { Actions_set_status(T::FILTER, 0); },
     .status = 1,
     .messages = {"PH- pump OFF (flow)."}},
    {.name = "RedoxPumpRunning",
     .arrange = [] { T::device(5, 13, 1, 1); },
     .status = 1,
     .messages = {"PH- pump OFF (Redox is running)."}},
    {.name = "UvOxyRunning",
     .arrange = [] { T::device(5, 18, 2, 1); },
     .status = 1,
     .messages = {"PH- pump OFF (Redox is running)."}},
    {.name = "OxidisersOffDoNotHoldItOff",
     .arrange = [] { T::device(5, 13, 2, 0); T::device(6, 18, 1, 2); },
     .expected_status = 1,
     .messages = {MINUS_ON}},
    {.name = "InsideItsInterval",
     .arrange = [] { interval(540, 660); },
     .stop_time = 3000,
     .after = 10,
     .expected_status = 1,
     .messages = {"PH- pump ON  (program)."},
     .expected_stop = 0,
     .debug = "ph_minus_thread(): user programmed some intervals."},
    {.name = "OutsideItsInterval",
     .arrange = [] { interval(660, 720); },
     .status = 1,
     .messages = {"PH- pump OFF (program)."}},
    {.name = "NoTemperatureProbe",
     .arrange = [] { Sensors_set_status(T::TEMPERATURE_PROBE, 0); },
     .status = 1,
     .messages = {"PH- pump OFF (temperature sensor)."}},
    {.name = "StaleTemperature",
     .arrange = [] { T::stale(T::SLOT_TEMPERATURE); },
     .status = 1,
     .messages = {"PH- pump OFF (temperature sensor)."}},
    {.name = "ColderThanFourDegrees",
     .arrange = [] { T::measure(T::SLOT_TEMPERATURE, 3.9); },
     .status = 1,
     .messages = {"PH- pump OFF (too cold)."}},
    // Below the temperature threshold but not below 4.0: round(93 x 6 / 26).
    {.name = "FourDegreesIsWarmEnough",
     .arrange = [] { T::measure(T::SLOT_TEMPERATURE, 6.0); },
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 2500 + 21},
    {.name = "NoPhProbe",
     .arrange = [] { Sensors_set_status(T::PH_PROBE, 0); },
     .status = 1,
     .messages = {"PH- pump OFF (pH sensor)."},
     .debug = "ph_minus_thread(): no pH / pHmin / pHmax."},
    {.name = "StalePh",
     .arrange = [] { T::stale(T::SLOT_PH); },
     .status = 1,
     .messages = {"PH- pump OFF (pH sensor)."}},
    {.name = "PhOverTen",
     .arrange = [] { T::measure(T::SLOT_PH, 10.5); },
     .status = 1,
     .messages = {"PH- pump OFF (pH sensor over 10)."},
     .debug = "ph_minus_thread(): no pH / pHmin / pHmax."},
    {.name = "PhOverTenClearsAnyStatus", .arrange = [] { T::measure(T::SLOT_PH, 10.5); }, .status = 2},
    {.name = "SetpointReached",
     .arrange = [] { T::measure(T::SLOT_PH, 7.1); },
     .status = 1,
     .messages = {"PH- pump OFF (stepoint reached)."}},
    {.name = "CorrectWhileRunning",
     .arrange = [] { Actions_set_setpoint(1, 7.25f); T::measure(T::SLOT_PH, 7.25); },
     .status = 1,
     .stop_time = 5000,
     .messages = {"PH+ pump OFF (Smart)."}},
    {.name = "CorrectWithinHalfTheBand", .arrange = [] { T::measure(T::SLOT_PH, 7.31); }},
    // 0.12 x 100 / 35 x 50 x 26 / 12 = 37.1
    {.name = "JustAboveHalfTheBand",
     .arrange = [] { T::measure(T::SLOT_PH, 7.32); },
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 2500 + 37},
    {.name = "InjectingUntilItsEnd", .status = 1, .stop_time = 2600, .after = 2599, .expected_status = 1},
    {.name = "InjectionEnds", .status = 1, .stop_time = 2600, .after = 2600, .messages = {"PH- pump OFF (Smart)."}},
    {.name = "RunningWithoutAnEnd", .status = 1, .expected_status = 1, .expected_stop = 0},
    {.name = "BarredToday",
     .arrange = [] { Actions_dont_run_today(1); },
     .expected_stop = 0},
    // 400 x 50 / 35 x 60 = 34285 s a day.
    {.name = "DailyMaxReached", .arrange = [] { Actions_set_today_runtime(1, 34285); }, .expected_stop = 0},
    {.name = "JustBelowTheDailyMax",
     .arrange = [] { Actions_set_today_runtime(1, 34284); },
     .expected_status = 1,
     .messages = {MINUS_ON}},
    {.name = "Spa",
     .arrange = [] { User_set_type(3); },
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 2500 + 371},
    {.name = "IndoorSpa",
     .arrange = [] { User_set_type(2); },
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 2500 + 371},
    {.name = "IndoorPool",
     .arrange = [] { User_set_type(1); },
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 2500 + 93},
    // Above the upper alarm threshold the error is twice the band: 0.4611.
    {.name = "AboveMaxPh",
     .arrange = [] { T::measure(T::SLOT_PH, 7.8); },
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 2500 + 143},
    // 3 s in a pool of 1.6 m3 get 5 more; not in a spa (round(11.9)).
    {.name = "ShortInjectionLengthened",
     .arrange = [] { User_set_volume(1.6f); },
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 2500 + 8,
     .debug = "ph_minus_thread(): correction needed for 8''."},
    {.name = "ShortInjectionInASpa",
     .arrange = [] { User_set_volume(1.6f); User_set_type(3); },
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 2500 + 12},
    // Four hours after the last stop the band is -0.1: nothing counts as
    // correct above the set-point any more; 0.05 pH gives 15 s.
    {.name = "BandTurnsNegative",
     .arrange = [] { T::measure(T::SLOT_PH, 7.25); },
     .after = 14400,
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 14400 + 15},
    // Exactly at the set-point once the band is negative: no error, yet not
    // inside the band either; the injection of 0 s is lengthened to 5 s.
    {.name = "AtTheSetpointWithANegativeBand",
     .arrange = [] { T::measure(T::SLOT_PH, static_cast<double>(7.2f)); },
     .after = 14400,
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 14400 + 5,
     .debug = "ph_minus_thread(): correction needed for 5''."},
    // Above the upper threshold with a negative band the injection is
    // negative (here -216661 s, reaching back before the clock's start): on
    // for this cycle only, never without an end.
    {.name = "NegativeInjectionEndsAtOnce",
     .arrange = [] { T::measure(T::SLOT_PH, 7.8); Actions_set_power(1, 0.2f); User_set_volume(1000.0f); },
     .after = 14400,
     .expected_status = 1,
     .messages = {MINUS_ON},
     .expected_stop = 14400},
    {.name = "NoPowerNoInjection",
     .arrange = [] { Actions_set_power(1, 0.0f); },
     .expected_stop = 0,
     .debug = "ph_minus_thread(): no injection"},
    {.name = "NegativePowerNoInjection", .arrange = [] { Actions_set_power(1, -35.0f); }, .expected_stop = 0},
    // (With no volume the daily limit is 0 s and holds it off already.)
    {.name = "NoVolumeNoInjection", .arrange = [] { User_set_volume(0.0f); }, .expected_stop = 0},
    {.name = "NoTemperatureThresholdNoInjection",
     .arrange = [] { Sensors_set_alarm_min(T::TEMPERATURE_PROBE, 0.0f); },
     .expected_stop = 0,
     .debug = "ph_minus_thread(): no injection"},
    {.name = "EndlessInjectionRefused",
     .arrange = [] { Actions_set_power(1, 1e-30f); },
     .expected_stop = 0,
     .debug = "ph_minus_thread(): no injection"},
};

INSTANTIATE_TEST_SUITE_P(PhMinus, Dosing_visit, Dosing_cases(PH_MINUS, PH_MINUS_CASES), Dosing_case_name);

const std::vector<Visit_case> PH_PLUS_CASES = {
    {.name = "DosesOnceThePauseIsOver",
     .expected_status = 1,
     .messages = {PLUS_ON},
     .expected_stop = 2500 + 62,
     .debug = "ph_plus_thread(): correction needed for 62'."},
    {.name = "WaitsForThePause",
     .after = 2499,
     .debug = "ph_plus_thread(): still in previous activation period."},
    {.name = "MaxProgrammeShortensThePause",
     .arrange = [] { Actions_set_codesequence(1, 2); },
     .after = 1000,
     .expected_status = 1,
     .messages = {PLUS_ON},
     .expected_stop = 1000 + 62},
    {.name = "FrostStop",
     .arrange = [] { _Automatic_devices_must_stop = 1; },
     .status = 1,
     .messages = {"PH+ pump OFF (all devices)."}},
    {.name = "NoFlow",
     .arrange = [] { Actions_set_status(T::FILTER, 0); },
     .status = 1,
     .messages = {"PH+ pump OFF (flow)."}},
    // Base and oxidisers do not exclude each other.
    {.name = "RedoxPumpRunning",
     .arrange = [] { T::device(5, 13, 1, 1); },
     .expected_status = 1,
     .messages = {PLUS_ON}},
    {.name = "InsideItsInterval",
     .arrange = [] { interval(540, 660); },
     .after = 10,
     .expected_status = 1,
     .messages = {"PH+ pump ON  (program)."}},
    {.name = "OutsideItsInterval",
     .arrange = [] { interval(660, 720); },
     .status = 1,
     .messages = {"PH+ pump OFF (program)."}},
    {.name = "NoTemperatureProbe",
     .arrange = [] { Sensors_set_status(T::TEMPERATURE_PROBE, 0); },
     .status = 1,
     .messages = {"PH+ pump OFF (temperature sensor)."}},
    {.name = "ColderThanTheThreshold",
     .arrange = [] { T::measure(T::SLOT_TEMPERATURE, 11.9); },
     .status = 1,
     .messages = {"PH+ pump OFF (too cold)."}},
    // The pH mean alone is needed, not the pH probe's thresholds.
    {.name = "NoPhThresholdsNeeded",
     .arrange = [] { Sensors_set_status(T::PH_PROBE, 0); },
     .expected_status = 1,
     .messages = {PLUS_ON},
     .expected_stop = 2500 + 62},
    {.name = "StalePh",
     .arrange = [] { T::stale(T::SLOT_PH); },
     .status = 1,
     .messages = {"PH+ pump OFF (pH sensor)."}},
    {.name = "PhBelowThree",
     .arrange = [] { T::measure(T::SLOT_PH, 2.9); },
     .status = 1,
     .messages = {"PH+ pump OFF (pH sensor over 10)."}},
    {.name = "PhBelowThreeKeepsStatusTwo",
     .arrange = [] { T::measure(T::SLOT_PH, 2.9); },
     .status = 2,
     .expected_status = 2},
    {.name = "CorrectWhileRunning",
     .arrange = [] { Actions_set_setpoint(1, 7.125f); T::measure(T::SLOT_PH, 7.125); },
     .status = 1,
     .stop_time = 5000,
     .messages = {"PH+ pump OFF (Smart)."}},
    {.name = "CorrectWithinHalfTheBand", .arrange = [] { T::measure(T::SLOT_PH, 7.0); }},
    {.name = "InjectingUntilItsEnd", .status = 1, .stop_time = 2600, .after = 2599, .expected_status = 1},
    {.name = "InjectionEnds", .status = 1, .stop_time = 2600, .after = 2600, .messages = {"PH+ pump OFF (Smart)."}},
    {.name = "RunningWithoutAnEnd", .status = 1, .expected_status = 1, .expected_stop = 0},
    {.name = "BarredToday", .arrange = [] { Actions_dont_run_today(1); }, .expected_stop = 0},
    {.name = "DailyMaxReached", .arrange = [] { Actions_set_today_runtime(1, 34285); }, .expected_stop = 0},
    {.name = "Spa",
     .arrange = [] { User_set_type(2); },
     .expected_status = 1,
     .messages = {PLUS_ON},
     .expected_stop = 2500 + 248},
    {.name = "IndoorPool",
     .arrange = [] { User_set_type(1); },
     .expected_status = 1,
     .messages = {PLUS_ON},
     .expected_stop = 2500 + 62},
    // 4 s in a pool of 3.2 m3 become 0: on until the next cycle.
    {.name = "ShortInjectionDropped",
     .arrange = [] { User_set_volume(3.2f); },
     .expected_status = 1,
     .messages = {PLUS_ON},
     .expected_stop = 2500,
     .debug = "ph_plus_thread(): correction needed for 0'."},
    // In a spa a short injection is kept: round(0.99 x 4) = 4 s in 0.8 m3.
    {.name = "ShortInjectionInASpa",
     .arrange = [] { User_set_volume(0.8f); User_set_type(2); },
     .expected_status = 1,
     .messages = {PLUS_ON},
     .expected_stop = 2500 + 4,
     .debug = "ph_plus_thread(): correction needed for 4'."},
    // Four hours after the last stop the band is -0.1: pH 7.12 is above the
    // set-point yet not correct; base would raise it further.
    {.name = "NoDoseInTheWrongDirection",
     .arrange = [] { T::measure(T::SLOT_PH, 7.12); T::doser(OPPOSITE, 2, 7.2f, 0.3f, 35.0f); },
     .after = 14400,
     .expected_stop = 0,
     .check = [] { EXPECT_EQ(Actions_can_run_today(OPPOSITE), 1); }},
    {.name = "NoPowerNoInjection",
     .arrange = [] { Actions_set_power(1, 0.0f); },
     .expected_stop = 0,
     .debug = "ph_plus_thread(): no injection"},
    {.name = "NoTemperatureThresholdNoInjection",
     .arrange = [] { Sensors_set_alarm_min(T::TEMPERATURE_PROBE, 0.0f); },
     .expected_stop = 0,
     .debug = "ph_plus_thread(): no injection"},
    {.name = "EndlessInjectionRefused",
     .arrange = [] { Actions_set_power(1, 1e-30f); },
     .expected_stop = 0,
     .debug = "ph_plus_thread(): no injection"},
};

INSTANTIATE_TEST_SUITE_P(PhPlus, Dosing_visit, Dosing_cases(PH_PLUS, PH_PLUS_CASES), Dosing_case_name);

class Ph_test : public Dosing_test {
protected:
    dosing_state_t minus, plus;
};

// Injection, end, pause, next injection, daily limit, day switch; the pH+
// pumps barred from the first injection to the day switch.
TEST_F(Ph_test, InjectionsPausesDailyLimitAndDaySwitch)
{
    ready_ph_minus();
    doser(2, 3, 7.1f, 0.3f, 35.0f);
    cycle_at(ph_minus_cycle, minus, T0);
    cycle_at(ph_plus_cycle, plus, T0);
    EXPECT_EQ(Actions_can_run_today(2), 1);

    cycle_at(ph_minus_cycle, minus, T0 + 2500);
    EXPECT_EQ(Actions_get_status(1), 1);
    EXPECT_EQ(Actions_can_run_today(2), 0);
    cycle_at(ph_minus_cycle, minus, T0 + 2592);
    EXPECT_EQ(Actions_get_status(1), 1);
    cycle_at(ph_minus_cycle, minus, T0 + 2593);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(Actions_get_today_runtime(1), 93);

    // The pH falls below the pH+ set-point: the barred pH+ pump stays off.
    measure(SLOT_PH, 6.9);
    cycle_at(ph_plus_cycle, plus, T0 + 5000);
    EXPECT_EQ(Actions_get_status(2), 0);
    measure(SLOT_PH, 7.5);

    // The next pH- injection 2500 s after the end of the first.
    cycle_at(ph_minus_cycle, minus, T0 + 5092);
    EXPECT_EQ(Actions_get_status(1), 0);
    cycle_at(ph_minus_cycle, minus, T0 + 5093);
    EXPECT_EQ(Actions_get_status(1), 1);
    cycle_at(ph_minus_cycle, minus, T0 + 5186);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(Actions_get_today_runtime(1), 186);

    // The day's dose given: no further injection today.
    Actions_set_today_runtime(1, 34285);
    cycle_at(ph_minus_cycle, minus, T0 + 9000);
    EXPECT_EQ(Actions_get_status(1), 0);

    // Local midnight: the run times and the bar are lifted by the day switch.
    at_local(2026, 12, 15, 0, 0, 30);
    measures(26.0, 7.5, 650.0, 1.2);
    Actions_check_day_switch();
    EXPECT_EQ(Actions_can_run_today(2), 1);
    cycle_at(ph_minus_cycle, minus, T0 + 9003);
    EXPECT_EQ(Actions_get_status(1), 1);

    EXPECT_EQ(messages(), (std::vector<std::string>{"PH- pump ON (Smart).", "PH- pump OFF (Smart).",
                                                    "PH- pump ON (Smart).", "PH- pump OFF (Smart).",
                                                    MINUS_ON}));
}

// A pH+ injection bars the pH- pumps in their turn; a pump with intervals is
// not barred, its intervals coming first.
TEST_F(Ph_test, PhPlusInjectionBarsThePhMinusPumps)
{
    ready_ph_plus();
    doser(2, 2, 7.2f, 0.3f, 35.0f);
    doser(3, 2, 7.2f, 0.3f, 35.0f);
    ASSERT_EQ(Actions_add_interval(3, {540, 660, EVERY_DAY}), 0);
    cycle_at(ph_plus_cycle, plus, T0);
    cycle_at(ph_minus_cycle, minus, T0);
    cycle_at(ph_plus_cycle, plus, T0 + 2500);
    ASSERT_EQ(Actions_get_status(1), 1);
    EXPECT_EQ(Actions_can_run_today(2), 0);
    EXPECT_EQ(Actions_can_run_today(3), 0);

    measure(SLOT_PH, 7.5);
    cycle_at(ph_minus_cycle, minus, T0 + 2500);
    EXPECT_EQ(Actions_get_status(2), 0);
    EXPECT_EQ(Actions_get_status(3), 1);
}

// A change of the list: every automatic pump off without a message line,
// every timer restarted; the pause counts from the change.
TEST_F(Ph_test, ListChangeStopsThePumpsAndRestartsTheTimers)
{
    struct Case {
        const char *what;
        void (*change)();
    } cases[] = {
        {"a pump added", [] { doser(7, 2, 7.2f, 0.3f, 35.0f); }},
        {"a pump removed", [] { Actions_set_presence(4, 0); }},
        {"a pump replaced", [] { Actions_set_presence(4, 0); doser(7, 2, 7.2f, 0.3f, 35.0f); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int num = 1; num <= 7; ++num)
            Actions_set_presence(num, 0);
        ready_ph_minus();
        doser(4, 2, 7.2f, 0.3f, 35.0f);
        device(5, 2, 1, 1); // on by hand: left alone
        dosing_state_t state;
        cycle_at(ph_minus_cycle, state, T0);
        cycle_at(ph_minus_cycle, state, T0 + 2500);
        ASSERT_EQ(Actions_get_status(1), 1);
        fresh_messages();

        c.change();
        cycle_at(ph_minus_cycle, state, T0 + 2503);
        EXPECT_EQ(Actions_get_status(1), 0);
        EXPECT_EQ(Actions_get_status(5), 1);
        EXPECT_EQ(state.stop_times[0], 0);
        EXPECT_TRUE(messages().empty());
        cycle_at(ph_minus_cycle, state, T0 + 2503 + 2499);
        EXPECT_EQ(Actions_get_status(1), 0);
        cycle_at(ph_minus_cycle, state, T0 + 2503 + 2500);
        EXPECT_EQ(Actions_get_status(1), 1);
    }
}

// The first pump to see the water flow waits one cycle; losing the flow does
// not make it wait again.
TEST_F(Ph_test, FlowWaitOnceAfterTheStart)
{
    ready_ph_plus();
    Actions_set_status(FILTER, 0);
    cycle_at(ph_plus_cycle, plus, T0);
    Actions_set_status(FILTER, 1);
    Actions_set_status(1, 1); // switched on meanwhile
    cycle_at(ph_plus_cycle, plus, T0 + 3);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"ph- pump OFF (wait 5 s)."});
    // The stop by the wait starts the pause.
    cycle_at(ph_plus_cycle, plus, T0 + 2502);
    EXPECT_EQ(Actions_get_status(1), 0);
    cycle_at(ph_plus_cycle, plus, T0 + 2503);
    EXPECT_EQ(Actions_get_status(1), 1);

    Actions_set_status(FILTER, 0);
    cycle_at(ph_plus_cycle, plus, T0 + 2506);
    EXPECT_EQ(Actions_get_status(1), 0);
    Actions_set_status(FILTER, 1);
    cycle_at(ph_plus_cycle, plus, T0 + 2506 + 2500);
    EXPECT_EQ(Actions_get_status(1), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"ph- pump OFF (wait 5 s).", "PH+ pump ON (Smart).",
                                                    "PH+ pump OFF (flow).", PLUS_ON}));
}

// A pH- pump inside its interval while a redox pump runs: held off, the
// redox rule and the flow wait taking turns; on again once the redox pump
// stops.
TEST_F(Ph_test, IntervalPumpHeldOffWhileRedoxRuns)
{
    ready_ph_minus();
    ASSERT_EQ(Actions_add_interval(1, {540, 660, EVERY_DAY}), 0);
    cycle_at(ph_minus_cycle, minus, T0);
    cycle_at(ph_minus_cycle, minus, T0 + 3);
    ASSERT_EQ(Actions_get_status(1), 1);
    device(5, 13, 1, 1);
    fresh_messages();
    for (int i = 1; i <= 3; ++i) {
        cycle_at(ph_minus_cycle, minus, T0 + 3 + 3 * i);
        EXPECT_EQ(Actions_get_status(1), 0);
        EXPECT_EQ(minus.filter_status, i % 2 == 0 ? 1 : 0) << i;
    }
    EXPECT_EQ(messages(), std::vector<std::string>{"PH- pump OFF (Redox is running)."});
    Actions_set_status(5, 0);
    cycle_at(ph_minus_cycle, minus, T0 + 15); // the flow wait after the last redox turn
    EXPECT_EQ(Actions_get_status(1), 0);
    cycle_at(ph_minus_cycle, minus, T0 + 18);
    EXPECT_EQ(Actions_get_status(1), 1);
}

} // namespace
