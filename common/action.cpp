/*
 * Keeps the device records in a shared-memory table of ACTIONS_NUMBER action_t entries, numbered
 * from 1, each with its own mutex. Actions_create builds and clears the table once, and each
 * process then calls Actions_access to map it into _Actions, which every other function uses.
 * Field getters and setters take the record's mutex through Shm_with_lock, while counts and type
 * lookups read 32-bit fields unlocked. A built-in catalogue supplies per-type defaults (applied by
 * Actions_set_type), units and programme labels. The rest keeps run-time counters on a monotonic
 * clock with a daily reset, and a list of weekly time slots per device.
 */
#include "action.h"

#include "catalogue.h"
#include "clock.h"
#include "edition.h"
#include "logger.h"
#include "numtext.h"
#include "shm-table.h"
#include "user.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <type_traits>

// The mapping of this process, null until Actions_access succeeds; record(), the counts and the
// day switch dereference it without a check, so they need that call first.
shm_action_s *_Actions = nullptr;

namespace {

// One shared-memory name for both Actions_create and Actions_access, so both reach the same table.
const char TABLE_NAME[] = "/action.shm";

// Device numbers are 1-based: num maps to action[num - 1].
bool is_action_number_valid(int num) { return num >= 1 && num <= ACTIONS_NUMBER; }

// The record of device num, or null for a number outside 1..24.
action_t *record(int num) { return is_action_number_valid(num) ? &_Actions->action[num - 1] : nullptr; }

// A 32-bit field read without the record lock (lookups and counts walk the
// table unlocked): one whole value, never a torn one.
int peek(int &field) { return std::atomic_ref<int>(field).load(std::memory_order_relaxed); }

// A bounded, terminated copy of a name that lives in shared memory.
std::string name_copy(const char *name) { return std::string(name, strnlen(name, ACTION_NAME_SIZE)); }

// Stores the first `length` bytes of `name` (Shm_name_length), the rest of
// the field zero.
void store_name(action_t *act, const char *name, size_t length)
{
    std::memcpy(act->name, name, length);
    std::memset(act->name + length, 0, ACTION_NAME_SIZE - length);
}

void action_init(action_t *act)
{
    Logger_debug(55, "%s(%p): start.", __func__, static_cast<void *>(act));
    // The record is cleared before its mutex is initialised; the other order would wipe the fresh
    // mutex.
    std::memset(static_cast<void *>(act), 0, sizeof(action_t));
    Shm_mutex_init(&act->mutex);
    Logger_debug(55, "%s(%p): end.", __func__, static_cast<void *>(act));
}

// Locked read of one field, chosen by a member pointer. A bad number gives T(-1) (-1.0f for
// floats), and -1 is also the fallback handed to Shm_with_lock, so the value alone does not tell a
// bad number from a read that did not happen. The cast makes explicit the double that %f expects.
template <typename T>
T get_field(const char *func, int num, T action_t::*field)
{
    Logger_debug(50, "%s(%d): start.", func, num);
    action_t *act = record(num);
    if (act == nullptr)
        return T(-1);
    T value = Shm_with_lock(&act->mutex, T(-1), [&] { return act->*field; });
    if constexpr (std::is_same_v<T, float>)
        Logger_debug(50, "%s(%d): return %f.", func, num, static_cast<double>(value));
    else
        Logger_debug(50, "%s(%d): return %d.", func, num, value);
    return value;
}

// Locked write of one field; a number outside the table is ignored, with only the start message
// logged.
template <typename T>
void set_field(const char *func, int num, T action_t::*field, T val)
{
    if constexpr (std::is_same_v<T, float>)
        Logger_debug(50, "%s(%d, %f): start.", func, num, static_cast<double>(val));
    else
        Logger_debug(50, "%s(%d, %d): start.", func, num, val);
    action_t *act = record(num);
    if (act == nullptr)
        return;
    Shm_with_lock(&act->mutex, [&] { act->*field = val; });
    if constexpr (std::is_same_v<T, float>)
        Logger_debug(50, "%s(%d, %f): end.", func, num, static_cast<double>(val));
    else
        Logger_debug(50, "%s(%d, %d): end.", func, num, val);
}

// Counts the present records that `matches`, without locking.
template <typename Matches>
int count_present(const char *func, Matches matches)
{
    Logger_debug(50, "%s(): start.", func);
    int count = 0;
    // Each field read is whole, but records changed meanwhile by other processes may be counted
    // with a mix of old and new values.
    for (action_t &act : _Actions->action)
        if (peek(act.presence) != 0 && matches(act))
            ++count;
    Logger_debug(50, "%s(): return %d.", func, count);
    return count;
}

} // namespace

int Actions_access()
{
    Logger_debug(50, "%s(): start.", __func__);
    // A second call in the same process keeps the existing mapping and succeeds.
    if (_Actions != nullptr) {
        Logger_debug(50, "%s(): _Actions is already initialized.", __func__);
        return 0;
    }
    // Nothing is mapped when User_access fails.
    if (User_access() != 0)
        return -1;
    _Actions = static_cast<shm_action_s *>(Shm_attach(__func__, TABLE_NAME, sizeof(shm_action_s),
                                                      "%s(): unable to map the shared memory file '%s'."));
    if (_Actions == nullptr)
        return -1;
    Logger_debug(50, "%s(): Ok.", __func__);
    return 0;
}

// Opens, sizes, maps and clears the table, then unmaps it. It does not set _Actions, so the
// creating process still calls Actions_access. If this process already has _Actions, the table is
// left as it is and 0 is returned.
int Actions_create()
{
    Logger_debug(50, "%s(): start.", __func__);
    if (_Actions != nullptr) {
        Logger_debug(50, "%s(): _Actions is already initialized.\n", __func__);
        return 0;
    }
    Shm_create_step step = SHM_CREATE_OK;
    auto *table = static_cast<shm_action_s *>(Shm_create_map(TABLE_NAME, sizeof(shm_action_s), &step));
    // Each failed step is logged with its own message; only SHM_CREATE_OK goes on to clear the
    // table.
    switch (step) {
    case SHM_CREATE_OPEN_FAILED:
        Logger_error("%s(): unable to open shared memory file '%s'.\n", __func__, TABLE_NAME);
        return -1;
    case SHM_CREATE_SIZE_FAILED:
        Logger_error("%s(): unable to size shared memory file '%s'.\n", __func__, TABLE_NAME);
        return -1;
    case SHM_CREATE_MAP_FAILED:
        Logger_error("%s(): unable to map the shared memory file '%s'.\n", __func__, TABLE_NAME);
        return -1;
    case SHM_CREATE_OK:
        break;
    }
    std::memset(static_cast<void *>(table), 0, sizeof(shm_action_s));
    for (action_t &act : table->action)
        action_init(&act);
    // Only this temporary mapping is released; the cleared records stay in the shared-memory
    // object for Actions_access.
    Shm_unmap(table, sizeof(shm_action_s));
    Logger_debug(50, "%s(): Ok.", __func__);
    return 0;
}

