/*
 * Reads numbers from C strings, returning 0 on success and -1 on failure with the output left
 * unchanged. Numtext_to_int is Numtext_scan_int without moving the caller's pointer. The real
 * readers accept trailing text but reject text with no number, or a result that is infinite or
 * NaN.
 */
#include "numtext.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

int Numtext_to_int(const char *text, int *out) { return Numtext_scan_int(&text, out); }

int Numtext_scan_int(const char **text, int *out)
{
    if (text == nullptr || *text == nullptr || out == nullptr)
        return -1;
    const char *p = *text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return -1;
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        // Digits keep being consumed but stop adding up past INT_MAX + 1, so the long long cannot
        // overflow; "-2147483648" still reaches INT_MIN, while "99999999999" clamps to INT_MAX.
        if (value <= static_cast<long long>(INT_MAX) + 1)
            value = value * 10 + (*p - '0');
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    *out = static_cast<int>(value);
    *text = p;
    return 0;
}

namespace {

// Reads straight into the target type: a float read through a double would be
// rounded twice and could differ from what "%f" stores.
template <typename Real>
int read_real(const char *text, Real *out, Real (*convert)(const char *, char **))
{
    if (text == nullptr || out == nullptr)
        return -1;
    char *end = nullptr;
    Real value = convert(text, &end);
    if (end == text || !std::isfinite(value))
        return -1;
    *out = value;
    return 0;
}

} // namespace

int Numtext_to_double(const char *text, double *out) { return read_real(text, out, std::strtod); }

int Numtext_to_float(const char *text, float *out) { return read_real(text, out, std::strtof); }
