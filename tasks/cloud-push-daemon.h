#pragma once
// cloud-push-daemon's threads and decisions: the sensors and devices
// uploads with the application of their answers, the Wi-Fi reset button and
// the watchdog. Declared here for its tests.

#include "action.h"
#include "cloud-call.h"
#include "sensor.h"

#include <jansson.h>
#include <pthread.h>

#include <array>
#include <ctime>
#include <string>
#include <vector>

// ---- process -------------------------------------------------------------------------

// The daemon's waits, in seconds.
struct Cloud_push_times_t {
    int sensors_delay_s = 20;       // the sensors thread's first delay
    int actions_delay_s = 25;       // the devices thread's first delay
    int actions_first_period_s = 30; // the devices thread's first period
    int least_period_s = 180;       // the shortest upload period
    int failure_pause_s = 5;        // after a failed call, the call lock held
    int watchdog_s = 60;            // the watchdog's alarm (0: none)
};
// The shipped times, or those of the test setting QALVO_CLOUD_TIMES.
Cloud_push_times_t cloud_push_times();
extern Cloud_push_times_t _Times;

extern std::string _Sensors_service; // "analyseServer.php" unless -s
extern std::string _Actions_service; // "machineServer.php" unless -a
extern std::string _Wifi_service;    // "updateDhcp.php" unless -w

// The call lock: every remote call of the daemon is made holding it. The
// Wi-Fi reset takes it for good.
extern pthread_mutex_t _Upload_mtx;
// Failed upload calls in a row, over both upload threads (under the call lock).
extern int _Nb_curl_failures;
// The failed calls in a row that stop the daemon.
constexpr int UPLOAD_FAILURES_TO_STOP = 10;

// The watchdog: SIGALRM, armed by the upload threads at every pass of their
// waits; when it goes off, "Watchdog wakes up." and the process is killed.
void install_watchdog();
void restart_watchdog();
// Blocks SIGALRM in the calling thread (every worker), so the main thread takes it.
void mask_watchdog();
void watchdog_handler(int signal_number);

void *sensors_thread(void *arg);
void *actions_thread(void *arg);
void *wifi_reset_thread(void *arg);

// ---- the upload call cycle -------------------------------------------------------------

// Whether a wait that started at `prev_ts` is over at `now_ts`: at least
// `period` whole seconds between them.
bool upload_wait_over(struct timespec prev_ts, struct timespec now_ts, int period);
// The installation's upload period, raised to the shortest one.
int upload_period();
// Counts one upload call; true when it is the failure that stops the daemon.
bool count_upload_result(bool ok);

// A calibration found running at an upload: when it was first found for
// this upload, on the monotonic clock.
struct Calibration_skip_t {
    bool found = false;
    time_t since = 0;
};
// The longest an upload waits for a calibration to end.
constexpr time_t CALIBRATION_SKIP_MAX_S = 120;
// Whether the upload due at `now` is put off because a present sensor is
// being calibrated (`calibrating`), at most CALIBRATION_SKIP_MAX_S after
// that was first seen for it.
bool calibration_skip(Calibration_skip_t &skip, bool calibrating, time_t now);
// The first present sensor whose calibration is running (status 2), 0 for none.
int calibrating_sensor();

// A device's run time handed over for one request.
struct Runtime_report_t {
    int num;
    int seconds;
};

// What tells the two upload threads apart.
struct Upload_kind_t {
    const char *thread_name;
    const std::string *service;
    Cloud_answer_handler handler;
    bool sensors; // the sensors upload: its calibration skip and 10 ms pause
};
extern const Upload_kind_t SENSORS_UPLOAD;
extern const Upload_kind_t ACTIONS_UPLOAD;

enum class Upload_outcome {
    done,      // the call succeeded
    failed,    // counted, the pause after it made
    stop,      // the failure that stops the daemon: `_Must_quit` set
    no_handle, // nothing sent, nothing counted; retried at the next wait pass
    quit,      // `_Must_quit` was found set once the call lock was had
};
// One upload of `kind` under the call lock: request, call, answer, count.
Upload_outcome upload_call(const Upload_kind_t &kind, const curl_slist *headers);

// ---- sensors upload and answer --------------------------------------------------------

// "s<n>=<converted>&r<n>=<raw>&" for every present sensor, and for sensor 13
// its second and third values.
std::string sensors_pieces();

