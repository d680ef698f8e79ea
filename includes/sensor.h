#pragma once
// The sensors table "/sensor.shm": one record per sensor input, numbered
// 1..32, with its raw, calibrated and converted values, its calibration, its
// daily extremes and its histories. Storing a raw value runs the value
// pipeline (calibration polynomial, compensation or conversion, offset, input
// parameter feed, extremes, histories, trend) under the record's lock.

#include <pthread.h>

#include <cstddef>
#include <ctime>

#define SENSORS_COUNT 32
#define SENSORS_TYPE_COUNT 23
#define SENSORS_HISTORY_SECONDS 600
#define SENSORS_HISTORY_10_MINUTES 144
#define SENSORS_CALIBRATION_POINTS 4
#define SENSORS_NAME_SIZE 32

// One history sample; a slot that never held one has a timestamp that is not
// positive (-1 from creation).
typedef struct Sensors_history_item_s {
    float value;
    time_t timestamp;
} Sensors_history_item_t;

typedef struct sensor_s {
    int type;   // 1..23; 0 while never set
    int status; // 0 absent, any other value present
    float raw_value;
    float calib_value; // raw value through the calibration polynomial
    float conv_value;  // after compensation or conversion, offset included
    float normal_min;
    float normal_max;
    float offset;
    int trend;            // 0 falling, 1 steady, 2 rising
    int calibration_type; // number of calibration points, 0..4
    time_t calibration_date; // local seconds (wall clock plus the installation's offset); 0 none
    int calibration_status;  // 0 not calibrated, 1 calibrated, 2 calibration running
    float calibration_reference[SENSORS_CALIBRATION_POINTS];
    float calibration_measure[SENSORS_CALIBRATION_POINTS];
    float calibration_a; // calibrated = a.x^3 + b.x^2 + c.x + d
    float calibration_b;
    float calibration_c;
    float calibration_d;
    Sensors_history_item_t history_seconds[SENSORS_HISTORY_SECONDS];     // index 0 newest
    Sensors_history_item_t history_10_mins[SENSORS_HISTORY_10_MINUTES]; // index 0 current slot
    pthread_mutex_t mutex;
    int conv_value_available;
    int unused;
    time_t last_timestamp; // UTC seconds of the last stored raw value; 0 never
    float raw_value_2;
    float raw_value_3;
    time_t today; // UTC day number of the today extremes; 0 none yet
    float today_min;
    float today_max;
    float yesterday_min;
    float yesterday_max;
    int yesterday_available;
    float alarm_min;
    float alarm_max;
    int raw_value_2_set;
    int raw_value_3_set;
    char name[SENSORS_NAME_SIZE];
    int reserved[104];
} sensor_t;

struct shm_sensor_s {
    sensor_t sensor[SENSORS_COUNT]; // sensor number n is sensor[n-1]
};

// Layout shared by every program of one build; the board's sizes are fixed.
static_assert(offsetof(sensor_t, status) == 4);
static_assert(offsetof(sensor_t, trend) == 32);
static_assert(offsetof(sensor_t, calibration_type) == 36);
static_assert(sizeof(shm_sensor_s) == SENSORS_COUNT * sizeof(sensor_t));
#if defined(__arm__)
static_assert(sizeof(time_t) == 4);
static_assert(sizeof(pthread_mutex_t) == 24);
static_assert(sizeof(Sensors_history_item_t) == 8);
static_assert(offsetof(sensor_t, calibration_date) == 40);
static_assert(offsetof(sensor_t, calibration_status) == 44);
static_assert(offsetof(sensor_t, calibration_reference) == 48);
static_assert(offsetof(sensor_t, calibration_measure) == 64);
static_assert(offsetof(sensor_t, calibration_a) == 80);
static_assert(offsetof(sensor_t, calibration_d) == 92);
static_assert(offsetof(sensor_t, history_seconds) == 96);
static_assert(offsetof(sensor_t, history_10_mins) == 4896);
static_assert(offsetof(sensor_t, mutex) == 6048);
static_assert(offsetof(sensor_t, conv_value_available) == 6072);
static_assert(offsetof(sensor_t, unused) == 6076);
static_assert(offsetof(sensor_t, last_timestamp) == 6080);
static_assert(offsetof(sensor_t, raw_value_2) == 6084);
static_assert(offsetof(sensor_t, raw_value_3) == 6088);
static_assert(offsetof(sensor_t, today) == 6092);
static_assert(offsetof(sensor_t, today_min) == 6096);
static_assert(offsetof(sensor_t, yesterday_available) == 6112);
static_assert(offsetof(sensor_t, alarm_min) == 6116);
static_assert(offsetof(sensor_t, alarm_max) == 6120);
static_assert(offsetof(sensor_t, raw_value_2_set) == 6124);
static_assert(offsetof(sensor_t, raw_value_3_set) == 6128);
static_assert(offsetof(sensor_t, name) == 6132);
static_assert(offsetof(sensor_t, reserved) == 6164);
static_assert(sizeof(sensor_t) == 6580);
static_assert(sizeof(shm_sensor_s) == 210560);
#endif

