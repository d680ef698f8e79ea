/*
 * Keeps a table of sensor records in shared memory: Sensors_create builds and initialises it once,
 * and each process then maps it with Sensors_access before any other call, since every call falls
 * back to a failure value while the table is unmapped. Each record has its own mutex, and nearly
 * every accessor takes it through Shm_with_lock. A raw value goes through Sensors_set_raw_value.
 * There it is calibrated by a cubic polynomial, converted by type with temperature compensation,
 * offset, fed to an input parameter, and folded into daily extremes, a per-second history, a
 * ten-minute history and a trend. A catalogue of sensor types supplies default names, units,
 * factory calibrations and bounds when Sensors_set_type changes a record's type. Calibration
 * points are stored per record, and the polynomial is fitted when the measure of the last point
 * arrives; Sensors_init is the start pass that resets per-run flags.
 */
#include "sensor.h"

#include "action.h"
#include "catalogue.h"
#include "clock.h"
#include "edition.h"
#include "input-parameters.h"
#include "logger.h"
#include "shm-table.h"
#include "user.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

// The process's mapping of the shared table, null until Sensors_access succeeds;
// get_sensor_by_number checks it, so every accessor returns its fallback while it is null.
shm_sensor_s *_Sensors = nullptr;

namespace {

// Name of the shared memory object that Sensors_create builds and Sensors_access maps.
const char TABLE_NAME[] = "/sensor.shm";

// Temperature that pH, redox and conductivity values are brought to by compensate; at exactly this
// temperature compensate changes nothing.
constexpr float REFERENCE_TEMPERATURE = 25.0f;
// Per-degree factors used by compensate: the first serves pH and redox, the second conductivity
// and salinity.
constexpr double PH_FACTOR = 0.000185;
constexpr double CONDUCTIVITY_FACTOR = 0.0185;
// Before this instant the clock has not been set: no day, extremes or history.
constexpr time_t CLOCK_FLOOR = 1520640000;
constexpr time_t SECONDS_PER_DAY = 86400;
constexpr time_t TEN_MINUTES = 600;
// A raw value this many seconds old or older is refused by the raw-value getters.
constexpr time_t RAW_FRESHNESS_S = 30;
// Catalogue slot of a type that feeds no input parameter.
constexpr int NO_SLOT = -1;

// What each sensor type means to the system: default names, unit, the input
// parameter it feeds, its factory calibration and factory bounds. The names
// are kept exactly on purpose, the cut "Flocculant can leve" and the French
// texts given in both languages included: records store them and the web
// interface shows them.
struct Sensor_type_info {
    const char *name_fr;
    const char *name_en;
    const char *unit; // null: "°C" or "°F" by the installation's unit setting
    // Input parameter index that store_raw_value feeds the converted value to, or NO_SLOT for
    // none.
    int slot;
    // Number of calibration points copied to the record as its calibration type;
    // compute_calibration_values fits a polynomial through that many points.
    int calibration_type;
    // Copied as the record's calibration status; when it equals CALIBRATION_APPLIED,
    // set_factory_calibration also stamps the calibration date.
    int calibration_status;
    // Factory coefficients of the polynomial a.r^3 + b.r^2 + c.r + d that store_raw_value applies
    // to raw values.
    float a, b, c, d;
    // Factory bounds; the normal pair feeds the threshold counters, which ignore a pair whose ends
    // are equal.
    float normal_min, normal_max, alarm_min, alarm_max;
};

// Indexed by type minus one through sensor_type_info, so row order must follow the type numbering;
// the last, empty row belongs to SENSOR_UNNAMED.
const Sensor_type_info SENSOR_TYPES[SENSORS_TYPE_COUNT] = {
    {"Temperature", "Temperature", nullptr, 0, 3, 1, 0.0f, 2.698e-05f, -0.06919348f, -9.199371f, 14.0f, 30.0f, 5.0f, 40.0f},
    {"Taux de sel", "Salinity", "g/l", 1, 3, 1, 0.0f, 1.07e-06f, 0.00090598f, 0.01886776f, 3.0f, 6.0f, 2.0f, 10.0f},
    // The process-step edition keeps the pressure's samples and average in slot 11.
    {"Sonde pression", "Pressure", "Bar", PROCESS_STEP_EDITION ? 11 : NO_SLOT, 2, 1, 0.0f, 0.0f, 0.00333333f, -1.5f, 0.0f, 1.0f, -1.0f, 100.0f},
    {"Electrode pH", "PH probe", "pt", 2, 2, 1, 0.0f, 0.0f, -0.00208758f, 10.589144f, 6.5f, 7.7f, 2.0f, 10.0f},
    {"Electrode ORP", "ORP probe", "mV", 3, 2, 1, 0.0f, 0.0f, 0.5775608f, -1258.8728f, 450.0f, 750.0f, 50.0f, 1000.0f},
    {"Electrode EC", "EC probe", "mS/cm", 4, 3, 1, 0.0f, 1.07e-06f, 0.00090598f, 0.01886776f, 1.0f, 3.0f, 0.0f, 10.0f},
    {"Sonde Chlore", "Chlorine probe", "mg/l", 5, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 1.4f, 0.0f, 0.0f},
    // An uncalibrated analogue chlorine probe reads 0.05.x^3.
    {"Sonde Chlore", "Chlorine probe", "mg/l", 12, 2, 1, 0.05f, 0.0f, 0.0f, 0.0f, 0.4f, 1.4f, 0.0f, 0.0f},
    {"Debitmetre", "Flow rate", "Flux", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Niveau bidon pH-", "PH- can level", "", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Niveau bidon flocculant", "Flocculant can leve", "", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Niveau bidon Chlore", "Chlorine can level", "", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Fermeture volet", "Roller closed", "", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Niveau d'eau", "Niveau d'eau", "m", 7, 2, 1, 0.0f, 0.0f, 0.65f, -3.0f, 0.4f, 1.4f, 0.2f, 3.0f},
    {"contacteur", "contacteur", "", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Autre type", "Autre type", "", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Temperature", "Temperature", nullptr, 8, 2, 1, 0.0f, 0.0f, 0.08328129f, -82.797226f, 5.0f, 65.0f, 0.0f, 0.0f},
    {"Temp Norsup", "temp Norsup", "°C", 10, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 20.0f, 40.0f, 0.0f, 0.0f},
    {"Temperature hammam", "Temperature", nullptr, 9, 2, 0, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 50.0f, 0.0f, 0.0f},
    {"Flotteur haut", "High float", "", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Flotteur milieu", "Middle float", "", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Flotteur bas", "Bottom float", "", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"", "", "", NO_SLOT, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

static_assert(SENSOR_UNNAMED == SENSORS_TYPE_COUNT, "the last type closes the catalogue");

// The catalogue row of a stored type; a type outside 1..23 has none (a
// stored number is never trusted as an index).
const Sensor_type_info *sensor_type_info(int type)
{
    // Example: type 1 gives row 0, the first Temperature row; type 0 or any negative type gives
    // null.
    if (type < 1 || type > SENSORS_TYPE_COUNT)
        return nullptr;
    return &SENSOR_TYPES[type - 1];
}

bool is_valid_sensor_number(int num) { return num >= 1 && num <= SENSORS_COUNT; }

// Null for a number outside 1..SENSORS_COUNT or before the table is mapped, which is how every
// public call detects both cases; record n lives at index n - 1.
sensor_t *get_sensor_by_number(int num)
{
    if (!is_valid_sensor_number(num) || _Sensors == nullptr)
        return nullptr;
    return &_Sensors->sensor[num - 1];
}

// Absolute tolerance of 0.0001, used to reject duplicate calibration measures, a zero single-point
// measure and a normal range with coinciding ends. Example: 7.00005 and 7.0 count as equal.
bool float_equal(float a, float b)
{
    float difference = a - b;
    return std::fabs(static_cast<double>(difference)) < 0.0001;
}

// sensor_init marks an empty item with timestamp -1, so only a positive timestamp counts as a
// stored value.
bool is_filled(const Sensors_history_item_t &item) { return item.timestamp > 0; }

// Zeroes the whole record, marks every history item empty and initialises its mutex;
// Sensors_create runs it on each record before any process maps the table.
void sensor_init(sensor_t *sensor)
{
    std::memset(static_cast<void *>(sensor), 0, sizeof(sensor_t));
    for (Sensors_history_item_t &item : sensor->history_seconds)
        item = {0.0f, -1};
    for (Sensors_history_item_t &item : sensor->history_10_mins)
        item = {0.0f, -1};
    Shm_mutex_init(&sensor->mutex);
}

// Words that the look-ups read without the record's lock, each read whole.
int read_word(int &word) { return std::atomic_ref<int>(word).load(std::memory_order_relaxed); }

// Reads one field of record num under its lock and logs it. An invalid number or an unmapped table
// gives `fallback`, which is also handed to Shm_with_lock as its own fallback.
template <typename T>
T get_field(const char *func, int num, T sensor_t::*field, T fallback)
{
    Logger_debug(50, "%s(%d): start.", func, num);
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr) {
        Logger_debug(50, "%s(%d): invalid number.", func, num);
        return fallback;
    }
    T val = Shm_with_lock(&sensor->mutex, fallback, [&] { return sensor->*field; });
    Logger_debug(50, "%s(%d): return %s.", func, num, std::to_string(val).c_str());
    return val;
}

// Writes one field under the record's lock; an invalid number is only logged, so the setters
// report nothing to their caller.
template <typename T>
void set_field(const char *func, int num, T sensor_t::*field, T val)
{
    std::string shown = std::to_string(val);
    Logger_debug(50, "%s(%d, %s): start.", func, num, shown.c_str());
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr) {
        Logger_debug(50, "%s(%d): invalid number.", func, num);
        return;
    }
    Shm_with_lock(&sensor->mutex, [&] { sensor->*field = val; });
    Logger_debug(50, "%s(%d, %s): end.", func, num, shown.c_str());
}

// --- conversion ------------------------------------------------------------

// The compensation temperature: the available converted value of the lowest
// present temperature sensor (never the record being updated, whose lock the
// caller holds).
bool compensation_temperature(int num, float *temperature)
{
    // False when no temperature sensor is present or the lowest one is num itself: reading its own
    // value would take the lock the caller already holds.
    int temperature_num = Sensors_find_type(SENSOR_TEMPERATURE);
    if (temperature_num == 0 || temperature_num == num)
        return false;
    // Succeeds only once the temperature sensor has an available converted value, set by its own
    // store_raw_value.
    return Sensors_get_converted_value(temperature_num, temperature) == 0;
}

// A value of a pH, redox or conductivity sensor brought to the reference
// temperature.
float compensate(int type, float value, float temperature)
{
    // Example: at 30 °C d = 5, so a pH reading v becomes v / (1 + 5 × PH_FACTOR) and a
    // conductivity v / (1 + 5 × CONDUCTIVITY_FACTOR); at 25 °C d = 0 and every value passes
    // unchanged.
    double d = temperature - REFERENCE_TEMPERATURE;
    switch (type) {
    case SENSOR_PH:
        return static_cast<float>(value / (1 + PH_FACTOR * d));
    case SENSOR_ORP:
        return static_cast<float>(value * (1 + PH_FACTOR * d));
    case SENSOR_EC:
    case SENSOR_SALINITY:
        return static_cast<float>(value / (1 + CONDUCTIVITY_FACTOR * d));
    default:
        return value;
    }
}

// Practical salinity (PSS-78, pressure term 1) from the temperature (°C) and
// the conductivity brought to 25 °C (mS/cm). Applied outside the scale's
// range as it is; a negative ratio gives no number.
float salinity_tab(float temperature, float conductivity)
{
    static constexpr double A[6] = {0.0080, -0.1692, 25.3851, 14.0941, -7.0261, 2.7081};
    static constexpr double B[6] = {0.0005, -0.0056, -0.0066, -0.0375, 0.0636, -0.0144};
    static constexpr double C[5] = {0.6766097, 2.00564e-2, 1.1043e-4, -6.9698e-7, 1.0031e-9};
    static constexpr double STANDARD_SEAWATER = 42.914; // mS/cm at 15 °C
    static constexpr double K = 0.0162;

    double t = temperature;
    // rt is a fourth-degree polynomial in t, evaluated by Horner's rule; the ratio divides the
    // conductivity by the standard seawater value and by rt.
    double rt = C[0] + t * (C[1] + t * (C[2] + t * (C[3] + t * C[4])));
    double ratio = static_cast<float>(conductivity / STANDARD_SEAWATER / rt);
    // A negative ratio makes root NaN, which flows into the result; store_raw_value then leaves
    // the converted value unavailable.
    double root = std::sqrt(ratio);
    double a_sum = 0.0;
    double b_sum = 0.0;
    double power = 1.0; // ratio^(i/2)
    // Accumulates A[i]·ratio^(i/2) and B[i]·ratio^(i/2) for i = 0..5 in one pass, the power
    // growing by root each step.
    for (int i = 0; i < 6; ++i) {
        a_sum += A[i] * power;
        b_sum += B[i] * power;
        power *= root;
    }
    // The temperature term vanishes at t = 15, where only the A sum remains.
    return static_cast<float>(a_sum + (t - 15) / (1 + K * (t - 15)) * b_sum);
}

// Turns a calibrated value into the stored one by type. pH, ORP and EC are compensated, salinity
// is computed from the compensated conductivity, and the three can levels become a 0/1 flag.
// Without a usable temperature the calibrated value passes unchanged.
float converted_value(int num, int type, float calib)
{
    float temperature = 0.0f;
    switch (type) {
    case SENSOR_PH:
    case SENSOR_ORP:
    case SENSOR_EC:
        return compensation_temperature(num, &temperature) ? compensate(type, calib, temperature) : calib;
    case SENSOR_SALINITY:
        if (!compensation_temperature(num, &temperature))
            return calib;
        // The calibrated value of a salinity sensor is treated as a conductivity in mS/cm: it is
        // compensated to 25 °C first, then turned into salinity at the measured temperature.
        return salinity_tab(temperature, compensate(type, calib, temperature));
    case SENSOR_PH_MINUS_CAN:
    case SENSOR_FLOCCULANT_CAN:
    case SENSOR_CHLORINE_CAN:
        // Example: a can input calibrated at 0.8 gives 0.0, at 0 or below gives 1.0.
        return calib > 0 ? 0.0f : 1.0f; // 1.0: the can is empty
    default:
        return calib;
    }
}

// Extremes, histories and trend of a converted value stored at `now`.
void record_statistics(sensor_t *sensor, time_t now)
{
    // Runs only once the clock is past CLOCK_FLOOR, as checked by store_raw_value; days are
    // counted from Clock_now's seconds, not from local time.
    float value = sensor->conv_value;
    time_t day = now / SECONDS_PER_DAY;
    // A new day moves today's extremes to yesterday's and restarts them from this value. Yesterday
    // becomes available only on a day change after a day was recorded, because today starts at 0
    // after sensor_init or Sensors_set_type.
    if (day != sensor->today) {
        if (sensor->today != 0)
            sensor->yesterday_available = 1;
        sensor->today = day;
        sensor->yesterday_max = sensor->today_max;
        sensor->yesterday_min = sensor->today_min;
        sensor->today_max = value;
        sensor->today_min = value;
    }
    if (value > sensor->today_max)
        sensor->today_max = value;
    if (value < sensor->today_min)
        sensor->today_min = value;

    // Each second holds the first value stored in it.
    Sensors_history_item_t *seconds = sensor->history_seconds;
    // A second value within the same second is dropped. Otherwise the history shifts one place
    // towards the end, losing its oldest item, unless item 0 is still empty. Example: values at
    // 1000, 1000 and 1001 leave items 1001 then 1000.
    if (seconds[0].timestamp != now) {
        if (is_filled(seconds[0]))
            std::copy_backward(seconds, seconds + SENSORS_HISTORY_SECONDS - 1, seconds + SENSORS_HISTORY_SECONDS);
        seconds[0] = {value, now};
    }

    // Slot 0 of the ten-minute history is opened by the first value of its slot.
    Sensors_history_item_t *slots = sensor->history_10_mins;
    // An empty slot 0 has timestamp -1, and -1 / 600 is 0, which no now past CLOCK_FLOOR matches,
    // so the first value opens a slot. Example: values at 1200 and 1799 share slot 2, while 1800
    // opens slot 3.
    if (slots[0].timestamp / TEN_MINUTES != now / TEN_MINUTES) {
        std::copy_backward(slots, slots + SENSORS_HISTORY_10_MINUTES - 1, slots + SENSORS_HISTORY_10_MINUTES);
        slots[0].timestamp = now;
    }
    // Averages the per-second items, newest first, that fall in the current slot, stopping at the
    // first empty item or one from an earlier slot; with more distinct seconds in a slot than the
    // history holds, only the newest count.
    time_t current_slot = slots[0].timestamp / TEN_MINUTES;
    float sum = 0.0f;
    int count = 0;
    while (count < SENSORS_HISTORY_SECONDS && is_filled(seconds[count]) &&
           seconds[count].timestamp / TEN_MINUTES == current_slot) {
        sum += seconds[count].value;
        ++count;
    }
    slots[0].value = count > 0 ? sum / static_cast<float>(count) : 0.0f;

    // Compares the current slot's average with the previous one: 0 when it dropped, 2 when it
    // rose, 1 when equal or with fewer than two slots. Example: 7.2 then 7.0 gives 0.
    sensor->trend = 1;
    if (is_filled(slots[0]) && is_filled(slots[1])) {
        if (slots[1].value > slots[0].value)
            sensor->trend = 0;
        else if (slots[1].value < slots[0].value)
            sensor->trend = 2;
    }
}

// The value pipeline for a raw value stored at `now`; the caller holds the
// record's lock.
int store_raw_value(int num, sensor_t *sensor, float raw_value, time_t now)
{
    float r = raw_value;
    float calib = r;
    // Only an applied calibration changes the value. Example: a = b = 0, c = 2, d = 1 turns r = 3
    // into 7.
    if (sensor->calibration_status == CALIBRATION_APPLIED)
        calib = ((0 + sensor->calibration_a * r * r * r) + sensor->calibration_b * r * r) +
                sensor->calibration_c * r + sensor->calibration_d;
    // For pH, ORP, EC and salinity this locks the temperature sensor's record while this record's
    // lock is held.
    float conv = converted_value(num, sensor->type, calib);

    sensor->raw_value = r;
    sensor->last_timestamp = now;
    sensor->calib_value = calib;
    // The user offset is added after conversion, so it is expressed in converted units.
    sensor->conv_value = conv + sensor->offset;
    // Cleared first so a refused value leaves the record without an available converted value,
    // while the raw, calibrated and timestamp fields are still updated.
    sensor->conv_value_available = 0;
    // During a calibration, and for a value that is no number, nothing else
    // changes: it is neither fed nor counted.
    if (sensor->calibration_status == CALIBRATION_RUNNING || !std::isfinite(calib) ||
        !std::isfinite(sensor->conv_value))
        return 0;
    sensor->conv_value_available = 1;

    const Sensor_type_info *info = sensor_type_info(sensor->type);
    // A type without a catalogue row or without a slot feeds no input parameter.
    if (info != nullptr && info->slot != NO_SLOT)
        Input_parameters_set_value(info->slot, static_cast<double>(sensor->conv_value));

    // First value since the day was reset: all four extremes are seeded with it. While the clock
    // is before CLOCK_FLOOR, today stays 0, so every value seeds them again.
    if (sensor->today == 0) {
        sensor->today_min = sensor->conv_value;
        sensor->today_max = sensor->conv_value;
        sensor->yesterday_min = sensor->conv_value;
        sensor->yesterday_max = sensor->conv_value;
    }
    if (now > CLOCK_FLOOR)
        record_statistics(sensor, now);
    return 0;
}


// The common frame of the raw-value getters; `read` gives the stored value
// or null when it was never stored since the start pass.
template <typename Read>
int get_raw(const char *func, int num, float *value, const char *stale_format, Read read)
{
    // Returns -1 for an invalid number, a null destination, a value never stored, or one
    // RAW_FRESHNESS_S seconds old or more; *value is written only on success.
    Logger_debug(50, "%s(%d): start.", func, num);
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr) {
        Logger_error("%s(%d): invalid number.", func, num);
        return -1;
    }
    if (value == nullptr)
        return -1;
    int result = Shm_with_lock(&sensor->mutex, -1, [&] {
        const float *stored = read(*sensor);
        if (stored == nullptr || sensor->last_timestamp == 0)
            return -1;
        // A negative age (the clock set back) counts as fresh.
        if (Clock_seconds_since(Clock_now(), sensor->last_timestamp) >= RAW_FRESHNESS_S) {
            Logger_debug(50, stale_format, func, num);
            return -1;
        }
        *value = *stored;
        return 0;
    });
    Logger_debug(50, "%s(%d): value=%f, return %d.", func, num, *value, result);
    return result;
}

// Stores a secondary raw value and raises its flag, which Sensors_init clears. There is no
// conversion, timestamp or history, so get_raw judges its freshness by the main value's
// last_timestamp.
int set_extra_raw(int num, float value, float sensor_t::*field, int sensor_t::*flag)
{
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr || !std::isfinite(value))
        return -1;
    return Shm_with_lock(&sensor->mutex, -1, [&] {
        sensor->*field = value;
        sensor->*flag = 1;
        return 0;
    });
}

