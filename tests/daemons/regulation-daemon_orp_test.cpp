// The redox pumps and the UV/OXY treatment: each rule of one visit, then
// sequences of injections and pauses.
#include "dosing-fixture.h"

#include <string>
#include <vector>

namespace {

// The day field given to every interval that this file adds.
constexpr int EVERY_DAY = 0x7f;
// The text that every Smart start of a redox pump logs. Interval starts log "ON  (program)." with
// two spaces instead, so the expected messages must match character for character.
const char *const REDOX_ON = "Redox pump ON (Smart).";
// The UV/OXY counterpart of REDOX_ON. Only Smart starts log it; interval starts log the two-space
// "(program)" text.
const char *const OXY_ON = "OXY pump ON (Smart).";

using T = Dosing_test;

// Redox pump: set-point 500 mV, etalon 50, 35 ml/min; redox 450 (lower alarm
// threshold 400): not correct (450 < 475); round(50 / 35 x 50 x 26 / 12 / 10)
// = 15 s.
void ready_redox()
{
    // Type 13 is the type that orp_cycle serves, as the type loop in
    // HeldOffEveryCycleWhileAcidRuns pairs them. With an error of 50 mV: 50 / 35 = 1.43, x 50 =
    // 71.4, x 26 / 12 = 154.8, / 10 = 15.5, so 15 s.
    T::doser(1, 13, 500.0f, 50.0f, 35.0f);
    T::measure(T::SLOT_ORP, 450.0);
}

// UV/OXY: set-point 200 mV, etalon 50, 35 ml/min; redox 260 (lower alarm
// threshold 100): not correct (260 > 150); error 60 mV, 19 s.
void ready_uv_oxy()
{
    T::doser(1, 18, 200.0f, 50.0f, 35.0f);
    // ready_redox keeps the 400 mV lower threshold from the fixture. Here it drops to 100 mV so
    // that 260 mV sits above it and the plain error path applies. Only BelowMinOrp, at 80 mV, goes
    // under it.
    Sensors_set_alarm_min(T::ORP_PROBE, 100.0f);
    T::measure(T::SLOT_ORP, 260.0);
}

// The last field is the pause the cases count from. A visit at 2800 s doses and stops at 2800 +
// 15, while a visit at 2799 s still waits.
const Dosing_family REDOX{"redox", ready_redox, orp_cycle, 2800};
// UV/OXY uses the same 2800 s pause as redox, so both case lists can share the 2800 base in their
// expected stops.
const Dosing_family UV_OXY{"UV/OXY", ready_uv_oxy, oxy_uv_cycle, 2800};

// The interval holds minutes 540 to 660, which takes in minute 600, where the fixture's wall clock
// stands. 660 to 720 leaves it out. ASSERT_EQ ends only this helper on failure, not the case that
// calls it.
void interval(int start, int stop) { ASSERT_EQ(Actions_add_interval(1, {start, stop, EVERY_DAY}), 0); }

// Fields a case leaves out take the defaults of Visit_case. BelowMinOrp adds the band: 500 - 380 +
// 50 = 170 mV, and 170 / 35 x 50 x 26 / 12 / 10 = 52.6, so 53 s. DailyMaxReached uses 400 x 50 /
// 35 x 60 = 34285 s, the day's limit.
const std::vector<Visit_case> REDOX_CASES = {
    {.name = "DosesOnceThePauseIsOver",
     .expected_status = 1,
     .messages = {REDOX_ON},
     .expected_stop = 2800 + 15,
     .debug = "orp_thread(): correction needed for 15'."},
    {.name = "WaitsForThePause",
     .after = 2799,
     .debug = "orp_thread(): still in previous activation period."},
    {.name = "MaxProgrammeShortensThePause",
     .arrange = [] { Actions_set_codesequence(1, 2); },
     .after = 1500,
     .expected_status = 1,
     .messages = {REDOX_ON}},
    {.name = "MaxProgrammePause", .arrange = [] { Actions_set_codesequence(1, 2); }, .after = 1499},
    // Below the lower threshold the band is added: 170 mV, 53 s.
    {.name = "BelowMinOrp",
     .arrange = [] { T::measure(T::SLOT_ORP, 380.0); },
     .expected_status = 1,
     .messages = {REDOX_ON},
     .expected_stop = 2800 + 53},
    {.name = "Spa",
     .arrange = [] { User_set_type(3); },
     .expected_status = 1,
     .messages = {REDOX_ON},
     .expected_stop = 2800 + 155},
    // 5 s in a pool of 16 m3 become 0: on until the next cycle.
    {.name = "ShortInjectionDropped",
     .arrange = [] { User_set_volume(16.0f); },
     .expected_status = 1,
     .messages = {REDOX_ON},
     .expected_stop = 2800,
     .debug = "orp_thread(): correction needed for 0'."},
    {.name = "FrostStop",
     .arrange = [] { _Automatic_devices_must_stop = 1; },
     .status = 1,
     .messages = {"Redox pump OFF (all devices)."}},
    {.name = "NoFlow",
     .arrange = [] { Actions_set_status(T::FILTER, 0); },
     .status = 1,
     .messages = {"Redox pump OFF (flow)."},
     .debug = "orp_thread(): flow too weak."},
    {.name = "PhMinusRunning",
     .arrange = [] { T::device(5, 2, 2, 1); },
     .status = 1,
     .messages = {"Redox pump OFF (PH- is running)."}},
    {.name = "PhPlusRunning",
     .arrange = [] { T::device(5, 3, 1, 1); },
     .expected_status = 1,
     .messages = {REDOX_ON}},
    {.name = "InsideItsInterval",
     .arrange = [] { interval(540, 660); },
     .stop_time = 3000,
     .after = 10,
     .expected_status = 1,
     .messages = {"Redox pump ON  (program)."},
     .expected_stop = 0,
     .debug = "orp_thread(): user programmed some intervals."},
    {.name = "OutsideItsInterval",
     .arrange = [] { interval(660, 720); },
     .status = 1,
     .messages = {"Redox pump OFF (program)."}},
    {.name = "NoOrpProbe",
     .arrange = [] { Sensors_set_status(T::ORP_PROBE, 0); },
     .status = 1,
     .messages = {"Redox pump OFF (ORP sensor)."},
     .debug = "orp_thread(): no orp value."},
    {.name = "StaleOrp",
     .arrange = [] { T::stale(T::SLOT_ORP); },
     .status = 1,
     .messages = {"Redox pump OFF (ORP sensor)."}},
    {.name = "NoPhProbe",
     .arrange = [] { Sensors_set_status(T::PH_PROBE, 0); },
     .status = 1,
     .messages = {"Redox pump OFF (pH sensor)."},
     .debug = "orp_thread(): no pH / pHmin / pHmax."},
    {.name = "StalePh",
     .arrange = [] { T::stale(T::SLOT_PH); },
     .status = 1,
     .messages = {"Redox pump OFF (pH sensor)."}},
    {.name = "PhTooHigh",
     .arrange = [] { T::measure(T::SLOT_PH, 7.8); },
     .status = 1,
     .messages = {"Redox OFF (pH too high)."}},
    // Only the upper pH threshold holds a redox pump off.
    {.name = "PhLow",
     .arrange = [] { T::measure(T::SLOT_PH, 6.5); },
     .expected_status = 1,
     .messages = {REDOX_ON}},
    {.name = "NoTemperatureProbe",
     .arrange = [] { Sensors_set_status(T::TEMPERATURE_PROBE, 0); },
     .status = 1,
     .messages = {"Redox pump OFF (temperature sensor)."},
     .debug = "orp_thread(): yesterday temp or min temp unavailable."},
    {.name = "TooCold",
     .arrange = [] { T::measure(T::SLOT_TEMPERATURE, 11.5); },
     .status = 1,
     .messages = {"Redox pump OFF (too cold)."},
     .debug = "orp_thread(): yesterday temp (11.500000) too cold < 12.000000)."},
    {.name = "CorrectAtTheSetpointWhileRunning",
     .arrange = [] { T::measure(T::SLOT_ORP, 500.0); },
     .status = 1,
     .stop_time = 5000,
     .messages = {"Redox pump OFF (Smart)."},
     .debug = "orp_thread(): ORP value is correct."},
    {.name = "RunningBelowTheSetpoint",
     .arrange = [] { T::measure(T::SLOT_ORP, 499.0); },
     .status = 1,
     .stop_time = 5000,
     .expected_status = 1},
    {.name = "CorrectWithinHalfTheBand", .arrange = [] { T::measure(T::SLOT_ORP, 475.0); }},
    {.name = "JustBelowHalfTheBand",
     .arrange = [] { T::measure(T::SLOT_ORP, 474.0); },
     .expected_status = 1,
     .messages = {REDOX_ON}},
    {.name = "InjectingUntilItsEnd", .status = 1, .stop_time = 2900, .after = 2899, .expected_status = 1},
    {.name = "InjectionEnds",
     .status = 1,
     .stop_time = 2900,
     .after = 2900,
     .messages = {"Redox pump OFF (Smart)."},
     .debug = "orp_thread(): stop time reached."},
    {.name = "DailyMaxReached",
     .arrange = [] { Actions_set_today_runtime(1, 34285); },
     .expected_stop = 0,
     .debug = "orp_thread(): max daily runtime reached."},
    // With a negative band, 520 mV is above the set-point yet not correct:
    // no oxidiser is added to water above its set-point.
    {.name = "NoDoseInTheWrongDirection",
     .arrange = [] { Actions_set_etalon(1, -100.0f); T::measure(T::SLOT_ORP, 520.0); },
     .expected_stop = 0,
     .debug = "orp_thread(): ORP value is correct."},
    {.name = "NoPowerNoInjection",
     .arrange = [] { Actions_set_power(1, 0.0f); },
     .expected_stop = 0,
     .debug = "orp_thread(): no injection"},
    {.name = "NoTemperatureThresholdNoInjection",
     .arrange = [] { Sensors_set_alarm_min(T::TEMPERATURE_PROBE, 0.0f); },
     .expected_stop = 0,
     .debug = "orp_thread(): no injection"},
    {.name = "EndlessInjectionRefused",
     .arrange = [] { Actions_set_power(1, 1e-30f); },
     .expected_stop = 0,
     .debug = "orp_thread(): no injection"},
};

// Dosing_cases pairs the REDOX family with each case. gtest rejects two parameters that generate
// the same name, so each .name must stay unique within a list.
INSTANTIATE_TEST_SUITE_P(Redox, Dosing_visit, Dosing_cases(REDOX, REDOX_CASES), Dosing_case_name);

// For UV/OXY the error is redox minus set-point, so only readings above 200 mV dose. Readings from
// the 100 mV threshold up to set-point minus band (150) count as correct. Below the threshold the
// error turns to set-point minus redox: 200 - 80 = 120 mV, and 120 / 35 x 50 x 26 / 12 / 10 =
// 37.1, so 37 s. Unlike redox, a pH of 6.7 holds this pump off.
const std::vector<Visit_case> UV_OXY_CASES = {
    {.name = "DosesOnceThePauseIsOver",
     .expected_status = 1,
     .messages = {OXY_ON},
     .expected_stop = 2800 + 19,
     .debug = "oxy_uv_thread(): correction needed for 19'."},
    {.name = "WaitsForThePause",
     .after = 2799,
     .debug = "oxy_uv_thread(): still in previous activation period."},
    {.name = "MaxProgrammeShortensThePause",
     .arrange = [] { Actions_set_codesequence(1, 2); },
     .after = 1500,
     .expected_status = 1,
     .messages = {OXY_ON}},
    // Below the lower threshold: set-point - redox = 120 mV, 37 s.
    {.name = "BelowMinOrp",
     .arrange = [] { T::measure(T::SLOT_ORP, 80.0); },
     .expected_status = 1,
     .messages = {OXY_ON},
     .expected_stop = 2800 + 37},
    {.name = "CorrectBetweenMinAndSetpointLessBand", .arrange = [] { T::measure(T::SLOT_ORP, 120.0); }},
    {.name = "CorrectAtSetpointLessBand", .arrange = [] { T::measure(T::SLOT_ORP, 150.0); }},
    // Between set-point - band and set-point: not correct, yet the error
    // (redox - set-point) is not above 0: no dose.
    {.name = "NoDoseInTheWrongDirection",
     .arrange = [] { T::measure(T::SLOT_ORP, 180.0); },
     .expected_stop = 0,
     .debug = "oxy_uv_thread(): ORP value is correct."},
    {.name = "RunningCorrectAtTheSetpoint",
     .arrange = [] { T::measure(T::SLOT_ORP, 200.0); },
     .status = 1,
     .stop_time = 5000,
     .messages = {"OXY pump OFF (Smart)."},
     .debug = "oxy_uv_thread(): ORP value is correct."},
    {.name = "RunningAboveMaxOrp",
     .arrange = [] { T::measure(T::SLOT_ORP, 801.0); },
     .status = 1,
     .stop_time = 5000,
     .messages = {"OXY pump OFF (Smart)."},
     .debug = "oxy_uv_thread(): ORP value is correct."},
    {.name = "RunningAboveTheSetpoint",
     .arrange = [] { T::measure(T::SLOT_ORP, 260.0); },
     .status = 1,
     .stop_time = 5000,
     .expected_status = 1},
    {.name = "RunningBelowMinOrp",
     .arrange = [] { T::measure(T::SLOT_ORP, 99.0); },
     .status = 1,
     .stop_time = 5000,
     .expected_status = 1},
    {.name = "InjectionEnds",
     .status = 1,
     .stop_time = 2900,
     .after = 2900,
     .messages = {"OXY pump OFF (Smart)."},
     .debug = "oxy_uv_thread(): stop time reached."},
    {.name = "FrostStop",
     .arrange = [] { _Automatic_devices_must_stop = 1; },
     .status = 1,
     .messages = {"OXY pump OFF (all devices)."}},
    {.name = "NoFlow",
     .arrange = [] { Actions_set_status(T::FILTER, 0); },
     .status = 1,
     .messages = {"OXY pump OFF (flow)."},
     .debug = "oxy_uv_thread(): flow too weak."},
    {.name = "PhMinusRunning",
     .arrange = [] { T::device(5, 2, 1, 1); },
     .status = 1,
     .messages = {"OXY pump OFF (PH- is running)."}},
    {.name = "InsideItsInterval",
     .arrange = [] { interval(540, 660); },
     .after = 10,
     .expected_status = 1,
     .messages = {"OXY pump ON  (program)."}},
    {.name = "OutsideItsInterval",
     .arrange = [] { interval(660, 720); },
     .status = 1,
     .messages = {"OXY pump OFF (program)."}},
    {.name = "NoOrpProbe",
     .arrange = [] { Sensors_set_status(T::ORP_PROBE, 0); },
     .status = 1,
     .messages = {"OXY pump OFF (ORP sensor)."},
     .debug = "oxy_uv_thread(): no ORP / pHmin / pHmax."},
    {.name = "NoPhProbe",
     .arrange = [] { Sensors_set_status(T::PH_PROBE, 0); },
     .status = 1,
     .messages = {"OXY pump OFF (pH sensor)."},
     .debug = "oxy_uv_thread(): no pH / pHmin / pHmax."},
    {.name = "PhTooHigh",
     .arrange = [] { T::measure(T::SLOT_PH, 7.8); },
     .status = 1,
     .messages = {"OXY OFF (pH too high)."}},
    {.name = "PhTooLow",
     .arrange = [] { T::measure(T::SLOT_PH, 6.7); },
     .status = 1,
     .messages = {"OXY OFF (pH too low)."}},
    {.name = "NoTemperatureProbe",
     .arrange = [] { Sensors_set_status(T::TEMPERATURE_PROBE, 0); },
     .status = 1,
     .messages = {"OXY pump OFF (temperature sensor)."}},
    {.name = "TooCold",
     .arrange = [] { T::measure(T::SLOT_TEMPERATURE, 11.5); },
     .status = 1,
     .messages = {"OXY pump OFF (too cold)."}},
    // No daily limit for the UV/OXY treatment.
    {.name = "NoDailyMax",
     .arrange = [] { Actions_set_today_runtime(1, 1000000); },
     .expected_status = 1,
     .messages = {OXY_ON}},
    {.name = "Spa",
     .arrange = [] { User_set_type(2); },
     .expected_status = 1,
     .messages = {OXY_ON},
     .expected_stop = 2800 + 186},
    {.name = "NoVolumeNoInjection",
     .arrange = [] { User_set_volume(0.0f); },
     .expected_stop = 0,
     .debug = "oxy_uv_thread(): no injection"},
    {.name = "NegativePowerNoInjection",
     .arrange = [] { Actions_set_power(1, -35.0f); },
     .expected_stop = 0,
     .debug = "oxy_uv_thread(): no injection"},
};

// This instantiates the UV/OXY list against the same Dosing_visit test as the redox list, under
// the UvOxy prefix.
INSTANTIATE_TEST_SUITE_P(UvOxy, Dosing_visit, Dosing_cases(UV_OXY, UV_OXY_CASES), Dosing_case_name);

using Orp_test = Dosing_test;

// A redox injection, its end, the pause, the next injection, the day's
// limit and the day switch.
TEST_F(Orp_test, RedoxInjectionsPausesAndDailyLimit)
{
    // One dosing_state_t carries the stop time and the flow flag across every cycle below. A fresh
    // state at any step would restart the pause.
    ready_redox();
    dosing_state_t state;
    // The first visit at T0 only starts the timer. The pump stays off until 2800 s have passed.
    cycle_at(orp_cycle, state, T0);
    cycle_at(orp_cycle, state, T0 + 2800);
    EXPECT_EQ(Actions_get_status(1), 1);
    cycle_at(orp_cycle, state, T0 + 2814);
    EXPECT_EQ(Actions_get_status(1), 1);
    // At 2800 + 15 the stop time is reached. The 15 s of the run go into today's runtime.
    cycle_at(orp_cycle, state, T0 + 2815);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(Actions_get_today_runtime(1), 15);
    // The pause counts from the stop at 2815, not from the start. At 2815 + 2799 the pump is still
    // held off.
    cycle_at(orp_cycle, state, T0 + 2815 + 2799);
    EXPECT_EQ(Actions_get_status(1), 0);
    cycle_at(orp_cycle, state, T0 + 2815 + 2800);
    EXPECT_EQ(Actions_get_status(1), 1);
    cycle_at(orp_cycle, state, T0 + 2815 + 2815);
    EXPECT_EQ(Actions_get_status(1), 0);

    // Setting the runtime to the limit of 34285 s keeps the pump off at T0 + 9000 without adding a
    // message line.
    Actions_set_today_runtime(1, 34285);
    cycle_at(orp_cycle, state, T0 + 9000);
    EXPECT_EQ(Actions_get_status(1), 0);
    // This moves the local clock just past midnight so that the day switch below finds a new day.
    at_local(2026, 12, 15, 0, 0, 30);
    // This reloads the readings with redox again at 450 mV, so the cycle after the switch sees the
    // same 50 mV error as before.
    measures(26.0, 7.2, 450.0, 1.2);
    // The day switch clears today's runtime. Without it the limit set above would still hold the
    // pump off.
    Actions_check_day_switch();
    // 9003 - 5630 = 3373 s since the last stop, more than the 2800 s pause. So only the cleared
    // daily limit decides this start.
    cycle_at(orp_cycle, state, T0 + 9003);
    EXPECT_EQ(Actions_get_status(1), 1);
    // Only Smart starts and stops appear in the log. The cycles held off by the pause and by the
    // daily limit log nothing.
    EXPECT_EQ(messages(), (std::vector<std::string>{REDOX_ON, "Redox pump OFF (Smart).", REDOX_ON,
                                                    "Redox pump OFF (Smart).", REDOX_ON}));
}

// While a pH- pump runs the step that holds the oxidiser off also lowers the
// flow flag, so the flow wait holds it off in the same cycle, each cycle; once
// the acid stops, the oxidiser follows its intervals again.
TEST_F(Orp_test, HeldOffEveryCycleWhileAcidRuns)
{
    // Pass 13 runs orp_cycle and pass 18 runs oxy_uv_cycle, over the same setup.
    for (int type : {13, 18}) {
        SCOPED_TRACE(type);
        // This removes pump 1 and its intervals before doser adds it again. The second pass then
        // starts from the same list as the first, not from the state the first pass left.
        Actions_set_presence(1, 0);
        Actions_del_all_intervals_for(1);
        doser(1, type, 500.0f, 50.0f, 35.0f);
        ASSERT_EQ(Actions_add_interval(1, {540, 660, EVERY_DAY}), 0);
        // A type 2 (pH-) pump at number 5, running. Actions_set_status(5, 0) below stops it.
        device(5, 2, 1, 1);
        dosing_state_t state;
        // Eleven cycles, 3 s apart, all inside the 540 to 660 interval.
        for (time_t t = T0; t <= T0 + 30; t += 3) {
            cycle_at(type == 13 ? orp_cycle : oxy_uv_cycle, state, t);
            EXPECT_EQ(Actions_get_status(1), 0) << t;
            // The flag ends each cycle at 1. The next cycle therefore holds the pump off through
            // the acid rule again rather than through a fresh flow wait.
            EXPECT_EQ(state.filter_status, 1) << t;
        }
        Actions_set_status(5, 0);
        // With the flag already at 1, no flow wait is left to serve. The first cycle after the
        // acid stops turns the pump on inside its interval.
        cycle_at(type == 13 ? orp_cycle : oxy_uv_cycle, state, T0 + 33);
        EXPECT_EQ(Actions_get_status(1), 1);
    }
}

} // namespace
