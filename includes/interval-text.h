#pragma once
// A weekly interval as its two peers write it: the web interface's interval
// programs (slot-new-cgi, slot-drop-cgi) and the remote server's devices
// answer (cloud-push-daemon) both give a time of day as "<hours>:<minutes>"
// and the days as digits "1" (Monday) to "7" (Sunday).

#include <string_view>

// A time of day "<hours>:<minutes>" at the start of `text`, each number read
// as "%d" reads it (saturated; nothing may stand between the hours and the
// colon, anything may follow the minutes): 0 with both numbers, -1 when
// `text` is not of that form (*hours and *minutes are then left as they are).
int Interval_text_time(const char *text, int *hours, int *minutes);

// The minute of the day of a time read above. The two peers reduce a time
// out of range (hours beyond 23, minutes beyond 59, a negative number)
// differently, and each keeps its own rule, so that the intervals each one
// sends land where they always have:
//
// - the web interface's programs hand the table hours * 60 + minutes, which
//   the table reduces as it reduces any minute (remainder of 1440, sign
//   kept): 25:75 is 135, 0:1500 is 60. Computed in 64 bits, so that no time
//   overflows before it is reduced.
// - the remote server's answer reduces each number in its own range first:
//   (hours remainder 24) * 60 + (minutes remainder 60), each remainder with
//   the sign of its number: 25:75 is 75, -1:30 is -30.
int Interval_text_web_minute(int hours, int minutes);
int Interval_text_answer_minute(int hours, int minutes);

// The day mask of a days text: each digit 1..7 sets bit digit - 1 (1 Monday
// .. 7 Sunday); every other character is ignored.
int Interval_text_days(std::string_view text);
