// zelwide.cpp: 16-bit string functions (documented in zel/zelwide.h).
#include "zel/zelwide.h"

// Measures and copies zero-terminated strings in 16-bit units, so a surrogate pair counts as two;
// null text has length 0 and a null source copies as empty.
extern "C" size_t xcslen(const char16_t* text) {
    if (!text) return 0;
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

extern "C" size_t xcsnlen(const char16_t* text, size_t max) {
    if (!text) return 0;
    size_t n = 0;
    while (n < max && text[n] != 0) ++n;
    return n;
}

extern "C" char16_t* xcsncpy(char16_t* destination, const char16_t* source, size_t count) {
    if (!destination) return destination;
    size_t i = 0;
    if (source)
        for (; i < count && source[i] != 0; ++i) destination[i] = source[i];
    // Zeroes the rest of the count; a source of count or more units leaves no terminator.
    for (; i < count; ++i) destination[i] = 0;
    return destination;
}

extern "C" char16_t* xcscpy(char16_t* destination, const char16_t* source) {
    if (!destination) return destination;
    size_t i = 0;
    if (source)
        for (; source[i] != 0; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}
