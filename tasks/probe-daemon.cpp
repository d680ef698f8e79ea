// probe-daemon: stores the readings of the board's two converters, its six
// digital inputs and its bus probes as raw values of the sensors table.
#include "probe-daemon.h"

#include "catalogue.h"
#include "daemon.h"
#include "i2c-dev.h"
#include "logger.h"
#include "rs485-row.h"
#include "sensor.h"
#include "user.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <numeric>

namespace {

// Converter registers and their set-up values.
constexpr int CONVERSION_REGISTER = 0;
constexpr int CONFIGURATION_BYTE_REGISTER = 1;
constexpr int CONFIGURATION_WORD_REGISTER = 2;
constexpr int CONFIGURATION_WORD = 0x03C0; // most significant byte first on the bus
constexpr int CONFIGURATION_BYTE = 0x0F;
constexpr int CONFIGURATION_ATTEMPTS = 30;
constexpr int VALUE_BITS = 0x0FFF;
// The channel sits in bits 13 and 14 of the byte-swapped word. For example, a read of 0x3421 swaps
// to 0x2134, giving value 0x134 (308) and channel (0x2134 >> 13) & 3 = 1.
constexpr int CHANNEL_SHIFT = 13;

constexpr int ADC_PERIOD_MS = 250;
constexpr int GPIO_PERIOD_MS = 250;
constexpr int MODBUS_ROUND_PAUSE_MS = 1000;

// A wait of the threads, cut short by a stop request.
void sleep_ms(int ms) { Daemon_sleep(std::chrono::milliseconds(ms)); }

// One configuration write, tried up to 30 times 100 ms apart; a stop request
// ends the tries, with no error line.
bool configure(const char *name, int address, const std::function<int()> &write)
{
    for (int attempt = 0; attempt < CONFIGURATION_ATTEMPTS; ++attempt) {
        if (write() == 0)
            return true;
        if (Daemon_sleep(std::chrono::milliseconds(100)) != 0)
            return false;
    }
    // Reached only when all 30 writes failed without a stop request; the caller then gives up the
    // whole converter.
    Logger_error("%s: unable to write to the ADC sensor %02x.\n", name, address);
    return false;
}

} // namespace

// ---- converters ----------------------------------------------------------------

int swap_bytes(int value) { return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF); }

void adc_take_word(Adc_state_t &state, int word)
{
    // The SMBus word read puts the first bus byte in the low half, but the converter sends its
    // most significant byte first, so the halves are swapped back before decoding.
    int bits = swap_bytes(word);
    int value = bits & VALUE_BITS;
    int channel = (bits >> CHANNEL_SHIFT) & (ADC_CHANNELS - 1);
    int sensor = state.row->sensor_number[channel];
    // A channel wired to sensor number 0 is skipped entirely, and its sample count stays
    // untouched.
    if (sensor == 0)
        return;
    // A reference, so resetting or growing the count persists in the state for the next word of
    // this channel.
    int &count = state.nb_values[channel];
    if (Sensors_get_status(sensor) == SENSOR_ABSENT) {
        count = 0;
        return;
    }
    Logger_debug(60, "address %02x channel %d, raw value = 0x%04x (%d)", state.row->i2c_address, channel, value,
                 value);
    double *samples = state.fvalue[channel];
    // Shifts the kept samples one slot right so the newest goes to index 0. Since count never
    // exceeds 99, the last slot written is index 99 of the 100.
    std::copy_backward(samples, samples + count, samples + count + 1);
    samples[0] = value;
    count = std::min(count + 1, ADC_AVERAGE_SAMPLES);
    // The stored count is capped too. After calibration ends, the average widens again one sample
    // per reading rather than jumping back to 99 old samples.
    if (Sensors_get_calibration_status(sensor) == CALIBRATION_RUNNING)
        count = std::min(count, ADC_CALIBRATION_SAMPLES);
    // Count is at least 1 here, because it was just raised by min(count + 1, 99).
    double average = std::accumulate(samples, samples + count, 0.0) / count;
    Sensors_set_raw_value(sensor, static_cast<float>(average));
}

