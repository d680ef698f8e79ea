#pragma once
// The board's wiring, fixed by the hardware: which line, converter channel
// or bus slave feeds which sensor, and which relay line or bus row drives
// which device. probe-daemon, relay-daemon, cloud-push-daemon and the
// simulated board all read it from here.

// The RS-485 bus: its serial device and the line that switches the
// transceiver between transmitting (0) and receiving (1).
#define BOARD_RS485_PORT "/dev/ttymxc1"
constexpr int BOARD_RS485_DIRECTION_LINE = 23;
// The Wi-Fi reset button, an input that reads 0 while pressed.
constexpr int BOARD_WIFI_BUTTON_LINE = 100;

// ---- probes ------------------------------------------------------------------

// One analogue-to-digital converter on the I2C bus and the sensor fed by
// each of its four channels (0: none). `nb_failures` stays 0 and is unused.
typedef struct adc_sensor_s {
    int i2c_address;
    int sensor_number[4];
    int nb_failures[4];
} adc_sensor_t;

inline constexpr adc_sensor_t adc_sensor_table[2] = {
    {0x2F, {1, 2, 3, 4}, {0, 0, 0, 0}},
    {0x20, {5, 6, 0, 14}, {0, 0, 0, 0}},
};

// One digital input (active low: a closed contact reads 0).
typedef struct gpio_sensor_s {
    int gpio_number;
    int sensor_number;
} gpio_sensor_t;

inline constexpr gpio_sensor_t gpio_sensor_table[6] = {
    {103, 7}, {18, 8}, {96, 9}, {104, 10}, {97, 11}, {19, 12},
};

// One probe on the RS-485 bus: the port, its direction line, the sensor.
typedef struct modbus_sensor_s {
    const char *port;
    int gpio;
    int sensor_number;
} modbus_sensor_t;

inline constexpr modbus_sensor_t modbus_sensor_table[3] = {
    {BOARD_RS485_PORT, BOARD_RS485_DIRECTION_LINE, 13},
    {BOARD_RS485_PORT, BOARD_RS485_DIRECTION_LINE, 18},
    {BOARD_RS485_PORT, BOARD_RS485_DIRECTION_LINE, 19},
};

// ---- devices -----------------------------------------------------------------

// The relay output line of a device (1 drives a normal relay on).
typedef struct gpio_action_s {
    int gpio_number;
    int action_number;
} gpio_action_t;

inline constexpr gpio_action_t gpio_action_table[15] = {
    {114, 1}, {134, 2},  {113, 3},  {132, 4},  {115, 5},  {133, 6},  {118, 7},  {131, 8},
    {120, 9}, {130, 10}, {121, 11}, {129, 12}, {123, 13}, {128, 14}, {135, 15},
};

// A device on the RS-485 bus: the port, its direction line, the device.
typedef struct modbus_action_s {
    const char *port;
    int gpio;
    int action_number;
} modbus_action_t;

inline constexpr modbus_action_t modbus_action_table[3] = {
    {BOARD_RS485_PORT, BOARD_RS485_DIRECTION_LINE, 16},
    {BOARD_RS485_PORT, BOARD_RS485_DIRECTION_LINE, 17},
    {BOARD_RS485_PORT, BOARD_RS485_DIRECTION_LINE, 18},
};
