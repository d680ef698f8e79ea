// regulation-daemon: decides, every few seconds, the status of each device
// in automatic mode of fifteen device types. It drives no hardware: it writes
// only the statuses (and the pH pumps' may-run-today flags) that relay-daemon
// turns into relay levels and Modbus commands.
#include "regulation-daemon.h"

#include "clock.h"
#include "daemon.h"
#include "input-parameters.h"
#include "logger.h"
#include "parameters.h"
#include "sensor.h"
#include "user.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>

std::atomic<int> _Automatic_devices_must_stop{0};

namespace {

constexpr int MINUTES_PER_DAY = 1440;
constexpr int SUNDAY_BIT = 0x40;

// Minutes of the day in 0..1439 whatever a slot holds.
int day_minute(int minutes) { return ((minutes % MINUTES_PER_DAY) + MINUTES_PER_DAY) % MINUTES_PER_DAY; }

// The frame every regulation thread shares: its start line, then one cycle
// per period until the stop request, then the family's shutdown rule. The
// first decision comes one period after the start.
template <typename State>
void *regulation_loop(const char *name, int period_s, void (*cycle)(State &), void (*shutdown)(State &),
                      void (*start)(State &) = nullptr)
{
    Logger_debug(30, "%s(): starting.", name);
    State state;
    if (start != nullptr)
        start(state);
    while (_Must_quit == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(period_s));
        cycle(state);
    }
    shutdown(state);
    return nullptr;
}

} // namespace

// ---- helpers ----------------------------------------------------------------------

int previous_day(int day) { return ((day >> 1) & 0x3f) | ((day << 6) & SUNDAY_BIT); }

int check_action_intervals(const interval_t *itv)
{
    time_t now = Clock_now() + User_get_time_offset();
    struct tm local {};
    if (gmtime_r(&now, &local) == nullptr || local.tm_year + 1900 <= 2017)
        return 0;
    int now_min = local.tm_hour * 60 + local.tm_min;
    int now_day = 1 << ((local.tm_wday + 6) % 7); // Monday bit 0 .. Sunday bit 6
    for (int i = 0; i < ACTION_INTERVALS_NUMBER && itv[i].days != 0; ++i) {
        int start = day_minute(itv[i].start);
        int stop = day_minute(itv[i].stop);
        int days = itv[i].days;
        if (start < stop) {
            if (start <= now_min && now_min < stop && (days & now_day) != 0)
                return 1;
        } else if (start > stop) {
            if (now_min >= start && (days & now_day) != 0)
                return 1;
            if (now_min <= stop && (days & previous_day(now_day)) != 0)
                return 1;
        }
    }
    return 0;
}

void stop_all_actions(const int *actions, int actions_number)
{
    for (int i = 0; i < actions_number; ++i)
        if (Actions_get_mode(actions[i]) == 2)
            Actions_set_status(actions[i], 0);
}

int all_filter_pumps_are_forced_off()
{
    int pumps[REGULATED_DEVICES_MAX];
    int count = Actions_find_type(1, pumps, REGULATED_DEVICES_MAX);
    for (int i = 0; i < count; ++i)
        if (Actions_get_mode(pumps[i]) != 0)
            return 0;
    return 1;
}

int action_is_on_automatic_mode(const int *actions, int action_idx)
{
    return Actions_get_mode(actions[action_idx]) == 2 ? 1 : 0;
}

time_t monotonic_now() { return Clock_monotonic().tv_sec; }

void set_all_timestamps(time_t *stamps, int number)
{
    std::fill(stamps, stamps + number, monotonic_now());
}

bool read_action_intervals(int num, interval_t (&itv)[ACTION_INTERVALS_NUMBER])
{
    if (Actions_copy_intervals(num, itv) != 0)
        std::fill(std::begin(itv), std::end(itv), interval_t{0, 0, 0});
    return itv[0].days != 0;
}

bool off_rule(int num, const char *message)
{
    if (Actions_get_status(num) != 1)
        return false;
    Actions_set_status(num, 0);
    Logger_message("%s", message);
    return true;
}

bool on_rule(int num, const char *message)
{
    if (Actions_get_status(num) != 0)
        return false;
    Actions_set_status(num, 1);
    Logger_message("%s", message);
    return true;
}

