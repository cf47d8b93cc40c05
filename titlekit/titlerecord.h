// titlerecord.h: the title settings record's texts and image-pool paths,
// read and written within their fields, and the picture files a run keeps
// beside the record. The stored form and the checks are in titlesettings.h,
// the table of fields (options, JSON form) in titlefields.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "quillon.h"

namespace zh {

// A 16-bit text field up to its terminator, never beyond the field.
template <size_t N>
std::u16string readText(const char16_t (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != 0) ++n;
    return std::u16string(field, n);
}

// Zero-fills the field and writes as much of text as leaves a terminator.
template <size_t N>
void writeText(char16_t (&field)[N], const std::u16string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1) * sizeof(char16_t));
}

inline constexpr const char* kPoolPrefix = "/imagepool/";

std::string poolPathOf(const TextureReference& ref);
bool isPoolPath(const std::string& path);
// Throws UsageError, naming what, for a path longer than the record's field.
void setPoolPath(TextureReference& ref, const std::string& path, const std::string& what);

// Textures given as picture files rather than image-pool paths. The record
// can name only pool pictures, so a run copies such files into a pool of
// its own (RunImagePool) and points the record there.
struct TextureFiles {
    std::optional<std::string> face, side;
    bool any() const { return face || side; }
};

}  // namespace zh