int Actions_check_lock(int num, int timeout_sec)
{
    // A number outside the table has no lock to probe.
    if (_Actions == nullptr || !is_action_number_valid(num))
        return -1;
    // Returns what Shm_check_lock reports for the record's mutex within timeout_sec; -1 also
    // answers a missing table or a bad number.
    return Shm_check_lock(&record(num)->mutex, timeout_sec);
}

// Re-initialises every record's mutex in place, so a lock held at that moment no longer excludes
// others; record contents are not touched.
void Actions_unlock_all()
{
    if (_Actions == nullptr)
        return;
    for (action_t &act : _Actions->action)
        Shm_mutex_init(&act.mutex);
}

// Per-field accessors over get_field and set_field. Each takes the record lock for one field only,
// so several fields read this way give no consistent snapshot.
int Actions_get_presence(int num) { return get_field(__func__, num, &action_t::presence); }
void Actions_set_presence(int num, int val) { set_field(__func__, num, &action_t::presence, val); }
int Actions_get_modes_list(int num) { return get_field(__func__, num, &action_t::modes_list); }
void Actions_set_modes_list(int num, int val) { set_field(__func__, num, &action_t::modes_list, val); }
int Actions_get_mode(int num) { return get_field(__func__, num, &action_t::mode); }
void Actions_set_mode(int num, int val) { set_field(__func__, num, &action_t::mode, val); }
int Actions_get_codesequence(int num) { return get_field(__func__, num, &action_t::codesequence); }
void Actions_set_codesequence(int num, int val) { set_field(__func__, num, &action_t::codesequence, val); }
int Actions_get_security(int num) { return get_field(__func__, num, &action_t::security); }
void Actions_set_security(int num, int val) { set_field(__func__, num, &action_t::security, val); }
float Actions_get_power(int num) { return get_field(__func__, num, &action_t::power); }
void Actions_set_power(int num, float val) { set_field(__func__, num, &action_t::power, val); }
float Actions_get_setpoint(int num) { return get_field(__func__, num, &action_t::setpoint); }
void Actions_set_setpoint(int num, float val) { set_field(__func__, num, &action_t::setpoint, val); }
int Actions_get_sequence(int num) { return get_field(__func__, num, &action_t::sequence); }
void Actions_set_sequence(int num, int val) { set_field(__func__, num, &action_t::sequence, val); }
int Actions_get_haslevel(int num) { return get_field(__func__, num, &action_t::haslevel); }
void Actions_set_haslevel(int num, int val) { set_field(__func__, num, &action_t::haslevel, val); }
int Actions_get_hasetalon(int num) { return get_field(__func__, num, &action_t::hasetalon); }
void Actions_set_hasetalon(int num, int val) { set_field(__func__, num, &action_t::hasetalon, val); }
int Actions_get_speed(int num) { return get_field(__func__, num, &action_t::speed); }
void Actions_set_speed(int num, int val) { set_field(__func__, num, &action_t::speed, val); }
float Actions_get_level(int num) { return get_field(__func__, num, &action_t::level); }
void Actions_set_level(int num, float val) { set_field(__func__, num, &action_t::level, val); }
float Actions_get_etalon(int num) { return get_field(__func__, num, &action_t::etalon); }
void Actions_set_etalon(int num, float val) { set_field(__func__, num, &action_t::etalon, val); }
int Actions_get_sensor(int num) { return get_field(__func__, num, &action_t::sensor); }
void Actions_set_sensor(int num, int val) { set_field(__func__, num, &action_t::sensor, val); }
int Actions_get_hassensor(int num) { return get_field(__func__, num, &action_t::hassensor); }
void Actions_set_hassensor(int num, int val) { set_field(__func__, num, &action_t::hassensor, val); }
int Actions_get_relay_type(int num) { return get_field(__func__, num, &action_t::relay_type); }
void Actions_set_relay_type(int num, int val) { set_field(__func__, num, &action_t::relay_type, val); }
int Actions_get_today_runtime(int num) { return get_field(__func__, num, &action_t::today_runtime); }
void Actions_set_today_runtime(int num, int val) { set_field(__func__, num, &action_t::today_runtime, val); }

// Unlike the generic getters, a bad number or an unread value gives 0 here, not -1, and logging is
// at level 55.
int Actions_get_status(int num)
{
    Logger_debug(55, "%s(%d): start.", __func__, num);
    action_t *act = record(num);
    if (act == nullptr)
        return 0;
    int status = Shm_with_lock(&act->mutex, 0, [&] { return act->status; });
    Logger_debug(55, "%s(%d): return %d.", __func__, num, status);
    return status;
}

// Read unlocked with peek; a bad number gives 0, which catalogue_entry treats as no type.
int Actions_get_type(int num)
{
    Logger_debug(50, "%s(%d): start.", __func__, num);
    action_t *act = record(num);
    if (act == nullptr)
        return 0;
    int type = peek(act->type);
    Logger_debug(50, "%s(): return %d.", __func__, type);
    return type;
}

// Returns a pointer into shared memory, not a copy, so the bytes may change once the lock is
// released. The static empty buffer is cleared on each use because the non-const return type lets
// a caller write into it.
char *Actions_get_name(int num)
{
    static char no_name[1] = "";
    Logger_debug(50, "%s(%d): start.", __func__, num);
    action_t *act = record(num);
    if (act == nullptr) {
        no_name[0] = '\0';
        return no_name;
    }
    // Taken and released: a name being stored is complete before the pointer
    // is handed out. Behind a broken lock the name may be torn: none is given.
    if (!Shm_with_lock(&act->mutex, [] {})) {
        no_name[0] = '\0';
        return no_name;
    }
    // name_copy bounds the logged text to ACTION_NAME_SIZE, whether or not the field holds a
    // terminator.
    Logger_debug(50, "%s(%d): return %s.", __func__, num, name_copy(act->name).c_str());
    return act->name;
}

void Actions_set_name(int num, const char *name)
{
    Logger_debug(50, "%s(%d, %s): start.", __func__, num, name != nullptr ? name : "");
    action_t *act = record(num);
    if (act == nullptr || name == nullptr)
        return;
    // The length is measured before locking, so the critical section only copies bytes.
    size_t length = Shm_name_length(name, ACTION_NAME_SIZE);
    Shm_with_lock(&act->mutex, [&] { store_name(act, name, length); });
    Logger_debug(50, "%s(%d): return.", __func__, num);
}