// --- catalogue and calibration ---------------------------------------------

const char *default_sensor_name(int type)
{
    // Language 1 selects the French name, any other the English one; an unknown type gives the
    // empty text.
    const Sensor_type_info *info = sensor_type_info(type);
    if (info == nullptr)
        return "";
    return User_get_lang() == 1 ? info->name_fr : info->name_en;
}

// The installation's local time, held within time_t's range: the board's
// time_t has 32 bits and the stored offset may be any int.
time_t local_now()
{
    // The sum is taken in 64 bits so a large offset cannot overflow before the clamp.
    long long local = static_cast<long long>(Clock_now()) + User_get_time_offset();
    return static_cast<time_t>(std::clamp<long long>(local, std::numeric_limits<time_t>::min(),
                                                     std::numeric_limits<time_t>::max()));
}

// Clears the calibration and then copies the catalogue's. An unknown type stays at
// CALIBRATION_NONE with type 0. Stored measure and reference points are left untouched.
void set_factory_calibration(sensor_t *sensor)
{
    sensor->calibration_status = CALIBRATION_NONE;
    sensor->calibration_type = 0;
    sensor->calibration_a = 0.0f;
    sensor->calibration_b = 0.0f;
    sensor->calibration_c = 0.0f;
    sensor->calibration_d = 0.0f;
    sensor->calibration_date = 0;
    const Sensor_type_info *info = sensor_type_info(sensor->type);
    if (info == nullptr)
        return;
    sensor->calibration_type = info->calibration_type;
    sensor->calibration_status = info->calibration_status;
    sensor->calibration_a = info->a;
    sensor->calibration_b = info->b;
    sensor->calibration_c = info->c;
    sensor->calibration_d = info->d;
    // Only an applied factory calibration gets a date, in local time.
    if (info->calibration_status == CALIBRATION_APPLIED)
        sensor->calibration_date = local_now();
}

