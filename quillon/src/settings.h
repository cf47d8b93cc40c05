// settings.h: the title settings record: defaults, the never-initialised
// tests and the clamps against the effect's length.
//
// Every byte of a TitleSettings comes from a project file, so nothing here
// trusts it: strings are read only within their field, floats are compared,
// never converted to integers, and durations are compared in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillon.h"

namespace quillon {

// The code that separates the lines of a title.
constexpr char16_t kLineBreak = 0xE00E;

// Writes the defaults of titleText ("Solvane", line break, "Quillon"),
// fontName ("Standard"), textSize 130, faceTexture, sideTexture,
// depthTenths 7, alignment 1 and lineSpacing 80. Unused characters of the
// strings are zero-filled. Also the reset of the panel's text page.
void setTextDefaults(TitleSettings& settings);

// Writes the defaults of the movement and fade fields (offsets 2432 to
// 2472): everything 0 except spinSpeed 1. Also the reset of the panel's
// motion page.
void setMotionDefaults(TitleSettings& settings);

// True when the record's main block has never been written: the first
// characters of both strings, textSize, the first four bytes of both
// texture references, depthTenths, alignment, the six rest floats (a NaN
// counts as set, -0.0 as zero) and the eleven motion words are all zero.
// lineSpacing and the padding are not looked at.
bool mainBlockUnset(const TitleSettings& settings);

// True when shadowMode, both reserved durations, the reserved vector,
// textOptions and the reserved colours are all zero (the reserved count is
// not looked at).
bool reservedBlockUnset(const TitleSettings& settings);

// The clamps against the effect length L (signed): flyInFields <= L, then
// flyOutFields <= L - flyInFields; the same for the fades. A negative
// stored duration is left as it is.
void clampToLength(TitleSettings& settings, uint32_t length);

// Makes a record from a project file safe to use and fills in what was
// never set (run by the prepare and panel actions with their record):
//   1. a never-initialised main block gets the text defaults, restPosition
//      (0, 0, -15), restRotation (0, 0, 0) and the motion defaults;
//   2. independently, a never-initialised reserved block gets its defaults;
//   3. clampToLength(record.length);
//   4. the last character of titleText and of fontName is set to 0, so both
//      are terminated within their field whatever the file held;
//   5. a NaN or infinite component of restPosition or restRotation is
//      replaced by that component's first-use default.
void validateSettings(TitleSettings& settings, const OperatorActionRecord& record);

// The short-effect clamp of the operator entry: when length (fields) is
// under two seconds (4 * framesPerSecond fields), each reserved duration
// above length / 2 becomes length / 2 (rounded down). A frame rate of 0 or
// less clamps nothing.
void clampReservedDurations(TitleSettings& settings, uint32_t length, int32_t framesPerSecond);

// Number of characters of text before its terminator, at most capacity.
std::size_t boundedLength(const char16_t* text, std::size_t capacity);

}  // namespace quillon
