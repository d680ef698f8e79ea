// adjust-daemon: the calibration server behind the calibration socket.
#include "adjust-daemon.h"

#include "calibration.h"
#include "catalogue.h"
#include "clock.h"
#include "daemon.h"
#include "logger.h"
#include "numtext.h"
#include "paths.h"
#include "user.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>

// Guards all the per-sensor arrays below; point threads and request handling take it in turn, so a
// step and a request never interleave on one sensor.
std::mutex _Calibration_mutex;
int _Calibration_status[SENSORS_COUNT];
float _Calibration_value[SENSORS_COUNT];
int _Calibration_point[SENSORS_COUNT];
int _Calibration_previous[SENSORS_COUNT];
pthread_t _Calibration_thread[SENSORS_COUNT];
// Incremented under the lock on each start, before the thread is created. A thread compares its
// copy with this, so after a cancel and a restart the old thread ends at its next step even though
// the state is RUNNING again.
unsigned _Calibration_generation[SENSORS_COUNT];

namespace {

// The default for _Calibration_create; the thread detaches itself.
int create_with_defaults(pthread_t *thread, void *(*function)(void *), void *argument)
{
    return pthread_create(thread, nullptr, function, argument);
}

// The default for _Calibration_now, used only for the connections' receive deadlines.
Calibration_instant system_now() { return std::chrono::steady_clock::now(); }

bool valid_sensor(int sensor) { return sensor >= 1 && sensor <= SENSORS_COUNT; }

// The stored point, or the failure of a point without a fresh raw value;
// the caller holds `_Calibration_mutex` and the point is the running one.
void measure(const Calibration_point_t &point)
{
    int index = point.sensor - 1;
    float raw = 0.0f;
    // Without a fresh raw value the point is abandoned: the record gets its saved status back and
    // the state goes idle, so calibration_status answers -1.
    if (Sensors_get_raw_value(point.sensor, &raw) != 0) {
        Sensors_set_calibration_status(point.sensor, _Calibration_previous[index]);
        _Calibration_status[index] = POINT_IDLE;
        return;
    }
    int number = _Calibration_point[index];
    // The reference is stored before the measure, whose storing for the last point runs the fit,
    // so the fit sees this point's reference.
    Sensors_set_calibration_reference(point.sensor, number, _Calibration_value[index]);
    Sensors_set_calibration_measure(point.sensor, number, raw);
    // The last point's measure ran the fit, which set the status; any other
    // point (also one that the calibration type no longer accepts) gives the
    // saved status back.
    if (number != Sensors_get_calibration_type(point.sensor))
        Sensors_set_calibration_status(point.sensor, _Calibration_previous[index]);
    // Done, so calibration_status answers 0 until the next start or cancel of this sensor.
    _Calibration_status[index] = POINT_DONE;
}

// Reads an integer as "%d" does, saturated to the int range.
bool read_int(const char *&text, int *value) { return Numtext_scan_int(&text, value) == 0; }

// Reads the last number, a reference value, as "%lf" does; a value that is
// no finite float ("nan", "inf", beyond the float range) is unreadable.
bool read_value(const char *text, float *value)
{
    double number = 0.0;
    // Values beyond FLT_MAX, such as 1e39 or inf, are refused here rather than cast to float.
    if (Numtext_to_double(text, &number) != 0 || std::fabs(number) > FLT_MAX)
        return false;
    *value = static_cast<float>(number);
    return true;
}

} // namespace

// Tests replace these hooks; the server reaches thread creation and its clock only through them.
int (*_Calibration_create)(pthread_t *, void *(*)(void *), void *) = create_with_defaults;
Calibration_instant (*_Calibration_now)() = system_now;

// ---- the state of each sensor --------------------------------------------------

void calibration_reset()
{
    // Runs once at start-up, before the socket opens, so no point thread exists yet. A record left
    // at CALIBRATION_RUNNING becomes CALIBRATION_NONE, and NONE is what a later cancel or failure
    // restores.
    std::lock_guard<std::mutex> lock(_Calibration_mutex);
    for (int sensor = 1; sensor <= SENSORS_COUNT; ++sensor) {
        int index = sensor - 1;
        _Calibration_value[index] = 0.0f;
        _Calibration_point[index] = 0;
        _Calibration_status[index] = POINT_IDLE;
        _Calibration_previous[index] = Sensors_get_calibration_status(sensor);
        if (_Calibration_previous[index] == CALIBRATION_RUNNING) {
            Sensors_set_calibration_status(sensor, CALIBRATION_NONE);
            _Calibration_previous[index] = CALIBRATION_NONE;
        }
    }
}