// Zeroes the bounds first, so an unknown type ends with equal normal ends, which count_outside
// ignores.
void set_factory_min_max(sensor_t *sensor)
{
    sensor->normal_min = 0.0f;
    sensor->normal_max = 0.0f;
    sensor->alarm_min = 0.0f;
    sensor->alarm_max = 0.0f;
    const Sensor_type_info *info = sensor_type_info(sensor->type);
    if (info == nullptr)
        return;
    sensor->normal_min = info->normal_min;
    sensor->normal_max = info->normal_max;
    sensor->alarm_min = info->alarm_min;
    sensor->alarm_max = info->alarm_max;
}

// Stores the first `length` bytes of `name` (Shm_name_length), the rest of
// the field zero.
void copy_name(sensor_t *sensor, const char *name, size_t length)
{
    // Needs length <= SENSORS_NAME_SIZE, as the callers obtain it from Shm_name_length with that
    // size; the memset clears the rest so no bytes of an older name remain.
    std::memcpy(sensor->name, name, length);
    std::memset(sensor->name + length, 0, SENSORS_NAME_SIZE - length);
}

bool all_distinct(const float *x, int count)
{
    // Pairwise check with float_equal: two measures within 0.0001 would make a divisor of the fit
    // zero or nearly so.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (float_equal(x[i], x[j]))
                return false;
    return true;
}

