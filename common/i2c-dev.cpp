/*
 * Gives SMBus byte and word access to one slave on the I2C bus, which is opened either as the
 * character device or as a Unix stream socket found at the same path. Every public read and write
 * goes through locked_transfer, which holds one process-wide mutex. i2c_smbus_ioctl then checks
 * whether the descriptor is a socket. A socket gets a fixed-size request and waits for a
 * fixed-size answer; otherwise the kernel ioctl runs. I2c_dev_init opens the bus and selects the
 * slave, and each handle it returns must go back through I2c_dev_free.
 */
#include "i2c-dev.h"

#include "i2c-socket.h"
#include "paths.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

// The public handle type is extended with the descriptor, so casting back is valid only for
// handles made by I2c_dev_init.
struct _i2c_dev : i2c_dev_t {
    int fd; // "/dev/i2c-0" with the slave selected; -1 when closed
};
typedef struct _i2c_dev _i2c_dev_t;

// Held around every transfer of every handle of the process.
std::mutex _I2c_dev_mutex;

namespace {

// Passed through Paths_file before use, so the opened path may differ.
const char DEVICE[] = "/dev/i2c-0";

bool is_socket(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

int open_socket(const std::string &path)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit, so with Linux's 108-byte sun_path the longest
    // path is 107 characters.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The character device on the board, the stand-in's socket elsewhere.
int open_bus(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        return open_socket(path);
    return open(path.c_str(), O_RDWR | O_CLOEXEC);
}

int socket_request(int fd, const i2c_socket_request_t &request, i2c_socket_answer_t &answer)
{
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and MSG_WAITALL waits for
    // the full answer. A short send or receive reports EIO, and a nonzero status from the peer
    // reports ENXIO.
    if (send(fd, &request, sizeof request, MSG_NOSIGNAL) != sizeof request ||
        recv(fd, &answer, sizeof answer, MSG_WAITALL) != sizeof answer) {
        errno = EIO;
        return -1;
    }
    if (answer.status != 0) {
        errno = ENXIO;
        return -1;
    }
    return 0;
}

int select_slave(int fd, int addr)
{
    if (!is_socket(fd))
        return ioctl(fd, I2C_SLAVE, addr);
    // The address travels in two bytes, low first, so 0x48 is sent as {0x48, 0x00}.
    if (addr < 0 || addr > 0xFFFF) {
        errno = EINVAL;
        return -1;
    }
    i2c_socket_request_t request = {I2C_SOCKET_SELECT, 0, 0, 0,
                                    {static_cast<uint8_t>(addr & 0xFF), static_cast<uint8_t>(addr >> 8)}};
    i2c_socket_answer_t answer;
    return socket_request(fd, request, answer);
}

int socket_transfer(int fd, int read, int command, int size, union i2c_smbus_data *data)
{
    bool reading = read == I2C_SMBUS_READ;
    // A plain byte write carries its value in `command` and needs no data, as I2c_dev_write_byte
    // relies on.
    bool needs_data = size == I2C_SMBUS_BYTE_DATA || size == I2C_SMBUS_WORD_DATA || (size == I2C_SMBUS_BYTE && reading);
    // Only the kinds from I2C_SMBUS_BYTE to I2C_SMBUS_WORD_DATA are accepted over the socket.
    if (size < I2C_SMBUS_BYTE || size > I2C_SMBUS_WORD_DATA || (needs_data && data == nullptr)) {
        errno = EINVAL;
        return -1;
    }
    i2c_socket_request_t request = {I2C_SOCKET_TRANSFER, static_cast<uint8_t>(reading ? 1 : 0),
                                    static_cast<uint8_t>(command), static_cast<uint8_t>(size), {0, 0}};
    if (!reading && size == I2C_SMBUS_BYTE_DATA) {
        request.data[0] = data->byte;
    } else if (!reading && size == I2C_SMBUS_WORD_DATA) {
        // Low byte first, so 0x1234 is sent as data[0] = 0x34 and data[1] = 0x12.
        request.data[0] = static_cast<uint8_t>(data->word & 0xFF);
        request.data[1] = static_cast<uint8_t>(data->word >> 8);
    }
    i2c_socket_answer_t answer;
    if (socket_request(fd, request, answer) != 0)
        return -1;
    if (reading && size == I2C_SMBUS_WORD_DATA)
        data->word = static_cast<uint16_t>(answer.data[0] | (answer.data[1] << 8));
    else if (reading)
        data->byte = answer.data[0];
    return 0;
}

int locked_transfer(i2c_dev_t *dev, int read, int command, int size, union i2c_smbus_data *data)
{
    // Only one transfer runs at a time across all handles, so transfers of different handles
    // cannot interleave.
    std::lock_guard<std::mutex> lock(_I2c_dev_mutex);
    return i2c_smbus_ioctl(static_cast<_i2c_dev_t *>(dev)->fd, read, command, size, data);
}

} // namespace

int i2c_smbus_ioctl(int fd, int read, int command, int size, union i2c_smbus_data *data)
{
    // The check is made on every call, so a descriptor of either kind works here.
    if (is_socket(fd))
        return socket_transfer(fd, read, command, size, data);
    struct i2c_smbus_ioctl_data args;
    args.read_write = static_cast<__u8>(read);
    args.command = static_cast<__u8>(command);
    args.size = static_cast<__u32>(size);
    args.data = data;
    return ioctl(fd, I2C_SMBUS, &args);
}

i2c_dev_t *I2c_dev_init(int addr)
{
    auto *dev = new (std::nothrow) _i2c_dev_t;
    if (dev == nullptr) {
        std::fprintf(stderr, "Not enough memory to allocate an i2c_dev.");
        return nullptr;
    }
    dev->fd = open_bus(Paths_file(DEVICE));
    if (dev->fd < 0) {
        std::fprintf(stderr, "Unable to access i2c bus via %s.", DEVICE);
        delete dev;
        return nullptr;
    }
    // On failure the bus descriptor is closed before the record is freed, so nothing leaks.
    if (select_slave(dev->fd, addr) < 0) {
        std::fprintf(stderr, "Unable to access i2c slave %d.", addr);
        close(dev->fd);
        delete dev;
        return nullptr;
    }
    return dev;
}

void I2c_dev_free(i2c_dev_t *dev)
{
    // A null handle is reported and ignored.
    if (dev == nullptr) {
        std::fprintf(stderr, "Dev is already NULL");
        return;
    }
    auto *record = static_cast<_i2c_dev_t *>(dev);
    close(record->fd);
    record->fd = -1;
    delete record;
}

int I2c_dev_read_byte(i2c_dev_t *dev)
{
    union i2c_smbus_data data;
    if (locked_transfer(dev, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data) < 0)
        return -1;
    // The result is 0 to 255, or -1 on failure. The word readers give 0 to 65535.
    return data.byte;
}

int I2c_dev_read_byte_reg(i2c_dev_t *dev, int reg)
{
    union i2c_smbus_data data;
    if (locked_transfer(dev, I2C_SMBUS_READ, reg, I2C_SMBUS_BYTE_DATA, &data) < 0)
        return -1;
    return data.byte;
}

int I2c_dev_read_word_reg(i2c_dev_t *dev, int reg)
{
    union i2c_smbus_data data;
    if (locked_transfer(dev, I2C_SMBUS_READ, reg, I2C_SMBUS_WORD_DATA, &data) < 0)
        return -1;
    return data.word;
}

int I2c_dev_write_byte(i2c_dev_t *dev, int val)
{
    // The value is masked to one byte and sent as the command byte.
    return locked_transfer(dev, I2C_SMBUS_WRITE, val & 0xFF, I2C_SMBUS_BYTE, nullptr) < 0 ? -1 : 0;
}

int I2c_dev_write_byte_reg(i2c_dev_t *dev, int reg, int val)
{
    union i2c_smbus_data data;
    data.byte = static_cast<__u8>(val & 0xFF);
    return locked_transfer(dev, I2C_SMBUS_WRITE, reg, I2C_SMBUS_BYTE_DATA, &data) < 0 ? -1 : 0;
}

int I2c_dev_write_word_reg(i2c_dev_t *dev, int reg, int val)
{
    union i2c_smbus_data data;
    data.word = static_cast<__u16>(val & 0xFFFF);
    return locked_transfer(dev, I2C_SMBUS_WRITE, reg, I2C_SMBUS_WORD_DATA, &data) < 0 ? -1 : 0;
}