extern int _Sensor_presences[SENSORS_COUNT];

size_t sensor_write_callback(char *data, size_t size, size_t count, void *user);
int get_integer_param_from_json_node(json_t *node, const char *key, int *value);
int get_float_param_from_json_node(json_t *node, const char *key, float *value);
int parse_all_sensor_nodes_from_json_array(json_t *array);
int parse_sensor_node(json_t *node);
int get_sensor_number_from_json_node(json_t *node, int *number);
int configure_sensor_type_from_json_node(json_t *node, int num);
void considere_all_sensors_as_absent();
void considere_sensor_as_present(int num);
void apply_sensor_presences();
void configure_sensor_normal_min_from_json_node(json_t *node, int num);
void configure_sensor_normal_max_from_json_node(json_t *node, int num);
void configure_sensor_alarm_min_from_json_node(json_t *node, int num);
void configure_sensor_alarm_max_from_json_node(json_t *node, int num);
void configure_sensor_status_from_json_node(json_t *node, int num);
void configure_sensor_offset_from_json_node(json_t *node, int num);
void configure_sensor_name_from_json_node(json_t *node, int num);

// ---- devices upload and answer ---------------------------------------------------------

// "a<n>=<seconds>&" for every present device, its run time handed over
// (and noted in `reported`).
std::string actions_pieces(std::vector<Runtime_report_t> &reported);

extern int _Action_presences[ACTIONS_NUMBER];

// The intervals of an answer, gathered per device before they replace the
// devices' lists.
using Interval_lists_t = std::array<std::vector<interval_t>, ACTIONS_NUMBER>;

size_t action_write_callback(char *data, size_t size, size_t count, void *user);
int parse_all_action_nodes_from_json_array(json_t *array);
int parse_action_node(json_t *node);
int get_action_number_from_json_node(json_t *node, int *number);
int configure_action_type_from_json_node(json_t *node, int num);
void considere_all_actions_as_absent();
void considere_action_as_present(int num);
void apply_action_presences();
void configure_action_security_from_json_node(json_t *node, int num);
void configure_action_mode_from_json_node(json_t *node, int num);
void configure_action_setpoint_from_json_node(json_t *node, int num);
void configure_action_sequence_from_json_node(json_t *node, int num);
void configure_action_speed_from_json_node(json_t *node, int num);
void configure_action_level_from_json_node(json_t *node, int num);
void configure_action_power_from_json_node(json_t *node, int num);
void configure_action_codesequence_from_json_node(json_t *node, int num);
void configure_action_sensor_type_from_json_node(json_t *node, int num);
void configure_action_etalon_from_json_node(json_t *node, int num);
void configure_action_name_from_json_node(json_t *node, int num);
void configure_action_relay_from_json_node(json_t *node, int num);
void parse_all_interval_nodes_from_json_array(json_t *array);
void parse_interval_node(json_t *node, Interval_lists_t &lists);
int get_action_number_from_interval_node(json_t *node, int *number);
int get_interval_from_interval_node(json_t *node, interval_t *itv);
int get_start_time_from_interval_node(json_t *node, interval_t *itv);
int get_stop_time_from_interval_node(json_t *node, interval_t *itv);
int get_time_from_interval_node(json_t *node, const char *key, int *timeofday);
int get_days_from_interval_node(json_t *node, interval_t *itv);

// ---- Wi-Fi reset ---------------------------------------------------------------------

// The button's watch: how many reads in a row found it pressed.
struct Wifi_press_t {
    int held_reads = 0;
};
// What wifi_press_step asks for when the button has been held long enough.
constexpr int WIFI_RESET = -1;
// Takes one read of the button (0 pressed; anything else, a failed read
// included, released): the milliseconds to wait before the next read, or
// WIFI_RESET once ten reads in a row, over 8 s, found it pressed.
int wifi_press_step(Wifi_press_t &press, int level);

size_t wifi_write_callback(char *data, size_t size, size_t count, void *user);
// The reset once the call lock is held: the Wi-Fi service's call, then "rw",
// the removal of "/etc/wpa_supplicant.conf", "ro" and the reboot marker.
void wifi_reset(const curl_slist *headers);
// The board's part of the reset: "rw", the removal, "ro", the marker.
void wifi_reset_commands();