bool all_finite(const float *values, int count)
{
    return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

// The polynomial through the record's calibration points; a degenerate or
// non-finite set of points leaves the record uncalibrated with its old
// coefficients.
void compute_calibration_values(sensor_t *sensor)
{
    Logger_debug(50, "%s(%p): start", __func__, static_cast<void *>(sensor));
    // The calibration type is the point count, 0..SENSORS_CALIBRATION_POINTS; 0 gives the identity
    // y = x.
    int points = sensor->calibration_type;
    // Every check runs before any division: distinct measures keep the divided differences
    // defined, and a single point at zero would divide by zero. A rejected set keeps the old
    // coefficients, but with status NONE store_raw_value ignores them.
    if (points < 0 || points > SENSORS_CALIBRATION_POINTS || !all_finite(sensor->calibration_measure, points) ||
        !all_finite(sensor->calibration_reference, points) || !all_distinct(sensor->calibration_measure, points) ||
        (points == 1 && float_equal(sensor->calibration_measure[0], 0.0f))) {
        sensor->calibration_status = CALIBRATION_NONE;
        return;
    }
    const float *x = sensor->calibration_measure;
    const float *y = sensor->calibration_reference;
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    switch (points) {
    case 0:
        c = 1.0f;
        break;
    case 1:
        // One point fits a line through the origin, y = c.x.
        c = y[0] / x[0];
        break;
    case 2:
        // Example: points (1, 2) and (3, 6) give c = (2 - 6) / (1 - 3) = 2 and d = 2 - 2 × 1 = 0.
        c = (y[0] - y[1]) / (x[0] - x[1]);
        d = y[0] - c * x[0];
        break;
    case 3:
        // Three points fit the parabola b.x^2 + c.x + d by eliminating c and d between pairs of
        // points.
        b = ((y[0] - y[1]) * (x[0] - x[2]) - (y[0] - y[2]) * (x[0] - x[1])) /
            ((x[0] - x[1]) * (x[0] - x[2]) * (x[1] - x[2]));
        c = ((y[0] - y[1]) - b * (x[0] * x[0] - x[1] * x[1])) / (x[0] - x[1]);
        d = y[0] - b * x[0] * x[0] - c * x[0];
        break;
    default: {
        // Second divided differences through points 1, 2 and 3, then 1, 2 and 4.
        auto second_difference = [&](int k) {
            return ((x[1] - x[k]) * y[0] - (x[0] - x[k]) * y[1] + (x[0] - x[1]) * y[k]) /
                   ((x[0] - x[1]) * (x[0] - x[k]) * (x[1] - x[k]));
        };
        float p = second_difference(2);
        float q = second_difference(3);
        // The difference of the two second divided differences over x[2] - x[3] is the third
        // divided difference, the cubic's leading coefficient; b, c and d follow by
        // back-substitution through point 1.
        a = (p - q) / (x[2] - x[3]);
        b = p - a * (x[0] + x[1] + x[2]);
        c = (y[0] - y[1]) / (x[0] - x[1]) - a * (x[0] * x[0] + x[0] * x[1] + x[1] * x[1]) - b * (x[0] + x[1]);
        d = y[0] - a * x[0] * x[0] * x[0] - b * x[0] * x[0] - c * x[0];
        break;
    }
    }
    // Distinct but very close measures can still overflow the divisions; such a fit is refused
    // like a degenerate one.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) {
        sensor->calibration_status = CALIBRATION_NONE;
        return;
    }
    const void *address = static_cast<void *>(sensor);
    switch (points) {
    case 0:
        Logger_debug(50, "%s(%p): order 1, y = x", __func__, address);
        break;
    case 1:
        Logger_debug(50, "%s(%p): order 1, y = %.5f.x", __func__, address, c);
        break;
    case 2:
        Logger_debug(50, "%s(%p): order 1, y = %.5f.x + (%.5f)", __func__, address, c, d);
        break;
    case 3:
        Logger_debug(50, "%s(%p): order 2, y = %.5f.x2 + (%.5f.x) + (%.5f)", __func__, address, b, c, d);
        break;
    default:
        Logger_debug(50, "%s(%p): order 3, y = %.5f.x3 + (%.5f.x2) + (%.5f.x) + (%.5f)", __func__, address, a, b,
                     c, d);
        break;
    }
    Logger_debug(50, "%s(%p): success", __func__, address);
    // The coefficients are written only after every check passed, so a refused fit never leaves a
    // half-written set.
    sensor->calibration_a = a;
    sensor->calibration_b = b;
    sensor->calibration_c = c;
    sensor->calibration_d = d;
    sensor->calibration_status = CALIBRATION_APPLIED;
    sensor->calibration_date = local_now();
}