void *adc_thread(void *row)
{
    const char *name = __func__;
    // Value-initialised, so every channel starts with no samples.
    Adc_state_t state{};
    state.row = static_cast<const adc_sensor_t *>(row);
    const adc_sensor_t &wiring = *state.row;
    Logger_debug(55, "%s: starting", name);
    Logger_debug(55, "%s: ADC thread %02x : %p, %d, %d, %d, %d", name, wiring.i2c_address, row,
                 wiring.sensor_number[0], wiring.sensor_number[1], wiring.sensor_number[2], wiring.sensor_number[3]);

    i2c_dev_t *dev = I2c_dev_init(wiring.i2c_address);
    if (dev == nullptr) {
        Logger_error("%s: unable to initialize i2c connection with ADC sensor %02x.\n", name, wiring.i2c_address);
        Daemon_request_stop();
        return nullptr;
    }
    // The configuration order is fixed: first the word register, then a 10 ms pause, then the byte
    // register. A failure of the first write skips the second.
    bool configured = configure(name, wiring.i2c_address, [dev] {
        // Swapped so that the SMBus low-byte-first write puts 0x03 and then 0xC0 on the bus.
        return I2c_dev_write_word_reg(dev, CONFIGURATION_WORD_REGISTER, swap_bytes(CONFIGURATION_WORD));
    });
    if (configured) {
        sleep_ms(10);
        configured = configure(name, wiring.i2c_address, [dev] {
            return I2c_dev_write_byte_reg(dev, CONFIGURATION_BYTE_REGISTER, CONFIGURATION_BYTE);
        });
    }
    // A converter that cannot be configured frees its device and asks the whole daemon to stop, as
    // a failed open does.
    if (!configured) {
        I2c_dev_free(dev);
        Daemon_request_stop();
        return nullptr;
    }

    while (_Must_quit == 0) {
        // Each cycle waits 250 ms before reading. A negative read result is an error; it is logged
        // and that cycle stores nothing.
        sleep_ms(ADC_PERIOD_MS);
        int word = I2c_dev_read_word_reg(dev, CONVERSION_REGISTER);
        if (word < 0) {
            Logger_error("%s: i2c read error (%02x): %d", name, wiring.i2c_address, word);
            continue;
        }
        adc_take_word(state, word);
    }
    Logger_debug(55, "%s: freeing i2c_dev", name);
    I2c_dev_free(dev);
    Logger_debug(55, "%s: end", name);
    return nullptr;
}

// ---- digital inputs --------------------------------------------------------------

float gpio_input_value(int level) { return level == 0 ? 1.0f : 0.0f; }

void gpio_open_inputs(Gpio_inputs_t &inputs)
{
    for (int row = 0; row < GPIO_INPUTS; ++row) {
        inputs.gpio[row] = gpio_init(gpio_sensor_table[row].gpio_number, 0, 0);
        if (inputs.gpio[row] == nullptr)
            Logger_error("%s: unable to access gpio %d.", "gpio_thread", gpio_sensor_table[row].gpio_number);
    }
}

void gpio_read_inputs(const Gpio_inputs_t &inputs)
{
    for (int row = 0; row < GPIO_INPUTS; ++row) {
        int sensor = gpio_sensor_table[row].sensor_number;
        // Lines that failed to open, rows whose sensor number is 0 or less, and absent sensors are
        // all left unwritten.
        if (inputs.gpio[row] != nullptr && sensor > 0 && Sensors_get_status(sensor) != SENSOR_ABSENT)
            Sensors_set_raw_value(sensor, gpio_input_value(gpio_read(inputs.gpio[row])));
    }
}

void gpio_release_inputs(Gpio_inputs_t &inputs)
{
    for (gpio_t *&gpio : inputs.gpio) {
        // Each slot is cleared after release, so the struct holds no released handle.
        gpio_release(gpio);
        gpio = nullptr;
    }
}

void *gpio_thread(void *)
{
    Gpio_inputs_t inputs{};
    gpio_open_inputs(inputs);
    while (_Must_quit == 0) {
        // Unlike the converter loop, this loop reads first and waits afterwards, so the inputs are
        // stored at once on start.
        gpio_read_inputs(inputs);
        sleep_ms(GPIO_PERIOD_MS);
    }
    gpio_release_inputs(inputs);
    return nullptr;
}

// ---- bus probes -------------------------------------------------------------------

// The register names are those of the log lines, kept as they are on
// purpose ("TEMPERATURE_HAMAM" included): stored logs use them.
const modbus_register_t modbus_register_table[5] = {
    {SENSOR_MODBUS_CHLORINE, 1, false, 0, 100.0, Sensors_set_raw_value, "FCL", 500},
    {SENSOR_MODBUS_CHLORINE, 1, false, 2, 100.0, Sensors_set_raw_value_2, "HCLO", 500},
    {SENSOR_MODBUS_CHLORINE, 1, false, 8, 10.0, Sensors_set_raw_value_3, "Temperature", 500},
    {SENSOR_HAMMAM_TEMPERATURE, 2, false, 26, 10.0, Sensors_set_raw_value, "TEMPERATURE_HAMAM", 50},
    {SENSOR_NORSUP_TEMPERATURE, 50, true, 2046, 10.0, Sensors_set_raw_value, "Norsup", 50},
};

namespace {

// The top bit marks a negative value: 0xFFF6 becomes -10.
int signed_register(int bits) { return bits >= 0x8000 ? bits - 0x10000 : bits; }

} // namespace