bool device_list_t::refresh(int type)
{
    int previous[REGULATED_DEVICES_MAX];
    std::copy(std::begin(actions), std::end(actions), previous);
    int previous_count = count;
    count = Actions_find_type(type, actions, REGULATED_DEVICES_MAX);
    return count != previous_count || !std::equal(actions, actions + count, previous);
}

// Until a family's decisions are written, its thread runs the frame with a
// cycle that does nothing.
namespace {

struct pending_state_t {};
void pending_cycle(pending_state_t &) {}
void pending_shutdown(pending_state_t &) {}

} // namespace

// ---- filter pumps -----------------------------------------------------------------

namespace {

// What the filter, heating, valve, hammam, sauna and lighting families share.

// The thermostats' switching point: a running device (status 1) at its
// set-point, any other from `setpoint - band`. In double, so that a reading
// equal to the point as the user set it counts whatever its precision.
double thermostat_point(int num, float setpoint, double band)
{
    return Actions_get_status(num) == 1 ? static_cast<double>(setpoint) : static_cast<double>(setpoint) - band;
}

bool setpoint_reached(int num, double value, float setpoint, double band)
{
    return value >= thermostat_point(num, setpoint, band);
}

// True when the device's own intervals hold the current local minute.
bool inside_intervals(int num)
{
    interval_t itv[ACTION_INTERVALS_NUMBER];
    read_action_intervals(num, itv);
    return check_action_intervals(itv) == 1;
}

// Runs `visit` on each listed device in automatic mode, in list order.
template <typename Visit>
void visit_automatic(const device_list_t &list, Visit visit)
{
    for (int i = 0; i < list.count; ++i)
        if (action_is_on_automatic_mode(list.actions, i) == 1)
            visit(list.actions[i]);
}

// Rebuilds the list; when its devices changed, every automatic one of the new
// list is switched off without a message line, so that a device coming in
// or a restart always begins from off.
void refresh_and_reset(device_list_t &list, int type)
{
    if (list.refresh(type))
        stop_all_actions(list.actions, list.count);
}

// The shutdown of the threads that say so: every automatic device of the type
// that is on is switched off with `message`.
void switch_off_on_shutdown(int type, const char *message)
{
    device_list_t list;
    list.refresh(type);
    visit_automatic(list, [message](int num) { off_rule(num, message); });
}

constexpr int FILTER_PUMP_TYPE = 1;
constexpr int HEATER_TYPE = 7;
constexpr int WATER_TEMPERATURE_SLOT = 0;
constexpr int WINTER_PROGRAMME = 3;
constexpr int DAY_PROGRAMME = 2;
constexpr int ALL_WEEK = 0x7f;
// Water colder than this (compared as doubles) stops the dosing devices.
constexpr double FROST_BELOW = 3.9;
// A computed filtration interval lasts at most a whole day less a minute, so
// that its start and stop never meet.
constexpr int LONGEST_FILTRATION = MINUTES_PER_DAY - 1;

// The smart max rule's temperature: the last one read for a pump without own
// intervals; while none was read, the current water temperature average.
std::optional<double> smart_max_temperature(const filter_state_t &state)
{
    if (state.temperature)
        return state.temperature;
    double now = 0.0;
    if (Input_parameters_get_average_value(WATER_TEMPERATURE_SLOT, &now, nullptr) == 0)
        return now;
    return std::nullopt;
}

// True at the first heater that needs heat: below its set-point while it
// runs, below its set-point less its band otherwise.
bool a_heater_needs_heat(double temperature)
{
    device_list_t heaters;
    heaters.refresh(HEATER_TYPE);
    for (int i = 0; i < heaters.count; ++i) {
        int num = heaters.actions[i];
        float setpoint = Actions_get_setpoint(num);
        float etalon = Actions_get_etalon(num);
        if (temperature <= thermostat_point(num, setpoint, etalon))
            return true;
    }
    return false;
}

// One automatic pump; true when it is inside its intervals, which ends the
// visit of the pumps for this cycle.
bool filter_pump_visit(filter_state_t &state, int num)
{
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (!read_action_intervals(num, itv)) {
        double temperature = 0.0;
        float temperature_min = 0.0f;
        bool temperature_read = Input_parameters_get_average_value(WATER_TEMPERATURE_SLOT, &temperature, nullptr) == 0;
        if (temperature_read)
            state.temperature = temperature;
        if (!temperature_read || Parameters_get_min_temperature_threshold(&temperature_min) != 0) {
            off_rule(num, "Filter pump OFF (temperature sensor).");
            return false;
        }
        if (Parameters_low_level() == 0) {
            off_rule(num, "Filter pump stop(low sensor/ no water).");
            return false;
        }
        if (temperature < FROST_BELOW) {
            // The pump keeps its status: a running one goes on circulating.
            if (_Automatic_devices_must_stop.exchange(1) == 0)
                Logger_message("Stopping all devices (too cold).");
            return false;
        }
        _Automatic_devices_must_stop = 0;
        filter_computed_intervals(Actions_get_codesequence(num), User_get_volume(), Actions_get_power(num),
                                  temperature, itv);
    }
    if (check_action_intervals(itv) == 1) {
        on_rule(num, "Filter pump ON.");
        return true;
    }
    if (Parameters_smart_max() == 1) {
        // A heater in smart max mode keeps a pump as it is outside its
        // intervals: relay-daemon switches the first pump on for such a
        // heater, and an OFF here would make the relay flap.
        std::optional<double> temperature = smart_max_temperature(state);
        if (temperature && a_heater_needs_heat(*temperature))
            on_rule(num, "Filter pump ON (heater smart max).");
    } else {
        off_rule(num, "Filter pump OFF (program).");
    }
    return false;
}

} // namespace

