#pragma once
// The input-parameters table "/input-param.shm": for 13 derived measures the
// samples of the last 30 minutes, their mean and the UTC daily extremes.

#include <pthread.h>

#include <cstddef>
#include <ctime>

#define INPUT_PARAMETERS_COUNT 13
#define INPUT_PARAMETERS_ROWS 1800

// Slots: 0 water temperature, 1 salinity, 2 pH, 3 redox, 4 conductivity,
// 5 chlorine (Modbus probe), 7 water level, 8 second temperature, 9 hammam
// temperature, 10 Norsup temperature, 12 chlorine (analogue probe); 6 and 11
// are not fed (in the process-step edition 11 holds the pressure).
typedef struct input_parameter_s {
    pthread_mutex_t mutex;
    time_t today; // UTC day number of the current extremes; 0 until the first value
    double instant_value[INPUT_PARAMETERS_ROWS][INPUT_PARAMETERS_COUNT]; // row 0 newest
    time_t instant_value_timestamp[INPUT_PARAMETERS_ROWS][INPUT_PARAMETERS_COUNT];
    double average_value[INPUT_PARAMETERS_COUNT];
    time_t average_value_timestamp[INPUT_PARAMETERS_COUNT];
    double today_min_value[INPUT_PARAMETERS_COUNT];
    double today_max_value[INPUT_PARAMETERS_COUNT];
    time_t previous_day;
    double yesterday_min_value[INPUT_PARAMETERS_COUNT];
    double yesterday_max_value[INPUT_PARAMETERS_COUNT];
} input_parameter_t;

#if defined(__arm__)
static_assert(sizeof(time_t) == 4);
static_assert(offsetof(input_parameter_t, today) == 24);
static_assert(offsetof(input_parameter_t, instant_value) == 32);
static_assert(offsetof(input_parameter_t, instant_value_timestamp) == 187232);
static_assert(offsetof(input_parameter_t, average_value) == 280832);
static_assert(offsetof(input_parameter_t, average_value_timestamp) == 280936);
static_assert(offsetof(input_parameter_t, today_min_value) == 280992);
static_assert(offsetof(input_parameter_t, today_max_value) == 281096);
static_assert(offsetof(input_parameter_t, previous_day) == 281200);
static_assert(offsetof(input_parameter_t, yesterday_min_value) == 281208);
static_assert(offsetof(input_parameter_t, yesterday_max_value) == 281312);
static_assert(sizeof(input_parameter_t) == 281416);
#endif

// The process's mapping of the table; null while not attached.
extern input_parameter_t *_Input_parameters;

int Input_parameters_access();
int Input_parameters_create();
int Input_parameters_check_lock(int timeout_sec);
void Input_parameters_unlock_all();

// `param` is a slot 0..12; any other number gives -1 and touches nothing.
int Input_parameters_set_value(int param, double value);
int Input_parameters_get_average_value(int param, double *value, time_t *timestamp_may_be_null);
int Input_parameters_get_instant_value(int param, double *value, time_t *timestamp_may_be_null);
int Input_parameters_get_yesterday_max_value(int param, double *value);
