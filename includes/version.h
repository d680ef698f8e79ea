#pragma once
// The firmware version that the daemons show with -v and the web views report.
#if defined(QALVO_PROCESS_STEP)
inline constexpr char FIRMWARE_VERSION[] = "v.0.21.6-dev-4";
#else
inline constexpr char FIRMWARE_VERSION[] = "v.0.30.0";
#endif
