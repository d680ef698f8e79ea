// What a stop leaves behind: every automatic device of a regulated type off,
// whenever the stop comes, also before a thread's first cycle and for a
// device declared after its last one.
#include "regulation-probes.h"

#include "daemon.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using Shutdown_test = Regulation_probes_test;

// The fifteen threads in their start order, with the type each regulates.
struct Regulation_thread {
    void *(*function)(void *);
    int type;
};
const Regulation_thread THREADS[] = {
    {filter_thread, FILTER_PUMP},     {ph_minus_thread, PH_MINUS_PUMP}, {ph_plus_thread, PH_PLUS_PUMP},
    {orp_thread, REDOX_PUMP},         {oxy_uv_thread, UV_OXY},          {cl_thread, CHLORINE_PUMP},
    {ec_thread, ELECTROLYSIS},        {heating_thread, HEATING},        {lighting_thread, LIGHTING},
    {valve_thread, FILLING_VALVE},    {hammam_thread, HAMMAM},          {norsup_thread, SECOND_HEATING},
    {sauna_thread, SAUNA},            {robot_thread, ROBOT},            {led_thread, LED_LIGHTING},
};

TEST_F(Shutdown_test, EveryThreadStoppedBeforeItsFirstCycleLeavesItsAutomaticDevicesOff)
{
    // Devices 1 to 15, one of each regulated type, automatic and on, as a
    // daemon that died without its stop leaves them; an LED light with its
    // programme sent; a heater on by hand.
    int num = 0;
    for (const Regulation_thread &thread : THREADS)
        device(++num, thread.type, MODE_AUTO, STATUS_ON);
    const int led_sent = 16, heater_by_hand = 17;
    device(led_sent, LED_LIGHTING, MODE_AUTO, STATUS_SEQUENCE_SENT);
    device(heater_by_hand, HEATING, MODE_ON, STATUS_ON);

    // The stop comes before any thread has had its first cycle.
    Daemon_request_stop();
    for (const Regulation_thread &thread : THREADS)
        thread.function(nullptr);
    Daemon_clear_stop();

    for (num = 1; num <= led_sent; ++num)
        EXPECT_EQ(Actions_get_status(num), STATUS_OFF) << "device " << num;
    EXPECT_EQ(Actions_get_status(heater_by_hand), STATUS_ON);
    // Only the families that say so write a line; the filter thread has
    // switched its pump off at its start already.
    EXPECT_EQ(messages(), (std::vector<std::string>{"PH- pump OFF (shutdown).", "PH+ pump OFF (shutdown).",
                                                    "Redox pump OFF (shutdown).", "OXY pump OFF (shutdown).",
                                                    "Redox pump OFF (shutdown).", "Electrolyse OFF (shutdown).",
                                                    "Lighting OFF (shutdown).", "Robot OFF (shutdown)."}));
}

// The shutdown rules that write no line, each with its thread's state: that
// of a thread stopped before its first cycle, or that of one whose last cycle
// saw the devices present now. The result runs the rule on that state later.
std::function<void()> devices_state(void (*shutdown)(device_list_t &), int type, bool cycled)
{
    device_list_t list;
    if (cycled)
        list.refresh(type);
    return [list, shutdown]() mutable { shutdown(list); };
}

std::function<void()> heaters_state(bool norsup, bool cycled)
{
    heating_state_t state;
    if (norsup)
        norsup_start(state);
    if (cycled)
        state.heaters.refresh(state.type);
    return [state]() mutable { heating_shutdown(state); };
}

struct Silent_shutdown {
    const char *name;
    int type;
    std::function<void()> (*state)(bool cycled);
};
const Silent_shutdown SILENT_SHUTDOWNS[] = {
    {"heating", HEATING, [](bool cycled) { return heaters_state(false, cycled); }},
    {"second heating", SECOND_HEATING, [](bool cycled) { return heaters_state(true, cycled); }},
    {"filling valve", FILLING_VALVE, [](bool cycled) { return devices_state(valve_shutdown, FILLING_VALVE, cycled); }},
    {"hammam", HAMMAM, [](bool cycled) { return devices_state(hammam_shutdown, HAMMAM, cycled); }},
    {"sauna", SAUNA, [](bool cycled) { return devices_state(sauna_shutdown, SAUNA, cycled); }},
    {"LED lighting", LED_LIGHTING, [](bool cycled) { return devices_state(led_shutdown, LED_LIGHTING, cycled); }},
};

TEST_F(Shutdown_test, SilentShutdownsLookTheirDevicesUpAgain)
{
    for (const Silent_shutdown &rule : SILENT_SHUTDOWNS) {
        for (bool cycled : {false, true}) {
            SCOPED_TRACE(std::string(rule.name) +
                         (cycled ? ", after a cycle that saw device 1 alone" : ", before the first cycle"));
            next_case();
            device(1, rule.type, MODE_AUTO, STATUS_ON);
            std::function<void()> shutdown = rule.state(cycled);
            // Declared after the last cycle.
            device(2, rule.type, MODE_AUTO, STATUS_SEQUENCE_SENT);
            device(3, rule.type, MODE_AUTO, STATUS_ON);
            device(4, rule.type, MODE_ON, STATUS_ON);
            device(5, rule.type, MODE_OFF, STATUS_ON); // its mode changed, its status not yet
            // Another regulated type is another thread's.
            device(6, rule.type == HEATING ? SECOND_HEATING : HEATING, MODE_AUTO, STATUS_ON);
            shutdown();
            const int expected[] = {STATUS_OFF, STATUS_OFF, STATUS_OFF, STATUS_ON, STATUS_ON, STATUS_ON};
            for (int num = 1; num <= 6; ++num)
                EXPECT_EQ(Actions_get_status(num), expected[num - 1]) << "device " << num;
            EXPECT_TRUE(messages().empty());
        }
    }
}

} // namespace
