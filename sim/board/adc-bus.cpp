/*
 * Simulates the two converters behind a Unix-domain socket. start binds and listens, then a worker
 * thread polls the stop eventfd, the listener and every client. Each client selects an address,
 * then sends fixed-size transfer requests that answer decodes and transfer applies to that
 * converter, recording a trace entry. The mutex guards converters_ and trace_, which the worker
 * and the public setters share.
 */
#include "adc-bus.h"

#include "i2c-socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Register numbers of a converter, as the command byte of a transfer carries them.
constexpr int CONVERSION = 0;
constexpr int CONFIGURATION_BYTE = 1;
constexpr int CONFIGURATION_WORD = 2;

// Consumes one unit of a fault counter: 0 means no fault, a positive count runs down one call at a
// time, and a negative one never runs out. For example, 2 gives true, true, then false.
bool take(int &counter)
{
    if (counter == 0)
        return false;
    if (counter > 0)
        --counter;
    return true;
}

} // namespace

// Creates both converters up front, so that the setters' at() finds them and transfer answers only
// these two addresses.
Sim_adc_bus::Sim_adc_bus()
{
    converters_[CONVERTER_0];
    converters_[CONVERTER_1];
}

Sim_adc_bus::~Sim_adc_bus() { stop(); }

int Sim_adc_bus::start(const std::string &path)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "I2C stand-in: socket path too long: %s\n", path.c_str());
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by an earlier run would make bind fail.
    unlink(path.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (listen_fd_ < 0 || stop_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 16) != 0) {
        std::perror(path.c_str());
        stop();
        return -1;
    }
    path_ = path;
    // The thread starts only once every descriptor is ready; on failure, stop has already released
    // whatever was opened.
    thread_ = std::thread(&Sim_adc_bus::serve, this);
    return 0;
}

