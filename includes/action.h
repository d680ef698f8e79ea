#pragma once
// The devices table, shared object "/action.shm": 24 device records
// (the system's identifiers call a device an action), numbered 1..24.

#include <pthread.h>

#include <cstddef>
#include <ctime>

#define ACTIONS_NUMBER 24
#define ACTION_INTERVALS_NUMBER 16
// The name field: at most 31 characters and a terminating zero. A reader of
// the name pointer copies at most this many bytes and terminates the copy
// itself: the record lives in memory that any process may write.
#define ACTION_NAME_SIZE 32

// One weekly time interval: minutes of the local day (0..1439; a stop before
// the start runs over midnight) and a day mask, bit 0 Monday .. bit 6 Sunday;
// a mask of 0 marks a free slot.
typedef struct interval_s {
    int start;
    int stop;
    int days;
} interval_t;

constexpr int MINUTES_PER_DAY = 1440;

typedef struct action_s {
    int presence;     // non-zero: declared present
    int type;         // 1..24 (1..31 in the process-step edition), 0 while never given a type
    int modes_list;   // 0 on/off, 1 on/off/automatic, 2 opening/off, 3 closing/off
    int mode;         // 0 off, 1 on, 2 automatic
    int codesequence; // programme code, meaning by type (not `sequence`)
    // Default flags of the type, loaded by the type change and read by no
    // program: the capability tests (Actions_has_level...) decide instead.
    int haslevel;
    int hasetalon;
    int status;             // 0 off, 1 on, 2 on with its speed sequence sent
    int runtime;            // seconds run since the last hand-over
    time_t runtime_start;   // monotonic second the counted run started; 0 when not counting
    int security;           // safety class 0..3
    float power;            // nominal power or flow, unit by type
    float setpoint;         // unit by type
    int sequence;           // a number of the type's defaults that no program reads; not the programme
    int speed;              // lighting colour programme 0..18
    float level;            // product-can level
    float etalon;           // hysteresis band around the set-point
    int hassensor;          // a default flag as haslevel: Actions_has_sensor decides
    int sensor;             // sensor number 1..32, 0 for none
    interval_t interval[ACTION_INTERVALS_NUMBER];
    int nb_intervals;       // used slots, 0..16
    int relay_type;         // 0 normal, 1 inverted
    pthread_mutex_t mutex;  // the record's process-shared lock
    int today_runtime;      // seconds run since the last day switch
    int can_run_today;      // 0: barred until the next day switch
    char name[ACTION_NAME_SIZE];
    int reserved[121];
} action_t;

struct shm_action_s {
    action_t action[ACTIONS_NUMBER];
};

// Layout shared by every program of one build; the board's sizes are fixed.
static_assert(sizeof(interval_t) == 12);
static_assert(offsetof(action_t, type) == 4);
static_assert(offsetof(action_t, modes_list) == 8);
static_assert(offsetof(action_t, mode) == 12);
static_assert(offsetof(action_t, codesequence) == 16);
static_assert(offsetof(action_t, haslevel) == 20);
static_assert(offsetof(action_t, hasetalon) == 24);
static_assert(offsetof(action_t, status) == 28);
static_assert(offsetof(action_t, runtime) == 32);
static_assert(offsetof(action_t, reserved) - offsetof(action_t, name) == ACTION_NAME_SIZE);
static_assert(sizeof(shm_action_s) == ACTIONS_NUMBER * sizeof(action_t));
#if defined(__arm__)
static_assert(sizeof(time_t) == 4);
static_assert(sizeof(pthread_mutex_t) == 24);
static_assert(offsetof(action_t, runtime_start) == 36);
static_assert(offsetof(action_t, security) == 40);
static_assert(offsetof(action_t, power) == 44);
static_assert(offsetof(action_t, setpoint) == 48);
static_assert(offsetof(action_t, sequence) == 52);
static_assert(offsetof(action_t, speed) == 56);
static_assert(offsetof(action_t, level) == 60);
static_assert(offsetof(action_t, etalon) == 64);
static_assert(offsetof(action_t, hassensor) == 68);
static_assert(offsetof(action_t, sensor) == 72);
static_assert(offsetof(action_t, interval) == 76);
static_assert(offsetof(action_t, nb_intervals) == 268);
static_assert(offsetof(action_t, relay_type) == 272);
static_assert(offsetof(action_t, mutex) == 276);
static_assert(offsetof(action_t, today_runtime) == 300);
static_assert(offsetof(action_t, can_run_today) == 304);
static_assert(offsetof(action_t, name) == 308);
static_assert(offsetof(action_t, reserved) == 340);
static_assert(sizeof(action_t) == 824);
static_assert(sizeof(shm_action_s) == 19776);
#endif

// The process's mapping of the table; null while not attached. The device
// accessors require it attached (programs attach first and check).
extern shm_action_s *_Actions;

// Attaches the user table, then the actions table.
int Actions_access();
// store-wipe only: creates or re-creates the object, every record zero with
// a fresh lock; the process does not stay attached.
int Actions_create();
// 0 when device num's lock could be taken within timeout_sec seconds.
int Actions_check_lock(int num, int timeout_sec);
// Re-initialises every record lock in place, whoever holds it.
void Actions_unlock_all();

