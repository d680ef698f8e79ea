#pragma once
// What the upload cycle gives the rest of cloud-push-daemon besides what
// cloud-push-daemon.h declares for the tests.

#include <string>

extern std::string _Sensors_service; // "analyseServer.php" unless -s

// The watchdog: SIGALRM, armed by the upload threads at every pass of their
// waits; when it goes off, "Watchdog wakes up." and the process is killed.
void install_watchdog();
// Blocks SIGALRM in the calling thread (every worker), so the main thread takes it.
void mask_watchdog();

void *actions_thread(void *arg);
