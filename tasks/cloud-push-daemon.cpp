// Cloud-push daemon: uploads the measured values and the devices' run times
// to the remote server once per upload period, applies the configuration it
// sends back (sensors, devices, weekly intervals), and watches the Wi-Fi
// reset button. Every remote call is made under one call lock; a watchdog
// kills the process when the uploads stop passing their waits.
#include "cloud-push-daemon.h"

#include "board-wiring.h"
#include "clock.h"
#include "daemon.h"
#include "gpio.h"
#include "logger.h"
#include "numtext.h"
#include "paths.h"
#include "user.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

Cloud_push_times_t _Times;

std::string _Sensors_service = "analyseServer.php";
std::string _Actions_service = "machineServer.php";
std::string _Wifi_service = "updateDhcp.php";

pthread_mutex_t _Upload_mtx = PTHREAD_MUTEX_INITIALIZER;
int _Nb_curl_failures = 0;
int _Sensor_presences[SENSORS_COUNT];
int _Action_presences[ACTIONS_NUMBER];

namespace {

// The sensor whose probe also gives a second and a third raw value: the
// chlorine probe of the first Modbus position.
constexpr int MULTI_VALUE_SENSOR = modbus_sensor_table[0].sensor_number;
constexpr int ACTION_TYPES = 24;
constexpr int LAST_SPEED = 18;
constexpr int WAIT_PASS_S = 3;
constexpr int CALIBRATION_CHECK_PAUSE_S = 1;

// A wait of the threads, cut short by a stop request (the pause after a
// failed call too, though it holds the call lock).
void sleep_seconds(int seconds) { Daemon_sleep(std::chrono::seconds(seconds)); }

// Holds the call lock, a lock of this process only, for one call.
class Call_lock {
public:
    Call_lock() { pthread_mutex_lock(&_Upload_mtx); }
    ~Call_lock() { pthread_mutex_unlock(&_Upload_mtx); }
    Call_lock(const Call_lock &) = delete;
    Call_lock &operator=(const Call_lock &) = delete;
};

void append_format(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string &text, const char *format, ...)
{
    char piece[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    text += piece;
}

} // namespace

Cloud_push_times_t cloud_push_times()
{
    int n[6];
    int read = Paths_test_numbers("QALVO_CLOUD_TIMES", n, 6);
    if (read == PATHS_SETTING_MALFORMED)
        Logger_error("%s(): QALVO_CLOUD_TIMES \"%s\" is not six whole numbers of at least 0; ignored.", __func__,
                     std::getenv("QALVO_CLOUD_TIMES"));
    if (read != 0)
        return {};
    return {n[0], n[1], n[2], n[3], n[4], n[5]};
}

// ---- watchdog --------------------------------------------------------------------------

void watchdog_handler(int)
{
    // Only what a signal handler may do: the line is not sent to the log
    // service, whose request could hold up the kill.
    Logger_error_from_signal("Watchdog wakes up.");
    kill(getpid(), SIGKILL);
}

void install_watchdog()
{
    struct sigaction action {};
    action.sa_handler = watchdog_handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
}

void restart_watchdog() { alarm(static_cast<unsigned int>(_Times.watchdog_s)); }

void mask_watchdog()
{
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
}

// ---- the upload call cycle -------------------------------------------------------------

bool upload_wait_over(struct timespec prev_ts, struct timespec now_ts, int period)
{
    return static_cast<long long>(now_ts.tv_sec) - prev_ts.tv_sec >= period;
}

int upload_period() { return std::max(User_get_upload_period(), _Times.least_period_s); }

bool count_upload_result(bool ok)
{
    if (ok) {
        _Nb_curl_failures = 0;
        return false;
    }
    return ++_Nb_curl_failures >= UPLOAD_FAILURES_TO_STOP;
}

bool calibration_skip(Calibration_skip_t &skip, bool calibrating, time_t now)
{
    if (!calibrating)
        return false;
    if (!skip.found) {
        skip.found = true;
        skip.since = now;
    }
    return now - skip.since < CALIBRATION_SKIP_MAX_S;
}

int calibrating_sensor()
{
    for (int num = 1; num <= SENSORS_COUNT; ++num)
        if (Sensors_get_status(num) != 0 && Sensors_get_calibration_status(num) == 2)
            return num;
    return 0;
}

const Upload_kind_t SENSORS_UPLOAD = {"sensors_thread", &_Sensors_service, sensor_write_callback, true};
const Upload_kind_t ACTIONS_UPLOAD = {"actions_thread", &_Actions_service, action_write_callback, false};

Upload_outcome upload_call(const Upload_kind_t &kind, const curl_slist *headers)
{
    Call_lock call_lock;
    // A stop may have come while another call held the lock.
    if (_Must_quit != 0)
        return Upload_outcome::quit;
    Logger_debug(35, "%s(): running.", kind.thread_name);

    std::vector<Runtime_report_t> reported;
    std::string pieces = kind.sensors ? sensors_pieces() : actions_pieces(reported);
    std::string request = Cloud_request(*kind.service, pieces, 35);
    if (kind.sensors)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Cloud_call_result result = Cloud_call(request, headers, kind.handler);

    // Run time that never reached the server is reported with the next call.
    if (result.code != CURLE_OK && !result.sent)
        for (const Runtime_report_t &report : reported)
            Actions_restore_runtime_stat(report.num, report.seconds);
    if (result.code == CURLE_FAILED_INIT)
        return Upload_outcome::no_handle;
    if (result.code != CURLE_OK) {
        Logger_error("%s(): error when calling '%s'.", kind.thread_name, request.c_str());
        if (count_upload_result(false)) {
            Daemon_request_stop();
            return Upload_outcome::stop;
        }
        sleep_seconds(_Times.failure_pause_s);
        return Upload_outcome::failed;
    }
    Logger_debug(30, "%s(): Call Ok '%s'", kind.thread_name, request.c_str());
    count_upload_result(true);
    return Upload_outcome::done;
}

namespace {

// The call cycle of an upload thread: a first delay, then one upload every
// period, measured from the end of one wait to the end of the next.
void upload_thread(const Upload_kind_t &kind, int first_delay_s, int first_period_s)
{
    mask_watchdog();
    Http_slist headers = Cloud_header_list();
    struct timespec prev_ts = Clock_monotonic();
    int period = first_period_s;
    sleep_seconds(first_delay_s);
    Calibration_skip_t skip;
    for (;;) {
        struct timespec now_ts {};
        bool waited = false;
        for (;;) {
            if (_Must_quit != 0)
                return;
            restart_watchdog();
            now_ts = Clock_monotonic();
            if (upload_wait_over(prev_ts, now_ts, period))
                break;
            waited = true;
            sleep_seconds(WAIT_PASS_S);
        }
        period = upload_period();
        Logger_debug(40, "%s(): period = %d", kind.thread_name, period);
        if (kind.sensors) {
            if (waited)
                skip = {};
            if (calibration_skip(skip, calibrating_sensor() != 0, now_ts.tv_sec)) {
                sleep_seconds(CALIBRATION_CHECK_PAUSE_S);
                continue;
            }
        }
        Upload_outcome outcome = upload_call(kind, headers.get());
        skip = {};
        if (outcome == Upload_outcome::stop || outcome == Upload_outcome::quit)
            return;
        if (outcome == Upload_outcome::done)
            prev_ts = now_ts;
        // Not counted, but not retried at once either: without the transfer
        // library no handle comes, and the thread must not spin.
        if (outcome == Upload_outcome::no_handle)
            sleep_seconds(WAIT_PASS_S);
    }
}

} // namespace

void *sensors_thread(void *)
{
    upload_thread(SENSORS_UPLOAD, _Times.sensors_delay_s, 0);
    return nullptr;
}

void *actions_thread(void *)
{
    upload_thread(ACTIONS_UPLOAD, _Times.actions_delay_s, _Times.actions_first_period_s);
    return nullptr;
}

// ---- field readers ---------------------------------------------------------------------

int get_integer_param_from_json_node(json_t *node, const char *key, int *value)
{
    switch (Cloud_json_int(node, key, value)) {
    case CLOUD_JSON_OK:
        return 0;
    case CLOUD_JSON_ABSENT:
        break;
    case CLOUD_JSON_UNREADABLE:
        Logger_debug(35, "%s(): unable to parse integer from param '%s'", __func__, key);
        break;
    case CLOUD_JSON_WRONG_TYPE:
        Logger_debug(35, "%s(): param '%s' is not an int nor a string.", __func__, key);
        break;
    }
    return -1;
}

int get_float_param_from_json_node(json_t *node, const char *key, float *value)
{
    switch (Cloud_json_real(node, key, value)) {
    case CLOUD_JSON_OK:
        return 0;
    case CLOUD_JSON_ABSENT:
        break;
    case CLOUD_JSON_UNREADABLE:
        Logger_debug(35, "%s(): unable to parse real from param '%s'", __func__, key);
        break;
    case CLOUD_JSON_WRONG_TYPE:
        Logger_debug(35, "%s(): param '%s' is not a real nor a string.", __func__, key);
        break;
    }
    return -1;
}

namespace {

// The text of key `key` when it is a JSON string, else null.
const char *string_param(json_t *node, const char *key) { return json_string_value(json_object_get(node, key)); }

void set_float_param(json_t *node, const char *key, int num, void (*setter)(int, float))
{
    float value;
    if (get_float_param_from_json_node(node, key, &value) == 0)
        setter(num, value);
}

void set_integer_param(json_t *node, const char *key, int num, void (*setter)(int, int))
{
    int value;
    if (get_integer_param_from_json_node(node, key, &value) == 0)
        setter(num, value);
}

} // namespace

// ---- sensors upload and answer --------------------------------------------------------

std::string sensors_pieces()
{
    std::string pieces;
    for (int num = 1; num <= SENSORS_COUNT; ++num) {
        if (Sensors_get_status(num) == 0)
            continue;
        float raw;
        if (Sensors_get_raw_value(num, &raw) != 0)
            raw = -100.0f;
        float converted;
        if (Sensors_get_converted_value(num, &converted) != 0)
            converted = 0.0f;
        append_format(pieces, "s%d=%lf&r%d=%lf&", num, static_cast<double>(converted), num, static_cast<double>(raw));
        if (num != MULTI_VALUE_SENSOR)
            continue;
        float value;
        if (Sensors_get_raw_value_2(num, &value) == 0)
            append_format(pieces, "s%d2=%lf&r%d2=%lf&", num, static_cast<double>(value), num, static_cast<double>(value));
        else
            append_format(pieces, "s%d2=-100&r%d2=%lf&", num, num, -100.0);
        if (Sensors_get_raw_value_3(num, &value) == 0)
            append_format(pieces, "s%d3=%lf&r%d3=%lf&", num, static_cast<double>(value), num, static_cast<double>(value));
        else
            append_format(pieces, "s%d3=-100&r%d3=%lf&", num, num, -100.0);
    }
    return pieces;
}

size_t sensor_write_callback(char *data, size_t size, size_t count, void *)
{
    Json root = Cloud_answer_root(__func__, data, size, count, 35, "%s(): received: '%s'.");
    if (!root)
        return 0;
    json_t *sensors = Cloud_required_key(__func__, root.get(), "analyse");
    if (sensors == nullptr)
        return 0;
    considere_all_sensors_as_absent();
    if (parse_all_sensor_nodes_from_json_array(sensors) == 0)
        apply_sensor_presences();
    return size * count;
}

int parse_all_sensor_nodes_from_json_array(json_t *array)
{
    if (!json_is_array(array)) {
        Logger_debug(35, "%s(): sensors node is not an array.", __func__);
        return -1;
    }
    size_t index;
    json_t *node;
    json_array_foreach(array, index, node)
    {
        if (!json_is_object(node)) {
            Logger_debug(35, "%s(): sensor node is not an object.", __func__);
            return -1;
        }
        if (parse_sensor_node(node) != 0)
            return -1;
    }
    return 0;
}

int parse_sensor_node(json_t *node)
{
    int num;
    if (get_sensor_number_from_json_node(node, &num) != 0 || configure_sensor_type_from_json_node(node, num) != 0)
        return -1;
    considere_sensor_as_present(num);
    configure_sensor_normal_min_from_json_node(node, num);
    configure_sensor_normal_max_from_json_node(node, num);
    configure_sensor_alarm_min_from_json_node(node, num);
    configure_sensor_alarm_max_from_json_node(node, num);
    configure_sensor_status_from_json_node(node, num);
    configure_sensor_offset_from_json_node(node, num);
    configure_sensor_name_from_json_node(node, num);
    return 0;
}

int get_sensor_number_from_json_node(json_t *node, int *number)
{
    if (get_integer_param_from_json_node(node, "numero", number) != 0) {
        Logger_debug(35, "%s(): node doesn't have a number.", __func__);
        return -1;
    }
    if (*number < 1 || *number > SENSORS_COUNT) {
        Logger_debug(35, "%s(): sensor number %d is invalid.", __func__, *number);
        return -1;
    }
    return 0;
}

int configure_sensor_type_from_json_node(json_t *node, int num)
{
    int type;
    if (get_integer_param_from_json_node(node, "sensorType", &type) != 0) {
        Logger_debug(35, "%s(): node doesn't have a type.", __func__);
        return -1;
    }
    if (type < 1 || type > SENSORS_TYPE_COUNT) {
        Logger_debug(35, "%s(): sensor type %d is invalid.", __func__, type);
        return -1;
    }
    if (type != Sensors_get_type(num)) {
        Logger_debug(35, "%s(): Changing sensor #%d to %d.", __func__, num, type);
        Sensors_set_type(num, type);
    }
    return 0;
}

void considere_all_sensors_as_absent() { std::fill(std::begin(_Sensor_presences), std::end(_Sensor_presences), 0); }

void considere_sensor_as_present(int num) { _Sensor_presences[num - 1] = 1; }

void apply_sensor_presences()
{
    for (int num = 1; num <= SENSORS_COUNT; ++num) {
        int status = Sensors_get_status(num);
        if (_Sensor_presences[num - 1] != 0 && status == 0) {
            Logger_debug(35, "%s(): Setting sensor #%d present.", __func__, num);
            Sensors_set_status(num, 1);
        } else if (_Sensor_presences[num - 1] == 0 && status != 0) {
            Logger_debug(35, "%s(): Setting sensor #%d absent.", __func__, num);
            Sensors_set_status(num, 0);
        }
    }
}

void configure_sensor_normal_min_from_json_node(json_t *node, int num)
{
    set_float_param(node, "minSensor", num, Sensors_set_normal_min);
}

void configure_sensor_normal_max_from_json_node(json_t *node, int num)
{
    set_float_param(node, "maxSensor", num, Sensors_set_normal_max);
}

void configure_sensor_alarm_min_from_json_node(json_t *node, int num)
{
    set_float_param(node, "alarmMin", num, Sensors_set_alarm_min);
}

void configure_sensor_alarm_max_from_json_node(json_t *node, int num)
{
    set_float_param(node, "alarmMax", num, Sensors_set_alarm_max);
}

void configure_sensor_status_from_json_node(json_t *node, int num)
{
    set_integer_param(node, "status", num, Sensors_set_status);
}

void configure_sensor_offset_from_json_node(json_t *node, int num)
{
    set_float_param(node, "offsetSensor", num, Sensors_set_offset);
}

void configure_sensor_name_from_json_node(json_t *node, int num)
{
    if (const char *name = string_param(node, "nameSensor"))
        Sensors_set_name(num, name);
}

// ---- devices upload and answer ---------------------------------------------------------

std::string actions_pieces(std::vector<Runtime_report_t> &reported)
{
    std::string pieces;
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        if (Actions_get_presence(num) == 0)
            continue;
        int seconds = Actions_extract_runtime_stat(num);
        reported.push_back({num, seconds});
        append_format(pieces, "a%d=%d&", num, seconds);
    }
    return pieces;
}

