#include "clock.h"

#include <atomic>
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

struct timespec read_clock(Fake_clock &fake, clockid_t id)
{
    if (_Any_fake.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(fake.mtx);
        if (fake.set)
            return fake.instant;
    }
    struct timespec now {};
    clock_gettime(id, &now);
    return now;
}

void set_clock(Fake_clock &fake, struct timespec instant)
{
    std::lock_guard<std::mutex> lock(fake.mtx);
    fake.set = true;
    fake.instant = instant;
    _Any_fake.store(true, std::memory_order_release);
}

} // namespace

time_t Clock_now() { return read_clock(_Fake_realtime, CLOCK_REALTIME).tv_sec; }
struct timespec Clock_realtime() { return read_clock(_Fake_realtime, CLOCK_REALTIME); }
struct timespec Clock_monotonic() { return read_clock(_Fake_monotonic, CLOCK_MONOTONIC); }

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
