#include "gpio.h"

#include "paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <new>

struct _gpio_t {
    int fd;        // the line's value file; -1 when closed
    int number;    // the line; -1 when none
    int direction; // 0 input, 1 output; -1 unset
};

namespace {

constexpr size_t PATH_SIZE = 128;
constexpr long PULSE_NS = 100L * 1000 * 1000;

// Writes one text to a sysfs control file through stdio. An error that stdio
// reports only when it flushes at close counts as much as a failed open: on
// sysfs, that is where a refused value shows.
int write_sysfs_text(const char *system_path, const char *text)
{
    FILE *file = std::fopen(Paths_file(system_path).c_str(), "w");
    if (file == nullptr) {
        std::perror(system_path);
        return -1;
    }
    int written = std::fputs(text, file);
    int closed = std::fclose(file);
    if (written < 0 || closed != 0) {
        std::perror(system_path);
        return -1;
    }
    return 0;
}

int write_line_number(const char *system_path, int num)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d\n", num);
    return write_sysfs_text(system_path, text);
}

int export_gpio(int num) { return write_line_number("/sys/class/gpio/export", num); }

int unexport_gpio(int num) { return write_line_number("/sys/class/gpio/unexport", num); }

bool is_exported_gpio(int num)
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%d", num);
    struct stat info;
    return stat(Paths_file(path).c_str(), &info) == 0;
}

// An output whose first level is high is set with "high": the kernel makes
// it an output already driving that level. "out" would drive it low first,
// which is the on level of an inverted relay, until the level is written.
int set_gpio_direction(int num, int dir, int first_level)
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/direction", num);
    const char *text = dir == 0 ? "in\n" : first_level != 0 ? "high\n" : "out\n";
    return write_sysfs_text(path, text);
}

int open_gpio_fd(int num, int dir)
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/value", num);
    return open(Paths_file(path).c_str(), (dir == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
}

int write_gpio_fd(int fd, int value)
{
    char text[16];
    int length = std::snprintf(text, sizeof text, "%d\n", value);
    return pwrite(fd, text, static_cast<size_t>(length), 0) == length ? 0 : -1;
}

int read_gpio_fd(int fd)
{
    constexpr size_t READ_SIZE = 32;
    char text[READ_SIZE + 1]; // one more than read, so the text always ends
    ssize_t count = pread(fd, text, READ_SIZE, 0);
    if (count <= 0)
        return -1;
    text[count] = '\0';
    int value = 0;
    return std::sscanf(text, "%d", &value) == 1 ? value : -1;
}

void pause_pulse()
{
    struct timespec pause = {0, PULSE_NS};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

} // namespace

gpio_t *gpio_init(int num, int dir, int val)
{
    auto *gpio = new (std::nothrow) _gpio_t{-1, -1, -1};
    if (gpio == nullptr)
        return nullptr;
    if (!is_exported_gpio(num) && export_gpio(num) != 0) {
        delete gpio;
        return nullptr;
    }
    gpio->number = num;
    if (set_gpio_direction(num, dir, val) != 0) {
        unexport_gpio(num);
        delete gpio;
        return nullptr;
    }
    gpio->direction = dir != 0 ? 1 : 0;
    gpio->fd = open_gpio_fd(num, gpio->direction);
    if (gpio->fd < 0) {
        unexport_gpio(num);
        delete gpio;
        return nullptr;
    }
    if (gpio->direction == 1 && write_gpio_fd(gpio->fd, val) != 0) {
        close(gpio->fd);
        unexport_gpio(num);
        delete gpio;
        return nullptr;
    }
    return gpio;
}

void gpio_release(gpio_t *gpio)
{
    if (gpio == nullptr)
        return;
    if (gpio->fd >= 0) {
        close(gpio->fd);
        gpio->fd = -1;
    }
    gpio->direction = -1;
    if (gpio->number >= 0) {
        unexport_gpio(gpio->number);
        gpio->number = -1;
    }
    delete gpio;
}

int gpio_read(gpio_t *gpio)
{
    if (gpio == nullptr || gpio->direction == 1 || gpio->fd < 0)
        return -1;
    return read_gpio_fd(gpio->fd);
}

int gpio_write(gpio_t *gpio, int val, int repetition)
{
    if (gpio == nullptr || gpio->direction == 0 || gpio->fd < 0)
        return -1;
    if (repetition == 0)
        return write_gpio_fd(gpio->fd, val);
    for (int pulse = 0; pulse < repetition; ++pulse) {
        if (write_gpio_fd(gpio->fd, 1 - val) != 0)
            return -1;
        pause_pulse();
        if (write_gpio_fd(gpio->fd, val) != 0)
            return -1;
        pause_pulse();
    }
    return 0;
}
