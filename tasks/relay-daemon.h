#pragma once
// relay-daemon: the relay thread that turns the modes and statuses of
// devices 1 to 15 into relay levels, the bus thread that commands devices
// 16 to 18, and the rules they enforce whatever the regulation decides.
// Each pass below is one cycle of a thread (or a part of one) without its
// waits, so that the tests run them at exact instants.

#include "board-wiring.h"
#include "catalogue.h"
#include "gpio.h"
#include "modbus-rs485.h"
#include "paths.h"

#include <pthread.h>

#include <ctime>

constexpr int RELAY_ROWS = 15;
constexpr int MODBUS_DEVICE_ROWS = 3;
// A timed device on by hand runs this long.
constexpr int ON_TIMEOUT_S = 30;
// The highest colour programme: no more pulses are sent in one pass.
constexpr int MAX_PULSES = LAST_COLOUR_PROGRAMME;

// Type groups of the switching rules.
int is_timeout_dependant(int num);    // dosing pumps: off after 30 s on by hand
int is_flow_dependant(int num);       // on by hand only with strong flow
// Not the filter pump alone: it and the devices that need its water flow,
// which the water-level rules switch off or hand back to the regulation.
int do_stop_filter(int num);
// The heating devices (the first heater's type), which the heater, flow and
// temperature rules look for.
int do_control_filter(int num);
int avoid_reboot_when_active(int num); // holds back the stop for the reboot marker

// The levels of a relay: polarity 0 drives the line high for on; any other
// polarity is inverted.
int relay_on_level(int relay_type);
int relay_off_level(int relay_type);

// ---- relay thread -------------------------------------------------------------------

struct Action_thread_state_t {
    gpio_t *gpio[RELAY_ROWS]; // null for a line that could not be opened
    int presence[RELAY_ROWS];
    int prev_presence[RELAY_ROWS];
    int mode[RELAY_ROWS];
    int prev_mode[RELAY_ROWS];
    int speed[RELAY_ROWS];
    int prev_speed[RELAY_ROWS];
    time_t on_timeout[RELAY_ROWS]; // monotonic seconds; -1 for none
    // What the last output pass left on the line (from the start until the
    // first pass, counted as on), so that a device dropped while on, or
    // while the daemon was not running, is switched off once.
    bool driven_on[RELAY_ROWS];
    int driven_off_level[RELAY_ROWS];

    int flow_status;
    int filter_actions[8]; // device numbers of the first present filter pumps (a device is an action)
    int filter_actions_number;
    time_t ts;
    // 1 while no device that holds back the reboot (a dosing pump) was found
    // on in this cycle: the system is idle enough for the reboot marker to
    // stop the daemon.
    int iddle_system;
    float temperature;
    bool temperature_read; // false until a water temperature was read
    float temperature_max;

    // Writes a level or a pulse train (gpio_write); tests record it.
    int (*write)(gpio_t *gpio, int val, int repetition);
};

// Start of the thread: every line opened as an output at the off level of
// its device's polarity (those that cannot be are logged and left out),
// every previous value and deadline -1.
void action_thread_open(Action_thread_state_t &state);
// One cycle without its final wait: inputs, mode pass, heater, low-water,
// flow and temperature rules, output pass, reboot check.
void action_cycle(Action_thread_state_t &state);
// End of the thread: the lines are released as they are.
void action_thread_close(Action_thread_state_t &state);

// The parts of a cycle, in their order.
void action_read_inputs(Action_thread_state_t &state);
void action_mode_pass(Action_thread_state_t &state);
void action_heater_rule(const Action_thread_state_t &state);
void action_low_level_rule();
void action_flow_rule();
void action_temperature_rule(const Action_thread_state_t &state);
void action_output_pass(Action_thread_state_t &state);

void *action_thread(void *unused);

// ---- bus devices --------------------------------------------------------------------

// One write to a device on the bus: a coil (function 5) or a holding
// register (function 6).
struct Modbus_command_t {
    bool coil;
    int slave;
    int address;
    int value;
};

// The commands for a device of `type` at `status` (1: on; anything else:
// off), at most 2; how many (0 for a type that takes none).
int modbus_device_commands(int type, int status, Modbus_command_t commands[2]);

struct Modbus_devices_t {
    RS_485_t *rs_485[MODBUS_DEVICE_ROWS]; // null for a row that cannot be used
    int presence[MODBUS_DEVICE_ROWS];
    int prev_presence[MODBUS_DEVICE_ROWS];
    int mode[MODBUS_DEVICE_ROWS];
    int prev_mode[MODBUS_DEVICE_ROWS];
    // The type whose on commands went out last, 0 when the last were off
    // commands (or none); from the start until the first pass, the record's
    // type: a device dropped while on, or while the daemon was not running,
    // gets its off commands.
    int sent_on_type[MODBUS_DEVICE_ROWS];
    void (*pause)(int ms); // the waits of the thread
};

// Start of the thread: the port of each row of `modbus_action_table`
// (RS_485_open_row; a row whose port cannot be used is left out), every
// previous value -1, every device counted as on.
void modbus_devices_open(Modbus_devices_t &devices);
void modbus_mode_pass(Modbus_devices_t &devices);
void modbus_command_pass(Modbus_devices_t &devices);
void modbus_devices_close(Modbus_devices_t &devices);

void *modbus_thread(void *unused);

// 1 when the reboot marker exists (a link counts; it is not followed).
int reboot_needed();

// ---- main -----------------------------------------------------------------------------

// Starts the relay thread, then the bus thread, with `create`
// (pthread_create with default attributes), waits for the stop and joins
// them; the exit status: 0 with both threads run, 1 when one could not be
// started (after a failed bus thread, once the relay thread has ended).
int relay_daemon_run(const char *name, int (*create)(pthread_t *, void *(*)(void *), void *));
