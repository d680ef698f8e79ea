#pragma once
// The installation's IP address (user_ip_addr_t, user.h) read from a text
// as the web interface sends it. Each reader returns 0 with the whole record
// written (every number it does not set is 0), or -1 with the record
// untouched.

#include "user.h"

constexpr int IPV4_NUMBERS = 4;
constexpr int IPV6_GROUPS = 8;

// Version 4: four decimal numbers separated by dots, each read as "%d" reads
// it (leading white space and a sign accepted, saturated at the int range,
// no range test); text after the fourth is ignored. Fills addr[0..3].
int scan_ip_v4(const char *text, user_ip_addr_t *record);

// Version 6: up to eight groups of hexadecimal digits separated by ":", one
// "::" standing for the groups left out (zeros). A group of more than four
// digits is taken whole, saturated at 0xffffffff. Text after the last group
// read is ignored, a second "::" included. Fills addr[0..7], the groups after
// "::" in the last places.
int scan_ip_v6(const char *text, user_ip_addr_t *record);
