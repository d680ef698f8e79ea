#include "calibration.h"

#include "logger.h"
#include "paths.h"

#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int REQUEST_SIZE = 1024;

// The whole exchange with the server: a server that accepts and never
// answers must not hold a web request for ever.
constexpr std::chrono::seconds EXCHANGE_LIMIT(10);

using Deadline = std::chrono::steady_clock::time_point;

enum class Answer { NONE, OK, FAIL, OTHER };

// Limits the socket's next blocking calls (connect, send, receive) to what
// remains before `deadline`; false when nothing remains.
bool limit_to(int fd, Deadline deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    struct timeval limit {};
    limit.tv_sec = static_cast<time_t>(left.count() / 1000000);
    limit.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

int connect_until(Deadline deadline)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_un address;
    int result = -1;
    if (Calibration_fill_address(&address) == 0 && limit_to(fd, deadline)) {
        do {
            result = connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address);
        } while (result != 0 && errno == EINTR && limit_to(fd, deadline));
    }
    if (result != 0) {
        Logger_error("%s: unable to connect to the Unix socket.", "calibration_socket");
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the request of `length` bytes in `buffer` and reads the answer into
// the same buffer, at most as many bytes as the request had.
Answer exchange(char (&buffer)[REQUEST_SIZE], int length)
{
    if (length <= 0 || length >= REQUEST_SIZE)
        return Answer::NONE;
    Deadline deadline = std::chrono::steady_clock::now() + EXCHANGE_LIMIT;
    int fd = connect_until(deadline);
    if (fd < 0)
        return Answer::NONE;
    Answer answer = Answer::NONE;
    // A server gone before the answer must not end the caller by SIGPIPE.
    if (limit_to(fd, deadline) && send(fd, buffer, length, MSG_NOSIGNAL) == length) {
        ssize_t got = -1;
        do {
            got = recv(fd, buffer, length, 0);
        } while (got < 0 && errno == EINTR && limit_to(fd, deadline));
        if (got > 0) {
            buffer[got] = '\0';
            if (strncasecmp(buffer, "ok", 2) == 0)
                answer = Answer::OK;
            else if (strncasecmp(buffer, "fail", 4) == 0)
                answer = Answer::FAIL;
            else
                answer = Answer::OTHER;
        }
    }
    close(fd);
    return answer;
}

} // namespace

int Calibration_fill_address(struct sockaddr_un *address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::string path = Paths_file(CALIBRATION_SOCKET);
    if (path.size() >= sizeof address->sun_path)
        return -1;
    std::memcpy(address->sun_path, path.c_str(), path.size());
    return 0;
}

int calibration_socket() { return connect_until(std::chrono::steady_clock::now() + EXCHANGE_LIMIT); }

int Calibration_start(int sensor, int point, float value)
{
    char buffer[REQUEST_SIZE];
    int length = std::snprintf(buffer, sizeof buffer, "start %d %d %f", sensor, point, static_cast<double>(value));
    return exchange(buffer, length) == Answer::OK ? 0 : -1;
}

int Calibration_cancel(int sensor)
{
    char buffer[REQUEST_SIZE];
    int length = std::snprintf(buffer, sizeof buffer, "cancel %d", sensor);
    return exchange(buffer, length) == Answer::OK ? 0 : -1;
}

int Calibration_status(int sensor)
{
    char buffer[REQUEST_SIZE];
    int length = std::snprintf(buffer, sizeof buffer, "status %d", sensor);
    switch (exchange(buffer, length)) {
    case Answer::OK: return 0;
    case Answer::OTHER: return 1;
    default: return -1;
    }
}
