// utf16.h: 16-bit texts to UTF-8, for handing them to C libraries and stderr.
#pragma once

#include <cstddef>
#include <string>

namespace zel {

enum class Utf16Errors { kReject, kReplace };

// Appends text (at most maxUnits units, stopping at a terminator) to out as
// UTF-8. Surrogate pairs are combined; a lone surrogate makes the call
// return false (kReject) or becomes U+FFFD (kReplace). With kReject, a text
// that has no terminator within maxUnits also returns false.
inline bool utf16ToUtf8(const char16_t* text, size_t maxUnits, std::string& out, Utf16Errors errors) {
    if (!text) return true;
    size_t i = 0;
    for (; i < maxUnits && text[i] != 0; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (errors == Utf16Errors::kReject) return false;
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return errors == Utf16Errors::kReplace || i < maxUnits;
}

}  // namespace zel
