#pragma once
// cloud-push-daemon's threads and decisions that its tests reach: the upload
// cycle with its times, failure count and calibration skip, the answers of
// the two upload services, and the Wi-Fi reset. The daemon's modules live in
// tasks/cloud-push/.

#include "cloud-call.h"

#include <pthread.h>

#include <ctime>
#include <string>

// ---- the upload cycle ----------------------------------------------------------------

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

extern std::string _Actions_service; // "machineServer.php" unless -a

// The call lock: every remote call of the daemon is made holding it. The
// Wi-Fi reset takes it for good.
extern pthread_mutex_t _Upload_mtx;
// Failed upload calls in a row, over both upload threads (under the call lock).
extern int _Nb_curl_failures;
// The failed calls in a row that stop the daemon.
constexpr int UPLOAD_FAILURES_TO_STOP = 10;

void *sensors_thread(void *arg);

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
// Whether the upload due at `now` is put off because a present sensor is
// being calibrated (`calibrating`), for at most 120 s after that was first
// seen for it.
bool calibration_skip(Calibration_skip_t &skip, bool calibrating, time_t now);
// The first present sensor whose calibration is running (status 2), 0 for none.
int calibrating_sensor();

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

// ---- the answers -----------------------------------------------------------------------

// The sensors service's answer: {"analyse": [sensor nodes]}.
size_t sensor_write_callback(char *data, size_t size, size_t count, void *user);
// The devices service's answer: {"devices": [device nodes], "plages": [interval nodes]}.
size_t action_write_callback(char *data, size_t size, size_t count, void *user);

// ---- Wi-Fi reset ---------------------------------------------------------------------

void *wifi_reset_thread(void *arg);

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
