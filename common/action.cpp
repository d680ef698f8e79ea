#include "action.h"

#include "logger.h"
#include "shm-table.h"
#include "user.h"

#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>

shm_action_s *_Actions = nullptr;

namespace {

const char TABLE_NAME[] = "/action.shm";

bool is_action_number_valid(int num) { return num >= 1 && num <= ACTIONS_NUMBER; }

// The record of device num, or null for a number outside 1..24.
action_t *record(int num) { return is_action_number_valid(num) ? &_Actions->action[num - 1] : nullptr; }

// A 32-bit field read without the record lock (lookups and counts walk the
// table unlocked): one whole value, never a torn one.
int peek(int &field) { return std::atomic_ref<int>(field).load(std::memory_order_relaxed); }

// A bounded, terminated copy of a name that lives in shared memory.
std::string name_copy(const char *name) { return std::string(name, strnlen(name, ACTION_NAME_SIZE)); }

void action_init(action_t *act)
{
    Logger_debug(55, "%s(%p): start.", __func__, static_cast<void *>(act));
    std::memset(static_cast<void *>(act), 0, sizeof(action_t));
    Shm_mutex_init(&act->mutex);
    Logger_debug(55, "%s(%p): end.", __func__, static_cast<void *>(act));
}

template <typename T>
T get_field(const char *func, int num, T action_t::*field)
{
    Logger_debug(50, "%s(%d): start.", func, num);
    action_t *act = record(num);
    if (act == nullptr)
        return T(-1);
    T value;
    {
        Shm_lock lock(&act->mutex);
        value = act->*field;
    }
    if constexpr (std::is_same_v<T, float>)
        Logger_debug(50, "%s(%d): return %f.", func, num, static_cast<double>(value));
    else
        Logger_debug(50, "%s(%d): return %d.", func, num, value);
    return value;
}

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
    {
        Shm_lock lock(&act->mutex);
        act->*field = val;
    }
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
    if (_Actions != nullptr) {
        Logger_debug(50, "%s(): _Actions is already initialized.", __func__);
        return 0;
    }
    if (User_access() != 0)
        return -1;
    _Actions = static_cast<shm_action_s *>(Shm_attach(__func__, TABLE_NAME, sizeof(shm_action_s),
                                                      "%s(): unable to map the shared memory file '%s'."));
    if (_Actions == nullptr)
        return -1;
    Logger_debug(50, "%s(): Ok.", __func__);
    return 0;
}

int Actions_create()
{
    Logger_debug(50, "%s(): start.", __func__);
    if (_Actions != nullptr) {
        Logger_debug(50, "%s(): _Actions is already initialized.\n", __func__);
        return 0;
    }
    Shm_create_step step = SHM_CREATE_OK;
    auto *table = static_cast<shm_action_s *>(Shm_create_map(TABLE_NAME, sizeof(shm_action_s), &step));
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
    Shm_unmap(table, sizeof(shm_action_s));
    Logger_debug(50, "%s(): Ok.", __func__);
    return 0;
}

int Actions_check_lock(int num, int timeout_sec)
{
    // A number outside the table has no lock to probe.
    if (_Actions == nullptr || !is_action_number_valid(num))
        return -1;
    return Shm_check_lock(&record(num)->mutex, timeout_sec);
}

void Actions_unlock_all()
{
    if (_Actions == nullptr)
        return;
    for (action_t &act : _Actions->action)
        Shm_mutex_init(&act.mutex);
}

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

int Actions_get_status(int num)
{
    Logger_debug(55, "%s(%d): start.", __func__, num);
    action_t *act = record(num);
    if (act == nullptr)
        return 0;
    int status;
    {
        Shm_lock lock(&act->mutex);
        status = act->status;
    }
    Logger_debug(55, "%s(%d): return %d.", __func__, num, status);
    return status;
}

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

char *Actions_get_name(int num)
{
    static char no_name[1] = "";
    Logger_debug(50, "%s(%d): start.", __func__, num);
    action_t *act = record(num);
    if (act == nullptr) {
        no_name[0] = '\0';
        return no_name;
    }
    // Taken and released: a name being stored is complete before the pointer is handed out.
    { Shm_lock lock(&act->mutex); }
    Logger_debug(50, "%s(%d): return %s.", __func__, num, name_copy(act->name).c_str());
    return act->name;
}

void Actions_set_name(int num, const char *name)
{
    Logger_debug(50, "%s(%d, %s): start.", __func__, num, name != nullptr ? name : "");
    action_t *act = record(num);
    if (act == nullptr || name == nullptr)
        return;
    {
        Shm_lock lock(&act->mutex);
        size_t length = strnlen(name, ACTION_NAME_SIZE - 1);
        std::memcpy(act->name, name, length);
        std::memset(act->name + length, 0, ACTION_NAME_SIZE - length);
    }
    Logger_debug(50, "%s(%d): return.", __func__, num);
}

int Actions_find_type(int type, int *table, int table_size)
{
    Logger_debug(50, "%s(%d, %p, %d): start.", __func__, type, static_cast<void *>(table), table_size);
    int found = 0;
    for (int num = 1; table != nullptr && num <= ACTIONS_NUMBER; ++num) {
        if (found >= table_size)
            break;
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
    return count_present(__func__, [](action_t &act) { return peek(act.status) == 0; });
}

int Actions_get_mode_auto_number()
{
    return count_present(__func__, [](action_t &act) { return peek(act.mode) == 2; });
}

int Actions_get_optimisation_ratio()
{
    Logger_debug(50, "%s(): start.", __func__);
    int offered = 0;
    int selected = 0;
    for (action_t &act : _Actions->action) {
        if (peek(act.presence) == 0)
            continue;
        if (peek(act.modes_list) == 1)
            ++offered;
        if (peek(act.mode) == 2)
            ++selected;
    }
    if (offered == 0)
        return 0;
    int ratio = selected * 100 / offered;
    Logger_debug(50, "%s(): return %d.", __func__, ratio);
    return ratio;
}