bool filter_computed_intervals(int sequence, float volume, float power, double temperature,
                               interval_t (&itv)[ACTION_INTERVALS_NUMBER])
{
    std::fill(std::begin(itv), std::end(itv), interval_t{0, 0, 0});
    if (sequence == WINTER_PROGRAMME) {
        for (int i = 0; i < 4; ++i) {
            Logger_debug(35, "%s(): programming four intervals of 30'.", "filter_thread");
            itv[i] = {i * 360, i * 360 + 30, ALL_WEEK};
        }
        return true;
    }
    double duration = std::round(static_cast<double>(volume / power) * (temperature / 14.0) * 60.0 / 2.0);
    if (!(power > 0.0f) || !std::isfinite(duration)) {
        Logger_debug(35, "%s(): no filtration interval for a volume of %.1f and a flow of %.1f.", "filter_thread",
                     volume, power);
        return false;
    }
    int d = static_cast<int>(std::clamp(duration, 0.0, static_cast<double>(LONGEST_FILTRATION)));
    Logger_debug(35, "%s(): computing two intervals of %d' each.", "filter_thread", d);
    // Day: before and after the midday pause; otherwise around the night.
    int first_stop = sequence == DAY_PROGRAMME ? 720 : 1380;
    int second_start = sequence == DAY_PROGRAMME ? 840 : 240;
    itv[0] = {day_minute(first_stop - d), first_stop, ALL_WEEK};
    itv[1] = {second_start, day_minute(second_start + d), ALL_WEEK};
    return true;
}

void filter_start(filter_state_t &state)
{
    state.pumps.refresh(FILTER_PUMP_TYPE);
    stop_all_actions(state.pumps.actions, state.pumps.count);
}

void filter_cycle(filter_state_t &state)
{
    state.pumps.refresh(FILTER_PUMP_TYPE); // no reset: the pumps were switched off at start
    for (int i = 0; i < state.pumps.count; ++i)
        if (action_is_on_automatic_mode(state.pumps.actions, i) == 1 &&
            filter_pump_visit(state, state.pumps.actions[i]))
            break;
}

void filter_shutdown(filter_state_t &) { switch_off_on_shutdown(FILTER_PUMP_TYPE, "filter pump OFF (shutdown)."); }

void *filter_thread(void *) { return regulation_loop(__func__, 3, filter_cycle, filter_shutdown, filter_start); }

// ---- heating and the second heater --------------------------------------------

