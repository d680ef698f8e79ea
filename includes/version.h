#pragma once
// The firmware version that the daemons show with -v and the web views report.
inline constexpr char FIRMWARE_VERSION[] = "v.0.30.0";
