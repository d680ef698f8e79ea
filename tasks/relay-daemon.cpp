// relay-daemon: applies the devices' modes and statuses to the relays every
// 0.5 s and to the devices on the RS-485 bus about every 1.5 s, and ends
// itself when the reboot marker appears.
#include "relay-daemon.h"

#include "action.h"
#include "catalogue.h"
#include "clock.h"
#include "daemon.h"
#include "logger.h"
#include "parameters.h"
#include "paths.h"
#include "rs485-row.h"
#include "sensor.h"
#include "user.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int RELAY_PERIOD_MS = 500;
constexpr int MODBUS_FIRST_PAUSE_MS = 1000;
constexpr int MODBUS_LAST_PAUSE_MS = 500;
constexpr int MODBUS_CHANGE_PAUSE_MS = 500;

const char ACTION_THREAD[] = "action_thread";
const char MODBUS_THREAD[] = "modbus_thread";

// A wait of the threads, cut short by a stop request.
void sleep_ms(int ms) { Daemon_sleep(std::chrono::milliseconds(ms)); }

bool type_in(int num, std::initializer_list<int> types)
{
    int type = Actions_get_type(num);
    return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

int is_timeout_dependant(int num) { return type_in(num, {PH_MINUS_PUMP, PH_PLUS_PUMP, CHLORINE_PUMP, REDOX_PUMP}); }

int is_flow_dependant(int num) { return type_in(num, {ELECTROLYSIS, HEATING, UV_OXY}); }

int do_stop_filter(int num)
{
    return type_in(num, {FILTER_PUMP, PH_MINUS_PUMP, PH_PLUS_PUMP, CHLORINE_PUMP, ELECTROLYSIS, HEATING, REDOX_PUMP,
                         UV_OXY});
}

int do_control_filter(int num) { return type_in(num, {HEATING}); }

int avoid_reboot_when_active(int num) { return type_in(num, {PH_MINUS_PUMP, PH_PLUS_PUMP, REDOX_PUMP}); }

int relay_on_level(int relay_type) { return relay_type == 0 ? 1 : 0; }

int relay_off_level(int relay_type) { return relay_type == 0 ? 0 : 1; }

int reboot_needed()
{
    struct stat info;
    return lstat(Paths_file(REBOOT_MARKER).c_str(), &info) == 0 ? 1 : 0;
}

// ---- relay thread -------------------------------------------------------------------

// The messages of the switching rules are kept word for word, odd spellings
// and spaces included ("not enought", "modbus(forced) ."), on purpose: they
// are what stored message logs and their readers expect.

void action_thread_open(Action_thread_state_t &state)
{
    for (int row = 0; row < RELAY_ROWS; ++row) {
        state.presence[row] = 0;
        state.prev_presence[row] = -1;
        state.mode[row] = state.prev_mode[row] = -1;
        state.speed[row] = state.prev_speed[row] = -1;
        state.on_timeout[row] = -1;
        // The line starts at the off level of its device's polarity: level 0
        // is the on level of an inverted relay. What the line drove before
        // this start is unknown (the device may have been dropped while the
        // daemon was not running), so it counts as on until the first pass
        // has seen the device, which switches it off when absent.
        int off_level = relay_off_level(Actions_get_relay_type(gpio_action_table[row].action_number));
        state.driven_on[row] = true;
        state.driven_off_level[row] = off_level;
        state.gpio[row] = gpio_init(gpio_action_table[row].gpio_number, 1, off_level);
        if (state.gpio[row] == nullptr)
            Logger_error("%s(): unable to access gpio %d.", ACTION_THREAD, gpio_action_table[row].gpio_number);
    }
    state.temperature_read = false;
    Logger_debug(55, "%s(): GPIOs initialized.", ACTION_THREAD);
}

void action_read_inputs(Action_thread_state_t &state)
{
    float temperature = 0.0f;
    if (Parameters_get_temperature(&temperature) == 0) {
        state.temperature = temperature;
        state.temperature_read = true;
    }
    Parameters_get_max_temperature_alarm(&state.temperature_max);
    state.flow_status = Parameters_strong_flow();
    state.filter_actions_number = Actions_find_type(FILTER_PUMP, state.filter_actions, 8);
    state.ts = Clock_monotonic().tv_sec;
    Actions_check_day_switch();
    state.iddle_system = 1;
}

namespace {

// Mode 1: on by hand, within the limits of its type.
void apply_mode_on(Action_thread_state_t &state, int row, int num)
{
    int status = Actions_get_status(num);
    if (is_timeout_dependant(num)) {
        if (state.on_timeout[row] == -1) {
            state.on_timeout[row] = state.ts + ON_TIMEOUT_S;
        } else if (state.ts >= state.on_timeout[row]) {
            state.on_timeout[row] = -1;
            Actions_set_mode(num, MODE_OFF);
            if (status != STATUS_OFF) {
                Actions_set_status(num, STATUS_OFF);
                Logger_message("Action #%d turned off (timer).", num);
            }
            return;
        }
    }
    if (is_flow_dependant(num) && state.flow_status == 0) {
        if (status != STATUS_OFF) {
            Actions_set_status(num, STATUS_OFF);
            Logger_message("Action #%d turned off (flow).", num);
        }
    } else if (Actions_has_speed(num)) {
        // Switched on, or a new colour programme: the output pass of this
        // cycle sends the programme. No message for a light.
        if (status == STATUS_OFF || state.speed[row] != state.prev_speed[row])
            Actions_set_status(num, STATUS_ON);
    } else if (status == STATUS_OFF) {
        Actions_set_status(num, STATUS_ON);
        Logger_message("Action #%d turned on (forced).", num);
    }
}

// Mode 2: the regulation decides, starting from off.
void apply_mode_auto(Action_thread_state_t &state, int row, int num)
{
    state.on_timeout[row] = -1;
    if (state.prev_mode[row] != MODE_AUTO && Actions_get_status(num) != STATUS_OFF) {
        Logger_message("Action #%d turned OFF when entering AUTO mode gpio.", num);
        Actions_set_status(num, STATUS_OFF);
    }
}

// Any other mode: off; high water with a filling valve at work hands the
// device back to the regulation.
void apply_mode_off(Action_thread_state_t &state, int row, int num)
{
    state.on_timeout[row] = -1;
    if (Actions_get_status(num) != STATUS_OFF) {
        Actions_set_status(num, STATUS_OFF);
        Logger_message("Action #%d turned off (forced).", num);
    }
    if (Parameters_high_level() && Parameters_valve_exists_not_off() && do_stop_filter(num) &&
        Actions_get_mode(num) != MODE_AUTO) {
        Actions_set_mode(num, MODE_AUTO);
        Logger_message("Action #%d turned automatic from status OFF (forced).", num);
    }
}

} // namespace

void action_mode_pass(Action_thread_state_t &state)
{
    for (int row = 0; row < RELAY_ROWS; ++row) {
        if (state.gpio[row] == nullptr)
            continue;
        int num = gpio_action_table[row].action_number;
        int presence = Actions_get_presence(num);
        if (presence != state.prev_presence[row]) {
            Logger_debug(55, "%s(): presence action %d = %d.", ACTION_THREAD, num, presence);
            // Dropped while on, or absent at the first pass after a start:
            // nothing would ever switch it off.
            if (presence == 0 && state.driven_on[row]) {
                state.write(state.gpio[row], state.driven_off_level[row], 0);
                state.driven_on[row] = false;
            }
            state.prev_presence[row] = presence;
        }
        state.presence[row] = presence;
        if (presence == 0)
            continue;
        int mode = state.mode[row] = Actions_get_mode(num);
        int speed = state.speed[row] = Actions_get_speed(num);
        if (mode != state.prev_mode[row])
            Logger_debug(55, "%s(): mode action %d = %d.", ACTION_THREAD, num, mode);
        if (speed != state.prev_speed[row])
            Logger_debug(55, "%s(): speed action %d = %d.", ACTION_THREAD, num, speed);
        if (mode == MODE_ON)
            apply_mode_on(state, row, num);
        else if (mode == MODE_AUTO)
            apply_mode_auto(state, row, num);
        else
            apply_mode_off(state, row, num);
        state.prev_mode[row] = mode;
        state.prev_speed[row] = speed;
    }
}

void action_heater_rule(const Action_thread_state_t &state)
{
    bool found = false;
    for (const gpio_action_t &row : gpio_action_table) {
        int num = row.action_number;
        if (do_control_filter(num) && Actions_get_codesequence(num) == PROGRAMME_MAX &&
            Actions_get_mode(num) == MODE_AUTO) {
            Logger_message("Action #%d heater found > break.", num);
            found = true;
            break;
        }
    }
    if (!found || state.filter_actions_number < 1)
        return;
    int pump = state.filter_actions[0];
    if (Actions_get_mode(pump) == MODE_AUTO && Actions_get_status(pump) != STATUS_ON && Parameters_low_level() == 1) {
        Actions_set_status(pump, STATUS_ON);
        Logger_message("Action #%d filtration found > ON.", pump);
    }
}

// The water-level, flow and temperature rules protect every device of the
// relays, present or not, whether its line opened or not.

void action_low_level_rule()
{
    if (Parameters_low_level() != 0 || Parameters_valve_exists_not_off() != 1)
        return;
    for (const gpio_action_t &row : gpio_action_table) {
        int num = row.action_number;
        if (do_stop_filter(num)) {
            Actions_set_mode(num, MODE_OFF);
            Logger_message("Action #%d low level force mode off.", num);
        }
    }
}

namespace {

// Switches off every heating device that is on, each reported by `report`.
template <typename Report>
void stop_heaters(Report report)
{
    for (const gpio_action_t &row : gpio_action_table) {
        int num = row.action_number;
        if (do_control_filter(num) && Actions_get_status(num) == STATUS_ON) {
            Actions_set_status(num, STATUS_OFF);
            report(num);
        }
    }
}

} // namespace

void action_flow_rule()
{
    if (Parameters_strong_flow() == 0 || Parameters_filter_on() == 0)
        stop_heaters([](int num) { Logger_message("Action #%d heater only : Flow not enought or filter off.", num); });
}

void action_temperature_rule(const Action_thread_state_t &state)
{
    if (state.temperature_read && state.temperature > state.temperature_max)
        stop_heaters([](int num) { Logger_message("Action #%d max temp reached.", num); });
}

void action_output_pass(Action_thread_state_t &state)
{
    Logger_debug(55, "%s(): Applying actions statuses...", ACTION_THREAD);
    for (int row = 0; row < RELAY_ROWS; ++row) {
        if (state.gpio[row] == nullptr || state.presence[row] == 0)
            continue;
        int num = gpio_action_table[row].action_number;
        int status = Actions_get_status(num);
        int relay_type = Actions_get_relay_type(num);
        if (status == STATUS_SEQUENCE_SENT)
            continue; // the programme is running; the output stays as it is
        if (status != STATUS_ON) {
            state.write(state.gpio[row], relay_off_level(relay_type), 0);
            state.driven_on[row] = false;
            continue;
        }
        if (avoid_reboot_when_active(num))
            state.iddle_system = 0;
        // A stored speed from outside can neither keep the relay off nor
        // hold the thread longer than the longest programme.
        int pulses = std::clamp(state.speed[row], 0, MAX_PULSES);
        state.write(state.gpio[row], relay_on_level(relay_type), pulses);
        state.driven_on[row] = true;
        state.driven_off_level[row] = relay_off_level(relay_type);
        if (Actions_has_speed(num)) {
            Actions_set_status(num, STATUS_SEQUENCE_SENT);
            Logger_message("Action #%d set speed status ON seq.", num);
        }
    }
}

void action_cycle(Action_thread_state_t &state)
{
    action_read_inputs(state);
    action_mode_pass(state);
    action_heater_rule(state);
    action_low_level_rule();
    action_flow_rule();
    action_temperature_rule(state);
    action_output_pass(state);
    if (state.iddle_system == 1 && reboot_needed())
        Daemon_request_stop();
}

void action_thread_close(Action_thread_state_t &state)
{
    for (gpio_t *&gpio : state.gpio) {
        gpio_release(gpio);
        gpio = nullptr;
    }
    Logger_debug(55, "%s(): end.", ACTION_THREAD);
}

void *action_thread(void *)
{
    Logger_debug(55, "%s(): start.", ACTION_THREAD);
    Action_thread_state_t state{};
    state.write = gpio_write;
    action_thread_open(state);
    while (_Must_quit == 0) {
        action_cycle(state);
        sleep_ms(RELAY_PERIOD_MS);
    }
    action_thread_close(state);
    return nullptr;
}

// ---- bus devices --------------------------------------------------------------------

int modbus_device_commands(int type, int status, Modbus_command_t commands[2])
{
    bool on = status == STATUS_ON;
    switch (type) {
    case HAMMAM:
        commands[0] = {true, 2, 90, on ? 0xFF00 : 0};
        return 1;
    case SECOND_HEATING:
        if (!on) {
            commands[0] = {false, 50, 1011, 0};
            return 1;
        }
        commands[0] = {false, 50, 1019, 1};
        commands[1] = {false, 50, 1011, 1};
        return 2;
    case HAMMAM_ESSENCE:
        commands[0] = {false, 2, 159, on ? 1 : 0};
        return 1;
    case HAMMAM_LIGHT:
        commands[0] = {false, 2, 158, on ? 1 : 0};
        return 1;
    default:
        return 0;
    }
}

namespace {

// Sends the commands of `type` at `status`; 1 when there were any.
bool send_commands(RS_485_t *port, int type, int status)
{
    Modbus_command_t commands[2];
    int count = modbus_device_commands(type, status, commands);
    for (int k = 0; k < count; ++k) {
        const Modbus_command_t &command = commands[k];
        if (command.coil)
            Modbus_write_coil(port, command.slave, command.address, command.value);
        else
            Modbus_preset_holding_register(port, command.slave, command.address, command.value);
    }
    return count > 0;
}

} // namespace

void modbus_devices_open(Modbus_devices_t &devices)
{
    for (int row = 0; row < MODBUS_DEVICE_ROWS; ++row) {
        const modbus_action_t &wiring = modbus_action_table[row];
        devices.presence[row] = 0;
        devices.prev_presence[row] = devices.prev_mode[row] = -1;
        devices.mode[row] = -1;
        // What the device was told before this start is unknown (it may
        // have been dropped while on while the daemon was not running): it
        // counts as on until the first pass, which sends an absent one its
        // off commands once.
        devices.sent_on_type[row] = Actions_get_type(wiring.action_number);
        devices.rs_485[row] = RS_485_open_row(MODBUS_THREAD, wiring.port, wiring.gpio, wiring.action_number);
    }
}

void modbus_mode_pass(Modbus_devices_t &devices)
{
    for (int row = 0; row < MODBUS_DEVICE_ROWS; ++row) {
        if (devices.rs_485[row] == nullptr)
            continue;
        int num = modbus_action_table[row].action_number;
        int presence = Actions_get_presence(num);
        if (presence != devices.prev_presence[row]) {
            Logger_debug(55, "%s(): presence action %d = %d.", MODBUS_THREAD, num, presence);
            // Dropped while on, or absent at the first pass after a start:
            // nothing would ever switch it off.
            if (presence == 0 && devices.sent_on_type[row] != 0) {
                send_commands(devices.rs_485[row], devices.sent_on_type[row], STATUS_OFF);
                devices.sent_on_type[row] = 0;
            }
            devices.prev_presence[row] = presence;
        }
        devices.presence[row] = presence;
        if (presence == 0)
            continue;
        int mode = devices.mode[row] = Actions_get_mode(num);
        if (mode != devices.prev_mode[row])
            Logger_debug(55, "%s(): mode action %d = %d.", MODBUS_THREAD, num, mode);
        int status = Actions_get_status(num);
        if (mode == MODE_ON) {
            if (status != STATUS_ON) {
                Actions_set_status(num, STATUS_ON);
                Logger_message("Action #%d turned on modbus(forced) .", num);
                devices.pause(MODBUS_CHANGE_PAUSE_MS);
            }
        } else if (mode == MODE_AUTO) {
            if (devices.prev_mode[row] != MODE_AUTO && status != STATUS_OFF) {
                Actions_set_status(num, STATUS_OFF);
                Logger_message("Action #%d turned auto off modbus(forced) .", num);
                devices.pause(MODBUS_CHANGE_PAUSE_MS);
            }
        } else if (status != STATUS_OFF) {
            Actions_set_status(num, STATUS_OFF);
            Logger_message("Action #%d turned off modbus (forced) .", num);
            devices.pause(MODBUS_CHANGE_PAUSE_MS);
        }
        devices.prev_mode[row] = mode;
    }
}

void modbus_command_pass(Modbus_devices_t &devices)
{
    for (int row = 0; row < MODBUS_DEVICE_ROWS; ++row) {
        if (devices.rs_485[row] == nullptr || devices.presence[row] == 0)
            continue;
        int num = modbus_action_table[row].action_number;
        int status = Actions_get_status(num);
        int type = Actions_get_type(num);
        bool sent = send_commands(devices.rs_485[row], type, status);
        devices.sent_on_type[row] = sent && status == STATUS_ON ? type : 0;
    }
}

void modbus_devices_close(Modbus_devices_t &devices)
{
    for (RS_485_t *&port : devices.rs_485) {
        RS_485_close(port);
        port = nullptr;
    }
}

void *modbus_thread(void *)
{
    Logger_debug(55, "%s(): start.", MODBUS_THREAD);
    Modbus_devices_t devices{};
    devices.pause = sleep_ms;
    modbus_devices_open(devices);
    while (_Must_quit == 0) {
        devices.pause(MODBUS_FIRST_PAUSE_MS);
        modbus_mode_pass(devices);
        modbus_command_pass(devices);
        // No device of the bus holds the stop back.
        if (reboot_needed())
            Daemon_request_stop();
        devices.pause(MODBUS_LAST_PAUSE_MS);
    }
    modbus_devices_close(devices);
    Logger_debug(55, "%s(): end.", MODBUS_THREAD);
    return nullptr;
}

// ---- main -----------------------------------------------------------------------------

int relay_daemon_run(const char *name, int (*create)(pthread_t *, void *(*)(void *), void *))
{
    int status = 1;
    pthread_t relay, bus;
    if (create(&relay, action_thread, nullptr) != 0) {
        Logger_error("%s(): unable to start GPIO thread.", "main");
    } else if (create(&bus, modbus_thread, nullptr) != 0) {
        // The relays go on being driven until a signal or the reboot marker.
        Logger_error("%s(): unable to start Modbus thread.", "main");
        pthread_join(relay, nullptr);
    } else {
        status = 0;
        Daemon_wait_quit(3);
        pthread_join(relay, nullptr);
        pthread_join(bus, nullptr);
    }
    Logger_debug(50, "%s: return %d.", name, status);
    return status;
}

#ifndef QALVO_NO_MAIN
namespace {

int start_thread(pthread_t *thread, void *(*function)(void *), void *argument)
{
    return pthread_create(thread, nullptr, function, argument);
}

} // namespace

int main(int argc, char *argv[])
{
    if (int status = Daemon_start(argc, argv, {.with_messages = true, .start_level = 50}); status != DAEMON_GO_ON)
        return status;
    install_signal_handler();
    if (Actions_access() != 0) {
        Logger_error("%s(): unable to access to actions table.", "main");
        return 1;
    }
    if (Sensors_access() != 0) {
        Logger_error("%s(): unable to access to sensors table.", "main");
        return 1;
    }
    if (User_access() != 0) {
        Logger_error("%s(): unable to access to user table.", "main");
        return 1;
    }
    return relay_daemon_run(argv[0], start_thread);
}
#endif