int calibration_start(int sensor, int point, float value)
{
    if (!valid_sensor(sensor)) {
        Logger_error("invalid sensor number: %d", sensor);
        return -1;
    }
    // The calibration type is the last point number: with a type of 3, points 1 to 3 are accepted,
    // and a type of 0 refuses every point. This check is made before the lock is taken.
    if (point <= 0 || point > Sensors_get_calibration_type(sensor)) {
        Logger_error("invalid point number: %d", point);
        return -1;
    }
    std::lock_guard<std::mutex> lock(_Calibration_mutex);
    int index = sensor - 1;
    // One point per sensor at a time. A sensor whose point is DONE or IDLE may start again, which
    // overwrites the stored value and point number.
    if (_Calibration_status[index] == POINT_RUNNING) {
        Logger_error("calibration for sensor %d is already running", sensor);
        return -1;
    }
    if (Sensors_get_status(sensor) != SENSOR_PRESENT) {
        Logger_error("sensor absent: %d", sensor);
        return -1;
    }
    // Everything the start changes is saved, so that a failed thread creation can put it all back.
    const float old_value = _Calibration_value[index];
    const int old_point = _Calibration_point[index];
    const int old_status = _Calibration_status[index];
    const int old_previous = _Calibration_previous[index];
    const int record_status = Sensors_get_calibration_status(sensor);

    _Calibration_value[index] = value;
    _Calibration_point[index] = point;
    _Calibration_status[index] = POINT_RUNNING;
    // A status of 2 is a calibration mark, never one to give back.
    if (record_status != CALIBRATION_RUNNING)
        _Calibration_previous[index] = record_status;
    // The record shows RUNNING for the whole point. Every way out except a completed fit (failed
    // measure, cancel, stop, quit) writes _Calibration_previous back.
    Sensors_set_calibration_status(sensor, CALIBRATION_RUNNING);

    // Started at monotonic second 1000, the point gets deadline 1050 and is measured at the first
    // step at or after it. The incremented generation marks this thread as the sensor's latest.
    auto started = std::make_unique<Calibration_point_t>(Calibration_point_t{
        sensor, ++_Calibration_generation[index], Clock_monotonic().tv_sec + CALIBRATION_POINT_S});
    // The new thread may run at once, but its first step blocks on the mutex held here until the
    // start has finished.
    if (_Calibration_create(&_Calibration_thread[index], calibration_thread, started.get()) != 0) {
        Logger_error("unable to start the calibration thread of sensor %d", sensor);
        _Calibration_value[index] = old_value;
        _Calibration_point[index] = old_point;
        _Calibration_status[index] = old_status;
        _Calibration_previous[index] = old_previous;
        Sensors_set_calibration_status(sensor, record_status);
        return -1;
    }
    started.release(); // the thread's now
    return 0;
}

int calibration_cancel(int sensor)
{
    if (!valid_sensor(sensor))
        return -1;
    std::lock_guard<std::mutex> lock(_Calibration_mutex);
    // The generation is left unchanged: a running thread finds IDLE at its next step and ends. The
    // saved status is written back even when nothing was running.
    _Calibration_status[sensor - 1] = POINT_IDLE;
    Sensors_set_calibration_status(sensor, _Calibration_previous[sensor - 1]);
    return 0;
}

int calibration_status(int sensor)
{
    if (!valid_sensor(sensor))
        return -1;
    std::lock_guard<std::mutex> lock(_Calibration_mutex);
    // Only DONE counts: a running, failed or cancelled point gives -1, and so does a sensor that
    // never started one.
    return _Calibration_status[sensor - 1] == POINT_DONE ? 0 : -1;
}

void calibration_stop()
{
    std::lock_guard<std::mutex> lock(_Calibration_mutex);
    for (int sensor = 1; sensor <= SENSORS_COUNT; ++sensor) {
        // Only running points are written back. Their threads then find IDLE and end without
        // touching the record.
        if (_Calibration_status[sensor - 1] == POINT_RUNNING) {
            Sensors_set_calibration_status(sensor, _Calibration_previous[sensor - 1]);
            _Calibration_status[sensor - 1] = POINT_IDLE;
        }
    }
}

