// Creates the four shared tables with their initial contents, or resets
// them when they exist. Runs once before every other program, which only
// attach the tables.
#include "action.h"
#include "input-parameters.h"
#include "logger.h"
#include "sensor.h"
#include "usage.h"
#include "user.h"

namespace {

struct Table_creation {
    int (*create)();
    const char *failure_format; // filled with the command name
};

// The order is fixed; a failure stops the tool and leaves the tables
// already done in their new state.
const Table_creation CREATIONS[] = {
    {Actions_create, "%s: Unable to create actions database."},
    {Input_parameters_create, "%s: Unable to create input parameters database."},
    {Sensors_create, "%s: Unable to create sensors database."},
    {User_create, "%s: Unable to create user database."},
};

} // namespace

int main(int argc, char *argv[])
{
    if (Usage_arguments_refused(argc, argv, "Creates the four shared tables, or resets them to their initial contents."))
        return 2;
    Logger_setup(argv[0], false);
    Logger_debug(20, "%s: starting", argv[0]);
    for (const Table_creation &creation : CREATIONS) {
        if (creation.create() != 0) {
            Logger_error(creation.failure_format, argv[0]);
            return 1;
        }
    }
    Logger_debug(20, "%s: Ok", argv[0]);
    return 0;
}