size_t action_write_callback(char *data, size_t size, size_t count, void *)
{
    Json root = Cloud_answer_root(__func__, data, size, count, 35, "%s(): received: '%s'.");
    if (!root)
        return 0;
    json_t *devices = Cloud_required_key(__func__, root.get(), "devices");
    if (devices == nullptr)
        return 0;
    considere_all_actions_as_absent();
    if (parse_all_action_nodes_from_json_array(devices) == 0)
        apply_action_presences();
    json_t *intervals = Cloud_required_key(__func__, root.get(), "plages");
    if (intervals == nullptr)
        return 0;
    parse_all_interval_nodes_from_json_array(intervals);
    return size * count;
}

int parse_all_action_nodes_from_json_array(json_t *array)
{
    if (!json_is_array(array)) {
        Logger_debug(35, "%s(): actions node is not an array.", __func__);
        return -1;
    }
    size_t index;
    json_t *node;
    json_array_foreach(array, index, node)
    {
        if (!json_is_object(node)) {
            Logger_debug(35, "%s(): device node is not an object.", __func__);
            return -1;
        }
        if (parse_action_node(node) != 0)
            return -1;
    }
    return 0;
}

int parse_action_node(json_t *node)
{
    int num;
    if (get_action_number_from_json_node(node, &num) != 0 || configure_action_type_from_json_node(node, num) != 0)
        return -1;
    considere_action_as_present(num);
    configure_action_security_from_json_node(node, num);
    configure_action_mode_from_json_node(node, num);
    configure_action_setpoint_from_json_node(node, num);
    configure_action_sequence_from_json_node(node, num);
    configure_action_speed_from_json_node(node, num);
    configure_action_level_from_json_node(node, num);
    configure_action_power_from_json_node(node, num);
    configure_action_codesequence_from_json_node(node, num);
    configure_action_sensor_type_from_json_node(node, num);
    configure_action_etalon_from_json_node(node, num);
    configure_action_name_from_json_node(node, num);
    configure_action_relay_from_json_node(node, num);
    return 0;
}

