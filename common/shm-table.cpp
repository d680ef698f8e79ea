#include "shm-table.h"

#include "logger.h"
#include "paths.h"

#include <fcntl.h>
#include <jansson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

size_t Shm_name_length(const char *name, size_t field_size)
{
    const size_t limit = field_size - 1;
    size_t length = strnlen(name, field_size);
    if (length <= limit)
        return length;
    // The same check as the views': a text that jansson refuses as a JSON
    // string is not UTF-8. Made only for a text that must be cut.
    json_t *checked = json_string(name);
    const bool utf8 = checked != nullptr;
    json_decref(checked);
    if (!utf8)
        return limit;
    // In valid UTF-8 a byte 10xxxxxx continues a character: the first byte
    // left out may not be one, or the last character kept would be split.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

void *Shm_attach(const char *func, const char *name, size_t size, const char *map_failed_format)
{
    int fd = shm_open(Paths_shm(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        Logger_error("%s(): unable to open shared memory file '%s'.", func, name);
        return nullptr;
    }
    // A short object would fault on first access beyond its end.
    struct stat st {};
    void *table = MAP_FAILED;
    if (fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) >= size)
        table = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (table == MAP_FAILED) {
        Logger_error(map_failed_format, func, name);
        return nullptr;
    }
    return table;
}

void *Shm_create_map(const char *name, size_t size, Shm_create_step *step)
{
    int fd = shm_open(Paths_shm(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *step = SHM_CREATE_OPEN_FAILED;
        return nullptr;
    }
    // Every program attaches the tables, whoever runs it: the bits are set
    // explicitly rather than through the process's umask.
    fchmod(fd, 0666);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        *step = SHM_CREATE_SIZE_FAILED;
        return nullptr;
    }
    void *table = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (table == MAP_FAILED) {
        *step = SHM_CREATE_MAP_FAILED;
        return nullptr;
    }
    *step = SHM_CREATE_OK;
    return table;
}

void Shm_unmap(void *table, size_t size) { munmap(table, size); }

void Shm_report_create_failure(const char *func, const char *name, Shm_create_step step)
{
    switch (step) {
    case SHM_CREATE_OPEN_FAILED:
        std::fprintf(stderr, "[ERROR] %s(): unable to open shared memory file %s\n", func, name);
        break;
    case SHM_CREATE_SIZE_FAILED:
        std::fprintf(stderr, "[ERROR] %s(): unable to size shared memory file\n", func);
        break;
    case SHM_CREATE_MAP_FAILED:
        std::fprintf(stderr, "[ERROR] %s(): unable to map the shared memory file\n", func);
        break;
    case SHM_CREATE_OK:
        break;
    }
}

void Shm_mutex_init(pthread_mutex_t *mutex)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

namespace {

// A deadline `seconds` from now on the monotonic clock: a clock step at boot
// can neither fake a deadlock nor stretch a wait. It is read here, not through
// the clock seam, because the lock's wait runs on the system's own clock.
struct timespec monotonic_deadline(int seconds)
{
    struct timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (seconds > 0)
        deadline.tv_sec += seconds;
    return deadline;
}

constexpr int LOCK_WAIT_S = 1;

} // namespace

Shm_lock::Shm_lock(pthread_mutex_t *mutex) : mutex_(mutex), held_(false)
{
    for (;;) {
        struct timespec deadline = monotonic_deadline(LOCK_WAIT_S);
        int result = pthread_mutex_clocklock(mutex_, CLOCK_MONOTONIC, &deadline);
        if (result == 0) {
            held_ = true;
            return;
        }
        if (result == ETIMEDOUT)
            continue;
        // Garbage that reads as a robust lock of a dead owner hands the lock
        // over all the same: give it back, the record stays untouched.
        if (result == EOWNERDEAD)
            pthread_mutex_unlock(mutex_);
        return;
    }
}

Shm_lock::~Shm_lock()
{
    if (held_)
        pthread_mutex_unlock(mutex_);
}

int Shm_check_lock(pthread_mutex_t *mutex, int timeout_sec)
{
    struct timespec deadline = monotonic_deadline(timeout_sec);
    if (pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline) != 0)
        return -1;
    pthread_mutex_unlock(mutex);
    return 0;
}
