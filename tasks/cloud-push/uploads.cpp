// The upload cycle of cloud-push-daemon: the sensors and devices uploads,
// once per upload period, each call made under the call lock, and the
// watchdog that kills the process when the uploads stop passing their waits.
#include "cloud-push-daemon.h"
#include "uploads.h"

#include "action.h"
#include "board-wiring.h"
#include "catalogue.h"
#include "clock.h"
#include "daemon.h"
#include "logger.h"
#include "paths.h"
#include "sensor.h"
#include "user.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

Cloud_push_times_t _Times;

std::string _Sensors_service = "analyseServer.php";
std::string _Actions_service = "machineServer.php";

pthread_mutex_t _Upload_mtx = PTHREAD_MUTEX_INITIALIZER;
int _Nb_curl_failures = 0;

namespace {

// The sensor whose probe also gives a second and a third raw value: the
// chlorine probe of the first Modbus position.
constexpr int MULTI_VALUE_SENSOR = modbus_sensor_table[0].sensor_number;
constexpr int WAIT_PASS_S = 3;
constexpr int CALIBRATION_CHECK_PAUSE_S = 1;
// The longest an upload waits for a calibration to end.
constexpr time_t CALIBRATION_SKIP_MAX_S = 120;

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

namespace {

void watchdog_handler(int)
{
    // Only what a signal handler may do: the line is not sent to the log
    // service, whose request could hold up the kill.
    Logger_error_from_signal("Watchdog wakes up.");
    kill(getpid(), SIGKILL);
}

// Sets the alarm afresh, `_Times.watchdog_s` from now.
void restart_watchdog() { alarm(static_cast<unsigned int>(_Times.watchdog_s)); }

} // namespace

void install_watchdog()
{
    struct sigaction action {};
    action.sa_handler = watchdog_handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
}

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
        if (Sensors_get_status(num) != SENSOR_ABSENT && Sensors_get_calibration_status(num) == CALIBRATION_RUNNING)
            return num;
    return 0;
}

namespace {

// A device's run time handed over for one request.
struct Runtime_report_t {
    int num;
    int seconds;
};

// "s<n>=<converted>&r<n>=<raw>&" for every present sensor, and for sensor 13
// its second and third values.
std::string sensors_pieces()
{
    std::string pieces;
    for (int num = 1; num <= SENSORS_COUNT; ++num) {
        if (Sensors_get_status(num) == SENSOR_ABSENT)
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

// "a<n>=<seconds>&" for every present device, its run time handed over
// (and noted in `reported`).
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

} // namespace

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
    // No final period, unlike the other lines: as the logs have always shown it.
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

