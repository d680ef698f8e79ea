/*
 * Shared flow for programs that act on one numbered record. It reads the number, from "number" or
 * the program's fallback field, and when the program names a type field it also reads a type. Both
 * are checked against the program's counts. Only then does it open access and apply the change.
 * Last, it sends a notification with the same values and prints "true" or "false" for its result.
 */
#include "cgi-inventory.h"

#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"
#include "notification.h"

#include <cstdio>
#include <string>

int Cgi_inventory_answer(const Cgi_inventory &program)
{
    int number = 0;
    if (Cgi_frame_read_number("number", program.fallback_field, &number) != 0) {
        Cgi_frame_answer_missing_number((std::string(program.log_name) + ": ").c_str(), "number",
                                        program.fallback_field);
        return 1;
    }
    if (number < 1 || number > program.count) {
        Logger_error("Invalid %s number '%d'.", program.record, number);
        std::fprintf(cgiOut, "Invalid %s number '%d'.\n", program.record, number);
        return 1;
    }
    int type = 0;
    // Without a type field the type passed to apply stays 0.
    if (program.type_field != nullptr) {
        if (Cgi_frame_read_int(program.type_field, &type) != 0) {
            Cgi_frame_answer_missing_field(program.type_field);
            return 1;
        }
        if (type < 1 || type > program.type_count) {
            Logger_error("Invalid %s type '%d'.", program.record, type);
            std::fprintf(cgiOut, "Invalid %s type '%d'.\n", program.record, type);
            return 1;
        }
    }
    if (program.access() != 0) {
        Logger_error("%s", program.access_error);
        std::fputs(program.access_answer, cgiOut);
        return 1;
    }
    // The result of apply is not checked; the notification is sent anyway.
    program.apply(number, type);

    Notification notification = Notification_begin(program.log_name);
    Notification_add(notification, "number=", std::to_string(number));
    if (program.type_field != nullptr)
        Notification_add(notification, std::string("&") + program.type_field + "=", std::to_string(type));
    Notification_add_key(notification);
    // A failed notification only changes the printed word; the exit status is still 0.
    std::fputs(Notification_send(notification) == 0 ? "true" : "false", cgiOut);
    Logger_debug(50, "%s: end.", program.log_name);
    return 0;
}