// One getter and one setter per field. For a number outside 1..24 getters
// return -1 (-1.0) and setters change nothing; setters store values unchecked.
int Actions_get_presence(int num);
void Actions_set_presence(int num, int val);
int Actions_get_modes_list(int num);
void Actions_set_modes_list(int num, int val);
int Actions_get_mode(int num);
void Actions_set_mode(int num, int val);
int Actions_get_codesequence(int num);
void Actions_set_codesequence(int num, int val);
int Actions_get_security(int num);
void Actions_set_security(int num, int val);
float Actions_get_power(int num);
void Actions_set_power(int num, float val);
float Actions_get_setpoint(int num);
void Actions_set_setpoint(int num, float val);
int Actions_get_sequence(int num);
void Actions_set_sequence(int num, int val);
int Actions_get_haslevel(int num);
void Actions_set_haslevel(int num, int val);
int Actions_get_hasetalon(int num);
void Actions_set_hasetalon(int num, int val);
int Actions_get_speed(int num);
void Actions_set_speed(int num, int val);
float Actions_get_level(int num);
void Actions_set_level(int num, float val);
float Actions_get_etalon(int num);
void Actions_set_etalon(int num, float val);
int Actions_get_sensor(int num);
void Actions_set_sensor(int num, int val);
int Actions_get_hassensor(int num);
void Actions_set_hassensor(int num, int val);
int Actions_get_relay_type(int num);
void Actions_set_relay_type(int num, int val);
int Actions_get_today_runtime(int num);
void Actions_set_today_runtime(int num, int val);

// 0 for a number outside 1..24.
int Actions_get_status(int num);
int Actions_get_type(int num);

// Points into the shared record (read it bounded by ACTION_NAME_SIZE); the
// empty text for a number outside 1..24.
char *Actions_get_name(int num);
// Stores at most 31 characters of `name`.
void Actions_set_name(int num, const char *name);

// Writes the numbers of the lowest-numbered present devices of `type`, at
// most table_size of them, in ascending order; returns how many.
int Actions_find_type(int type, int *table, int table_size);
// Counts of the present devices: all, those whose status is off, those in
// automatic mode.
int Actions_get_total_number();
int Actions_get_status_off_number();
int Actions_get_mode_auto_number();
// Devices in automatic mode per hundred devices offering it (0 when none offers it).
int Actions_get_optimisation_ratio();

// ---- device-type catalogue ---------------------------------------------------

// Gives device num its type (1..24; 1..31 in the process-step edition) and
// loads the type's defaults and default name; a type outside those is
// reported and changes nothing.
void Actions_set_type(int num, int type);
// Label of the device's current programme ("PLAGE", "ECO", a colour
// programme, "MANUAL"...); the empty text for a device without type.
const char *Actions_get_sequence_label(int num);
// Sets the programme code from a label as the web interface names it.
void Actions_set_sequence_label(int num, const char *lbl);
// Short name of a lighting device's colour programme, else the empty text.
const char *Actions_get_speed_label(int num);
// What a device of its type offers: 1 or 0 (0 for a device without type).
int Actions_has_sensor(int num);
int Actions_has_speed(int num);
int Actions_has_etalon(int num);
int Actions_has_setpoint(int num);
int Actions_has_level(int num);
// Texts for a type (not a device number); the empty text for a type that the
// catalogue does not hold.
const char *Actions_get_power_unit(int action_type);
const char *Actions_get_setpoint_unit(int action_type);
// The programmes' labels ("Plage/Eco/Max") and, not a count, their numbers
// ("1/2/3").
const char *Actions_get_sequences_list(int action_type);
const char *Actions_get_sequences_number(int action_type);

// ---- run time and daily dosing limit ------------------------------------------

// Stores the status; a change to 1 starts counting the run time on the
// monotonic clock, any other change ends it.
void Actions_set_status(int num, int status);
// Hands over the seconds run since the last hand-over and restarts the count;
// 0 for a number outside 1..24.
int Actions_extract_runtime_stat(int num);
// Gives back `seconds` handed over by Actions_extract_runtime_stat that were
// never reported, so the next hand-over carries them.
void Actions_restore_runtime_stat(int num, int seconds);
// At the first call and at each local midnight: today's run times back to 0,
// every device allowed to run again.
void Actions_check_day_switch();
// 1 when a dosing pump has run today as long as the basin volume allows.
int Actions_is_max_daily_runtime_reached(int action_number);
// Bars the device until the next day switch.
void Actions_dont_run_today(int action_number);
int Actions_can_run_today(int action_number);

// ---- weekly time intervals -----------------------------------------------------

// Adds the days of `itv` to the slot with the same start and stop, or appends
// it; -1 for a full list or a number outside 1..24.
int Actions_add_interval(int num, interval_t itv);
// Takes the days of `itv` out of the slots starting at itv.start (its stop
// plays no part) and closes the gaps; -1 only for a number outside 1..24.
int Actions_del_interval(int num, interval_t itv);
void Actions_del_all_intervals_for(int num);
void Actions_del_all_intervals_for_all_actions();
// Replaces device num's whole list, under its lock in one step, by the list
// that the additions of `itv[0..count-1]` to an empty list would give (an
// interval without days is left out). -1 for a number outside 1..24 or when
// an interval found the list full (the others are kept).
int Actions_replace_intervals(int num, const interval_t *itv, int count);
// The device's 16 slots, read in place: from the first up to the first whose
// days are 0. Null for a number outside 1..24.
interval_t *Actions_get_intervals(int num);
// Copies the device's 16 slots into itv[0..15] under the record's lock, so a
// reader never sees a list half rewritten; -1 for a number outside 1..24.
int Actions_copy_intervals(int num, interval_t *itv);