// The destructor calls this too. Descriptors are reset to -1 and the path is cleared, so a second
// call does nothing.
void Sim_adc_bus::stop()
{
    if (thread_.joinable()) {
        // A nonzero eventfd count makes the worker's poll report the stop descriptor.
        uint64_t one = 1;
        (void)!write(stop_fd_, &one, sizeof one);
        thread_.join();
    }
    for (int *fd : {&listen_fd_, &stop_fd_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    if (!path_.empty()) {
        unlink(path_.c_str());
        path_.clear();
    }
}

void Sim_adc_bus::serve()
{
    std::vector<Client> clients;
    for (;;) {
        std::vector<struct pollfd> fds = {{stop_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (const Client &client : clients)
            fds.push_back({client.fd, POLLIN, 0});
        // The poll set is rebuilt on each pass: index 0 is the stop eventfd, 1 the listener, and
        // client i sits at i + 2.
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents != 0)
            break;
        // Answer the clients that were polled before taking in new ones.
        for (size_t i = clients.size(); i-- > 0;) {
            if (fds[i + 2].revents == 0)
                continue;
            if (!answer(clients[i])) {
                close(clients[i].fd);
                clients.erase(clients.begin() + static_cast<long>(i));
            }
        }
        if (fds[1].revents != 0) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients.push_back({fd, -1});
        }
    }
    for (const Client &client : clients)
        close(client.fd);
}

// Returns false on a short request or a failed send, which makes serve close and drop the client.
bool Sim_adc_bus::answer(Client &client)
{
    i2c_socket_request_t request;
    if (recv(client.fd, &request, sizeof request, MSG_WAITALL) != sizeof request)
        return false;
    i2c_socket_answer_t reply = {1, {0, 0}};
    if (request.op == I2C_SOCKET_SELECT) {
        // The address comes low byte first; for example, data {0x2F, 0x00} selects 0x2F.
        int address = request.data[0] | (request.data[1] << 8);
        if (address <= 0x7F) {
            client.address = address;
            reply.status = 0;
        }
    } else if (request.op == I2C_SOCKET_TRANSFER && client.address >= 0) {
        unsigned char data[2] = {request.data[0], request.data[1]};
        if (transfer(client.address, request.read_write == 1, request.command, request.size, data)) {
            reply.status = 0;
            std::memcpy(reply.data, data, sizeof reply.data);
        }
    }
    return send(client.fd, &reply, sizeof reply, MSG_NOSIGNAL) == sizeof reply;
}

bool Sim_adc_bus::is_configured(const Converter &converter)
{
    auto word = converter.registers.find(CONFIGURATION_WORD);
    auto byte = converter.registers.find(CONFIGURATION_BYTE);
    return word != converter.registers.end() && word->second == std::vector<unsigned char>{0x03, 0xC0} &&
           byte != converter.registers.end() && byte->second == std::vector<unsigned char>{0x0F};
}

// Other registers come back padded to two bytes, and indexing the map creates an empty entry for
// an unknown one. A conversion read uses up a failure only once the converter is configured.
// Example: channel 2 at 1234 (0x4D2) gives 0x4000 | 0x04D2 = 0x44D2, sent as 0x44 then 0xD2.
bool Sim_adc_bus::read_register(Converter &converter, int reg, std::vector<unsigned char> &bytes)
{
    if (reg != CONVERSION) {
        bytes = converter.registers[reg];
        bytes.resize(2, 0);
        return true;
    }
    if (!is_configured(converter) || take(converter.failed_conversions))
        return false;
    int channel = converter.next_channel;
    converter.next_channel = (channel + 1) % 4;
    int word = (channel << 13) | (converter.channel_value[channel] & 0x0FFF) | converter.extra_bits;
    bytes = {static_cast<unsigned char>((word >> 8) & 0xFF), static_cast<unsigned char>(word & 0xFF)};
    return true;
}

bool Sim_adc_bus::transfer(int address, bool read, int command, int size, unsigned char data[2])
{
    std::lock_guard<std::mutex> lock(mutex_);
    Sim_i2c_transfer entry{address, read, command, size, {}, false};
    auto found = converters_.find(address);
    // Data bytes per size: word data 2, byte data 1, receive byte 1, send byte 0.
    int data_count = size == 3 ? 2 : (size == 2 || (size == 1 && read)) ? 1 : 0;
    if (!read)
        entry.bytes.assign(data, data + data_count);
    // An unknown address or size still leaves a trace entry, marked refused.
    if (found != converters_.end() && size >= 1 && size <= 3) {
        Converter &converter = found->second;
        if (read) {
            // Receive byte reads the register that the last send byte chose.
            int reg = size == 1 ? converter.pointer : command;
            std::vector<unsigned char> bytes;
            entry.ok = read_register(converter, reg, bytes);
            if (entry.ok) {
                entry.bytes.assign(bytes.begin(), bytes.begin() + data_count);
                std::memcpy(data, bytes.data(), static_cast<size_t>(data_count));
            }
        } else if (size == 1) {
            converter.pointer = command;
            entry.ok = true;
        } else if (command == CONVERSION) {
            entry.ok = false;
        } else if ((command == CONFIGURATION_BYTE || command == CONFIGURATION_WORD) &&
                   take(converter.refused_configurations)) {
            entry.ok = false;
        } else {
            converter.registers[command] = entry.bytes;
            entry.ok = true;
        }
    }
    trace_.push_back(entry);
    return entry.ok;
}

void Sim_adc_bus::set_channel(int address, int channel, int value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // at() throws for any address other than the two converters.
    converters_.at(address).channel_value[channel & 3] = value & 0x0FFF;
}

void Sim_adc_bus::set_extra_bits(int address, int bits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    converters_.at(address).extra_bits = bits;
}

void Sim_adc_bus::set_register(int address, int reg, const std::vector<unsigned char> &bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    converters_.at(address).registers[reg] = bytes;
}

std::vector<unsigned char> Sim_adc_bus::register_bytes(int address, int reg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return converters_.at(address).registers[reg];
}

bool Sim_adc_bus::configured(int address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return is_configured(converters_.at(address));
}

void Sim_adc_bus::refuse_configuration(int address, int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    converters_.at(address).refused_configurations = count;
}

void Sim_adc_bus::fail_conversions(int address, int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    converters_.at(address).failed_conversions = count;
}

std::vector<Sim_i2c_transfer> Sim_adc_bus::trace()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can iterate while the worker keeps adding entries.
    return trace_;
}

void Sim_adc_bus::clear_trace()
{
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.clear();
}
