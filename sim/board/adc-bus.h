#pragma once
// The simulated board's I2C bus with its two analogue-to-digital converters
// (0x2F and 0x20), served on a Unix-domain socket that stands for
// "/dev/i2c-0" (request format in includes/i2c-socket.h).
//
// A converter's registers, each one or two bytes in bus order:
//   2  configuration word: 0x03 then 0xC0 (0x03C0, high byte first)
//   1  configuration byte: 0x0F
//   0  conversion word, read only, high byte first on the bus: channel in
//      bits 13..14, 12-bit value in bits 0..11; every read gives the next
//      channel of the rotation 0, 1, 2, 3, 0...
//   any other register: one or two bytes of plain storage.
// A read of register 0 is refused until both configuration registers hold
// those values; so is a write to it. "Send byte" sets the register that
// "receive byte" reads the first byte of. Any other address does not answer.

#include "board-wiring.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Sim_i2c_transfer {
    int address;
    bool read;
    int command;
    int size;                         // 1 byte, 2 byte data, 3 word data
    std::vector<unsigned char> bytes; // data bytes in bus order
    bool ok;
};

class Sim_adc_bus {
public:
    static constexpr int CONVERTER_0 = adc_sensor_table[0].i2c_address;
    static constexpr int CONVERTER_1 = adc_sensor_table[1].i2c_address;

    Sim_adc_bus();
    ~Sim_adc_bus();
    Sim_adc_bus(const Sim_adc_bus &) = delete;
    Sim_adc_bus &operator=(const Sim_adc_bus &) = delete;

    // Serves the socket `path` from a thread of its own. 0, or -1 with a
    // message on standard error.
    int start(const std::string &path);
    void stop();

    // The 12-bit value of a channel 0..3 (cut to 12 bits).
    void set_channel(int address, int channel, int value);
    // Bits ORed into every conversion word (bits 12 and 15 carry nothing).
    void set_extra_bits(int address, int bits);
    // Raw register contents, in bus order.
    void set_register(int address, int reg, const std::vector<unsigned char> &bytes);
    std::vector<unsigned char> register_bytes(int address, int reg);
    bool configured(int address);
    // The next `count` writes to a configuration register (-1: all of them)
    // are not acknowledged.
    void refuse_configuration(int address, int count);
    // The next `count` reads of the conversion register (-1: all) fail.
    void fail_conversions(int address, int count);

    std::vector<Sim_i2c_transfer> trace();
    void clear_trace();

private:
    struct Converter {
        std::map<int, std::vector<unsigned char>> registers;
        int channel_value[4] = {0, 0, 0, 0};
        int extra_bits = 0;
        int next_channel = 0;
        int pointer = 0;
        int refused_configurations = 0;
        int failed_conversions = 0;
    };
    struct Client {
        int fd;
        int address;
    };

    void serve();
    bool answer(Client &client);
    bool transfer(int address, bool read, int command, int size, unsigned char data[2]);
    bool read_register(Converter &converter, int reg, std::vector<unsigned char> &bytes);
    static bool is_configured(const Converter &converter);

    std::mutex mutex_;
    std::map<int, Converter> converters_;
    std::vector<Sim_i2c_transfer> trace_;
    std::string path_;
    int listen_fd_ = -1;
    int stop_fd_ = -1;
    std::thread thread_;
};
