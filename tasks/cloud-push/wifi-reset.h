#pragma once
// What the Wi-Fi reset gives the rest of cloud-push-daemon besides what
// cloud-push-daemon.h declares for the tests.

#include <string>

extern std::string _Wifi_service; // "updateDhcp.php" unless -w
