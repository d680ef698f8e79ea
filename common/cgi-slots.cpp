/*
 * Helpers for programs that edit time slots. They read an hours:minutes field, add it to the
 * pending notification and convert it to a minute value. A finishing step prints the interval list
 * and only then sends the notification.
 */
#include "cgi-slots.h"

#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "interval-text.h"
#include "logger.h"
#include "web-services.h"

#include <jansson.h>

#include <cstdio>

int Cgi_slots_read_time(const char *name, int *hours, int *minutes)
{
    std::string text;
    if (Cgi_frame_read_field(name, &text) != 0)
        return -1;
    return Interval_text_time(text.c_str(), hours, minutes);
}

int Cgi_slots_time_field(const char *name, Notification &notification, int *minute)
{
    int hours = 0;
    int minutes = 0;
    if (Cgi_slots_read_time(name, &hours, &minutes) != 0) {
        Cgi_frame_answer_missing_field(name);
        return -1;
    }
    // The notification always gets the zero-padded form, so 7 hours and 5 minutes is sent as
    // "07:05".
    Notification_add(notification, std::string("&") + name + "=", Notification_format("%02d:%02d", hours, minutes));
    *minute = Interval_text_web_minute(hours, minutes);
    return 0;
}

int Cgi_slots_finish(const char *log_name, int number, int table_result, const Notification &notification)
{
    // A failed table change prints "false" and sends no notification.
    if (table_result != 0) {
        std::fputs("false", cgiOut);
        return 1;
    }
    json_t *root = json_object();
    Web_service_get_interval_list(root, number);
    Cgi_frame_write_document(root);
    // The answer is complete before the remote server is asked.
    std::fflush(cgiOut);
    // The result of the send is not looked at; the program ends with 0 either way.
    Notification_send(notification);
    Logger_debug(50, "%s: end.", log_name);
    return 0;
}