namespace {

constexpr int NORSUP_TYPE = 24;
constexpr int NORSUP_TEMPERATURE_SLOT = 10;
constexpr int ECO_PROGRAMME = 1;

// The interval branch of the heaters, hammams and saunas: off once the
// set-point is reached, else on inside the intervals and off outside.
struct interval_texts_t {
    const char *reached;
    const char *on;
    const char *off;
};

void interval_thermostat(const char *thread, int num, const interval_t *itv, double temperature, float setpoint,
                         double band, const interval_texts_t &texts)
{
    Logger_debug(35, "%s(): user programmed some intervals.", thread);
    if (setpoint_reached(num, temperature, setpoint, band))
        off_rule(num, texts.reached);
    else if (check_action_intervals(itv) == 1)
        on_rule(num, texts.on);
    else
        off_rule(num, texts.off);
}

// The thermostat without intervals: eco (programme 1) or max (any other).
void smart_thermostat(int num, double temperature, float setpoint, double band)
{
    if (setpoint_reached(num, temperature, setpoint, band))
        off_rule(num, "Heating OFF (Smart).");
    else if (Actions_get_codesequence(num) == ECO_PROGRAMME)
        on_rule(num, "Heating ON (Smart Eco).");
    else
        on_rule(num, "Heating ON (Smart Max).");
}

void heater_visit(const heating_state_t &state, int num)
{
    if (Parameters_filter_on() == 0) {
        off_rule(num, "Heating OFF (if filter pump exists > must be on).");
        return;
    }
    if (Parameters_low_level() == 0) {
        off_rule(num, "Heating OFF (low level of water).");
        return;
    }
    float setpoint = Actions_get_setpoint(num);
    float etalon = Actions_get_etalon(num);
    double temperature = 0.0;
    float temperature_min = 0.0f;
    if (Input_parameters_get_average_value(state.temperature_slot, &temperature, nullptr) != 0 ||
        Parameters_get_min_temperature_threshold(&temperature_min) != 0) {
        off_rule(num, "Heating OFF (temperature sensor not available).");
        return;
    }
    if (Parameters_strong_flow() == 0) {
        off_rule(num, "Heating OFF (multi test - flow).");
        return;
    }
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (read_action_intervals(num, itv)) {
        interval_thermostat(state.name, num, itv, temperature, setpoint, etalon / 2.0,
                            {"Heating OFF (temp reached).", "Heating ON (program).", "Heating OFF (program)."});
        return;
    }
    bool eco = Actions_get_codesequence(num) == ECO_PROGRAMME;
    smart_thermostat(num, temperature, setpoint, eco ? etalon : etalon / 2.0);
}

} // namespace

void norsup_start(heating_state_t &state)
{
    state.type = NORSUP_TYPE;
    state.temperature_slot = NORSUP_TEMPERATURE_SLOT;
    state.name = "norsup_thread";
}

void heating_cycle(heating_state_t &state)
{
    refresh_and_reset(state.heaters, state.type);
    if (all_filter_pumps_are_forced_off() == 1) {
        stop_listed_actions(state.heaters);
        return;
    }
    visit_automatic(state.heaters, [&state](int num) { heater_visit(state, num); });
}

void heating_shutdown(heating_state_t &state) { stop_listed_actions(state.heaters); }

void stop_listed_actions(device_list_t &list) { stop_all_actions(list.actions, list.count); }

void *heating_thread(void *) { return regulation_loop(__func__, 3, heating_cycle, heating_shutdown); }
void *norsup_thread(void *) { return regulation_loop(__func__, 3, heating_cycle, heating_shutdown, norsup_start); }

// ---- filling valve ----------------------------------------------------------------

namespace {

constexpr int FILLING_VALVE_TYPE = 21;
constexpr int WATER_LEVEL_SLOT = 7;

void valve_visit(int num)
{
    if (Parameters_high_level() == 1) {
        off_rule(num, "Valve OFF (Smart Max).");
        return;
    }
    if (Parameters_low_level() == 0) {
        on_rule(num, "Valve ON (Smart Max).");
        return;
    }
    double level = 0.0;
    if (Input_parameters_get_average_value(WATER_LEVEL_SLOT, &level, nullptr) != 0) {
        off_rule(num, "Valve off (level sensor).");
        return;
    }
    float setpoint = Actions_get_setpoint(num);
    float etalon = Actions_get_etalon(num);
    if (setpoint_reached(num, level, setpoint, etalon))
        off_rule(num, "Valve OFF (Level reached).");
    else if (level < static_cast<double>(setpoint) - etalon)
        on_rule(num, "Valve ON (Smart Max).");
}

} // namespace

