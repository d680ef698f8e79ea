#pragma once
// The board's RS-485 bus: a serial port with the GPIO line that turns the
// transceiver between transmitting (level 0) and receiving (level 1), and a
// Modbus RTU master on it that runs one request-and-reply transaction per
// call. A handle belongs to the thread that opened it; several handles may
// be open on one bus, in one process or several: each Modbus transaction
// holds an exclusive advisory lock (flock) on the port's device from its
// first silence to its end, so transactions on one bus never overlap.

struct rs_485_t;
typedef struct rs_485_t RS_485_t;

// Opens the serial device `devname` (the system's path, e.g. "/dev/ttymxc1")
// and the direction line `gpio` (exported when needed, set to output).
// Null, with an error line, after undoing every step.
RS_485_t *RS_485_open(const char *devname, int gpio);

// Raw 8-bit framing at the first speed of 1200, 2400, 4800, 9600, 19200,
// 38400, 57600 or 115200 bit/s that `speed` does not exceed; parity 'e'/'E'
// even, 'o'/'O' odd, else none; two stop bits when `stop` > 1, else one.
// Reads wait at most 0.1 s for their first byte. 0, or -1 with an error
// line; a port whose set-up failed is refused by every Modbus transaction.
int RS_485_init(RS_485_t *RS, int speed, char parity, int stop);

void RS_485_emitter_mode(RS_485_t *RS);  // direction line "0\n": transmit
void RS_485_receiver_mode(RS_485_t *RS); // direction line "1\n": receive

// Transmit mode, one write of the bytes, then a sleep for them to leave the
// line ((size × 10 + 2) bit times). The write's count, or -1.
int RS_485_write(RS_485_t *RS, const unsigned char *buffer, int size);
// One read of up to `size` bytes, waiting at most 0.1 s for the first one:
// the count (0 when nothing came), or -1.
int RS_485_read(RS_485_t *RS, unsigned char *buffer, int size);
// 1 when bytes are waiting, 0 when none, -1 for a bad handle.
int RS_485_read_ready(RS_485_t *RS);

// Leaves the direction line exported, in receive mode (other handles on the
// bus still use it), closes the port and frees the handle.
void RS_485_close(RS_485_t *RS);

// Reads of one register or point of slave `dest`: 0 and *value (a register's
// 16 bits unsigned, a coil's or discrete input's status byte), or -1. The
// reply must carry exactly those bytes: a byte count other than 2 for a
// register, 1 for a coil or discrete input, fails the read.
int Modbus_read_input_register(RS_485_t *RS, int dest, int reg_num, int *value);
int Modbus_read_holding_register(RS_485_t *RS, int dest, int reg_num, int *value);
int Modbus_read_discret_input(RS_485_t *RS, int dest, int reg_num, int *value);
int Modbus_read_coil(RS_485_t *RS, int dest, int reg_num, int *value);

// Writes of one holding register (function 6) or coil (function 5; 0xFF00
// on, 0 off): 0 when the slave echoed the request, else -1.
int Modbus_preset_holding_register(RS_485_t *RS, int dest, int reg_num, int value);
int Modbus_write_coil(RS_485_t *RS, int dest, int reg_num, int value);