int get_action_number_from_json_node(json_t *node, int *number)
{
    if (get_integer_param_from_json_node(node, "numero", number) != 0) {
        Logger_debug(35, "%s(): action node doesn't have a number.", __func__);
        return -1;
    }
    if (*number < 1 || *number > ACTIONS_NUMBER) {
        Logger_debug(35, "%s(): action number %d is invalid.", __func__, *number);
        return -1;
    }
    return 0;
}

int configure_action_type_from_json_node(json_t *node, int num)
{
    int type;
    if (get_integer_param_from_json_node(node, "idActionType", &type) != 0) {
        Logger_debug(35, "%s(): action node doesn't have a type.", __func__);
        return -1;
    }
    if (type < 1 || type > ACTION_TYPES) {
        Logger_debug(35, "%s(): action type %d is invalid.", __func__, type);
        return -1;
    }
    if (type != Actions_get_type(num)) {
        Logger_debug(30, "%s(): Changing action #%d to %d.", __func__, num, type);
        Actions_set_type(num, type);
    }
    return 0;
}

void considere_all_actions_as_absent() { std::fill(std::begin(_Action_presences), std::end(_Action_presences), 0); }

void considere_action_as_present(int num) { _Action_presences[num - 1] = 1; }

void apply_action_presences()
{
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        int presence = Actions_get_presence(num);
        if (_Action_presences[num - 1] != 0 && presence == 0) {
            Logger_debug(35, "%s(): Setting action number %d present.", __func__, num);
            Actions_set_presence(num, 1);
        } else if (_Action_presences[num - 1] == 0 && presence != 0) {
            Logger_debug(35, "%s(): Setting action number %d absent.", __func__, num);
            Actions_set_presence(num, 0);
        }
    }
}