// A calibration point is accepted for 1..calibration type, at most 4;
// the caller holds the record's lock.
bool accepts_point(const sensor_t *sensor, int pt)
{
    return pt >= 1 && pt <= sensor->calibration_type && pt <= SENSORS_CALIBRATION_POINTS;
}

// Runs `apply` on a point's slot under the record's lock when accepted.
template <typename Apply>
void with_point(int num, int pt, Apply apply)
{
    // An invalid number, or a point outside 1..calibration type, runs nothing and reports nothing.
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr)
        return;
    Shm_with_lock(&sensor->mutex, [&] {
        if (accepts_point(sensor, pt))
            apply(*sensor, pt - 1);
    });
}

float get_point(int num, int pt, float (sensor_t::*values)[SENSORS_CALIBRATION_POINTS])
{
    // -1 also stands for a refused point, so it cannot be told from a stored -1.
    float val = -1.0f;
    with_point(num, pt, [&](sensor_t &sensor, int index) { val = (sensor.*values)[index]; });
    return val;
}

// Threshold counters: present sensors whose converted value is outside
// one end of a range of two distinct ends.
template <typename Outside>
int count_outside(Outside outside)
{
    int count = 0;
    for (int num = 1; num <= SENSORS_COUNT; ++num) {
        sensor_t *sensor = get_sensor_by_number(num);
        // Every number in the loop is valid, so a null here means the table is unmapped and the
        // count stays 0.
        if (sensor == nullptr)
            break;
        count += Shm_with_lock(&sensor->mutex, 0, [&] {
            bool counted = sensor->status != SENSOR_ABSENT &&
                           !float_equal(sensor->normal_min, sensor->normal_max) && outside(*sensor);
            return counted ? 1 : 0;
        });
    }
    return count;
}

