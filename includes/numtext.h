#pragma once
// Numbers read from outside texts (command lines, CGI fields, server answers).
//
// Integers are accepted as a scanf "%d" conversion accepts them (leading
// white space, an optional sign, digits; anything after them is ignored),
// saturated to the int range instead of overflowing. Floats are accepted as
// "%f" accepts them, except that "nan" and "inf" count as unreadable.
// Each returns 0 and stores the number, or -1 and leaves *out unchanged.

int Numtext_to_int(const char *text, int *out);
// As Numtext_to_int, for a number inside a text: on success *text moves past
// the digits read (it stays where it was otherwise).
int Numtext_scan_int(const char **text, int *out);
int Numtext_to_float(const char *text, float *out);
int Numtext_to_double(const char *text, double *out);