void configure_action_security_from_json_node(json_t *node, int num)
{
    int security;
    if (get_integer_param_from_json_node(node, "securite", &security) != 0)
        return;
    if (security < 0 || security > 3) {
        Logger_debug(35, "%s(): security %d is invalid.", __func__, security);
        return;
    }
    if (security != Actions_get_security(num)) {
        Logger_debug(35, "%s(): Changing action #%d security to %d.", __func__, num, security);
        Actions_set_security(num, security);
    }
}

void configure_action_mode_from_json_node(json_t *node, int num)
{
    int index;
    if (get_integer_param_from_json_node(node, "selectedIndex", &index) != 0)
        return;
    // The web interface's order is on, off, automatic; the modes are off, on, automatic.
    int mode = index == 0 ? 1 : index == 1 ? 0 : index;
    if (mode < 0 || mode > 2) {
        Logger_debug(35, "%s(): mode %d is invalid.", __func__, mode);
        return;
    }
    if (mode != Actions_get_mode(num)) {
        Logger_debug(35, "%s(): Changing action #%d mode to %d.", __func__, num, mode);
        Actions_set_mode(num, mode);
    }
}

void configure_action_setpoint_from_json_node(json_t *node, int num)
{
    set_float_param(node, "consigne", num, Actions_set_setpoint);
}