// Writes the numbers of present records of `type` into table in increasing order, stopping once
// table_size are written, and returns how many. A null table or a table_size of 0 or less gives 0.
// Example: devices 2 and 7 present with that type and table_size 1 give table[0] = 2 and a result
// of 1.
int Actions_find_type(int type, int *table, int table_size)
{
    Logger_debug(50, "%s(%d, %p, %d): start.", __func__, type, static_cast<void *>(table), table_size);
    int found = 0;
    for (int num = 1; table != nullptr && num <= ACTIONS_NUMBER; ++num) {
        if (found >= table_size)
            break;
        // num stays in 1..ACTIONS_NUMBER here, so record() never returns null.
        action_t &act = *record(num);
        if (peek(act.presence) != 0 && peek(act.type) == type)
            table[found++] = num;
    }
    Logger_debug(50, "%s(): return %d.", __func__, found);
    return found;
}

int Actions_get_total_number()
{
    return count_present(__func__, [](action_t &) { return true; });
}

int Actions_get_status_off_number()
{
    return count_present(__func__, [](action_t &act) { return peek(act.status) == STATUS_OFF; });
}

int Actions_get_mode_auto_number()
{
    return count_present(__func__, [](action_t &act) { return peek(act.mode) == MODE_AUTO; });
}

// Percentage of present devices in MODE_AUTO against present devices whose modes list is
// MODES_ON_OFF_AUTO. The two counts are independent: a device in auto counts as selected whatever
// its modes list. Integer division truncates, so 2 selected of 3 offered gives 66. With no device
// offered, 0 is returned before the end message is logged.
int Actions_get_optimisation_ratio()
{
    Logger_debug(50, "%s(): start.", __func__);
    int offered = 0;
    int selected = 0;
    for (action_t &act : _Actions->action) {
        if (peek(act.presence) == 0)
            continue;
        if (peek(act.modes_list) == MODES_ON_OFF_AUTO)
            ++offered;
        if (peek(act.mode) == MODE_AUTO)
            ++selected;
    }
    if (offered == 0)
        return 0;
    int ratio = selected * 100 / offered;
    Logger_debug(50, "%s(): return %d.", __func__, ratio);
    return ratio;
}

// ---- device-type catalogue ---------------------------------------------------

