#pragma once
// The calibration socket: the CGI programs ask the calibration server
// (adjust-daemon) over the Unix domain stream socket "/tmp/calibration", one
// request per connection, in plain text without terminator:
//
//   "start %d %d %f"  sensor, point, reference value (six decimals)
//   "cancel %d"       sensor
//   "status %d"       sensor
//
// The server answers the two bytes "ok" when the request succeeded and
// otherwise nothing; then it closes the connection.
//
// The client keeps no state: each call opens, uses and closes its own
// connection, and may be made from any thread. One exchange (connection,
// request and answer) lasts at most 10 s; a server that does not answer by
// then counts as no answer.

#include <sys/un.h>

#define CALIBRATION_SOCKET "/tmp/calibration"

// The socket's file in this run (paths.h) in a zero-filled address: 0, or -1
// when the name does not fit in the address (at most 107 characters).
int Calibration_fill_address(struct sockaddr_un *address);

// A socket connected to the calibration server, or -1. A failed connection
// writes the error line "calibration_socket: unable to connect to the Unix
// socket.".
int calibration_socket();

// 0 when the server answered "ok" (any case), else -1.
int Calibration_start(int sensor, int point, float value);
int Calibration_cancel(int sensor);
// 0 when the answer begins with "ok", -1 when it begins with "fail" (any
// case), when there is no answer or on any transport error, 1 for any other
// answer.
int Calibration_status(int sensor);
