#include "numtext.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

int Numtext_to_int(const char *text, int *out)
{
    if (text == nullptr || out == nullptr)
        return -1;
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return -1;
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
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
    return 0;
}

int Numtext_to_double(const char *text, double *out)
{
    if (text == nullptr || out == nullptr)
        return -1;
    char *end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value))
        return -1;
    *out = value;
    return 0;
}

int Numtext_to_float(const char *text, float *out)
{
    double value = 0.0;
    if (out == nullptr || Numtext_to_double(text, &value) != 0)
        return -1;
    float narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed))
        return -1;
    *out = narrowed;
    return 0;
}
