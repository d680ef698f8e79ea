#include "sim-board.h"

#include "board-wiring.h"
#include "paths.h"
#include "test-env.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

void Sim_gpio_board()
{
    if (Sim_gpio_lay_out(Paths_file("/sys/class/gpio"), Sim_gpio_board_lines()) != 0)
        throw std::runtime_error("GPIO lines not laid out");
}

// ---------------------------------------------------------------------------

Sim_gpio_exporter::Sim_gpio_exporter(int line) : line_(line)
{
    std::string path = Paths_file("/sys/class/gpio/export");
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("export pipe not made");
    pipe_fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Fill the pipe: whole pages first, then single bytes, until not even
    // one byte fits, so that a writer's first write has to wait for us.
    char page[4096] = {};
    while (write(pipe_fd_, page, sizeof page) > 0) {
    }
    while (write(pipe_fd_, page, 1) > 0) {
    }
    notify_fd_ = inotify_init1(IN_CLOEXEC);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (pipe_fd_ < 0 || notify_fd_ < 0 || stop_fd_ < 0 || inotify_add_watch(notify_fd_, path.c_str(), IN_OPEN) < 0)
        throw std::runtime_error("export watch not set");
    thread_ = std::thread(&Sim_gpio_exporter::serve, this);
}

Sim_gpio_exporter::~Sim_gpio_exporter()
{
    uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
    thread_.join();
    for (int fd : {pipe_fd_, notify_fd_, stop_fd_})
        close(fd);
}

std::string Sim_gpio_exporter::text()
{
    // The writer may be on its way before the text has been taken out.
    std::unique_lock<std::mutex> lock(mutex_);
    taken_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; });
    return done_ ? text_ : std::string();
}

void Sim_gpio_exporter::serve()
{
    struct pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {notify_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0 || fds[0].revents != 0)
        return;
    // A writer has the file open and cannot get its text in yet: make the
    // line's directory as the kernel would on that write, then let it in.
    std::string dir = Paths_file(("/sys/class/gpio/gpio" + std::to_string(line_)).c_str());
    Qalvo_write_file(dir + "/direction", "in\n");
    Qalvo_write_file(dir + "/value", "0\n");
    // Drain the filler (zero bytes); the writer's text comes in behind it.
    std::string text;
    struct pollfd data[2] = {{stop_fd_, POLLIN, 0}, {pipe_fd_, POLLIN, 0}};
    while (text.empty()) { // a writer's text comes in one write
        char buffer[4096];
        ssize_t count = read(pipe_fd_, buffer, sizeof buffer);
        for (ssize_t i = 0; i < count; ++i)
            if (buffer[i] != '\0')
                text += buffer[i];
        if (count <= 0 && (poll(data, 2, 5000) <= 0 || data[0].revents != 0))
            break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
    done_ = true;
    taken_.notify_all();
}

// ---------------------------------------------------------------------------

Sim_i2c::Sim_i2c()
{
    if (bus_.start(Paths_file("/dev/i2c-0")) != 0)
        throw std::runtime_error("I2C stand-in not started");
}

Sim_i2c::~Sim_i2c() { bus_.stop(); }

// ---------------------------------------------------------------------------

Sim_serial_peer::Sim_serial_peer()
{
    char name[128];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("no pseudo-terminal");
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Raw from the start, so that nothing is echoed or translated before
    // the port sets itself up.
    struct termios tio;
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    std::string link = Paths_file(BOARD_RS485_PORT);
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0)
        throw std::runtime_error("no /dev/ttymxc1 link");
}

Sim_serial_peer::~Sim_serial_peer()
{
    unlink(Paths_file(BOARD_RS485_PORT).c_str());
    close(slave_);
    close(master_);
}

std::vector<unsigned char> Sim_serial_peer::receive(size_t count, std::chrono::milliseconds timeout)
{
    std::vector<unsigned char> bytes;
    int wait_ms = static_cast<int>(timeout.count());
    while (bytes.size() < count) {
        struct pollfd poller = {master_, POLLIN, 0};
        if (poll(&poller, 1, wait_ms) <= 0)
            break;
        unsigned char buffer[256];
        ssize_t got = read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
        wait_ms = 50;
    }
    return bytes;
}

void Sim_serial_peer::send(const std::vector<unsigned char> &bytes)
{
    if (!bytes.empty() && write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("pseudo-terminal write failed");
}

std::string Sim_hex(const std::vector<unsigned char> &bytes)
{
    std::string text;
    char piece[4];
    for (unsigned char byte : bytes) {
        std::snprintf(piece, sizeof piece, text.empty() ? "%02X" : " %02X", byte);
        text += piece;
    }
    return text;
}
