// titlesettings.h: the title settings record of a run: its stored form, the
// record's texts and image-pool paths, and the checks that turn a missing
// font or picture into a clear message before anything renders. The options
// and the JSON form are driven by the table in titlefields.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "common.h"
#include "quillon.h"
#include "titlefields.h"

namespace zh {

// ---- The record's texts and pool paths -------------------------------------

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

// Writes through a temporary file beside the target, so a failing write
// leaves the old file (or none) rather than a partial one. Throws RunError.
void writeFileAtomically(const std::string& path, const void* data, size_t size);

// ---- Stored form, checks ------------------------------------------------------

// The 2524 bytes as stored. Throws RunError.
void loadRawSettings(const std::string& path, TitleSettings& settings);
void saveRawSettings(const std::string& path, const TitleSettings& settings, const TextureFiles& files);

// Refuses, with a message naming it, a font that is neither "Standard", an
// installed family nor a font file that opens. Throws RunError.
void checkFont(const TitleSettings& settings);

// A per-run image pool for picture files: a temporary directory holding
// copies of the given files and of the pool pictures the record names
// (pool paths cannot lead out of their root, so links would not do). The
// host's pool root points there while the object lives; the directory is
// removed with it. Without files it changes nothing.
class RunImagePool {
  public:
    RunImagePool(const TextureFiles& files, TitleSettings& settings);  // throws RunError
    ~RunImagePool();
    RunImagePool(const RunImagePool&) = delete;
    RunImagePool& operator=(const RunImagePool&) = delete;

  private:
    std::string dir_;
};

// Loads both textures of the record from the pool in use and refuses, with
// a message naming it, a picture that cannot be read. Throws RunError.
void checkTextures(const TitleSettings& settings, const TextureFiles& files);

}  // namespace zh