namespace {

// One row per device type in type order: row i is type i + 1. The numeric columns are what
// Actions_set_type writes into a record, and the texts answer the unit and programme-list queries.
struct Type_entry {
    const char *french_name;
    const char *english_name;
    const char *power_unit;
    const char *setpoint_unit; // null: degrees in the installation's unit system
    // Slash-separated programme names and their numbers, handed out as they stand by
    // Actions_get_sequences_list and Actions_get_sequences_number.
    const char *sequences_list;
    const char *sequences_number;
    int modes_list;
    int security;
    float power;
    float setpoint;
    int sequence;
    int haslevel;
    int hasetalon;
    float etalon;
    int hassensor;
    int sensor;
    int codesequence;
    int speed;
    int level;
};

// Programme lists shared by several rows.
const char PLAGE_ECO_MAX[] = "Plage/Eco/Max";
const char ONE_TO_THREE[] = "1/2/3";
const char COLOURS[] = "Off/White/Blue/Lagon/Cyan/Violet/Magenta/Rose/Rouge/Orange/Vert/Eau/Fast/Slow/Parade/rythme/"
                       "Style/Random/Colours";
const char ONE_TO_NINETEEN[] = "1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19";

// The names, units and lists are kept exactly on purpose, odd ones included
// ("Flocculate pump", "Electrolyse", "Hammam euca", "rythme"): records store
// the names and the web interface shows and sends back these texts.
// clang-format off
const Type_entry CATALOGUE[] = {
    // names, power unit, set-point unit, programme list and numbers,
    // modes, security, power, set-point, sequence, haslevel, hasetalon, etalon, hassensor, sensor, code, speed, level
    {"Pompe filtration", "Filter pump", "m3/h", "", "Plage/Night/Day/Winter", "1/2/3/4",  1, 1,  8.0f,   0.0f, 1, 0, 0,  1.0f, 0,  0, 0, 0,  0},
    {"Pompe pH-", "PH- pump", "ml/min", "pt", PLAGE_ECO_MAX, ONE_TO_THREE,                1, 1, 35.0f,   7.2f, 1, 1, 1,  0.3f, 1,  1, 1, 0, 10},
    {"Pompe pH+", "PH+ pump", "ml/min", "pt", PLAGE_ECO_MAX, ONE_TO_THREE,                1, 1, 35.0f,   7.1f, 1, 1, 1,  0.3f, 1,  1, 1, 0, 10},
    {"Pompe Chlore", "Chlorine pump", "ml/min", "mg/l", PLAGE_ECO_MAX, ONE_TO_THREE,      1, 1,  0.6f,   1.2f, 1, 1, 1,  0.1f, 1, 13, 1, 0, 10},
    {"Pompe flocculant", "Flocculate pump", "ml/min", "mg/l", PLAGE_ECO_MAX, ONE_TO_THREE, 1, 3, 0.6f,  50.0f, 1, 1, 0,  1.0f, 0,  0, 1, 0, 10},
    {"Electrolyse", "Electrolyse", "kW/h", "mV", PLAGE_ECO_MAX, ONE_TO_THREE,             1, 0,  0.6f, 700.0f, 1, 0, 1, 50.0f, 1,  2, 1, 0,  0},
    {"Chauffage", "Heating", "kW/h", nullptr, PLAGE_ECO_MAX, ONE_TO_THREE,                1, 0,  0.6f,  27.0f, 1, 0, 1,  3.0f, 1,  4, 1, 0,  0},
    {"Ouverture volet", "Roller open", "kW/h", "", "", "",                                2, 3,  0.6f,   0.0f, 0, 0, 0,  1.0f, 0,  0, 0, 0,  0},
    {"Eclairage", "Lighting", "kW/h", "", PLAGE_ECO_MAX, ONE_TO_THREE,                    1, 1,  0.6f,   0.0f, 0, 0, 0,  1.0f, 0,  0, 0, 0,  0},
    {"Filtration variable", "Variable filter", "m3/h", "", "1/2/3/4/5/6/7/8", "1/2/3/4/5/6/7/8",
                                                                                          1, 1,  0.6f,   0.0f, 0, 0, 0,  1.0f, 0,  0, 0, 0,  0},
#if defined(QALVO_PROCESS_STEP)
    // The process-step edition's clean valve keeps a band.
    {"Valve nettoyage", "Clean valve", "kW/h", "", "Eco/1/7/30", "1/2/3/4",               1, 0,  0.6f,   0.0f, 0, 0, 1,  0.3f, 0,  5, 0, 0,  0},
#else
    {"Valve nettoyage", "Clean valve", "kW/h", "", "Eco/1/7/30", "1/2/3/4",               1, 0,  0.6f,   0.0f, 0, 0, 0,  0.3f, 0,  5, 0, 0,  0},
#endif
    {"Eclairage Modbus", "Modbus lighting", "kW/h", "", COLOURS, ONE_TO_NINETEEN,         0, 0,  0.6f,   0.0f, 0, 0, 0,  1.0f, 0,  0, 0, 0,  0},
    {"Pompe Redox", "Redox pump", "ml/min", "mV", PLAGE_ECO_MAX, ONE_TO_THREE,            1, 1, 35.0f, 500.0f, 1, 1, 1, 50.0f, 1,  2, 1, 0,  0},
    {"Auxiliaire", "Auxiliary", "kW/h", "", PLAGE_ECO_MAX, ONE_TO_THREE,                  1, 1,  0.6f,   0.0f, 0, 0, 0,  1.0f, 0,  0, 0, 0,  0},
    {"Fermeture volet", "Roller close", "kW/h", "", "", "",                               3, 3,  0.6f,   0.0f, 0, 0, 0,  1.0f, 0,  0, 0, 0,  0},
    {"Eclairage led", "Led lighting", "kW/h", "", PLAGE_ECO_MAX, ONE_TO_THREE,            1, 0,  0.6f,   0.0f, 2, 0, 0,  1.0f, 0,  0, 0, 2,  0},
    {"Robot nettoyage", "Robot Cleaner", "kW/h", "", PLAGE_ECO_MAX, ONE_TO_THREE,         1, 1,  0.6f,   0.0f, 0, 0, 0,  1.0f, 0,  0, 0, 0,  0},
    {"Traitement UVC OXY", "UV oxy Treatment", "ml/min", "mV", "", "",                    1, 1,  0.6f, 200.0f, 0, 1, 1, 50.0f, 1,  2, 1, 0,  0},
    {"Sauna", "Sauna", "kW/h", nullptr, PLAGE_ECO_MAX, ONE_TO_THREE,                      1, 1,  0.6f,  45.0f, 1, 0, 1, 10.0f, 1,  6, 1, 0,  0},
    {"Hammam Carel", "Hammam Carel", "kW/h", nullptr, PLAGE_ECO_MAX, ONE_TO_THREE,        1, 1,  0.6f,  45.0f, 1, 0, 1, 10.0f, 1, 19, 1, 0,  0},
#if defined(QALVO_PROCESS_STEP)
    // The process-step edition's filling valve has no level set-point.
    {"Remplissage", "Electro valve", "kW/h", "", PLAGE_ECO_MAX, ONE_TO_THREE,             1, 2,  0.6f,   0.0f, 0, 0, 0,  1.0f, 0,  0, 0, 0,  0},
#else
    {"Remplissage", "Electro valve", "kW/h", "m", PLAGE_ECO_MAX, ONE_TO_THREE,            1, 2,  0.6f,  50.0f, 0, 0, 1,  0.3f, 1,  0, 1, 0,  0},
#endif
    {"Hammam light", "Hammam light", "", "", "", "",                                      1, 3,  0.6f,   0.0f, 0, 0, 0,  1.0f, 0,  0, 0, 0,  0},
    {"Hammam euca", "Hammam euca", "", "", "", "",                                        1, 3,  0.6f,   0.0f, 0, 0, 0,  1.0f, 0,  0, 0, 0,  0},
    {"Chauffage", "Heating", "kW/h", nullptr, PLAGE_ECO_MAX, ONE_TO_THREE,                1, 0,  0.6f,  27.0f, 1, 0, 1,  3.0f, 1,  4, 1, 0,  0},
#if defined(QALVO_PROCESS_STEP)
    // The process-step edition's valves and pumps; the last one's set-point is a pressure.
    {"vanne VA1", "vanne VA1", "L/min", "", PLAGE_ECO_MAX, ONE_TO_THREE,                  1, 1,  0.6f,   0.0f, 1, 0, 0,  1.0f, 0,  0, 1, 0,  0},
    {"vanne V01", "vanne V01", "L/min", "", PLAGE_ECO_MAX, ONE_TO_THREE,                  1, 1,  0.6f,   0.0f, 1, 0, 0,  1.0f, 0,  0, 1, 0,  0},
    {"vanne V03", "vanne V03", "L/min", "", PLAGE_ECO_MAX, ONE_TO_THREE,                  1, 1,  0.6f,   0.0f, 1, 0, 0,  1.0f, 0,  0, 1, 0,  0},
    {"vanne VS1", "vanne VS1", "L/min", "", PLAGE_ECO_MAX, ONE_TO_THREE,                  1, 1,  0.6f,   0.0f, 1, 0, 0,  1.0f, 0,  0, 1, 0,  0},
    {"vanne VAIR", "vanne VAIR", "L/min", "", PLAGE_ECO_MAX, ONE_TO_THREE,                1, 1,  0.6f,   0.0f, 1, 0, 0,  1.0f, 0,  0, 1, 0,  0},
    {"pompe SPR", "pompe SPR", "L/min", "", PLAGE_ECO_MAX, ONE_TO_THREE,                  1, 1,  0.6f,   0.0f, 1, 0, 0,  1.0f, 0,  0, 1, 0,  0},
    {"pompe", "pompe", "m3/h", "mBar", PLAGE_ECO_MAX, ONE_TO_THREE,                       1, 1,  0.6f,  10.0f, 1, 0, 1,  0.1f, 0,  3, 1, 0,  0},
#endif
};
// clang-format on

constexpr int TYPES_NUMBER = static_cast<int>(std::size(CATALOGUE));
// Type numbers are row positions, so adding or removing a row without updating STEP_DEVICE_TYPES
// or DEVICE_TYPES fails the build.
static_assert(TYPES_NUMBER == (PROCESS_STEP_EDITION ? STEP_DEVICE_TYPES : DEVICE_TYPES));

// The colour programmes of Modbus and LED lighting, by `speed`; their texts
// ("Fushia" included) are kept exactly on purpose, as the catalogue's.
constexpr int PROGRAMMES_NUMBER = LAST_COLOUR_PROGRAMME + 1;
// Indexed by a record's speed, with 19 rows to match PROGRAMMES_NUMBER. If LAST_COLOUR_PROGRAMME
// grew without new rows, the extra entries would hold null pointers, and the label functions
// return entries as they stand.
const struct {
    const char *label;
    const char *short_name;
} PROGRAMMES[PROGRAMMES_NUMBER] = {
    {"Aucune séquence", "Aucune"},     {"Eclairage blanc", "Blanc"},    {"Eclairage bleu", "Bleu"},
    {"Eclairage Turquoise", "Turquoise"}, {"Eclairage Ciel", "Ciel"},   {"Eclairage Violet", "Violet"},
    {"Eclairage Fushia", "Fushia"},    {"Eclairage Rose", "Rose"},      {"Eclairage Rouge", "Rouge"},
    {"Eclairage Orange", "Orange"},    {"Eclairage Vert", "Vert"},      {"Eclairage Anis", "Anis"},
    {"Sequence rapide", "Rapide"},     {"Sequence lente", "Lente"},     {"Sequence parade", "Parade"},
    {"Sequence rythme", "Rythme"},     {"Dégradés de bleus", "Blues"},  {"Sequence Random", "Random"},
    {"Sequence Couleurs", "Couleurs"},
};

// Every lookup checks its index first: the numbers come from shared memory.
const Type_entry *catalogue_entry(int type)
{
    // Example: type 1 gives the first row, "Pompe filtration"; 0, negatives and TYPES_NUMBER + 1
    // give null.
    return type >= 1 && type <= TYPES_NUMBER ? &CATALOGUE[type - 1] : nullptr;
}

// Only 0..LAST_COLOUR_PROGRAMME is a programme; any other speed makes the label functions fall
// back.
bool is_programme(int speed) { return speed >= 0 && speed < PROGRAMMES_NUMBER; }

// The valves and pumps 25..31 of the process-step edition, programmed as the
// dosing devices are.
bool is_process_step_type(int type)
{
    // PROCESS_STEP_EDITION is a constant, so outside that edition this is always false, and those
    // type numbers lie beyond the catalogue.
    return PROCESS_STEP_EDITION && type >= STEP_VALVE_VA1 && type <= STEP_PRESSURE_PUMP;
}

// Linear membership test over a short braced list of type constants.
bool type_in(int type, std::initializer_list<int> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// One column of the catalogue for `type`, `fallback` outside the catalogue.
template <typename T>
T column(int type, T Type_entry::*field, T fallback)
{
    // Goes through catalogue_entry, so an out-of-range type reads no row.
    const Type_entry *entry = catalogue_entry(type);
    return entry != nullptr ? entry->*field : fallback;
}

// The fallbacks apply to types outside the catalogue; Actions_set_type rejects those first, so
// from there the catalogue row always decides.
int default_action_modes_list(int type) { return column(type, &Type_entry::modes_list, 1); }
int default_action_security(int type) { return column(type, &Type_entry::security, 3); }
float default_action_power(int type) { return column(type, &Type_entry::power, 0.6f); }
float default_action_setpoint(int type) { return column(type, &Type_entry::setpoint, 0.0f); }
int default_action_sequence(int type) { return column(type, &Type_entry::sequence, 0); }
int has_action_level(int type) { return column(type, &Type_entry::haslevel, 0); }
int has_action_etalon(int type) { return column(type, &Type_entry::hasetalon, 0); }
float default_action_etalon(int type) { return column(type, &Type_entry::etalon, 1.0f); }
int has_sensor_type(int type) { return column(type, &Type_entry::hassensor, 0); }
int default_sensor_type(int type) { return column(type, &Type_entry::sensor, 0); }
int default_action_codesequence(int type) { return column(type, &Type_entry::codesequence, 0); }
int default_action_speed(int type) { return column(type, &Type_entry::speed, 0); }
int default_action_level(int type) { return column(type, &Type_entry::level, 0); }

const char *default_action_name(int type)
{
    // A value of 1 picks the French column and any other the English one; an unknown type is named
    // "Autre" or "Other".
    bool french = User_get_lang() == 1;
    return french ? column(type, &Type_entry::french_name, "Autre") : column(type, &Type_entry::english_name, "Other");
}

// A label's first three characters against `word`, ignoring case.
bool label_is(const char *lbl, const char *word) { return strncasecmp(lbl, word, 3) == 0; }

} // namespace

// Turns a record into a device of `type`. Every catalogue column is copied, the name is reset to
// the type's default in the user's language, and mode, relay_type and today_runtime are zeroed,
// all under one lock so readers never see a half-changed record. presence, status, runtime,
// runtime_start and the time slots keep their values. An unknown type is logged and changes
// nothing.
void Actions_set_type(int num, int type)
{
    Logger_debug(50, "%s(%d, %d): start.", __func__, num, type);
    action_t *act = record(num);
    if (act == nullptr)
        return;
    if (catalogue_entry(type) == nullptr) {
        Logger_error("%s(%d, %d): wrong actuator type.", __func__, num, type);
        return;
    }
    Shm_with_lock(&act->mutex, [&] {
        act->type = type;
        act->modes_list = default_action_modes_list(type);
        act->mode = 0;
        act->security = default_action_security(type);
        act->power = default_action_power(type);
        act->setpoint = default_action_setpoint(type);
        act->sequence = default_action_sequence(type);
        act->haslevel = has_action_level(type);
        act->hasetalon = has_action_etalon(type);
        act->etalon = default_action_etalon(type);
        act->hassensor = has_sensor_type(type);
        act->sensor = default_sensor_type(type);
        act->codesequence = default_action_codesequence(type);
        act->speed = default_action_speed(type);
        // The catalogue keeps level as an int and the record as a float, so 10 becomes 10.0f.
        act->level = static_cast<float>(default_action_level(type));
        const char *name = default_action_name(type); // the installation lock inside the device's
        store_name(act, name, Shm_name_length(name, ACTION_NAME_SIZE));
        act->relay_type = 0;
        act->today_runtime = 0;
    });
    Logger_debug(50, "%s(): return.", __func__);
}

// Builds the label from type, code, mode and speed, each read separately (type unlocked, the
// others under their own lock), so the four may come from different moments. In auto, a filter
// pump's code picks PLAGE/NIGHT/DAY/WINTER and an eco/max type's code picks PLAGE/ECO/MAX. Modbus
// and LED lighting in on or auto show their programme's long label. Example: a filter pump in
// MODE_AUTO with code 2 reads "DAY", and with code 5 reads "MANUAL".
const char *Actions_get_sequence_label(int num)
{
    Logger_debug(50, "%s(%d): start.", __func__, num);
    int type = Actions_get_type(num);
    if (type == DEVICE_TYPE_NONE)
        return "";
    int code = Actions_get_codesequence(num);
    int mode = Actions_get_mode(num);
    int speed = Actions_get_speed(num);
    // The types whose programmes read "PLAGE", "ECO", "MAX".
    bool eco_max = type_in(type, {PH_MINUS_PUMP, PH_PLUS_PUMP, CHLORINE_PUMP, FLOCCULANT_PUMP, ELECTROLYSIS, HEATING,
                                  LIGHTING, REDOX_PUMP, AUXILIARY, ROBOT, UV_OXY, SAUNA, HAMMAM, FILLING_VALVE,
                                  SECOND_HEATING}) ||
                   is_process_step_type(type);
    if (type == FILTER_PUMP && mode == MODE_AUTO) {
        static const char *const FILTER[] = {"PLAGE", "NIGHT", "DAY", "WINTER"};
        if (code >= 0 && code < 4)
            return FILTER[code];
    } else if (eco_max && mode == MODE_AUTO) {
        static const char *const DOSING[] = {"PLAGE", "ECO", "MAX"};
        if (code >= 0 && code < 3)
            return DOSING[code];
    } else if ((type == MODBUS_LIGHTING || type == LED_LIGHTING) && (mode == MODE_ON || mode == MODE_AUTO)) {
        if (is_programme(speed))
            return PROGRAMMES[speed].label;
    }
    return "MANUAL";
}

// Short programme name for Modbus and LED lighting only. Other types, a mode outside
// MODE_OFF..MODE_AUTO (the test relies on the numeric order of the mode constants) or a speed out
// of range give "".
const char *Actions_get_speed_label(int num)
{
    Logger_debug(50, "%s(%d): start.", __func__, num);
    int type = Actions_get_type(num);
    if (type != MODBUS_LIGHTING && type != LED_LIGHTING)
        return "";
    int mode = Actions_get_mode(num);
    int speed = Actions_get_speed(num);
    if (mode >= MODE_OFF && mode <= MODE_AUTO && is_programme(speed))
        return PROGRAMMES[speed].short_name;
    return "";
}

// Turns a label into a programme code by its first three letters, case ignored, and stores it
// under the record's own lock. Unmatched labels store PROGRAMME_PLAGE, and so does every label for
// a type in no branch, such as the flocculant pump, lighting, auxiliary or robot.
void Actions_set_sequence_label(int num, const char *lbl)
{
    Logger_debug(50, "%s(%d, %s): start.", __func__, num, lbl != nullptr ? lbl : "");
    int type = Actions_get_type(num);
    if (type == DEVICE_TYPE_NONE || lbl == nullptr)
        return;
    int code = PROGRAMME_PLAGE;
    if (type == FILTER_PUMP) {
        // Example for the filter pump: "night" and "ECO" give PROGRAMME_NIGHT and "Smart" gives
        // PROGRAMME_DAY; a label shorter than three letters, such as "Ma", matches nothing and
        // keeps PROGRAMME_PLAGE.
        if (label_is(lbl, "Eco") || label_is(lbl, "Nig"))
            code = PROGRAMME_NIGHT;
        else if (label_is(lbl, "Sma") || label_is(lbl, "Max") || label_is(lbl, "Day"))
            code = PROGRAMME_DAY;
        else if (label_is(lbl, "Win"))
            code = PROGRAMME_WINTER;
    } else if (type_in(type, {PH_MINUS_PUMP, PH_PLUS_PUMP, CHLORINE_PUMP, ELECTROLYSIS, HEATING, REDOX_PUMP, UV_OXY,
                              SAUNA, HAMMAM, FILLING_VALVE, SECOND_HEATING}) ||
               is_process_step_type(type)) {
        if (label_is(lbl, "Eco"))
            code = PROGRAMME_ECO;
        else if (label_is(lbl, "Max"))
            code = PROGRAMME_MAX;
    } else if (type == VARIABLE_FILTER_PUMP) {
        // The variable filter's programmes are numbered 1..8 in the label.
        int n = 0;
        // A label that is not a number, or one above 8, leaves the stored code unchanged.
        if (Numtext_to_int(lbl, &n) != 0 || n > 8)
            return;
        // Label n becomes code n - 1, and 1 or anything below gives 0: "5" gives 4, while "0" or
        // "-2" gives 0.
        code = n <= 1 ? 0 : n - 1;
    }
    Actions_set_codesequence(num, code);
}

// The process-step edition: no sensor or set-point for the clean valve (11),
// neither set-point nor band for the filling valve (21), all three for the
// pressure pump (31).
int Actions_has_sensor(int num)
{
    int type = Actions_get_type(num);
    if (type_in(type, {PH_MINUS_PUMP, PH_PLUS_PUMP, CHLORINE_PUMP, ELECTROLYSIS, HEATING, REDOX_PUMP, UV_OXY, SAUNA,
                       HAMMAM, SECOND_HEATING}))
        return 1;
    // Outside the dosing and heating types, one type per edition answers 1.
    return PROCESS_STEP_EDITION ? type == STEP_PRESSURE_PUMP : type == CLEAN_VALVE;
}
// Only LED lighting answers 1, although the programme labels read speed for Modbus lighting as
// well.
int Actions_has_speed(int num) { return Actions_get_type(num) == LED_LIGHTING; }
int Actions_has_etalon(int num)
{
    int type = Actions_get_type(num);
    if (type_in(type, {PH_MINUS_PUMP, PH_PLUS_PUMP, CHLORINE_PUMP, ELECTROLYSIS, HEATING, CLEAN_VALVE, REDOX_PUMP,
                       UV_OXY, SAUNA, HAMMAM, SECOND_HEATING}))
        return 1;
    return PROCESS_STEP_EDITION ? type == STEP_PRESSURE_PUMP : type == FILLING_VALVE;
}
int Actions_has_setpoint(int num)
{
    int type = Actions_get_type(num);
    if (type_in(type, {PH_MINUS_PUMP, PH_PLUS_PUMP, CHLORINE_PUMP, FLOCCULANT_PUMP, ELECTROLYSIS, HEATING, REDOX_PUMP,
                       UV_OXY, SAUNA, HAMMAM, SECOND_HEATING}))
        return 1;
    return PROCESS_STEP_EDITION ? type == STEP_PRESSURE_PUMP : type_in(type, {CLEAN_VALVE, FILLING_VALVE});
}
int Actions_has_level(int num)
{
    // A fixed list, independent of the haslevel value stored in the record.
    return type_in(Actions_get_type(num),
                   {PH_MINUS_PUMP, PH_PLUS_PUMP, CHLORINE_PUMP, FLOCCULANT_PUMP, REDOX_PUMP, UV_OXY});
}

// These unit and list lookups take a type, not a device number; an unknown type gives "".
const char *Actions_get_power_unit(int action_type) { return column(action_type, &Type_entry::power_unit, ""); }

const char *Actions_get_setpoint_unit(int action_type)
{
    const Type_entry *e = catalogue_entry(action_type);
    if (e == nullptr)
        return "";
    // A null unit means degrees: User_get_unit() == 1 gives "°F", and any other value gives "°C".
    if (e->setpoint_unit == nullptr)
        return User_get_unit() == 1 ? "°F" : "°C";
    return e->setpoint_unit;
}

const char *Actions_get_sequences_list(int action_type) { return column(action_type, &Type_entry::sequences_list, ""); }

const char *Actions_get_sequences_number(int action_type) { return column(action_type, &Type_entry::sequences_number, ""); }

// ---- run time and daily dosing limit ------------------------------------------

namespace {

constexpr int SECONDS_PER_DAY = 86400;

// The local day for which this process last ran the day switch.
long long _Today = 0;

// runtime_start and all run arithmetic use whole seconds of this clock, so changes to the wall
// clock do not alter run times.
time_t monotonic_second() { return Clock_monotonic().tv_sec; }

// The counters are plain 32-bit seconds: they wrap rather than overflow.
void add_seconds(int &counter, time_t seconds)
{
    // The sum is taken in unsigned arithmetic, which wraps modulo 2^32, then converted back, so
    // INT_MAX + 1 gives INT_MIN. seconds is first truncated to 32 bits, and a negative value
    // subtracts.
    counter = static_cast<int>(static_cast<unsigned int>(counter) + static_cast<unsigned int>(seconds));
}

// Seconds of the run being counted, 0 when none is or when its start is not
// before `now` (another process may have stored a later start).
time_t running_seconds(const action_t *act, time_t now)
{
    // Example: a start of 100 with now at 160 gives 60; a start of 0 (not running) or 200 gives 0.
    return act->runtime_start > 0 && act->runtime_start < now ? now - act->runtime_start : 0;
}

// Credits the seconds since runtime_start to both the total and the day's counter; moving
// runtime_start is left to the caller.
void credit_run(action_t *act, time_t now)
{
    time_t seconds = running_seconds(act, now);
    add_seconds(act->runtime, seconds);
    add_seconds(act->today_runtime, seconds);
}

// Runs under the record's lock: the day's counter restarts at 0 and the record may run again. Only
// a record in STATUS_ON has its count restarted; any other status keeps its runtime_start.
void switch_day(action_t *act)
{
    Shm_with_lock(&act->mutex, [&] {
        act->today_runtime = 0;
        act->can_run_today = 1;
        if (act->status == STATUS_ON) {
            // The part before midnight counts for the total only.
            time_t now = monotonic_second();
            add_seconds(act->runtime, running_seconds(act, now));
            act->runtime_start = now;
        }
    });
}

// The four dosing pumps subject to the daily cap; every other type has none.
int is_concerned_by_daily_runtime_limit(int action_type)
{
    return type_in(action_type, {PH_MINUS_PUMP, PH_PLUS_PUMP, CHLORINE_PUMP, REDOX_PUMP});
}

float max_daily_injection(int action_type) { return is_concerned_by_daily_runtime_limit(action_type) ? 400.0f : 0.0f; }

// Float to int as the board's FPU converts: NaN gives 0, values beyond the
// int range its bound, the rest truncated toward zero.
int saturated_int(float value)
{
    // 2147483648.0f is exactly 2^31, the first float above INT_MAX, so the final cast never leaves
    // the int range. Example: 1e10f gives INT_MAX, -3.9f gives -3 and NaN gives 0.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

// A repeated status is stored again with no effect on time. On a change the current run is
// credited, and a new count starts only for STATUS_ON. Example: ON at monotonic 100 and OFF at 160
// add 60 s to runtime and today_runtime and leave runtime_start at 0.
void Actions_set_status(int num, int status)
{
    Logger_debug(55, "%s(%d, %d): start.", __func__, num, status);
    action_t *act = record(num);
    if (act == nullptr)
        return;
    Shm_with_lock(&act->mutex, [&] {
        if (status != act->status) {
            time_t now = monotonic_second();
            // A run being counted is credited before anything else, also
            // when the new status starts a new count: no second is lost.
            credit_run(act, now);
            act->runtime_start = status == STATUS_ON ? now : 0;
        }
        act->status = status;
    });
    Logger_debug(55, "%s(%d, %d): end.", __func__, num, status);
}

// Returns the seconds gathered in runtime since the last extraction and clears it. A device that
// is on, or has a sequence sent, has its run so far credited and its count restarted at now, so a
// long run is split between extractions without loss. After a switch to STATUS_SEQUENCE_SENT,
// Actions_set_status leaves runtime_start at 0, so the first extraction only starts the count.
int Actions_extract_runtime_stat(int num)
{
    action_t *act = record(num);
    if (act == nullptr)
        return 0;
    time_t now = monotonic_second();
    return Shm_with_lock(&act->mutex, 0, [&] {
        if (act->status == STATUS_ON || act->status == STATUS_SEQUENCE_SENT) {
            credit_run(act, now);
            act->runtime_start = now;
        }
        int seconds = act->runtime;
        act->runtime = 0;
        return seconds;
    });
}

// Adds seconds back into the total, such as a value taken by Actions_extract_runtime_stat. Because
// it adds rather than stores, seconds credited in between are kept; today_runtime is not touched.
void Actions_restore_runtime_stat(int num, int seconds)
{
    action_t *act = record(num);
    if (act == nullptr)
        return;
    Shm_with_lock(&act->mutex, [&] { add_seconds(act->runtime, seconds); });
}

void Actions_check_day_switch()
{
    // Wide arithmetic: no wall-clock value or offset can overflow the sum.
    long long day = (static_cast<long long>(Clock_now()) + User_get_time_offset()) / SECONDS_PER_DAY;
    // Example: Clock_now() at 172800 with an offset of 3600 gives day 2 until the sum reaches
    // 259200. _Today starts at 0, so the first call in a process normally switches the day and
    // resets every record's daily counter and run flag, whatever other processes did that day.
    if (day == _Today)
        return;
    _Today = day;
    // Every record is reset, present or not, each under its own lock, one after another.
    for (action_t &act : _Actions->action)
        switch_day(&act);
}

// Gives 1 once today's run time reaches the cap of a concerned pump whose power is above 0.1.
// Other types, a power that is lower, zero or NaN, and bad numbers give 0. Example: volume 50 and
// power 35 give 20000 / 35 = 571.43, times 60 = 34285.7, so the cap is 34285 s. User_get_volume is
// called while the device lock is held.
int Actions_is_max_daily_runtime_reached(int action_number)
{
    action_t *act = record(action_number);
    if (act == nullptr)
        return 0;
    return Shm_with_lock(&act->mutex, 0, [&] {
        if (!is_concerned_by_daily_runtime_limit(act->type) || !(static_cast<double>(act->power) > 0.1))
            return 0;
        // The time the pump needs at its nominal flow to deliver 400 ml per
        // unit of basin volume, in single precision and in this order.
        float limit = max_daily_injection(act->type) * User_get_volume();
        limit = limit / act->power;
        limit = limit * 60.0f;
        return act->today_runtime >= saturated_int(limit) ? 1 : 0;
    });
}

// The flag stays cleared until the next day switch sets it back to 1.
void Actions_dont_run_today(int action_number)
{
    action_t *act = record(action_number);
    if (act == nullptr)
        return;
    Shm_with_lock(&act->mutex, [&] { act->can_run_today = 0; });
}

// A bad number reads as not allowed to run (0).
int Actions_can_run_today(int action_number)
{
    action_t *act = record(action_number);
    if (act == nullptr)
        return 0;
    return Shm_with_lock(&act->mutex, 0, [&] { return act->can_run_today; });
}

// ---- weekly time intervals -----------------------------------------------------

namespace {

// The low seven bits, one per day of the week; higher bits are dropped on every addition and
// deletion.
constexpr int WEEK_MASK = 0x7f;

// The used slots, whatever the stored count says.
int used_slots(const action_t *act) { return std::clamp(act->nb_intervals, 0, ACTION_INTERVALS_NUMBER); }

// Removes the slots whose mask is 0, keeping the others in their order.
void compact_intervals(action_t *act)
{
    int used = used_slots(act);
    // Example: masks [3, 0, 5] with 3 used give [3, 5], a zeroed third slot and a count of 2. i is
    // not advanced after a removal because the next slot now sits at i.
    for (int i = 0; i < used;) {
        if (act->interval[i].days != 0) {
            ++i;
            continue;
        }
        std::copy(act->interval + i + 1, act->interval + used, act->interval + i);
        act->interval[used - 1] = interval_t{0, 0, 0};
        --used;
    }
    act->nb_intervals = used;
}

// Adds `itv` to the first `*used` slots of `slots` by the addition rules:
// times reduced to the day, days masked, merged into the slot with the same
// start and stop, else appended unless it has no days. -1 for a full list.
int add_to_slots(interval_t *slots, int *used, interval_t itv)
{
    // C++'s % keeps the sign, so a negative start stays negative; a start of MINUTES_PER_DAY + 30
    // becomes 30.
    int start = itv.start % MINUTES_PER_DAY;
    int stop = itv.stop % MINUTES_PER_DAY;
    int days = itv.days & WEEK_MASK;
    // Matching uses start and stop after reduction. Adding days 0x06 to an existing {start, stop,
    // 0x01} gives 0x07 with no new slot, even when the list is full.
    interval_t *same = std::find_if(slots, slots + *used,
                                    [&](const interval_t &slot) { return slot.start == start && slot.stop == stop; });
    if (same != slots + *used) {
        same->days |= days;
        return 0;
    }
    // A slot without days would end the list for every reader.
    if (days == 0)
        return 0;
    if (*used >= ACTION_INTERVALS_NUMBER)
        return -1;
    slots[(*used)++] = interval_t{start, stop, days};
    return 0;
}

} // namespace

// Returns the result of add_to_slots, or -1 for a bad number. The count is written only when a
// slot was appended, so a merge leaves the stored count as it was.
int Actions_add_interval(int num, interval_t itv)
{
    Logger_debug(50, "%s(%d): start.", __func__, num);
    int result = -1;
    if (action_t *act = record(num)) {
        result = Shm_with_lock(&act->mutex, -1, [&] {
            int before = used_slots(act);
            int used = before;
            int added = add_to_slots(act->interval, &used, itv);
            if (used != before)
                act->nb_intervals = used;
            return added;
        });
    }
    Logger_debug(50, "%s(%d): return %d", __func__, num, result);
    return result;
}

// Builds the new list in a local array without the lock, then copies all ACTION_INTERVALS_NUMBER
// slots, so the unused ones end zeroed. Entries that do not fit are dropped and make the result
// -1, but the rest are still stored. Duplicates merge, entries without days are skipped, and a
// count of 0 or less clears the list.
int Actions_replace_intervals(int num, const interval_t *itv, int count)
{
    action_t *act = record(num);
    if (act == nullptr)
        return -1;
    interval_t slots[ACTION_INTERVALS_NUMBER] = {};
    int used = 0;
    int result = 0;
    for (int i = 0; i < count; ++i)
        if (add_to_slots(slots, &used, itv[i]) != 0)
            result = -1;
    bool stored = Shm_with_lock(&act->mutex, [&] {
        std::copy(slots, slots + ACTION_INTERVALS_NUMBER, act->interval);
        act->nb_intervals = used;
    });
    // -1 also when the copy was not made under the lock.
    return stored ? result : -1;
}

// Matches slots by start minute only; stop is ignored. Example: with slots {60,120,0x03} and
// {60,200,0x06}, deleting start 60 with days 0x06 takes 0x02 from the first and 0x04 from the
// second, and both stay. Returns 0 whether or not anything matched.
int Actions_del_interval(int num, interval_t itv)
{
    Logger_debug(50, "%s(%d): start.", __func__, num);
    int result = -1;
    if (action_t *act = record(num)) {
        int start = itv.start % MINUTES_PER_DAY;
        int requested = itv.days & WEEK_MASK;
        result = Shm_with_lock(&act->mutex, -1, [&] {
            // Each requested day leaves the first slot, in list order, that
            // starts at that minute and holds it.
            int used = used_slots(act);
            for (int i = 0; i < used && requested != 0; ++i) {
                interval_t &slot = act->interval[i];
                if (slot.start != start)
                    continue;
                int shared = slot.days & requested;
                slot.days &= ~shared;
                requested &= ~shared;
            }
            // Slots left without days are removed so that no empty slot ends the list early.
            compact_intervals(act);
            return 0;
        });
    }
    Logger_debug(50, "%s(%d): return %d", __func__, num, result);
    return result;
}

// Only the count and the day masks are cleared; starts and stops stay in the slots.
void Actions_del_all_intervals_for(int num)
{
    action_t *act = record(num);
    if (act == nullptr)
        return;
    // Under the lock: an addition running meanwhile cannot leave used slots
    // behind a cleared first one.
    Shm_with_lock(&act->mutex, [&] {
        act->nb_intervals = 0;
        for (interval_t &slot : act->interval)
            slot.days = 0;
    });
}

// Takes one device lock at a time, so the table is never cleared at a single instant.
void Actions_del_all_intervals_for_all_actions()
{
    for (int num = 1; num <= ACTIONS_NUMBER; ++num)
        Actions_del_all_intervals_for(num);
}

// itv must hold ACTION_INTERVALS_NUMBER entries, since every slot is copied, used or not.
int Actions_copy_intervals(int num, interval_t *itv)
{
    action_t *act = record(num);
    if (act == nullptr || itv == nullptr)
        return -1;
    return Shm_with_lock(&act->mutex, -1, [&] {
        std::copy(act->interval, act->interval + ACTION_INTERVALS_NUMBER, itv);
        return 0;
    });
}

// Hands out the live slots in shared memory without locking, so the caller sees later changes and
// may read a slot while it is being rewritten. Null for a bad number.
interval_t *Actions_get_intervals(int num)
{
    Logger_debug(50, "%s(%d): start.", __func__, num);
    action_t *act = record(num);
    return act != nullptr ? act->interval : nullptr;
}
