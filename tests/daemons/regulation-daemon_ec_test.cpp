// The electrolysers: a hysteresis on the redox potential after the safety
// steps, the intervals switching first.
#include "dosing-fixture.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int EVERY_DAY = 0x7f;

using T = Dosing_test;

// Electrolyser 1: set-point 700 mV, band 50 (programme 1) in the dosing
// fixture's basin; one cycle after a first one (the list reset).
struct Ec_case {
    std::string name;
    int status;
    double orp;
    int expected_status;
    std::vector<std::string> messages = {};
    std::function<void()> arrange = [] {};
};

std::ostream &operator<<(std::ostream &out, const Ec_case &c) { return out << c.name; }

class Ec_visit : public Dosing_test, public testing::WithParamInterface<Ec_case> {};

TEST_P(Ec_visit, OneVisit)
{
    const Ec_case &c = GetParam();
    doser(1, 6, 700.0f, 50.0f, 0.0f);
    ec_state_t state;
    ec_cycle(state);
    measure(SLOT_ORP, c.orp);
    c.arrange();
    Actions_set_status(1, c.status);
    fresh_messages();
    ec_cycle(state);
    EXPECT_EQ(Actions_get_status(1), c.expected_status);
    EXPECT_EQ(messages(), c.messages);
}

const char *const EC_ON = "Electrolyse ON (Smart).";
const char *const EC_OFF = "Electrolyse OFF (Smart).";

void programme_max() { Actions_set_codesequence(1, 2); }
void interval(int start, int stop) { ASSERT_EQ(Actions_add_interval(1, {start, stop, EVERY_DAY}), 0); }

const std::vector<Ec_case> EC_CASES = {
    // On below 650, off at 750 or more, kept in between.
    {"OnBelowTheBand", 0, 649.0, 1, {EC_ON}},
    {"OffAtTheBandsLowEdge", 0, 650.0, 0},
    {"OffInTheBand", 0, 720.0, 0},
    {"OnInTheBand", 1, 651.0, 1},
    {"OnJustBelowTheBandsHighEdge", 1, 749.0, 1},
    {"OffAtTheBandsHighEdge", 1, 750.0, 0, {EC_OFF}},
    {"StatusTwoIsNotOn", 2, 760.0, 2},
    // Programme 2 halves the band: on below 675, off at 725.
    {"MaxProgrammeOn", 0, 674.0, 1, {EC_ON}, programme_max},
    {"MaxProgrammeOffAtTheLowEdge", 0, 675.0, 0, {}, programme_max},
    {"MaxProgrammeKeptOn", 1, 724.0, 1, {}, programme_max},
    {"MaxProgrammeOffAtTheHighEdge", 1, 725.0, 0, {EC_OFF}, programme_max},
    // The safety steps.
    {"FrostStop", 1, 600.0, 0, {"Electrolyse OFF (all devices)."}, [] { _Automatic_devices_must_stop = 1; }},
    {"FrostStopInsideItsInterval",
     1,
     600.0,
     0,
     {"Electrolyse OFF (all devices)."},
     [] { _Automatic_devices_must_stop = 1; interval(540, 660); }},
    {"NoFlow", 1, 600.0, 0, {"Electrolyse OFF (flow)."}, [] { Actions_set_status(T::FILTER, 0); }},
    {"StaleOrp", 1, 600.0, 0, {"Electrolyse OFF (ORP sensor)."}, [] { T::stale(T::SLOT_ORP); }},
    {"NoPhProbe", 1, 600.0, 0, {"Electrolyse OFF (pH sensor)."}, [] { Sensors_set_status(T::PH_PROBE, 0); }},
    {"PhTooHigh", 1, 600.0, 0, {"Electrolyse OFF (pH too high)."}, [] { T::measure(T::SLOT_PH, 7.8); }},
    {"NoTemperatureProbe",
     1,
     600.0,
     0,
     {"Electrolyse OFF (temperature sensor)."},
     [] { Sensors_set_status(T::TEMPERATURE_PROBE, 0); }},
    {"TooCold", 1, 600.0, 0, {"Electrolyse OFF (too cold)."}, [] { T::measure(T::SLOT_TEMPERATURE, 11.9); }},
    // The intervals switch first; the redox rule of the same visit has the
    // last word.
    {"InsideItsIntervalRedoxHigh",
     0,
     760.0,
     0,
     {"Electrolyse ON  (program).", EC_OFF},
     [] { interval(540, 660); }},
    {"InsideItsIntervalInTheBand", 0, 720.0, 1, {"Electrolyse ON  (program)."}, [] { interval(540, 660); }},
    {"InsideItsIntervalNoOrp",
     0,
     720.0,
     0,
     {"Electrolyse ON  (program).", "Electrolyse OFF (ORP sensor)."},
     [] { interval(540, 660); T::stale(T::SLOT_ORP); }},
    {"OutsideItsIntervalRedoxLow",
     1,
     600.0,
     1,
     {"Electrolyse pump OFF (program).", EC_ON},
     [] { interval(660, 720); }},
    {"OutsideItsIntervalInTheBand", 1, 720.0, 0, {"Electrolyse pump OFF (program)."}, [] { interval(660, 720); }},
};

INSTANTIATE_TEST_SUITE_P(Electrolysis, Ec_visit, testing::ValuesIn(EC_CASES),
                         [](const testing::TestParamInfo<Ec_case> &info) { return info.param.name; });

using Ec_test = Dosing_test;

// Inside its interval with the redox potential high: on and off again, two
// lines at every cycle while this lasts.
TEST_F(Ec_test, IntervalAndRedoxDisagreeEveryCycle)
{
    doser(1, 6, 700.0f, 50.0f, 0.0f);
    interval(540, 660);
    measure(SLOT_ORP, 760.0);
    ec_state_t state;
    for (int i = 0; i < 3; ++i)
        ec_cycle(state);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Electrolyse ON  (program).", EC_OFF,
                                                    "Electrolyse ON  (program).", EC_OFF,
                                                    "Electrolyse ON  (program).", EC_OFF}));
}

TEST_F(Ec_test, ListChangeSwitchesTheAutomaticDevicesOffSilently)
{
    doser(1, 6, 700.0f, 50.0f, 0.0f);
    device(2, 6, 1, 1);
    measure(SLOT_ORP, 600.0);
    ec_state_t state;
    ec_cycle(state);
    ASSERT_EQ(Actions_get_status(1), 1);
    fresh_messages();
    measure(SLOT_ORP, 700.0); // inside the band: kept as it is
    ec_cycle(state);
    EXPECT_EQ(Actions_get_status(1), 1);
    doser(3, 6, 700.0f, 50.0f, 0.0f);
    ec_cycle(state);
    EXPECT_EQ(Actions_get_status(1), 0);
    EXPECT_EQ(Actions_get_status(2), 1);
    EXPECT_TRUE(messages().empty());
}

} // namespace
