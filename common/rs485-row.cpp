/*
 * Opens and initialises an RS-485 device at 9600 baud; when initialisation fails it logs the
 * thread and port number, closes the port and returns null.
 */
#include "rs485-row.h"

#include "logger.h"

RS_485_t *RS_485_open_row(const char *thread, const char *devname, int gpio, int number)
{
    RS_485_t *port = RS_485_open(devname, gpio);
    if (port == nullptr)
        Logger_error("%s: unable to access RS-485 port %d.", thread, number);
    if (RS_485_init(port, 9600, 'n', 1) != 0) {
        Logger_error("%s: unable to initialize RS-485 port %d.", thread, number);
        RS_485_close(port);
        return nullptr;
    }
    return port;
}