template <typename History>
int copy_history(int num, Sensors_history_item_t *buffer, int nb_items, const History &history)
{
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr || buffer == nullptr || nb_items <= 0)
        return 0;
    // Copies at most the history's length, newest item first; the count returned may include empty
    // items with timestamp -1.
    int count = std::min(nb_items, static_cast<int>(std::size(sensor->*history)));
    return Shm_with_lock(&sensor->mutex, 0, [&] {
        std::copy_n(sensor->*history, count, buffer);
        return count;
    });
}

} // namespace

// --- table -----------------------------------------------------------------

int Sensors_access()
{
    Logger_debug(50, "%s(): start.", __func__);
    int result = 0;
    // Maps the table once per process, then the action, input-parameter and user tables it depends
    // on; a second call only logs. If one of those later calls fails, _Sensors stays mapped and -1
    // is returned.
    if (_Sensors != nullptr) {
        Logger_debug(50, "%s(): _Sensors is already initialized.", __func__);
    } else {
        _Sensors = static_cast<shm_sensor_s *>(
            Shm_attach(__func__, TABLE_NAME, sizeof(shm_sensor_s), "%s(): unable to map the shared memory file."));
        if (_Sensors == nullptr)
            result = -1;
        else if (Actions_access() != 0 || Input_parameters_access() != 0 || User_access() != 0)
            result = -1;
    }
    Logger_debug(50, "%s(): return %d.", __func__, result);
    return result;
}

int Sensors_create()
{
    // An already mapped table returns 0 without creating. Otherwise it builds and zeroes the
    // table, initialises each record and unmaps it, so the creating process must still call
    // Sensors_access.
    if (_Sensors != nullptr) {
        std::fprintf(stderr, "[WARNING] %s(): _Sensors is already initialized.\n", __func__);
        return 0;
    }
    Shm_create_step step = SHM_CREATE_OK;
    auto *table = static_cast<shm_sensor_s *>(Shm_create_map(TABLE_NAME, sizeof(shm_sensor_s), &step));
    if (step != SHM_CREATE_OK) {
        Shm_report_create_failure(__func__, TABLE_NAME, step);
        return -1;
    }
    std::memset(static_cast<void *>(table), 0, sizeof(shm_sensor_s));
    for (sensor_t &sensor : table->sensor)
        sensor_init(&sensor);
    Shm_unmap(table, sizeof(shm_sensor_s));
    return 0;
}

int Sensors_check_lock(int num, int timeout_sec)
{
    sensor_t *sensor = get_sensor_by_number(num);
    // Delegates to Shm_check_lock; -1 for an invalid number or an unmapped table.
    return sensor != nullptr ? Shm_check_lock(&sensor->mutex, timeout_sec) : -1;
}

void Sensors_unlock_all()
{
    if (_Sensors == nullptr)
        return;
    // Reinitialises each record's mutex whether or not it is held, releasing locks without their
    // holders.
    for (sensor_t &sensor : _Sensors->sensor)
        Shm_mutex_init(&sensor.mutex);
}

// --- plain accessors -------------------------------------------------------