void configure_action_sequence_from_json_node(json_t *node, int num)
{
    if (const char *label = string_param(node, "sequence"))
        Actions_set_sequence_label(num, label);
}

void configure_action_speed_from_json_node(json_t *node, int num)
{
    int speed;
    if (get_integer_param_from_json_node(node, "vitesse", &speed) != 0)
        return;
    // Only the colour programmes that exist.
    if (speed < 0 || speed > LAST_SPEED) {
        Logger_debug(35, "%s(): speed %d is invalid.", __func__, speed);
        return;
    }
    Actions_set_speed(num, speed);
}

void configure_action_level_from_json_node(json_t *node, int num)
{
    if (Actions_has_level(num))
        set_float_param(node, "niveau", num, Actions_set_level);
}

void configure_action_power_from_json_node(json_t *node, int num)
{
    set_float_param(node, "puissance", num, Actions_set_power);
}

void configure_action_codesequence_from_json_node(json_t *node, int num)
{
    set_integer_param(node, "selectedSeq", num, Actions_set_codesequence);
}

void configure_action_sensor_type_from_json_node(json_t *node, int num)
{
    if (Actions_has_sensor(num))
        set_integer_param(node, "nmSensor", num, Actions_set_sensor);
}

void configure_action_etalon_from_json_node(json_t *node, int num)
{
    if (Actions_has_etalon(num))
        set_float_param(node, "etalon", num, Actions_set_etalon);
}