void valve_cycle(device_list_t &valves)
{
    refresh_and_reset(valves, FILLING_VALVE_TYPE);
    visit_automatic(valves, valve_visit);
}

void *valve_thread(void *) { return regulation_loop(__func__, 3, valve_cycle, stop_listed_actions); }

// ---- hammam and sauna -------------------------------------------------------------

namespace {

constexpr int SAUNA_TYPE = 19;
constexpr int HAMMAM_TYPE = 20;
constexpr int SECOND_TEMPERATURE_SLOT = 8;
constexpr int HAMMAM_TEMPERATURE_SLOT = 9;
constexpr const char *DOOR_OPEN = "Switch_Off/door open (security).";

// The temperature average of `slot`; when there is none the device is
// switched off with `message` and the result is empty.
std::optional<double> cabin_temperature(int num, int slot, const char *message)
{
    double temperature = 0.0;
    if (Input_parameters_get_average_value(slot, &temperature, nullptr) == 0)
        return temperature;
    off_rule(num, message);
    return std::nullopt;
}

// True when the door contact reports the door open; the device is then
// switched off.
bool door_open(int num)
{
    if (Parameters_switch_closed() != 0)
        return false;
    off_rule(num, DOOR_OPEN);
    return true;
}

void hammam_visit(int num)
{
    float setpoint = Actions_get_setpoint(num);
    float etalon = Actions_get_etalon(num);
    std::optional<double> temperature =
        cabin_temperature(num, HAMMAM_TEMPERATURE_SLOT, "Heating OFF (temperature sensor).");
    if (!temperature || door_open(num))
        return;
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (read_action_intervals(num, itv))
        interval_thermostat("hammam_thread", num, itv, *temperature, setpoint, etalon / 2.0,
                            {"Heating OFF (temp reached).", "Heating hammam ON (program).",
                             "Heating hammam  OFF (program)."});
    else
        smart_thermostat(num, *temperature, setpoint, etalon);
}

void sauna_visit(int num)
{
    const char *no_temperature = "Heating spa OFF (temperature sensor).";
    std::optional<double> temperature = cabin_temperature(num, SECOND_TEMPERATURE_SLOT, no_temperature);
    if (!temperature)
        return;
    float setpoint = Actions_get_setpoint(num);
    float etalon = Actions_get_etalon(num);
    if (door_open(num))
        return;
    interval_t itv[ACTION_INTERVALS_NUMBER];
    if (read_action_intervals(num, itv)) {
        interval_thermostat("sauna_thread", num, itv, *temperature, setpoint, etalon,
                            {"Heating OFF (Smart).", "Heating spa ON (program).", "Heating spa  OFF (program)."});
        return;
    }
    // The thermostat looks at the temperature, the door and the set-point once more.
    temperature = cabin_temperature(num, SECOND_TEMPERATURE_SLOT, no_temperature);
    if (!temperature || door_open(num))
        return;
    smart_thermostat(num, *temperature, Actions_get_setpoint(num), etalon);
}

} // namespace

void hammam_cycle(device_list_t &generators)
{
    refresh_and_reset(generators, HAMMAM_TYPE);
    visit_automatic(generators, hammam_visit);
}

void sauna_cycle(device_list_t &saunas)
{
    refresh_and_reset(saunas, SAUNA_TYPE);
    visit_automatic(saunas, sauna_visit);
}

void *hammam_thread(void *) { return regulation_loop(__func__, 3, hammam_cycle, stop_listed_actions); }
void *sauna_thread(void *) { return regulation_loop(__func__, 3, sauna_cycle, stop_listed_actions); }

// ---- lighting, cleaning robots and LED lighting -----------------------------------

namespace {

constexpr int LIGHTING_TYPE = 9;
constexpr int LED_LIGHTING_TYPE = 16;
constexpr int ROBOT_TYPE = 17;

// On inside the intervals, off outside (or without any).
void follow_intervals(device_list_t &list, int type, const char *on, const char *off)
{
    refresh_and_reset(list, type);
    visit_automatic(list, [on, off](int num) {
        if (inside_intervals(num))
            on_rule(num, on);
        else
            off_rule(num, off);
    });
}

} // namespace

