/*
 * Keeps the user settings in one shared memory record that several processes map. User_create
 * makes and sizes the object, writes the defaults and unmaps it again; each process then calls
 * User_access to map it into _User. Every getter and setter goes through _User under the record's
 * process-shared mutex. While _User is null, a getter returns its fallback and a setter does
 * nothing.
 */
#include "user.h"

#include "logger.h"
#include "shm-table.h"

#include <bit>
#include <cstdint>
#include <cstdio>

const user_ip_addr_t USER_DEFAULT_IP_ADDRESS = {4, {0}};
// Null until User_access maps the record; every accessor checks it first.
user_t *_User = nullptr;

namespace {

const char TABLE_NAME[] = "/user.shm";

// Writes the defaults one field at a time and leaves the other fields as they were.
// Re-initializing the mutex resets any lock state left in an existing object.
void user_init(user_t *user)
{
    user->type = 0;
    user->volume = 10.0f;
    user->lang = 1;
    user->unit = 0;
    user->contract = 1;
    user->time_offset = 7200;
    user->upload_period = 600;
    user->ip_addr = USER_DEFAULT_IP_ADDRESS;
#if defined(QALVO_PROCESS_STEP)
    user->volume_optic_air = 100.0f;
    user->volume_optic_water = 50.0f;
    user->process_step = 0;
#endif
    Shm_mutex_init(&user->mutex);
}

// Reads one field under the record's lock. Shm_with_lock is handed the same fallback that comes
// back when no record is mapped.
template <typename T>
T get_field(const char *func, T user_t::*field, T fallback)
{
    Logger_debug(50, "%s(): start.", func);
    if (_User == nullptr)
        return fallback;
    return Shm_with_lock(&_User->mutex, fallback, [&] { return _User->*field; });
}

template <typename T>
void set_field(const char *func, T user_t::*field, T val)
{
    Logger_debug(50, "%s(): start.", func);
    if (_User == nullptr)
        return;
    Shm_with_lock(&_User->mutex, [&] { _User->*field = val; });
}

#if defined(QALVO_PROCESS_STEP)
// A volume word that never held a volume (all bits zero: a record created by
// the main edition) reads as the default.
float get_optic_volume(const char *func, float user_t::*field, float fallback)
{
    float value = get_field(func, field, fallback);
    // Compares bits, not values: +0.0f reads as the fallback, but -0.0f has a sign bit set and is
    // kept.
    return std::bit_cast<std::uint32_t>(value) == 0 ? fallback : value;
}
#endif

} // namespace

// Maps the existing record once per process; a second call keeps the mapping and returns 0.
// Returns -1 when the object is missing or shorter than user_t.
int User_access()
{
    Logger_debug(50, "%s(): start.", __func__);
    int result = 0;
    if (_User != nullptr) {
        Logger_debug(50, "%s(): _User is already initialized.", __func__);
    } else {
        _User = static_cast<user_t *>(
            Shm_attach(__func__, TABLE_NAME, sizeof(user_t), "%s(): unable to map the shared memory file."));
        result = _User != nullptr ? 0 : -1;
    }
    Logger_debug(50, "%s(): return %d.", __func__, result);
    return result;
}

// _User stays null afterwards, because the mapping is dropped once the defaults are written. A
// process that creates the record still needs User_access.
int User_create()
{
    if (_User != nullptr) {
        std::fprintf(stderr, "[WARNING] %s(): _User is already initialized.\n", __func__);
        return 0;
    }
    Shm_create_step step = SHM_CREATE_OK;
    auto *user = static_cast<user_t *>(Shm_create_map(TABLE_NAME, sizeof(user_t), &step));
    if (step != SHM_CREATE_OK) {
        Shm_report_create_failure(__func__, TABLE_NAME, step);
        return -1;
    }
    // Not cleared: the notification settings and reserved words survive a re-creation.
    user_init(user);
    Shm_unmap(user, sizeof(user_t));
    return 0;
}

// 0 when the lock could be taken and released within timeout_sec seconds; -1 on timeout, error or
// when no record is mapped.
int User_check_lock(int timeout_sec) { return _User != nullptr ? Shm_check_lock(&_User->mutex, timeout_sec) : -1; }

// Re-initializes the mutex in place whatever its state, which releases a lock that a holder keeps.
void User_unlock_all()
{
    if (_User != nullptr)
        Shm_mutex_init(&_User->mutex);
}

// Each fallback equals the default that user_init writes. The notification settings are not
// written by user_init and fall back to 0.
int User_get_type() { return get_field(__func__, &user_t::type, 0); }
void User_set_type(int val) { set_field(__func__, &user_t::type, val); }
float User_get_volume() { return get_field(__func__, &user_t::volume, 10.0f); }
void User_set_volume(float val) { set_field(__func__, &user_t::volume, val); }
int User_get_lang() { return get_field(__func__, &user_t::lang, 1); }
void User_set_lang(int val) { set_field(__func__, &user_t::lang, val); }
int User_get_unit() { return get_field(__func__, &user_t::unit, 0); }
void User_set_unit(int val) { set_field(__func__, &user_t::unit, val); }
int User_get_user_notification() { return get_field(__func__, &user_t::user_notification, 0); }
void User_set_user_notification(int val) { set_field(__func__, &user_t::user_notification, val); }
int User_get_professional_notification() { return get_field(__func__, &user_t::professional_notification, 0); }
void User_set_professional_notification(int val) { set_field(__func__, &user_t::professional_notification, val); }
user_ip_addr_t User_get_ip_addr() { return get_field(__func__, &user_t::ip_addr, USER_DEFAULT_IP_ADDRESS); }
void User_set_ip_addr(user_ip_addr_t val) { set_field(__func__, &user_t::ip_addr, val); }
int User_get_time_offset() { return get_field(__func__, &user_t::time_offset, 7200); }
void User_set_time_offset(int val) { set_field(__func__, &user_t::time_offset, val); }
int User_get_upload_period() { return get_field(__func__, &user_t::upload_period, 600); }
void User_set_upload_period(int val) { set_field(__func__, &user_t::upload_period, val); }
int User_get_contract() { return get_field(__func__, &user_t::contract, 1); }
void User_set_contract(int val) { set_field(__func__, &user_t::contract, val); }

#if defined(QALVO_PROCESS_STEP)
// Because an all-zero word reads as the default, storing 0.0f reads back as 100 or 50.
float User_get_volume_optic_air() { return get_optic_volume(__func__, &user_t::volume_optic_air, 100.0f); }
void User_set_volume_optic_air(float val) { set_field(__func__, &user_t::volume_optic_air, val); }
float User_get_volume_optic_water() { return get_optic_volume(__func__, &user_t::volume_optic_water, 50.0f); }
void User_set_volume_optic_water(float val) { set_field(__func__, &user_t::volume_optic_water, val); }
int User_get_process_step() { return get_field(__func__, &user_t::process_step, 0); }
void User_set_process_step(int val) { set_field(__func__, &user_t::process_step, val); }
#endif
