#include "clock.h"

#include "numtext.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

struct Fake_clock {
    std::mutex mtx;
    bool set = false;
    struct timespec instant {};
};

Fake_clock _Fake_realtime;
Fake_clock _Fake_monotonic;
std::atomic<bool> _Any_fake{false};

constexpr int64_t NANOSECONDS = 1000000000;

int64_t nanoseconds(struct timespec t) { return static_cast<int64_t>(t.tv_sec) * NANOSECONDS + t.tv_nsec; }

struct timespec system_realtime()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Test setting QALVO_MONOTONIC_RATE=<n> (see paths.h): from its first reading
// in the process, the monotonic clock runs n times as fast, so that a test
// sees a daemon's long pauses pass in seconds. Read once, only when set; a
// text that is not a whole number from 2 to 10000 leaves the clock as it is
// (at most 10000, the scaled nanoseconds stay in range for days).
constexpr int MONOTONIC_RATE_MAX = 10000;

struct Monotonic_rate {
    int64_t rate = 1;
    int64_t origin_ns = 0;
};

const Monotonic_rate &monotonic_rate()
{
    static const Monotonic_rate rate = [] {
        Monotonic_rate r;
        const char *setting = std::getenv("QALVO_MONOTONIC_RATE");
        int n = 0;
        if (setting != nullptr && Numtext_to_int(setting, &n) == 0 && n > 1 && n <= MONOTONIC_RATE_MAX) {
            struct timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            r.rate = n;
            r.origin_ns = nanoseconds(now);
        }
        return r;
    }();
    return rate;
}

struct timespec system_monotonic()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const Monotonic_rate &r = monotonic_rate();
    if (r.rate == 1)
        return now;
    int64_t scaled = r.origin_ns + (nanoseconds(now) - r.origin_ns) * r.rate;
    return {static_cast<time_t>(scaled / NANOSECONDS), static_cast<long>(scaled % NANOSECONDS)};
}

struct timespec read_clock(Fake_clock &fake, struct timespec (*system)())
{
    if (_Any_fake.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(fake.mtx);
        if (fake.set)
            return fake.instant;
    }
    return system();
}

void set_clock(Fake_clock &fake, struct timespec instant)
{
    std::lock_guard<std::mutex> lock(fake.mtx);
    fake.set = true;
    fake.instant = instant;
    _Any_fake.store(true, std::memory_order_release);
}

} // namespace

time_t Clock_now() { return read_clock(_Fake_realtime, system_realtime).tv_sec; }
struct timespec Clock_realtime() { return read_clock(_Fake_realtime, system_realtime); }
struct timespec Clock_monotonic() { return read_clock(_Fake_monotonic, system_monotonic); }

time_t Clock_seconds_since(time_t now, time_t stamp)
{
    time_t seconds = 0;
    if (!__builtin_sub_overflow(now, stamp, &seconds))
        return seconds;
    return now > stamp ? std::numeric_limits<time_t>::max() : std::numeric_limits<time_t>::min();
}

void Clock_set_realtime(struct timespec instant) { set_clock(_Fake_realtime, instant); }
void Clock_set_monotonic(struct timespec instant) { set_clock(_Fake_monotonic, instant); }

void Clock_use_system()
{
    for (Fake_clock *fake : {&_Fake_realtime, &_Fake_monotonic}) {
        std::lock_guard<std::mutex> lock(fake->mtx);
        fake->set = false;
    }
    _Any_fake.store(false, std::memory_order_release);
}