// ---- point threads ------------------------------------------------------------------

bool calibration_point_step(const Calibration_point_t &point, time_t now)
{
    std::lock_guard<std::mutex> lock(_Calibration_mutex);
    int index = point.sensor - 1;
    // A point that was cancelled, failed, stopped or replaced by a newer start ends here and
    // touches nothing.
    if (_Calibration_status[index] != POINT_RUNNING || _Calibration_generation[index] != point.generation)
        return false;
    // Checked under the lock, so a quitting daemon restores the record once: either here or in
    // calibration_stop, whichever comes first.
    if (_Must_quit != 0) {
        Sensors_set_calibration_status(point.sensor, _Calibration_previous[index]);
        _Calibration_status[index] = POINT_IDLE;
        return false;
    }
    // Whole seconds: with deadline 1050, the step at 1049 keeps waiting and the step at 1050
    // measures.
    if (now < point.deadline)
        return true;
    measure(point);
    return false;
}

void *calibration_thread(void *argument)
{
    // Takes ownership of the point handed over by calibration_start; it is freed when the thread
    // returns.
    std::unique_ptr<Calibration_point_t> point(static_cast<Calibration_point_t *>(argument));
    // Detached, so nothing joins it; main never waits for point threads.
    pthread_detach(pthread_self());
    while (calibration_point_step(*point, Clock_monotonic().tv_sec))
        Daemon_sleep(std::chrono::seconds(1));
    return nullptr;
}

// ---- requests -------------------------------------------------------------------------

bool calibration_request(const char *program, const char *text)
{
    int sensor = 0;
    // The prefix is matched regardless of case. "START 3 2 7.5" reads sensor 3, point 2 and
    // reference 7.5, and each number is read from where the previous one ended.
    if (strncasecmp(text, "start ", 6) == 0) {
        const char *numbers = text + 6;
        int point = 0;
        float value = 0.0f;
        if (!read_int(numbers, &sensor) || !read_int(numbers, &point) || !read_value(numbers, &value)) {
            Logger_error("invalid request: '%s'.", text);
            return false;
        }
        return calibration_start(sensor, point, value) == 0;
    }
    // "cancel " and "status " are both 7 characters long, so one offset serves both.
    bool cancel = strncasecmp(text, "cancel ", 7) == 0;
    if (cancel || strncasecmp(text, "status ", 7) == 0) {
        const char *numbers = text + 7;
        if (!read_int(numbers, &sensor)) {
            Logger_error("invalid request: '%s'.", text);
            return false;
        }
        return (cancel ? calibration_cancel(sensor) : calibration_status(sensor)) == 0;
    }
    // Unknown requests go to standard error with control characters escaped, not to the logger.
    std::fprintf(stderr, "%s: unknown request '%s'.\n", Logger_escape_controls(program).c_str(),
                 Logger_escape_controls(text).c_str());
    return false;
}

bool calibration_serve_connection(const char *program, int connection)
{
    char request[CALIBRATION_REQUEST_SIZE];
    // A single non-blocking read, so a readiness that turns out empty cannot block the server. One
    // byte is kept for the terminator, and a request split over two sends is handled from its
    // first part only.
    ssize_t got = recv(connection, request, sizeof request - 1, MSG_DONTWAIT);
    // Nothing to read yet: the caller keeps the connection until its deadline.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    // On end of stream or a read error, the connection is closed without an answer; a refused
    // request is closed without one too, so the client sees only the absence of "ok".
    if (got > 0) {
        request[got] = '\0';
        if (calibration_request(program, request))
            send(connection, "ok", 2, MSG_NOSIGNAL);
    }
    close(connection);
    return true;
}

// ---- connections ----------------------------------------------------------------------

Calibration_waiting_t::~Calibration_waiting_t()
{
    for (const Calibration_connection_t &connection : connections)
        close(connection.fd);
}

int calibration_wait_ms(const Calibration_waiting_t &waiting, Calibration_instant now, int wait_ms)
{
    std::chrono::milliseconds wait(wait_ms);
    for (const Calibration_connection_t &connection : waiting.connections)
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now));
    return static_cast<int>(std::max(wait.count(), decltype(wait.count()){0}));
}