void configure_action_name_from_json_node(json_t *node, int num)
{
    if (const char *name = string_param(node, "nameAction"))
        Actions_set_name(num, name);
}

void configure_action_relay_from_json_node(json_t *node, int num)
{
    // A device wired the normal way never has its polarity changed from here.
    if (Actions_get_relay_type(num) != 0)
        set_integer_param(node, "relay_type", num, Actions_set_relay_type);
}

void parse_all_interval_nodes_from_json_array(json_t *array)
{
    if (!json_is_array(array)) {
        Logger_debug(35, "%s(): interval node is not an array.", __func__);
        return;
    }
    Interval_lists_t lists;
    size_t index;
    json_t *node;
    json_array_foreach(array, index, node)
    {
        if (!json_is_object(node)) {
            Logger_debug(35, "%s(): interval node is not an object.", __func__);
            break;
        }
        parse_interval_node(node, lists);
    }
    // Every device, listed or not, gets the list of the answer.
    for (int num = 1; num <= ACTIONS_NUMBER; ++num) {
        const std::vector<interval_t> &list = lists[static_cast<size_t>(num - 1)];
        Actions_replace_intervals(num, list.data(), static_cast<int>(list.size()));
    }
}

void parse_interval_node(json_t *node, Interval_lists_t &lists)
{
    int num;
    interval_t itv{};
    if (get_action_number_from_interval_node(node, &num) != 0 || get_interval_from_interval_node(node, &itv) != 0)
        return;
    if (itv.days == 0) {
        Logger_debug(35, "%s(): interval of action #%d has no day.", __func__, num);
        return;
    }
    lists[static_cast<size_t>(num - 1)].push_back(itv);
}

int get_action_number_from_interval_node(json_t *node, int *number)
{
    if (get_integer_param_from_json_node(node, "numero", number) != 0) {
        Logger_debug(35, "%s(): interval node doesn't have a number.", __func__);
        return -1;
    }
    if (*number < 1 || *number > ACTIONS_NUMBER) {
        Logger_debug(35, "%s(): interval number %d is invalid.", __func__, *number);
        return -1;
    }
    return 0;
}

int get_interval_from_interval_node(json_t *node, interval_t *itv)
{
    if (get_start_time_from_interval_node(node, itv) != 0 || get_stop_time_from_interval_node(node, itv) != 0 ||
        get_days_from_interval_node(node, itv) != 0)
        return -1;
    return 0;
}

