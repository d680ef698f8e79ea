#pragma once
// What the two interval programs (slot-new-cgi, slot-drop-cgi) share: their
// time fields and their answer, the device's interval list. Their days text
// is read by Interval_text_days (interval-text.h).

#include "notification.h"

// A time of day given in field `name` as "<hours>:<minutes>", read as
// Interval_text_time reads it (interval-text.h): 0 with both numbers, -1 when
// the field is not given or not of that form.
int Cgi_slots_read_time(const char *name, int *hours, int *minutes);

// Time field `name` of a request: 0 with its minute of the day (the web's
// rule, Interval_text_web_minute), its piece "&<name>=HH:MM" (the numbers as
// given, two digits at least) added to the notification; -1 with the refusal
// "Invalid or missing parameter '<name>'." answered.
int Cgi_slots_time_field(const char *name, Notification &notification, int *minute);

// The end of a request once the table has been asked for the change (its
// result `table_result`): when it refused, "false" and the result 1;
// otherwise a line break and the interval list document of device `number`,
// {"plages": [...]}, then the notification (its outcome not reported), and 0.
int Cgi_slots_finish(const char *log_name, int number, int table_result, const Notification &notification);
