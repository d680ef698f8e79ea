/*
 * Shared table of name-truncation cases, each pairing a given name with the bytes a 32-byte name
 * field keeps, at most 31 before its terminating zero. For valid UTF-8, a cut falling inside a
 * multi-byte character drops that whole character. A name that is not valid UTF-8 anywhere, even
 * past the cut, is cut at exactly 31 bytes.
 */
#pragma once
// Names given to a record's 32-byte name field and the bytes the field keeps
// before its terminating zero: the devices and the sensors tables store
// names alike.

#include <string>
#include <vector>

struct Name_case {
    const char *what;
    std::string given;
    std::string stored;
};

// Concatenates text the given number of times. Zero or a negative count gives an empty string.
inline std::string repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

inline const std::vector<Name_case> &name_cases()
{
    const std::string e_acute = "\xC3\xA9";       // two bytes
    const std::string euro = "\xE2\x82\xAC";       // three
    const std::string wave = "\xF0\x9F\x8C\x8A";   // four
    // Built once on the first call and returned by reference. For example, 16 two-byte characters
    // are 32 bytes, so 15 stay (30 bytes), while "a" plus 16 of them cuts cleanly at 31 bytes.
    static const std::vector<Name_case> cases = {
        {"short", "Filter pump", "Filter pump"},
        {"empty", "", ""},
        {"31 characters", "0123456789012345678901234567890", "0123456789012345678901234567890"},
        {"40 characters: the first 31", "0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
        {"31 bytes of UTF-8 fit whole", repeated(e_acute, 15) + "a", repeated(e_acute, 15) + "a"},
        {"cut inside a two-byte character: that character goes", repeated(e_acute, 16), repeated(e_acute, 15)},
        {"cut between two characters: 31 bytes", "a" + repeated(e_acute, 16), "a" + repeated(e_acute, 15)},
        {"cut inside a three-byte character", repeated(euro, 11), repeated(euro, 10)},
        {"cut inside a four-byte character", repeated(wave, 8), repeated(wave, 7)},
        {"not UTF-8: cut at 31 bytes", "\xE8" + std::string(40, 'n'), "\xE8" + std::string(30, 'n')},
        {"not UTF-8: cut at 31 bytes even inside a character", "\xE8x" + repeated(e_acute, 16),
         "\xE8x" + repeated(e_acute, 14) + "\xC3"},
        {"not UTF-8 past the cut only: cut at 31 bytes", repeated(e_acute, 16) + "\xFF",
         repeated(e_acute, 15) + "\xC3"},
    };
    return cases;
}