int get_start_time_from_interval_node(json_t *node, interval_t *itv)
{
    return get_time_from_interval_node(node, "start", &itv->start);
}

int get_stop_time_from_interval_node(json_t *node, interval_t *itv)
{
    return get_time_from_interval_node(node, "end", &itv->stop);
}

int get_time_from_interval_node(json_t *node, const char *key, int *timeofday)
{
    json_t *value = json_object_get(node, key);
    if (value == nullptr)
        return -1;
    if (!json_is_string(value)) {
        Logger_debug(35, "%s(): interval time parameter is not a string.", __func__);
        return -1;
    }
    // "hours:minutes", read as "%d:%d" reads it.
    int hours = 0;
    int minutes = 0;
    const char *text = json_string_value(value);
    if (Numtext_scan_int(&text, &hours) != 0 || *text++ != ':' || Numtext_scan_int(&text, &minutes) != 0) {
        Logger_debug(35, "%s(): unable to parse interval time parameter string.", __func__);
        return -1;
    }
    *timeofday = (hours % 24) * 60 + minutes % 60;
    return 0;
}

int get_days_from_interval_node(json_t *node, interval_t *itv)
{
    json_t *value = json_object_get(node, "days");
    if (value == nullptr)
        return -1;
    if (!json_is_string(value)) {
        Logger_debug(35, "%s(): interval days parameter is not string string.", __func__);
        return -1;
    }
    itv->days = 0;
    for (const char *day = json_string_value(value); *day != '\0'; ++day)
        if (*day >= '1' && *day <= '7')
            itv->days |= 1 << (*day - '1');
    return 0;
}

// ---- Wi-Fi reset ---------------------------------------------------------------------

namespace {

constexpr int WATCH_PAUSE_MS = 250;
constexpr int HELD_PAUSE_MS = 1000;
// The first read that finds the button pressed, eight reads a second apart,
// and one more at once.
constexpr int HELD_READS_FOR_RESET = 10;

const char WPA_CONFIGURATION[] = "/etc/wpa_supplicant.conf";
// The board commands are looked up in these directories only (under
// QALVO_ROOT in tests), and run with this PATH.
const char BOARD_PATH[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Runs the board command `name` without a shell and waits for its end; its
// exit status is not looked at.
void run_board_command(const char *name)
{
    std::string program;
    std::string dirs = BOARD_PATH;
    for (size_t begin = 0; begin <= dirs.size();) {
        size_t end = std::min(dirs.find(':', begin), dirs.size());
        std::string candidate = Paths_file((dirs.substr(begin, end - begin) + "/" + name).c_str());
        if (access(candidate.c_str(), X_OK) == 0) {
            program = candidate;
            break;
        }
        begin = end + 1;
    }
    if (program.empty()) {
        Logger_error("%s(): unable to run '%s'.", "wifi_reset_thread", name);
        return;
    }
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "PATH=", 5) != 0)
            environment.emplace_back(*entry);
    environment.push_back(std::string("PATH=") + BOARD_PATH);
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argv0 = name;
    char *argv[] = {argv0.data(), nullptr};

