#pragma once
// The common protocol of the four shared tables: attach, create, the
// per-record process-shared locks, the timed deadlock probe, the forced
// release, and the cut of a name to its record's field. The table modules
// (action, sensor, user, input-parameters) build their operations on these.

#include <pthread.h>

#include <cstddef>

// Opens the existing object `name` (the system's name, re-rooted by
// Paths_shm) and maps `size` bytes of it. On failure writes the error line
// "%s(): unable to open shared memory file '%s'." or `map_failed_format`
// (filled with `func` and `name`) and returns null. An object smaller than
// the table counts as a failed map.
void *Shm_attach(const char *func, const char *name, size_t size, const char *map_failed_format);

// Where a creation failed.
enum Shm_create_step { SHM_CREATE_OK, SHM_CREATE_OPEN_FAILED, SHM_CREATE_SIZE_FAILED, SHM_CREATE_MAP_FAILED };

// Opens or creates `name` with the permission bits 0666 (whatever the umask),
// sizes it to `size` and maps it. Null with `*step` set on failure.
void *Shm_create_map(const char *name, size_t size, Shm_create_step *step);
void Shm_unmap(void *table, size_t size);
// The report of a failed creation that the sensors and user creators write
// straight to standard error, without date or name.
void Shm_report_create_failure(const char *func, const char *name, Shm_create_step step);

// How many bytes of `name` a record's name field of `field_size` bytes keeps
// before its terminating zero: the whole text when it fits. A longer text is
// cut at field_size - 1 bytes, backed up to the start of the character that
// the cut would split when the text is valid UTF-8, so that the name stays
// valid (the web views leave out a name that is not); a text that is not
// valid UTF-8 is cut at the byte limit.
size_t Shm_name_length(const char *name, size_t field_size);

// Initialises `mutex` in place as a process-shared lock (any old state lost).
void Shm_mutex_init(pthread_mutex_t *mutex);

// 0 when `mutex` could be taken within `timeout_sec` seconds (then released
// at once), -1 otherwise. Waits on the monotonic clock.
int Shm_check_lock(pthread_mutex_t *mutex, int timeout_sec);

// The lock order of the whole system. A thread that holds a lock may take
// only locks that come later in this list, never an earlier one:
//
//   1. cloud-push-daemon's call lock (`_Upload_mtx`);
//   2. one device record or one sensor record (never two records at once);
//   3. (value pipeline) the first temperature sensor's record, then the
//      input-parameters record;
//   4. the installation record (type defaults, daily dosing limit,
//      calibration dates);
//   5. the logger's stream locks (debug or message before error).
//
// The I2C bus lock is taken alone. The RS-485 bus lock (held for one Modbus
// transaction) is taken while holding no lock of this list; only the
// logger's stream locks are taken inside it. A daemon's own process-local lock (other
// than the call lock) is taken before every lock of this list.

// Record locks: every access to a record runs through Shm_with_lock, which
// holds the record's lock while `access` runs, and never runs it without.
//
// The wait for a lock is cut into waits of about one second on the monotonic
// clock, taken again until the lock is had: store-release and mutex-watchdog
// free a lock by re-initialising it in place, which wakes nobody, and a
// waiter sees that within a second. A lock call that fails otherwise (lock
// words overwritten with garbage in the shared table) leaves the record
// alone: `access` does not run.

// Runs `access` with the lock held; false, `access` not run, when the lock
// is broken.
template <typename Access>
bool Shm_with_lock(pthread_mutex_t *mutex, Access &&access);

// Runs `access` with the lock held and returns its result; `fallback` when
// the lock is broken.
template <typename T, typename Access>
T Shm_with_lock(pthread_mutex_t *mutex, T fallback, Access &&access);

// The guard of the two above; only they take one, and they look at held()
// before anything else.
class Shm_lock {
    explicit Shm_lock(pthread_mutex_t *mutex);
    ~Shm_lock();
    Shm_lock(const Shm_lock &) = delete;
    Shm_lock &operator=(const Shm_lock &) = delete;
    bool held() const { return held_; }

    pthread_mutex_t *mutex_;
    bool held_;

    template <typename Access>
    friend bool Shm_with_lock(pthread_mutex_t *mutex, Access &&access);
    template <typename T, typename Access>
    friend T Shm_with_lock(pthread_mutex_t *mutex, T fallback, Access &&access);
};

template <typename Access>
bool Shm_with_lock(pthread_mutex_t *mutex, Access &&access)
{
    Shm_lock lock(mutex);
    if (!lock.held())
        return false;
    access();
    return true;
}

template <typename T, typename Access>
T Shm_with_lock(pthread_mutex_t *mutex, T fallback, Access &&access)
{
    Shm_lock lock(mutex);
    if (!lock.held())
        return fallback;
    return access();
}
