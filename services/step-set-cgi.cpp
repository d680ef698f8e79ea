// Sets the installation's process step and tells the remote server's process
// script (process-step edition).
#include "action.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"
#include "notification.h"
#include "numtext.h"
#include "user.h"

#include <cstdio>
#include <string>

namespace {

// The program's log name, which is also the remote server's process script.
const char LOG_NAME[] = "kzl-process.php";
constexpr int LAST_STEP = 11;

int set_process_step()
{
    if (Actions_access() != 0) {
        Logger_error("Actions access error.");
        std::fputs("Internal error while accessing actions database.\n", cgiOut);
        return 1;
    }
    int step = 0;
    if (Cgi_frame_read_int("process_step", &step) != 0) {
        Logger_error("Invalid or missing parameter %s/.", "process_step");
        std::fprintf(cgiOut, "Invalid  or   missing parameter %s/.", "process_step");
        return 1;
    }
    if (step <= 0 || step > LAST_STEP) {
        Logger_error("Invalid  process_step '%d'.", step);
        std::fputs("Invalid process_step.\n", cgiOut);
        return 1;
    }

    Notification notification = Notification_begin(LOG_NAME);
    Notification_add(notification, "process_step=", std::to_string(step));
    std::string start_stop;
    if (Cgi_frame_read_field("start_stop", &start_stop) == 0) {
        // A start stores the step, any other number none; a text that is no
        // number stores nothing but is forwarded all the same.
        int start = 0;
        if (Numtext_to_int(start_stop.c_str(), &start) == 0)
            User_set_process_step(start == 1 ? step : 0);
        Notification_add(notification, "&start_stop=", start_stop);
    }
    Notification_add_key(notification);
    Logger_debug(40, "%s: calling %s", LOG_NAME, notification.query.c_str());
    // The step stays stored whatever the remote server answers.
    std::fputs(Notification_send(notification) == 0 ? "true\n" : "false\n", cgiOut);
    Logger_debug(30, "%s: end.", LOG_NAME);
    return 0;
}

} // namespace

int cgiMain() { return Cgi_frame_run(LOG_NAME, set_process_step, 30); }