    // The command starts with no signal blocked (this thread blocks SIGALRM).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        Logger_error("%s(): unable to run '%s'.", "wifi_reset_thread", name);
        return;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

int wifi_press_step(Wifi_press_t &press, int level)
{
    if (level != 0) {
        press.held_reads = 0;
        return WATCH_PAUSE_MS;
    }
    ++press.held_reads;
    if (press.held_reads >= HELD_READS_FOR_RESET)
        return WIFI_RESET;
    return press.held_reads == HELD_READS_FOR_RESET - 1 ? 0 : HELD_PAUSE_MS;
}

size_t wifi_write_callback(char *data, size_t size, size_t count, void *)
{
    size_t bytes = size * count;
    if (data == nullptr || bytes == 0)
        return 0;
    std::fwrite(data, 1, bytes, stderr);
    std::fflush(stderr);
    static const char TRUE_TEXT[] = "true";
    const char *begin = data;
    const char *end = data + bytes;
    const char *found = std::search(begin, end, TRUE_TEXT, TRUE_TEXT + 4, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return found != end ? bytes : 0;
}

void wifi_reset_commands()
{
    run_board_command("rw");
    if (unlink(Paths_file(WPA_CONFIGURATION).c_str()) != 0 && errno != ENOENT)
        Logger_error("%s(): unable to remove '%s'.", "wifi_reset_thread", WPA_CONFIGURATION);
    run_board_command("ro");
    int marker = open(Paths_file(REBOOT_MARKER).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (marker < 0)
        Logger_error("%s(): unable to create '%s'.", "wifi_reset_thread", REBOOT_MARKER);
    else
        close(marker);
}

void wifi_reset(const curl_slist *headers)
{
    Logger_debug(30, "%s(): running.", "wifi_reset_thread");
    std::string request = Cloud_request(_Wifi_service, "", 35);
    // Whatever the server says, or whether it can be reached, the reset goes on.
    if (Cloud_call(request, headers, wifi_write_callback).code != CURLE_FAILED_INIT)
        Logger_debug(30, "%s(): Called: '%s'.", "wifi_reset_thread", request.c_str());
    wifi_reset_commands();
}

void *wifi_reset_thread(void *)
{
    mask_watchdog();
    Http_slist headers = Cloud_header_list();
    gpio_t *button = gpio_init(BOARD_WIFI_BUTTON_LINE, 0, 0);
    if (button == nullptr) {
        Logger_error("%s(): unable to get gpio %d\n", __func__, BOARD_WIFI_BUTTON_LINE);
        return nullptr;
    }
    Wifi_press_t press;
    while (_Must_quit == 0) {
        int wait_ms = wifi_press_step(press, gpio_read(button));
        if (wait_ms != WIFI_RESET) {
            Daemon_sleep(std::chrono::milliseconds(wait_ms));
            continue;
        }
        // Taken for good: no remote call is made after a reset, the upload
        // threads block, and the watchdog ends the daemon.
        pthread_mutex_lock(&_Upload_mtx);
        if (_Must_quit != 0) {
            pthread_mutex_unlock(&_Upload_mtx);
            break;
        }
        wifi_reset(headers.get());
        break;
    }
    gpio_release(button);
    return nullptr;
}

// ---- the program -----------------------------------------------------------------------

#ifndef QALVO_NO_MAIN

namespace {

int cloud_push_option(int letter, const char *value)
{
    switch (letter) {
    case 'a':
        return Cloud_copy_option(_Actions_service, value, "Not enough memory to initialize _Actions_service from command line.");
    case 'r':
        return Cloud_server_url_option(value);
    case 's':
        return Cloud_copy_option(_Sensors_service, value, "Not enough memory to initialize _Sensors_service from command line.");
    case 'w':
        return Cloud_copy_option(_Wifi_service, value, "Not enough memory to initialize _Wifi_service from command line.");
    }
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    Daemon_config config;
    config.optstring = "a:d:hr:s:vw:";
    config.usage_lines = {
        " -a <name>    Actions remote service name.\n",
        " -d <level>   Set the debug level [0-100].\n",
        " -h           This help screen.\n",
        " -r <url>     Remote server URL.\n",
        " -s <name>    Sensors remote service name.\n",
        " -v           Display the firmware version number.\n",
        " -w <name>    Wifi remote service name.\n",
    };
    config.own_option = cloud_push_option;
    if (int status = Daemon_start(argc, argv, config); status != DAEMON_GO_ON)
        return status;
    _Times = cloud_push_times();
    install_watchdog();
    install_signal_handler();
    if (Cloud_daemon_setup() != 0)
        return 1;

    const Daemon_thread_t threads[] = {
        {sensors_thread, nullptr, "Unable to start sensors thread.", "%s: waiting for sensors thread..."},
        {actions_thread, nullptr, "Unable to start actions thread.", "%s: waiting for actions thread..."},
        {wifi_reset_thread, nullptr, "Unable to start wifi reset thread.", "%s: waiting for wifi thread..."},
    };
    return Daemon_run(threads, std::size(threads),
                      {.poll_s = 2, .pause_after_s = 1, .join_reverse = true, .join_debug_level = 35,
                       .join_debug_name = argv[0]});
}

#endif