int Sensors_get_status(int num) { return get_field(__func__, num, &sensor_t::status, -1); }
// Each getter below returns -1 or -1.0 for an invalid number or an unmapped table; each setter
// ignores such a number and stores its value unchecked.
void Sensors_set_status(int num, int val) { set_field(__func__, num, &sensor_t::status, val); }
int Sensors_get_type(int num) { return get_field(__func__, num, &sensor_t::type, -1); }
float Sensors_get_offset(int num) { return get_field(__func__, num, &sensor_t::offset, -1.0f); }
void Sensors_set_offset(int num, float val) { set_field(__func__, num, &sensor_t::offset, val); }
int Sensors_get_trend(int num) { return get_field(__func__, num, &sensor_t::trend, -1); }
void Sensors_set_trend(int num, int val) { set_field(__func__, num, &sensor_t::trend, val); }
int Sensors_get_calibration_type(int num) { return get_field(__func__, num, &sensor_t::calibration_type, -1); }
void Sensors_set_calibration_type(int num, int val) { set_field(__func__, num, &sensor_t::calibration_type, val); }
// The calibration date is stamped in local time by local_now.
time_t Sensors_get_calibration_date(int num)
{
    return get_field(__func__, num, &sensor_t::calibration_date, static_cast<time_t>(-1));
}
void Sensors_set_calibration_date(int num, time_t val) { set_field(__func__, num, &sensor_t::calibration_date, val); }
int Sensors_get_calibration_status(int num) { return get_field(__func__, num, &sensor_t::calibration_status, -1); }
void Sensors_set_calibration_status(int num, int val)
{
    set_field(__func__, num, &sensor_t::calibration_status, val);
}
float Sensors_get_calibration_a(int num) { return get_field(__func__, num, &sensor_t::calibration_a, -1.0f); }
void Sensors_set_calibration_a(int num, float val) { set_field(__func__, num, &sensor_t::calibration_a, val); }
float Sensors_get_calibration_b(int num) { return get_field(__func__, num, &sensor_t::calibration_b, -1.0f); }
void Sensors_set_calibration_b(int num, float val) { set_field(__func__, num, &sensor_t::calibration_b, val); }
float Sensors_get_calibration_c(int num) { return get_field(__func__, num, &sensor_t::calibration_c, -1.0f); }
void Sensors_set_calibration_c(int num, float val) { set_field(__func__, num, &sensor_t::calibration_c, val); }
float Sensors_get_calibration_d(int num) { return get_field(__func__, num, &sensor_t::calibration_d, -1.0f); }
void Sensors_set_calibration_d(int num, float val) { set_field(__func__, num, &sensor_t::calibration_d, val); }
float Sensors_get_yesterday_min(int num) { return get_field(__func__, num, &sensor_t::yesterday_min, -1.0f); }
void Sensors_set_yesterday_min(int num, float val) { set_field(__func__, num, &sensor_t::yesterday_min, val); }
float Sensors_get_yesterday_max(int num) { return get_field(__func__, num, &sensor_t::yesterday_max, -1.0f); }
void Sensors_set_yesterday_max(int num, float val) { set_field(__func__, num, &sensor_t::yesterday_max, val); }
int Sensors_get_yesterday_available(int num) { return get_field(__func__, num, &sensor_t::yesterday_available, -1); }
void Sensors_set_yesterday_available(int num, int val)
{
    set_field(__func__, num, &sensor_t::yesterday_available, val);
}
float Sensors_get_today_min(int num) { return get_field(__func__, num, &sensor_t::today_min, -1.0f); }
void Sensors_set_today_min(int num, float val) { set_field(__func__, num, &sensor_t::today_min, val); }
float Sensors_get_today_max(int num) { return get_field(__func__, num, &sensor_t::today_max, -1.0f); }
void Sensors_set_today_max(int num, float val) { set_field(__func__, num, &sensor_t::today_max, val); }
float Sensors_get_normal_min(int num) { return get_field(__func__, num, &sensor_t::normal_min, -1.0f); }
void Sensors_set_normal_min(int num, float val) { set_field(__func__, num, &sensor_t::normal_min, val); }
float Sensors_get_normal_max(int num) { return get_field(__func__, num, &sensor_t::normal_max, -1.0f); }
void Sensors_set_normal_max(int num, float val) { set_field(__func__, num, &sensor_t::normal_max, val); }
float Sensors_get_alarm_min(int num) { return get_field(__func__, num, &sensor_t::alarm_min, -1.0f); }
void Sensors_set_alarm_min(int num, float val) { set_field(__func__, num, &sensor_t::alarm_min, val); }
float Sensors_get_alarm_max(int num) { return get_field(__func__, num, &sensor_t::alarm_max, -1.0f); }
void Sensors_set_alarm_max(int num, float val) { set_field(__func__, num, &sensor_t::alarm_max, val); }

char *Sensors_get_name(int num)
{
    // Slot 0 stays the empty text; slot n holds the last copy of sensor n.
    thread_local char copies[SENSORS_COUNT + 1][SENSORS_NAME_SIZE];
    Logger_debug(50, "%s(%d): start.", __func__, num);
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr)
        return copies[0];
    // The returned text lives in this thread's buffer for num and is overwritten by the next call
    // for the same number in this thread.
    char *copy = copies[num];
    copy[0] = '\0';
    Shm_with_lock(&sensor->mutex, [&] {
        // The copy stops at SENSORS_NAME_SIZE - 1 bytes so the terminator fits even when the
        // stored name fills its field.
        size_t length = strnlen(sensor->name, SENSORS_NAME_SIZE - 1);
        std::memcpy(copy, sensor->name, length);
        copy[length] = '\0';
    });
    Logger_debug(50, "%s(%d): return %s.", __func__, num, copy);
    return copy;
}

void Sensors_set_name(int num, const char *name)
{
    // A null name stores an empty one.
    if (name == nullptr)
        name = "";
    Logger_debug(50, "%s(%d, %s): start.", __func__, num, name);
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr)
        return;
    // The length is computed before locking; copy_name clears every byte beyond it.
    size_t length = Shm_name_length(name, SENSORS_NAME_SIZE);
    Shm_with_lock(&sensor->mutex, [&] { copy_name(sensor, name, length); });
    Logger_debug(50, "%s(%d): return.", __func__, num);
}

int Sensors_find_type(int type)
{
    // Returns the lowest-numbered present sensor of the type, or 0. It takes no lock, reading each
    // word whole through read_word, because compensation_temperature calls it while holding a
    // record's lock.
    if (_Sensors == nullptr)
        return 0;
    for (int num = 1; num <= SENSORS_COUNT; ++num) {
        sensor_t &sensor = _Sensors->sensor[num - 1];
        if (read_word(sensor.status) != SENSOR_ABSENT && read_word(sensor.type) == type)
            return num;
    }
    return 0;
}

int Sensors_get_active_number()
{
    // Counts present records without locks, like Sensors_find_type; 0 when the table is unmapped.
    if (_Sensors == nullptr)
        return 0;
    return static_cast<int>(std::count_if(std::begin(_Sensors->sensor), std::end(_Sensors->sensor),
                                          [](sensor_t &sensor) { return read_word(sensor.status) != SENSOR_ABSENT; }));
}

int Sensors_get_below_min_threshold_number()
{
    // Strictly below the low normal end; a value equal to it is not counted.
    return count_outside([](const sensor_t &sensor) { return sensor.conv_value < sensor.normal_min; });
}

int Sensors_get_above_max_threshold_number()
{
    return count_outside([](const sensor_t &sensor) { return sensor.conv_value > sensor.normal_max; });
}

const char *Sensors_get_unit(int sensor_type)
{
    const Sensor_type_info *info = sensor_type_info(sensor_type);
    if (info == nullptr)
        return "";
    // A null catalogue unit marks a temperature: unit setting 1 gives °F, any other °C; an unknown
    // type gives the empty text.
    if (info->unit == nullptr)
        return User_get_unit() == 1 ? "°F" : "°C";
    return info->unit;
}

int Sensors_get_history(int num, Sensors_history_item_t *buffer, int nb_items)
{
    return copy_history(num, buffer, nb_items, &sensor_t::history_seconds);
}