float modbus_register_value(int bits, double divisor)
{
    // For example, bits 0x00E7 (231) with divisor 10.0 give 23.1, and 0xFFF6 gives -1.0.
    return static_cast<float>(signed_register(bits) / divisor);
}

void modbus_open_ports(Modbus_probes_t &probes)
{
    for (int row = 0; row < MODBUS_PROBE_ROWS; ++row) {
        const modbus_sensor_t &wiring = modbus_sensor_table[row];
        // The thread name is passed for the log lines. A row whose port cannot be used is stored
        // as null and skipped by every round.
        probes.rs_485[row] = RS_485_open_row("modbus_thread", wiring.port, wiring.gpio, wiring.sensor_number);
    }
}

void modbus_read_probes(const Modbus_probes_t &probes)
{
    const char *name = "modbus_thread";
    for (int row = 0; row < MODBUS_PROBE_ROWS; ++row) {
        int sensor = modbus_sensor_table[row].sensor_number;
        if (probes.rs_485[row] == nullptr || sensor <= 0 || Sensors_get_status(sensor) == SENSOR_ABSENT)
            continue;
        int type = Sensors_get_type(sensor);
        // Only rows of the register table whose type matches the sensor are read, in table order.
        // A chlorine sensor reads three registers, and an unknown type reads none.
        for (const modbus_register_t &reg : modbus_register_table) {
            if (reg.sensor_type != type)
                continue;
            // The pauses end at a stop request: so does the round.
            if (_Must_quit != 0)
                return;
            int bits = 0;
            int result = reg.holding ? Modbus_read_holding_register(probes.rs_485[row], reg.slave, reg.reg, &bits)
                                     : Modbus_read_input_register(probes.rs_485[row], reg.slave, reg.reg, &bits);
            if (result == 0) {
                reg.store(sensor, modbus_register_value(bits, reg.divisor));
                Logger_debug(65, "%s: %s register -> %d.", name, reg.name, signed_register(bits));
            } else {
                Logger_debug(60, "%s: unable to read %s register.", name, reg.name);
            }
            // The pause follows every read, failed or not. A chlorine probe alone therefore takes
            // at least 1.5 s per round.
            probes.pause(reg.pause_ms);
        }
    }
}

void modbus_close_ports(Modbus_probes_t &probes)
{
    for (RS_485_t *&port : probes.rs_485) {
        RS_485_close(port);
        port = nullptr;
    }
}

void *modbus_thread(void *)
{
    Logger_debug(55, "%s: starting", __func__);
    // The pause is the daemon's stoppable sleep, so a stop request cuts the waits between reads
    // short.
    Modbus_probes_t probes{{}, sleep_ms};
    modbus_open_ports(probes);
    while (_Must_quit == 0) {
        // A round starts only after the 1 s pause, and the loop condition is checked again after
        // each round.
        sleep_ms(MODBUS_ROUND_PAUSE_MS);
        modbus_read_probes(probes);
    }
    modbus_close_ports(probes);
    return nullptr;
}

// ---- main ---------------------------------------------------------------------------

#ifndef QALVO_NO_MAIN
int main(int argc, char *argv[])
{
    // The default debug level is 50; any status other than DAEMON_GO_ON, such as help or an option
    // error, ends the program with that status.
    if (int status = Daemon_start(argc, argv, {.start_level = 50}); status != DAEMON_GO_ON)
        return status;
    install_signal_handler();
    // Both tables must be reachable before any thread starts. Sensors_init runs once, after the
    // sensors table is reached.
    if (Sensors_access() != 0) {
        Logger_error("Unable to access to sensors table.");
        return 1;
    }
    Sensors_init();
    if (User_access() != 0) {
        Logger_error("Unable to access to user table.");
        return 1;
    }
    // One converter thread is started for each of the first two rows of adc_sensor_table. The cast
    // drops const only to fit the thread's void pointer argument.
    const Daemon_thread_t threads[] = {
        {adc_thread, const_cast<adc_sensor_t *>(&adc_sensor_table[0]), "Unable to start ADC 0 thread.",
         "%s: waiting for ADC 0 thread"},
        {adc_thread, const_cast<adc_sensor_t *>(&adc_sensor_table[1]), "Unable to start ADC 1 thread.",
         "%s: waiting for ADC 1 thread"},
        {gpio_thread, nullptr, "Unable to start GPIO thread.", "%s: waiting for GPIO thread"},
        {modbus_thread, nullptr, "Unable to start Modbus thread.", "%s: waiting for Modbus thread"},
    };
    // The threads are joined in reverse order of their start, with debug lines at level 51 naming
    // main.
    Daemon_run(threads, std::size(threads),
               {.poll_s = 2, .join_reverse = true, .join_debug_level = 51, .join_debug_name = "main"});
    // Stopped by a signal or by a thread, the daemon always ends with 1.
    const int status = 1;
    Logger_debug(50, "%s: return %d", "main", status);
    return status;
}
#endif
