#pragma once
// Lighting (type 9) and cleaning robots (type 17) are on inside their
// intervals; LED lighting (type 16) is on outside them.

#include "shared.h"

void lighting_cycle(device_list_t &lights);
void lighting_shutdown(device_list_t &lights);
void robot_cycle(device_list_t &robots);
void robot_shutdown(device_list_t &robots);
void led_cycle(device_list_t &leds);
void led_shutdown(device_list_t &leds);