int Sensors_get_history_10_minutes(int num, Sensors_history_item_t *buffer, int nb_items)
{
    return copy_history(num, buffer, nb_items, &sensor_t::history_10_mins);
}

// --- value pipeline --------------------------------------------------------

int Sensors_set_raw_value(int num, float raw_value)
{
    sensor_t *sensor = get_sensor_by_number(num);
    // A non-finite raw value is refused before locking. The clock is read once, so timestamp, day,
    // seconds history and ten-minute slot all use the same instant.
    if (sensor == nullptr || !std::isfinite(raw_value))
        return -1;
    time_t now = Clock_now();
    return Shm_with_lock(&sensor->mutex, -1, [&] { return store_raw_value(num, sensor, raw_value, now); });
}

int Sensors_set_raw_value_2(int num, float value)
{
    return set_extra_raw(num, value, &sensor_t::raw_value_2, &sensor_t::raw_value_2_set);
}

int Sensors_set_raw_value_3(int num, float value)
{
    return set_extra_raw(num, value, &sensor_t::raw_value_3, &sensor_t::raw_value_3_set);
}

int Sensors_get_raw_value(int num, float *value)
{
    // "to old" (not "too old", as the two others say) is kept on purpose:
    // stored debug logs read so.
    return get_raw(__func__, num, value, "%s(%d): raw value to old",
                   [](const sensor_t &sensor) { return &sensor.raw_value; });
}

int Sensors_get_raw_value_2(int num, float *value)
{
    // Values 2 and 3 count only when set since the last Sensors_init, and they share the main
    // value's freshness.
    return get_raw(__func__, num, value, "%s(%d): raw value too old", [](const sensor_t &sensor) {
        return sensor.raw_value_2_set == 1 ? &sensor.raw_value_2 : nullptr;
    });
}

int Sensors_get_raw_value_3(int num, float *value)
{
    return get_raw(__func__, num, value, "%s(%d): raw value too old", [](const sensor_t &sensor) {
        return sensor.raw_value_3_set == 1 ? &sensor.raw_value_3 : nullptr;
    });
}

time_t Sensors_get_last_timestamp(int num)
{
    // 0 stands for a value never stored, an invalid number or an unmapped table.
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr)
        return 0;
    return Shm_with_lock(&sensor->mutex, static_cast<time_t>(0), [&] { return sensor->last_timestamp; });
}

int Sensors_get_converted_value(int num, float *value)
{
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr || value == nullptr)
        return -1;
    return Shm_with_lock(&sensor->mutex, -1, [&] {
        // Available only after a finite value was stored while no calibration was running,
        // counting since the last Sensors_init.
        if (sensor->conv_value_available != 1)
            return -1;
        *value = sensor->conv_value;
        return 0;
    });
}

// --- catalogue and calibration ---------------------------------------------

void Sensors_set_type(int num, int type)
{
    sensor_t *sensor = get_sensor_by_number(num);
    if (sensor == nullptr) {
        Logger_error("%s(%d, %d): wrong sensor number.", __func__, num, type);
        return;
    }
    if (sensor_type_info(type) == nullptr) {
        Logger_error("%s(%d, %d): wrong sensor type.", __func__, num, type);
        return;
    }
    Shm_with_lock(&sensor->mutex, [&] {
        // Setting the same type keeps the record as it is. A new type resets offset, extremes and
        // day, and takes calibration, bounds and name from the catalogue. last_timestamp goes to
        // 0, so older raw values read as missing.
        if (sensor->type == type)
            return;
        sensor->type = type;
        sensor->normal_min = sensor->normal_max = 0.0f;
        sensor->alarm_min = sensor->alarm_max = 0.0f;
        sensor->offset = 0.0f;
        sensor->last_timestamp = 0;
        sensor->today = 0;
        sensor->today_min = sensor->today_max = 0.0f;
        sensor->yesterday_min = sensor->yesterday_max = 0.0f;
        sensor->yesterday_available = 0;
        set_factory_calibration(sensor);
        set_factory_min_max(sensor);
        // The default name follows the language set when the type changes.
        const char *name = default_sensor_name(type);
        copy_name(sensor, name, Shm_name_length(name, SENSORS_NAME_SIZE));
    });
}

void Sensors_set_calibration_reference(int num, int pt, float val)
{
    // A pH, ORP or EC reference is stored already compensated with the current temperature, when
    // one is available; salinity and other types are stored as given.
    with_point(num, pt, [&](sensor_t &sensor, int index) {
        float temperature = 0.0f;
        if ((sensor.type == SENSOR_PH || sensor.type == SENSOR_ORP || sensor.type == SENSOR_EC) &&
            compensation_temperature(num, &temperature))
            val = compensate(sensor.type, val, temperature);
        sensor.calibration_reference[index] = val;
    });
}

float Sensors_get_calibration_reference(int num, int pt)
{
    return get_point(num, pt, &sensor_t::calibration_reference);
}

void Sensors_set_calibration_measure(int num, int pt, float val)
{
    with_point(num, pt, [&](sensor_t &sensor, int index) {
        sensor.calibration_measure[index] = val;
        // The measure of the last point, whose number equals the calibration type, triggers the
        // fit, so every reference and earlier measure must be set before it.
        if (pt == sensor.calibration_type)
            compute_calibration_values(&sensor);
    });
}

float Sensors_get_calibration_measure(int num, int pt) { return get_point(num, pt, &sensor_t::calibration_measure); }

void Sensors_init()
{
    if (_Sensors == nullptr)
        return;
    // Start pass: clears the converted value's availability and the secondary-value flags. A
    // record whose calibration is absent or was left running returns to the factory calibration,
    // while an applied calibration is kept.
    for (sensor_t &sensor : _Sensors->sensor) {
        Shm_with_lock(&sensor.mutex, [&] {
            sensor.conv_value_available = 0;
            if (sensor.calibration_status == CALIBRATION_NONE || sensor.calibration_status == CALIBRATION_RUNNING)
                set_factory_calibration(&sensor);
            sensor.raw_value_2_set = 0;
            sensor.raw_value_3_set = 0;
        });
    }
}
