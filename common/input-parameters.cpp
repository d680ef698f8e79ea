#include "input-parameters.h"

#include "clock.h"
#include "logger.h"
#include "shm-table.h"

#include <cstring>
#include <utility>

input_parameter_t *_Input_parameters = nullptr;

namespace {

const char TABLE_NAME[] = "/input-param.shm";
// Before this instant the clock has not been set: nothing is recorded.
constexpr time_t CLOCK_FLOOR = 1527803999;
constexpr time_t MEAN_WINDOW_S = 1799;
constexpr time_t FRESHNESS_S = 29;
constexpr double NEAR_ZERO = 0.001;
constexpr time_t SECONDS_PER_DAY = 86400;

bool is_zero(double value, double precision) { return value * value < precision * precision; }

bool valid_slot(int param) { return param >= 0 && param < INPUT_PARAMETERS_COUNT; }

void input_parameters_switch_day__locked(time_t current_time)
{
    input_parameter_t *ip = _Input_parameters;
    ip->previous_day = ip->today;
    ip->today = current_time / SECONDS_PER_DAY;
    for (int p = 0; p < INPUT_PARAMETERS_COUNT; ++p) {
        ip->yesterday_min_value[p] = ip->today_min_value[p];
        ip->yesterday_max_value[p] = ip->today_max_value[p];
        ip->today_min_value[p] = 0.0;
        ip->today_max_value[p] = 0.0;
    }
}

void input_parameters_set_min_max_values__locked(int param, double value)
{
    input_parameter_t *ip = _Input_parameters;
    // During the first day after creation yesterday's extremes follow today's.
    bool first_day = ip->previous_day == 0;
    if (is_zero(ip->today_min_value[param], NEAR_ZERO) && is_zero(ip->today_max_value[param], NEAR_ZERO)) {
        ip->today_min_value[param] = value;
        ip->today_max_value[param] = value;
        if (first_day) {
            ip->yesterday_min_value[param] = value;
            ip->yesterday_max_value[param] = value;
        }
    }
    if (value < ip->today_min_value[param]) {
        ip->today_min_value[param] = value;
        if (first_day)
            ip->yesterday_min_value[param] = value;
    }
    if (value > ip->today_max_value[param]) {
        ip->today_max_value[param] = value;
        if (first_day)
            ip->yesterday_max_value[param] = value;
    }
}

// The samples of one slot inside the mean window: their sum, added newest
// row first, and their count.
struct Window_sum {
    double sum = 0.0;
    int count = 0;
};

// Writes (value, now) in row 0 of the slot, having moved every row one row
// towards the end when `now` is a new second, and sums the samples inside the
// mean window in that same pass: a slot's rows lie a whole row of the record
// apart, so the one pass touches each of their cache lines once instead of
// twice.
Window_sum input_parameters_set_instant_value__locked(int param, double value, time_t now)
{
    input_parameter_t *ip = _Input_parameters;
    // A filled row counts when now - stamp <= MEAN_WINDOW_S, stamps later than
    // now included: any stamp is compared as it is, and `now`, past the clock
    // floor, cannot overflow when the window is taken off it.
    const time_t oldest = now - MEAN_WINDOW_S;
    Window_sum window;
    auto add = [&](double sample, time_t stamp) {
        if (stamp != 0 && stamp >= oldest) {
            window.sum += sample;
            ++window.count;
        }
    };
    const bool move = ip->instant_value_timestamp[0][param] != now;
    // The row being moved down, carried to the next row; the oldest falls off.
    double carried_value = ip->instant_value[0][param];
    time_t carried_stamp = ip->instant_value_timestamp[0][param];
    ip->instant_value[0][param] = value;
    ip->instant_value_timestamp[0][param] = now;
    add(value, now);
    for (int row = 1; row < INPUT_PARAMETERS_ROWS; ++row) {
        if (move) {
            std::swap(carried_value, ip->instant_value[row][param]);
            std::swap(carried_stamp, ip->instant_value_timestamp[row][param]);
        }
        add(ip->instant_value[row][param], ip->instant_value_timestamp[row][param]);
    }
    return window;
}

// The mean of the samples that `window` summed; row 0 always counts, so it
// is always updated.
void input_parameters_compute_average_value__locked(int param, time_t now, const Window_sum &window)
{
    input_parameter_t *ip = _Input_parameters;
    if (window.count > 0) {
        ip->average_value[param] = window.sum / window.count;
        ip->average_value_timestamp[param] = now;
    }
}

// The common frame of the getters: start line, attach and pointer checks,
// then `read` under the lock; `read` returns the result.
template <typename Read>
int get_value(const char *func, int param, double *value, Read read)
{
    Logger_debug(50, "%s(): start.", func);
    if (_Input_parameters == nullptr) {
        Logger_error("%s(): _Input_parameters is not initalized.", func);
        return -1;
    }
    if (value == nullptr) {
        Logger_error("%s(): value is NULL.", func);
        return -1;
    }
    *value = 0.0;
    int result = -1;
    if (valid_slot(param))
        result = Shm_with_lock(&_Input_parameters->mutex, -1, [&] { return read(*_Input_parameters); });
    Logger_debug(50, "%s(): ret = %d, value = %f.", func, result, *value);
    return result;
}

bool fresh(time_t stamp, time_t now) { return stamp > 0 && Clock_seconds_since(now, stamp) <= FRESHNESS_S; }

} // namespace