// The process's mapping of the table; null while not attached. Every
// operation below except the attach, the creation and the probes requires it.
extern shm_sensor_s *_Sensors;

// Attaches the sensors table, then the actions, input-parameters and user
// tables, stopping at the first failure (the sensors table stays attached).
int Sensors_access();
int Sensors_create();
// 0 when the record's lock could be taken within `timeout_sec`; -1 otherwise
// (also for a number outside 1..32 or a detached table).
int Sensors_check_lock(int num, int timeout_sec);
void Sensors_unlock_all();

// Field accessors: for a number outside 1..32 getters give -1 (-1.0 for
// floats) and setters do nothing.
int Sensors_get_status(int num);
void Sensors_set_status(int num, int val);
int Sensors_get_type(int num);
float Sensors_get_offset(int num);
void Sensors_set_offset(int num, float val);
int Sensors_get_trend(int num);
void Sensors_set_trend(int num, int val);
int Sensors_get_calibration_type(int num);
void Sensors_set_calibration_type(int num, int val);
time_t Sensors_get_calibration_date(int num);
void Sensors_set_calibration_date(int num, time_t val);
int Sensors_get_calibration_status(int num);
void Sensors_set_calibration_status(int num, int val);
float Sensors_get_calibration_a(int num);
void Sensors_set_calibration_a(int num, float val);
float Sensors_get_calibration_b(int num);
void Sensors_set_calibration_b(int num, float val);
float Sensors_get_calibration_c(int num);
void Sensors_set_calibration_c(int num, float val);
float Sensors_get_calibration_d(int num);
void Sensors_set_calibration_d(int num, float val);
float Sensors_get_yesterday_min(int num);
void Sensors_set_yesterday_min(int num, float val);
float Sensors_get_yesterday_max(int num);
void Sensors_set_yesterday_max(int num, float val);
int Sensors_get_yesterday_available(int num);
void Sensors_set_yesterday_available(int num, int val);
float Sensors_get_today_min(int num);
void Sensors_set_today_min(int num, float val);
float Sensors_get_today_max(int num);
void Sensors_set_today_max(int num, float val);
float Sensors_get_normal_min(int num);
void Sensors_set_normal_min(int num, float val);
float Sensors_get_normal_max(int num);
void Sensors_set_normal_max(int num, float val);
float Sensors_get_alarm_min(int num);
void Sensors_set_alarm_min(int num, float val);
float Sensors_get_alarm_max(int num);
void Sensors_set_alarm_max(int num, float val);

// The name, copied out under the record's lock into storage of the calling
// thread (one per sensor number, valid until the same thread reads that
// sensor's name again); the empty text for a number outside 1..32.
char *Sensors_get_name(int num);
// Keeps at most 31 characters.
void Sensors_set_name(int num, const char *name);

// The lowest present sensor of `type`, 0 when none.
int Sensors_find_type(int type);
int Sensors_get_active_number();
// Present sensors outside their normal range (a range whose two ends are
// equal counts for nothing).
int Sensors_get_below_min_threshold_number();
int Sensors_get_above_max_threshold_number();

// The unit text of a sensor type ("°C" or "°F" by the installation's unit
// setting for temperatures); the empty text for a type without unit.
const char *Sensors_get_unit(int sensor_type);

// Copy at most `nb_items` samples, newest first; the number copied.
int Sensors_get_history(int num, Sensors_history_item_t *buffer, int nb_items);
int Sensors_get_history_10_minutes(int num, Sensors_history_item_t *buffer, int nb_items);

// The value pipeline. A number outside 1..32 or a value that is not a finite
// number gives -1 and stores nothing.
int Sensors_set_raw_value(int num, float raw_value);
int Sensors_set_raw_value_2(int num, float value);
int Sensors_set_raw_value_3(int num, float value);
// 0 with the value while the last raw value is less than 30 s old; else -1
// and `*value` untouched. The second and third values also need to have been
// stored since the start pass.
int Sensors_get_raw_value(int num, float *value);
int Sensors_get_raw_value_2(int num, float *value);
int Sensors_get_raw_value_3(int num, float *value);
time_t Sensors_get_last_timestamp(int num);
// 0 with the converted value when it is available, whatever its age; else -1.
int Sensors_get_converted_value(int num, float *value);

// Sensor-type catalogue and calibration.
// A new type (1..23) gives the record its factory calibration, bounds and
// default name and clears its statistics; the same type changes nothing.
void Sensors_set_type(int num, int type);
// Points 1..calibration type (at most 4); other points are refused silently.
// Storing the measure of the last point runs the fit.
void Sensors_set_calibration_reference(int num, int pt, float val);
float Sensors_get_calibration_reference(int num, int pt);
void Sensors_set_calibration_measure(int num, int pt, float val);
float Sensors_get_calibration_measure(int num, int pt);
// The start pass of the probe daemon: no converted or second and third raw
// value is available until a new one is stored, and a sensor that is not
// calibrated (or whose calibration was left running) gets its factory one.
void Sensors_init();
