// Frees every record lock of the shared tables by force, for use by hand
// when a program has died holding one. The attach operations log a table
// that cannot be attached; that table is skipped and the status stays 0.
#include "action.h"
#include "input-parameters.h"
#include "logger.h"
#include "sensor.h"
#include "usage.h"
#include "user.h"

int main(int argc, char *argv[])
{
    if (Usage_arguments_refused(argc, argv, "Frees every record lock of the shared tables by force."))
        return 2;
    Logger_setup(argv[0], false);
    if (Actions_access() == 0)
        Actions_unlock_all();
    if (Input_parameters_access() == 0)
        Input_parameters_unlock_all();
    if (User_access() == 0)
        User_unlock_all();
    // The sensors attach also needs the three other tables.
    if (Sensors_access() == 0)
        Sensors_unlock_all();
    return 0;
}