void calibration_serve_pass(const char *program, int listener, Calibration_waiting_t &waiting, int wait_ms)
{
    std::vector<Calibration_connection_t> &connections = waiting.connections;
    // A full list leaves new clients in the backlog until a place is free.
    const bool room = connections.size() < CALIBRATION_CONNECTIONS_MAX;
    std::vector<struct pollfd> polled;
    polled.reserve(connections.size() + 2);
    for (const Calibration_connection_t &connection : connections)
        polled.push_back({connection.fd, POLLIN, 0});
    // The listener's index in polled; it is read only when room is true.
    const size_t listener_at = polled.size();
    if (room)
        polled.push_back({listener, POLLIN, 0});
    // A stop request ends the wait at once.
    polled.push_back({Daemon_stop_event(), POLLIN, 0});
    // On a poll error every revents is cleared: nothing is served or accepted this pass, but
    // deadlines still apply below.
    if (poll(polled.data(), polled.size(), calibration_wait_ms(waiting, _Calibration_now(), wait_ms)) < 0) {
        // Interrupted (a stop signal, most likely): only the deadlines.
        for (struct pollfd &p : polled)
            p.revents = 0;
    }
    // Taken after the wait, so deadlines are judged, and new ones counted, from the moment of
    // waking.
    const Calibration_instant now = _Calibration_now();

    std::vector<Calibration_connection_t> still;
    still.reserve(connections.size() + 1);
    for (size_t k = 0; k < connections.size(); ++k) {
        const Calibration_connection_t &connection = connections[k];
        // A served connection has already been closed by calibration_serve_connection. One that
        // showed an event but had nothing to read stays, unless its deadline has passed.
        if (polled[k].revents != 0 && calibration_serve_connection(program, connection.fd))
            continue;
        if (connection.deadline <= now) {
            close(connection.fd); // silent too long: no answer
            continue;
        }
        still.push_back(connection);
    }
    // The order is kept, oldest first.
    connections.swap(still);

    // At most one accept per pass; other clients wait in the backlog for the next pass.
    if (!room || polled[listener_at].revents == 0)
        return;
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        Daemon_sleep(std::chrono::milliseconds(100)); // a stop ends it, as every other wait
        return;
    }
    connections.push_back({connection, now + std::chrono::seconds(CALIBRATION_RECEIVE_LIMIT_S)});
}

// ---- main -----------------------------------------------------------------------------

#ifndef QALVO_NO_MAIN
namespace {

// The listening socket at "/tmp/calibration", or -1 after its error line.
int listen_socket()
{
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0) {
        Logger_error("unable to get a Unix domain socket.");
        return -1;
    }
    // A socket file left by an earlier run would make bind fail, so it is removed first.
    std::string path = Paths_file(CALIBRATION_SOCKET);
    unlink(path.c_str());
    struct sockaddr_un address;
    const char *error = nullptr;
    if (Calibration_fill_address(&address) != 0 ||
        bind(server, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0)
        error = "unable to bind the Unix domain socket.";
    else if (chmod(path.c_str(), 0666) != 0)
        error = "unable to change permission on Unix domain socket.";
    else if (listen(server, 128) != 0)
        error = "unable to use passive mode on the Unix domain socket.";
    if (error != nullptr) {
        Logger_error("%s", error);
        close(server);
        return -1;
    }
    return server;
}

// Every connection at once until the stop; a stop request ends the wait at
// once.
void serve(const char *program, int server)
{
    Calibration_waiting_t waiting;
    while (_Must_quit == 0)
        calibration_serve_pass(program, server, waiting, CALIBRATION_STOP_WAIT_MS);
}

} // namespace

int main(int argc, char *argv[])
{
    if (int status = Daemon_start(argc, argv, {.start_level = -1}); status != DAEMON_GO_ON)
        return status;
    install_signal_handler();
    // A client gone before its answer must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    if (Sensors_access() != 0) {
        Logger_error("unable to access the sensors table.");
        return 1;
    }
    if (User_access() != 0) {
        Logger_error("unable to access the user table.");
        return 1;
    }
    // Reset before the socket opens, so that no request meets state left from an earlier run.
    calibration_reset();
    int server = listen_socket();
    if (server < 0)
        return 1;
    serve(argv[0], server);
    close(server);
    // The point threads are not waited for; none touches a record after this.
    calibration_stop();
    return 1;
}
#endif
