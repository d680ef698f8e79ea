#pragma once
// probe-daemon: the threads that read the board's converters, digital
// inputs and bus probes into the sensors table, and the decisions they make
// on each reading. The thread functions loop until `_Must_quit`; each pass
// below is one cycle of a thread without its waits, for the tests.

#include "board-wiring.h"
#include "gpio.h"
#include "modbus-rs485.h"

// ---- converters ----------------------------------------------------------------

constexpr int ADC_CHANNELS = 4;
constexpr int ADC_SAMPLES = 100;
// Samples averaged into a raw value, and while the sensor is being calibrated.
constexpr int ADC_AVERAGE_SAMPLES = 99;
constexpr int ADC_CALIBRATION_SAMPLES = 10;

// Per-channel samples of one converter, newest first, and how many of them
// are in use.
struct Adc_state_t {
    const adc_sensor_t *row;
    double fvalue[ADC_CHANNELS][ADC_SAMPLES];
    int nb_values[ADC_CHANNELS];
};

// Exchanges the two low bytes of a 16-bit value.
int swap_bytes(int value);

// Takes one conversion word as the SMBus word read gives it (first byte on
// the bus in the low half): the channel's sensor gets the new average of its
// samples as raw value. A channel without sensor is ignored; an absent
// sensor forgets its samples.
void adc_take_word(Adc_state_t &state, int word);

// Argument: the row of `adc_sensor_table` (const-cast). A converter that
// cannot be opened or configured stops the daemon.
void *adc_thread(void *row);

// ---- digital inputs --------------------------------------------------------------

constexpr int GPIO_INPUTS = 6;

struct Gpio_inputs_t {
    gpio_t *gpio[GPIO_INPUTS]; // null for a line that could not be opened
};

// A closed contact pulls the line to 0: 1.0 for level 0, else 0.0 (a failed
// read, -1, included).
float gpio_input_value(int level);

// Opens the lines of `gpio_sensor_table` as inputs, logging those that cannot be.
void gpio_open_inputs(Gpio_inputs_t &inputs);
// One pass: every open line of a present sensor is read and stored.
void gpio_read_inputs(const Gpio_inputs_t &inputs);
void gpio_release_inputs(Gpio_inputs_t &inputs);

void *gpio_thread(void *unused);

// ---- bus probes -------------------------------------------------------------------

constexpr int MODBUS_PROBE_ROWS = 3;

// One register read for a sensor type, in the order they are read.
struct modbus_register_t {
    int sensor_type;
    int slave;
    bool holding;  // holding register, else input register
    int reg;
    double divisor;
    int (*store)(int num, float value);
    const char *name; // in the log lines
    int pause_ms;     // after the read, whether it succeeded or not
};

extern const modbus_register_t modbus_register_table[5];

// A register's 16 bits as a signed number (0x8000 and above are negative),
// divided in double precision.
float modbus_register_value(int bits, double divisor);

struct Modbus_probes_t {
    RS_485_t *rs_485[MODBUS_PROBE_ROWS]; // null for a row that cannot be used
    void (*pause)(int ms);               // the waits between reads
};

// Opens and sets up the port of each row of `modbus_sensor_table`
// (RS_485_open_row); a row whose port cannot be used is left out.
void modbus_open_ports(Modbus_probes_t &probes);
// One round: the registers of every present sensor of a known type; a stop
// request ends it before its next read.
void modbus_read_probes(const Modbus_probes_t &probes);
void modbus_close_ports(Modbus_probes_t &probes);

void *modbus_thread(void *unused);
