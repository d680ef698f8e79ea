// Declares a device present with a device type (and that type's defaults).
#include "action.h"
#include "catalogue.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "cgi-inventory.h"

namespace {

const Cgi_inventory PROGRAM = {
    "relayAdd.php", "nmAction", "action", ACTIONS_NUMBER, "action", DEVICE_TYPES, Actions_access,
    "Actions access error", "Internal error while accessing actions database.\n",
    [](int number, int type) {
        Actions_set_presence(number, 1);
        Actions_set_type(number, type);
        Actions_set_speed(number, 0);
    },
};

} // namespace

int cgiMain() { return Cgi_frame_run(PROGRAM.log_name, [] { return Cgi_inventory_answer(PROGRAM); }); }
