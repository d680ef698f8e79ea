// Cloud-push daemon: uploads the measured values and the devices' run times
// to the remote server once per upload period, applies the configuration it
// sends back (sensors, devices, weekly intervals), and watches the Wi-Fi
// reset button. Every remote call is made under one call lock; a watchdog
// kills the process when the uploads stop passing their waits.
//
// Its concerns live beside this file, in tasks/cloud-push/: the upload
// cycle and the watchdog (uploads), the answers applied to the tables
// (answers) and the Wi-Fi reset (wifi-reset).
#include "cloud-push-daemon.h"
#include "uploads.h"
#include "wifi-reset.h"

#include "daemon.h"

#include <iterator>

#ifndef QALVO_NO_MAIN

namespace {

int cloud_push_option(int letter, const char *value)
{
    switch (letter) {
    case 'a':
        return Cloud_copy_option(_Actions_service, value, "Not enough memory to initialize _Actions_service from command line.");
    case 'r':
        return Cloud_server_url_option(value);
    case 's':
        return Cloud_copy_option(_Sensors_service, value, "Not enough memory to initialize _Sensors_service from command line.");
    case 'w':
        return Cloud_copy_option(_Wifi_service, value, "Not enough memory to initialize _Wifi_service from command line.");
    }
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    Daemon_config config;
    config.optstring = "a:d:hr:s:vw:";
    config.usage_lines = {
        " -a <name>    Actions remote service name.\n",
        " -d <level>   Set the debug level [0-100].\n",
        " -h           This help screen.\n",
        " -r <url>     Remote server URL.\n",
        " -s <name>    Sensors remote service name.\n",
        " -v           Display the firmware version number.\n",
        " -w <name>    Wifi remote service name.\n",
    };
    config.own_option = cloud_push_option;
    if (int status = Daemon_start(argc, argv, config); status != DAEMON_GO_ON)
        return status;
    _Times = cloud_push_times();
    install_watchdog();
    install_signal_handler();
    if (Cloud_daemon_setup() != 0)
        return 1;

    const Daemon_thread_t threads[] = {
        {sensors_thread, nullptr, "Unable to start sensors thread.", "%s: waiting for sensors thread..."},
        {actions_thread, nullptr, "Unable to start actions thread.", "%s: waiting for actions thread..."},
        {wifi_reset_thread, nullptr, "Unable to start wifi reset thread.", "%s: waiting for wifi thread..."},
    };
    return Daemon_run(threads, std::size(threads),
                      {.poll_s = 2, .pause_after_s = 1, .join_reverse = true, .join_debug_level = 35,
                       .join_debug_name = argv[0]});
}

#endif
