// All present devices, or one device in detail with its time intervals.
#include "action.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "logger.h"
#include "web-services.h"

namespace {

const char LOG_NAME[] = "getDevices";

} // namespace

int cgiMain()
{
    return Cgi_frame_run(LOG_NAME, [] {
        // -1 stands for the whole list. A missing or unreadable number, or one out of range such
        // as 0 or ACTIONS_NUMBER+1, falls back to every present device rather than an error.
        int number = -1;
        if (Cgi_frame_read_number("number", "nmAction", &number) != 0 || number < 1 || number > ACTIONS_NUMBER)
            number = -1;
        json_t *root = json_object();
        // For a device that is not present, the detailed call adds nothing, so an empty object is
        // written.
        if (number != -1)
            Web_service_get_detailed_action_status(root, number);
        else
            Web_service_get_all_actions_statuses(root);
        Cgi_frame_write_document(root);
        Logger_debug(50, "%s: end.", LOG_NAME);
        return 0;
    });
}
