#include "modbus-rs485.h"

#include "logger.h"
#include "paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

struct rs_485_t {
    int gpio;    // the direction line
    int gpio_fd; // its value file, write-only; -1 when closed
    int dev_fd;  // the serial device; -1 when closed
    int byte_us; // one bit time in µs; 0 until RS_485_init succeeds
};

namespace {

constexpr size_t PATH_SIZE = 128;
const char EXPORT[] = "/sys/class/gpio/export";
const char UNEXPORT[] = "/sys/class/gpio/unexport";

constexpr unsigned CRC_START = 0xFFFF;
constexpr unsigned CRC_POLYNOMIAL = 0xA001;
constexpr int SILENCE_BITS = 50;
constexpr int REQUEST_SIZE = 8;
constexpr int REPLY_BUFFER = 16;

struct Line_speed {
    int bound;
    speed_t speed;
    int byte_us;
};

const Line_speed SPEEDS[] = {
    {1200, B1200, 833},   {2400, B2400, 417},   {4800, B4800, 208}, {9600, B9600, 104},
    {19200, B19200, 52},  {38400, B38400, 26},  {57600, B57600, 17},
};
const Line_speed FASTEST = {115200, B115200, 9};

void sleep_us(long us)
{
    if (us <= 0)
        return;
    struct timespec pause = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

// Opened as a shell's "echo out > file" opens it: sysfs ignores the
// truncation, a plain file (the simulated board) keeps only the new text.
int open_sysfs(const char *system_path)
{
    return open(Paths_file(system_path).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
}

bool write_text(int fd, const char *text)
{
    size_t length = std::strlen(text);
    return write(fd, text, length) == static_cast<ssize_t>(length);
}

// Writes one text to a sysfs file when it can be opened; used while undoing.
void write_sysfs_if_open(const char *system_path, const char *text)
{
    int fd = open_sysfs(system_path);
    if (fd >= 0) {
        (void)write_text(fd, text);
        close(fd);
    }
}

bool usable(const RS_485_t *RS) { return RS != nullptr && RS->gpio_fd >= 0; }

void write_level(RS_485_t *RS, const char *level)
{
    if (usable(RS))
        (void)!pwrite(RS->gpio_fd, level, std::strlen(level), 0);
}

// CRC-16 as Modbus RTU frames carry it: reflected polynomial, least
// significant bit first, no final inversion.
unsigned compute_crc16(unsigned crc, unsigned polynomial, const unsigned char *data, int size)
{
    for (int i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ polynomial : crc >> 1;
    }
    return crc & 0xFFFF;
}

void modbus_silence(RS_485_t *rs) { sleep_us(static_cast<long>(rs->byte_us) * SILENCE_BITS); }

void modbus_flush_input(RS_485_t *RS)
{
    unsigned char dropped[REPLY_BUFFER];
    while (RS_485_read_ready(RS) == 1)
        if (RS_485_read(RS, dropped, sizeof dropped) <= 0)
            break;
}

// A port that has been set up: its bit time times every step of a
// transaction.
bool ready_for_transaction(RS_485_t *RS) { return usable(RS) && RS->dev_fd >= 0 && RS->byte_us > 0; }

// Holds the bus for one whole transaction (its silences, request and
// answer): an exclusive advisory lock on the port's device, so that the
// handles of other threads and daemons on the same bus wait instead of
// talking over it. A process that dies releases it with its descriptor.
class Bus_lock {
public:
    explicit Bus_lock(const RS_485_t *RS) : fd_(RS->dev_fd)
    {
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Bus_lock() { flock(fd_, LOCK_UN); }
    Bus_lock(const Bus_lock &) = delete;
    Bus_lock &operator=(const Bus_lock &) = delete;

private:
    int fd_;
};

// Starts a transaction: transmit mode, the silence that ends any frame on
// the bus, then the input dropped, so that no late or stray byte is taken
// for a part of the answer.
void start_transaction(RS_485_t *RS)
{
    RS_485_emitter_mode(RS);
    modbus_silence(RS);
    modbus_flush_input(RS);
}

// Reads byte `index` of an answer into `reply`. Once the answer has begun, a
// byte that does not come in time is a failed read, as the answer is cut
// short; the first byte that does not come stays 0, and the check of the
// slave address ends the transaction (a slave that does not answer).
bool read_reply_byte(RS_485_t *RS, unsigned char *reply, int index)
{
    int count = RS_485_read(RS, &reply[index], 1);
    return count > 0 || (count == 0 && index == 0);
}

void build_request(unsigned char request[REQUEST_SIZE], int dest, int code, int number, int data)
{
    request[0] = static_cast<unsigned char>(dest & 0xFF);
    request[1] = static_cast<unsigned char>(code);
    request[2] = static_cast<unsigned char>((number >> 8) & 0xFF);
    request[3] = static_cast<unsigned char>(number & 0xFF);
    request[4] = static_cast<unsigned char>((data >> 8) & 0xFF);
    request[5] = static_cast<unsigned char>(data & 0xFF);
    unsigned crc = compute_crc16(CRC_START, CRC_POLYNOMIAL, request, 6);
    request[6] = static_cast<unsigned char>(crc & 0xFF);
    request[7] = static_cast<unsigned char>(crc >> 8);
}

// One read transaction; `func` names it in the debug lines. The slave's byte
// count must be `data_bytes`: a register is two bytes, a coil's or discrete
// input's status one. Any other count, even under a right CRC, is a faulty
// answer whose bytes would make a wrong value.
int read_transaction(const char *func, RS_485_t *RS, int dest, int reg_num, int code, int data_bytes, int *value)
{
    if (value == nullptr || !ready_for_transaction(RS))
        return -1;
    Bus_lock bus(RS);
    start_transaction(RS);
    unsigned char request[REQUEST_SIZE];
    build_request(request, dest, code, reg_num, 1);
    if (RS_485_write(RS, request, REQUEST_SIZE) < 0)
        return -1;
    modbus_silence(RS);
    RS_485_receiver_mode(RS);

    unsigned char reply[REPLY_BUFFER] = {};
    auto receive = [&](int index) {
        if (read_reply_byte(RS, reply, index))
            return true;
        Logger_debug(60, "%s: error while reading reply[%d].\n", func, index);
        return false;
    };
    if (!receive(0))
        return -1;
    if (reply[0] != (dest & 0xFF)) {
        Logger_debug(60, "%s: reply[0]=0x%02x (expecting 0x%02x).\n", func, reply[0], dest & 0xFF);
        return -1;
    }
    if (!receive(1))
        return -1;
    if (reply[1] != code) {
        Logger_debug(60, "%s: reply[1]=0x%02x (expecting 0x%02x).\n", func, reply[1], code);
        return -1;
    }
    if (!receive(2))
        return -1;
    int count = reply[2];
    if (count != data_bytes) {
        Logger_debug(60, "%s: slave sent %d bytes.\n", func, count);
        return -1;
    }
    *value = 0;
    for (int index = 3; index <= count + 2; ++index) {
        if (!receive(index))
            return -1;
        *value = (*value << 8) | reply[index];
    }
    if (!receive(count + 3) || !receive(count + 4))
        return -1;
    unsigned crc = compute_crc16(CRC_START, CRC_POLYNOMIAL, reply, count + 3);
    if (reply[count + 3] != (crc & 0xFF) || reply[count + 4] != (crc >> 8)) {
        Logger_debug(60, "%s: wrong CRC.\n", func);
        return -1;
    }
    modbus_silence(RS);
    return 0;
}

int modbus_generic_read_register(RS_485_t *RS, int dest, int reg_num, int code, int *value)
{
    return read_transaction(__func__, RS, dest, reg_num, code, 2, value);
}

int modbus_generic_read_coil(RS_485_t *RS, int dest, int reg_num, int code, int *value)
{
    return read_transaction(__func__, RS, dest, reg_num, code, 1, value);
}

// One write transaction. The slave answers a write by echoing it; any other
// answer (an exception from byte 1 on), or none, means the write did not
// take. The echo is compared as it comes.
int write_transaction(const char *func, RS_485_t *RS, int dest, int reg_num, int code, int value)
{
    if (!ready_for_transaction(RS))
        return -1;
    Bus_lock bus(RS);
    start_transaction(RS);
    unsigned char request[REQUEST_SIZE];
    build_request(request, dest, code, reg_num, value);
    if (RS_485_write(RS, request, REQUEST_SIZE) < 0)
        return -1;
    RS_485_receiver_mode(RS);
    unsigned char reply[REPLY_BUFFER] = {};
    for (int index = 0; index < REQUEST_SIZE; ++index) {
        if (!read_reply_byte(RS, reply, index)) {
            Logger_error("%s: error while reading reply[%d].\n", func, index);
            return -1;
        }
        if (reply[index] != request[index])
            return -1;
    }
    return 0;
}

} // namespace

RS_485_t *RS_485_open(const char *devname, int gpio)
{
    auto *RS = new (std::nothrow) rs_485_t{gpio, -1, -1, 0};
    if (RS == nullptr) {
        Logger_error("%s: unable to allocate memory for RS_485_t structure.", __func__);
        return nullptr;
    }
    RS->dev_fd = open(Paths_file(devname).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (RS->dev_fd < 0) {
        Logger_error("%s: unable to open '%s'.", __func__, devname);
        delete RS;
        return nullptr;
    }
    char number[16], direction[PATH_SIZE], value[PATH_SIZE];
    std::snprintf(number, sizeof number, "%d", gpio);
    std::snprintf(direction, sizeof direction, "/sys/class/gpio/gpio%d/direction", gpio);
    std::snprintf(value, sizeof value, "/sys/class/gpio/gpio%d/value", gpio);

    int fd = open_sysfs(direction);
    if (fd < 0) {
        int export_fd = open_sysfs(EXPORT);
        if (export_fd < 0) {
            Logger_error("%s: unable to open '%s'.", __func__, EXPORT);
            close(RS->dev_fd);
            delete RS;
            return nullptr;
        }
        bool exported = write_text(export_fd, number);
        close(export_fd);
        if (!exported) {
            Logger_error("%s: unable to write '%s'.", __func__, EXPORT);
            close(RS->dev_fd);
            delete RS;
            return nullptr;
        }
        fd = open_sysfs(direction);
        if (fd < 0)
            Logger_error("%s: unable to open '%s'.", __func__, direction);
    }
    if (fd >= 0) {
        bool output = write_text(fd, "out");
        close(fd);
        if (!output) {
            Logger_error("%s: unable to write '%s'.", __func__, direction);
        } else {
            // Levels are written over each other at offset 0, never truncated.
            RS->gpio_fd = open(Paths_file(value).c_str(), O_WRONLY | O_CLOEXEC);
            if (RS->gpio_fd >= 0)
                return RS;
            Logger_error("%s: unable to open '%s'.", __func__, value);
            write_sysfs_if_open(direction, "in");
        }
    }
    write_sysfs_if_open(UNEXPORT, number);
    close(RS->dev_fd);
    delete RS;
    return nullptr;
}

int RS_485_init(RS_485_t *RS, int speed, char parity, int stop)
{
    if (RS == nullptr || RS->dev_fd < 0)
        return -1;
    RS->byte_us = 0;
    struct termios tio;
    if (tcgetattr(RS->dev_fd, &tio) != 0) {
        Logger_error("%s: unable to get termios parameters.", __func__);
        return -1;
    }
    cfmakeraw(&tio);
    Line_speed line = FASTEST;
    for (const Line_speed &row : SPEEDS) {
        if (speed <= row.bound) {
            line = row;
            break;
        }
    }
    cfsetispeed(&tio, line.speed);
    cfsetospeed(&tio, line.speed);
    tio.c_iflag |= IGNBRK;
    tio.c_iflag &= ~IGNPAR;
    if (parity == 'e' || parity == 'E') {
        tio.c_cflag |= PARENB;
        tio.c_cflag &= ~PARODD;
    } else if (parity == 'o' || parity == 'O') {
        tio.c_cflag |= PARENB | PARODD;
    } else {
        tio.c_cflag &= ~(PARENB | PARODD);
    }
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS8;
    if (stop > 1)
        tio.c_cflag |= CSTOPB;
    else
        tio.c_cflag &= ~CSTOPB;
    tio.c_cflag |= CREAD | CLOCAL;
    tio.c_lflag = 0;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 1;
    if (tcsetattr(RS->dev_fd, TCSANOW, &tio) != 0) {
        Logger_error("%s: unable to set termios parameters.", __func__);
        return -1;
    }
    RS->byte_us = line.byte_us;
    return 0;
}

void RS_485_emitter_mode(RS_485_t *RS) { write_level(RS, "0\n"); }

void RS_485_receiver_mode(RS_485_t *RS) { write_level(RS, "1\n"); }

int RS_485_write(RS_485_t *RS, const unsigned char *buffer, int size)
{
    if (!usable(RS) || buffer == nullptr || size < 0)
        return -1;
    RS_485_emitter_mode(RS);
    ssize_t written = write(RS->dev_fd, buffer, static_cast<size_t>(size));
    sleep_us((static_cast<long>(size) * 10 + 2) * RS->byte_us);
    return static_cast<int>(written);
}

int RS_485_read(RS_485_t *RS, unsigned char *buffer, int size)
{
    if (!usable(RS) || buffer == nullptr || size < 0)
        return -1;
    int flags = fcntl(RS->dev_fd, F_GETFL);
    if (flags < 0)
        return -1;
    fcntl(RS->dev_fd, F_SETFL, flags & ~O_NONBLOCK);
    ssize_t count = read(RS->dev_fd, buffer, static_cast<size_t>(size));
    fcntl(RS->dev_fd, F_SETFL, flags | O_NONBLOCK);
    return static_cast<int>(count);
}

int RS_485_read_ready(RS_485_t *RS)
{
    if (!usable(RS))
        return -1;
    struct pollfd poller = {RS->dev_fd, POLLIN, 0};
    return poll(&poller, 1, 0) > 0 && (poller.revents & POLLIN) != 0 ? 1 : 0;
}

void RS_485_close(RS_485_t *RS)
{
    if (RS == nullptr)
        return;
    RS_485_receiver_mode(RS);
    if (RS->gpio_fd >= 0)
        close(RS->gpio_fd);
    if (RS->dev_fd >= 0)
        close(RS->dev_fd);
    delete RS;
}

int Modbus_read_input_register(RS_485_t *RS, int dest, int reg_num, int *value)
{
    return modbus_generic_read_register(RS, dest, reg_num, 4, value);
}

int Modbus_read_holding_register(RS_485_t *RS, int dest, int reg_num, int *value)
{
    return modbus_generic_read_register(RS, dest, reg_num, 3, value);
}

int Modbus_read_discret_input(RS_485_t *RS, int dest, int reg_num, int *value)
{
    return modbus_generic_read_coil(RS, dest, reg_num, 2, value);
}

int Modbus_read_coil(RS_485_t *RS, int dest, int reg_num, int *value)
{
    return modbus_generic_read_coil(RS, dest, reg_num, 1, value);
}

int Modbus_preset_holding_register(RS_485_t *RS, int dest, int reg_num, int value)
{
    return write_transaction(__func__, RS, dest, reg_num, 6, value);
}

int Modbus_write_coil(RS_485_t *RS, int dest, int reg_num, int value)
{
    return write_transaction(__func__, RS, dest, reg_num, 5, value);
}
