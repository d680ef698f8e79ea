// Declares a device absent; its type, settings and intervals stay.
#include "action.h"
#include "cgi-adapter.h"
#include "cgi-frame.h"
#include "cgi-inventory.h"

namespace {

const Cgi_inventory PROGRAM = {
    "relayDel.php", "nmAction", "action", ACTIONS_NUMBER, nullptr, 0, Actions_access,
    "Actions access error", "Internal error while accessing actions database.\n",
    [](int number, int) { Actions_set_presence(number, 0); },
};

} // namespace

int cgiMain() { return Cgi_frame_run(PROGRAM.log_name, [] { return Cgi_inventory_answer(PROGRAM); }); }
