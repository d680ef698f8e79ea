#pragma once
// One slave of the board's I2C bus ("/dev/i2c-0") and single SMBus transfers
// with it. All transfers of a process are serialised by one lock.
//
// On the board "/dev/i2c-0" is the i2c-dev character device and the
// requests are its ioctls; when the node is a Unix-domain socket (the
// simulated board) the same requests go over the socket (i2c-socket.h).

#include <linux/i2c.h>

// The handle callers hold; the record behind it is the module's own.
struct i2c_dev_t {};

i2c_dev_t *I2c_dev_init(int addr);
void I2c_dev_free(i2c_dev_t *dev);

// Reads: the byte 0..255 or word 0..65535 (first byte received in the low
// half), or -1.
int I2c_dev_read_byte(i2c_dev_t *dev);
int I2c_dev_read_byte_reg(i2c_dev_t *dev, int reg);
int I2c_dev_read_word_reg(i2c_dev_t *dev, int reg);

// Writes: 0, or -1. `val` is cut to the transfer's width; a word goes on the
// bus low byte first.
int I2c_dev_write_byte(i2c_dev_t *dev, int val);
int I2c_dev_write_byte_reg(i2c_dev_t *dev, int reg, int val);
int I2c_dev_write_word_reg(i2c_dev_t *dev, int reg, int val);

// One SMBus transfer on `fd` (read 1 or write 0, command byte, kind 1 byte,
// 2 byte data, 3 word data); the request's result.
int i2c_smbus_ioctl(int fd, int read, int command, int size, union i2c_smbus_data *data);