int Input_parameters_access()
{
    Logger_debug(50, "%s(): start.", __func__);
    if (_Input_parameters != nullptr) {
        Logger_debug(50, "%s(): _Input_parameters is already initialized (ignored).", __func__);
        return 0;
    }
    _Input_parameters = static_cast<input_parameter_t *>(Shm_attach(
        __func__, TABLE_NAME, sizeof(input_parameter_t), "%s(): unable to map the shared memory file."));
    if (_Input_parameters == nullptr)
        return -1;
    Logger_debug(50, "%s(): Ok.", __func__);
    return 0;
}

int Input_parameters_create()
{
    Logger_debug(50, "%s(): start.", __func__);
    if (_Input_parameters != nullptr) {
        Logger_error("%s(): _Input_parameters is already initialized (ignored).", __func__);
        return 0;
    }
    Shm_create_step step = SHM_CREATE_OK;
    auto *ip = static_cast<input_parameter_t *>(Shm_create_map(TABLE_NAME, sizeof(input_parameter_t), &step));
    switch (step) {
    case SHM_CREATE_OPEN_FAILED:
        Logger_error("%s(): unable to open shared memory file %s.", __func__, TABLE_NAME);
        return -1;
    case SHM_CREATE_SIZE_FAILED:
        Logger_error("%s(): unable to size shared memory file.", __func__);
        return -1;
    case SHM_CREATE_MAP_FAILED:
        Logger_error("%s(): unable to map the shared memory file.", __func__);
        return -1;
    case SHM_CREATE_OK:
        break;
    }
    std::memset(static_cast<void *>(ip), 0, sizeof(input_parameter_t));
    Shm_mutex_init(&ip->mutex);
    Shm_unmap(ip, sizeof(input_parameter_t));
    Logger_debug(50, "%s(): Ok.", __func__);
    return 0;
}

int Input_parameters_check_lock(int timeout_sec)
{
    return _Input_parameters != nullptr ? Shm_check_lock(&_Input_parameters->mutex, timeout_sec) : -1;
}

void Input_parameters_unlock_all()
{
    Logger_debug(50, "%s(): start.", __func__);
    if (_Input_parameters == nullptr) {
        Logger_error("%s(): _Input_parameters is not initalized.", __func__);
        return;
    }
    Shm_mutex_init(&_Input_parameters->mutex);
    Logger_debug(50, "%s(): Ok.", __func__);
}

int Input_parameters_set_value(int param, double value)
{
    Logger_debug(50, "%s(): start.", __func__);
    if (_Input_parameters == nullptr) {
        Logger_error("%s(): _Input_parameters is not initalized.", __func__);
        return -1;
    }
    time_t now = Clock_now();
    if (now <= CLOCK_FLOOR || !valid_slot(param))
        return -1;
    bool stored = Shm_with_lock(&_Input_parameters->mutex, [&] {
        if (_Input_parameters->today != now / SECONDS_PER_DAY)
            input_parameters_switch_day__locked(now);
        input_parameters_set_min_max_values__locked(param, value);
        Window_sum window = input_parameters_set_instant_value__locked(param, value, now);
        input_parameters_compute_average_value__locked(param, now, window);
    });
    if (!stored)
        return -1;
    Logger_debug(50, "%s(): Ok.", __func__);
    return 0;
}

int Input_parameters_get_average_value(int param, double *value, time_t *timestamp_may_be_null)
{
    return get_value(__func__, param, value, [&](const input_parameter_t &ip) {
        time_t stamp = ip.average_value_timestamp[param];
        if (!fresh(stamp, Clock_now()))
            return -1;
        *value = ip.average_value[param];
        if (timestamp_may_be_null != nullptr)
            *timestamp_may_be_null = stamp;
        return 0;
    });
}

int Input_parameters_get_instant_value(int param, double *value, time_t *timestamp_may_be_null)
{
    return get_value(__func__, param, value, [&](const input_parameter_t &ip) {
        time_t stamp = ip.instant_value_timestamp[0][param];
        if (!fresh(stamp, Clock_now()))
            return -1;
        *value = ip.instant_value[0][param];
        if (timestamp_may_be_null != nullptr)
            *timestamp_may_be_null = stamp;
        return 0;
    });
}

int Input_parameters_get_yesterday_max_value(int param, double *value)
{
    return get_value(__func__, param, value, [&](const input_parameter_t &ip) {
        *value = ip.today != 0 ? ip.yesterday_max_value[param] : ip.today_max_value[param];
        return 0;
    });
}
