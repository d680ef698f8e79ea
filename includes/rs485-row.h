#pragma once
// One row of a daemon on the board's RS-485 bus: a probe or a device, with
// the port and direction line the wiring gives it.

#include "modbus-rs485.h"

// Opens the row's port and sets it up at 9600 bit/s, no parity, one stop
// bit. A failure is logged with the thread's name and the row's sensor or
// device number: "<thread>: unable to access RS-485 port <number>." for the
// open, "<thread>: unable to initialize RS-485 port <number>." for the
// set-up (tried, and so logged, also after a failed open). Null when the
// port cannot be used: without its line speed it has no bit time to pace a
// transaction with.
RS_485_t *RS_485_open_row(const char *thread, const char *devname, int gpio, int number);
