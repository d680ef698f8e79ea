#pragma once
// Lines of the board that the firmware and the simulated board share.

// The Wi-Fi reset button: an input that reads 0 while the button is pressed.
inline constexpr int WIFI_RESET_BUTTON_LINE = 100;
