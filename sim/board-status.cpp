// Shows the state of the simulated board's shared tables, for the
// demonstration run: the installation record for now. The tables come from
// store-wipe.
#include "logger.h"
#include "user.h"

#include <cstdio>

int main(int, char *argv[])
{
    Logger_setup(argv[0], false);
    if (User_access() != 0) {
        std::fprintf(stderr, "%s: the tables do not exist yet.\n", argv[0]);
        return 1;
    }
    user_ip_addr_t ip = User_get_ip_addr();
    std::printf("installation type   %d\n", User_get_type());
    std::printf("volume              %.1f m3\n", User_get_volume());
    std::printf("language            %d\n", User_get_lang());
    std::printf("unit system         %d\n", User_get_unit());
    std::printf("contract            %d\n", User_get_contract());
    std::printf("IP address          v%d %d.%d.%d.%d\n", ip.ip_version, ip.addr[0], ip.addr[1], ip.addr[2], ip.addr[3]);
    std::printf("time offset         %d s\n", User_get_time_offset());
    std::printf("upload period       %d s\n", User_get_upload_period());
    return 0;
}
