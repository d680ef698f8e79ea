#pragma once
// The I2C bus when "/dev/i2c-0" is a Unix-domain stream socket instead of
// the i2c-dev character device (the simulated board): each request that the
// i2c-dev interface would take as an ioctl goes over the socket as one
// fixed-size request and gets one fixed-size answer.
//
// Request, 6 bytes:
//   op          I2C_SOCKET_SELECT (data0/data1: the slave address, low byte
//               first) or I2C_SOCKET_TRANSFER
//   read_write  1 read, 0 write (I2C_SMBUS_READ / I2C_SMBUS_WRITE)
//   command     the command (register) byte
//   size        the SMBus transfer kind: 1 byte, 2 byte data, 3 word data
//   data0/1     for a write: the data bytes in the order they go on the bus
// Answer, 3 bytes:
//   status      0 done, 1 refused (no acknowledge, no such slave...)
//   data0/1     for a read: the bytes received, in bus order

#include <cstdint>

enum : uint8_t {
    I2C_SOCKET_SELECT = 'S',
    I2C_SOCKET_TRANSFER = 'T',
};

struct i2c_socket_request_t {
    uint8_t op;
    uint8_t read_write;
    uint8_t command;
    uint8_t size;
    uint8_t data[2];
};

struct i2c_socket_answer_t {
    uint8_t status;
    uint8_t data[2];
};

static_assert(sizeof(i2c_socket_request_t) == 6 && sizeof(i2c_socket_answer_t) == 3);