void lighting_cycle(device_list_t &lights)
{
    follow_intervals(lights, LIGHTING_TYPE, "Lighting ON (program).", "Lighting OFF (program).");
}

void lighting_shutdown(device_list_t &) { switch_off_on_shutdown(LIGHTING_TYPE, "Lighting OFF (shutdown)."); }

void robot_cycle(device_list_t &robots)
{
    follow_intervals(robots, ROBOT_TYPE, "Robot ON (program).", "Robot OFF (program).");
}

void robot_shutdown(device_list_t &) { switch_off_on_shutdown(ROBOT_TYPE, "Robot OFF (shutdown)."); }

void led_cycle(device_list_t &leds)
{
    refresh_and_reset(leds, LED_LIGHTING_TYPE);
    visit_automatic(leds, [](int num) {
        if (!inside_intervals(num)) {
            on_rule(num, "Lighting ON (interval program).");
            return;
        }
        // Status 2 (on, its colour programme sent) goes off as well: left
        // alone it would stay lit for ever. relay-daemon sends the programme
        // again at the next switch-on.
        int status = Actions_get_status(num);
        if (status == 1 || status == 2) {
            Actions_set_status(num, 0);
            Logger_message("Lighting OFF (interval program).");
        }
    });
}

void *lighting_thread(void *) { return regulation_loop(__func__, 6, lighting_cycle, lighting_shutdown); }
void *robot_thread(void *) { return regulation_loop(__func__, 6, robot_cycle, robot_shutdown); }
void *led_thread(void *) { return regulation_loop(__func__, 6, led_cycle, stop_listed_actions); }

// ============ dosing families below: pH, redox and UV/OXY, chlorine, electrolysis ============

// ---- pH- and pH+ pumps ------------------------------------------------------------

void *ph_minus_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }
void *ph_plus_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ---- redox pumps and UV/OXY treatment ------------------------------------------------

void *orp_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }
void *oxy_uv_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ---- chlorine pumps ---------------------------------------------------------------

void *cl_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ---- electrolysis -----------------------------------------------------------------

void *ec_thread(void *) { return regulation_loop(__func__, 3, pending_cycle, pending_shutdown); }

// ============ end of the dosing families ============

#ifndef QALVO_NO_MAIN
int main(int argc, char *argv[])
{
    if (int status = Daemon_start(argc, argv, {.with_messages = true, .start_level = 30}); status != DAEMON_GO_ON)
        return status;
    install_signal_handler();
    if (Actions_access() != 0) {
        Logger_error("%s(): unable to access the actions table.", "main");
        return 1;
    }
    if (Sensors_access() != 0) {
        Logger_error("%s(): unable to access the sensors table.", "main");
        return 1;
    }
    if (User_access() != 0) {
        Logger_error("%s(): unable to access the user table.", "main");
        return 1;
    }
    void *name = argv[0];
    const Daemon_thread_t threads[] = {
        {filter_thread, name, "%s(): unable to start the filter task."},
        {ph_minus_thread, name, "%s(): unable to start the pH- task."},
        {ph_plus_thread, name, "%s(): unable to start the pH+ task."},
        {orp_thread, name, "%s(): unable to start the ORP task."},
        {oxy_uv_thread, name, "%s(): unable to start the UV oxy task."},
        {cl_thread, name, "%s(): unable to start the Cl task."},
        {ec_thread, name, "%s(): unable to start the electrolyse task."},
        {heating_thread, name, "%s(): unable to start the heating task."},
        {lighting_thread, name, "%s(): unable to start the lighting task."},
        {valve_thread, name, "%s(): unable to start the electrovalve task."},
        {hammam_thread, name, "%s(): unable to start the hammam task."},
        {norsup_thread, name, "%s(): unable to start the norsup task."},
        {sauna_thread, name, "%s(): unable to start the sauna task."},
        {robot_thread, name, "%s(): unable to start the robot task."},
        {led_thread, name, "%s(): unable to start the led task."},
    };
    return Daemon_run(threads, std::size(threads), {.poll_s = 2});
}
#endif
