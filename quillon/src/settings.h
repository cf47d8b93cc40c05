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

// The ranges the panel offers. validateSettings brings a stored value
// outside them back in, so that a record from elsewhere builds a title of
// bounded size in bounded time and shows it in the picture.
constexpr std::size_t kMaxTitleChars = 1000;  // characters before the terminator
constexpr std::size_t kMaxFontChars = 80;     // as the font requester returns a name
constexpr uint16_t kMinTextSize = 10;         // 1/200 scene units
constexpr uint16_t kMaxTextSize = 500;
constexpr uint32_t kMaxDepthTenths = 20;
constexpr int32_t kMaxAlignment = 2;      // 0 left, 1 centre, 2 right
constexpr uint32_t kMinLineSpacing = 20;  // percent
constexpr uint32_t kMaxLineSpacing = 200;
constexpr float kMaxRestOffset = 10.0f;  // |x| and |y| of restPosition
// restPosition.z: the panel's slider reaches down to -10 only, but the
// first-use default stands at -15 and the command-line host places titles
// down to -100, so stored titles stand that deep. 0 is the camera's plane.
constexpr float kMinRestDepth = -100.0f;
constexpr float kMaxRestDepth = 0.0f;
constexpr float kFullTurn = 360.0f;   // restRotation is kept in [0, 360)
constexpr int32_t kMaxDirection = 8;  // flyInDirection, flyOutDirection
constexpr int32_t kMaxDepthMode = 2;  // flyInDepth, flyOutDepth
constexpr int32_t kMaxSpinAxes = 7;
constexpr int32_t kMaxSpinSpeed = 2;

// Writes the defaults of titleText ("Solvane", line break, "Quillon"),
// fontName ("Standard"), textSize 130, faceTexture, sideTexture,
// depthTenths 7, alignment 1 and lineSpacing 80. Unused characters of the
// strings are zero-filled. Also the reset of the panel's text page.
void setTextDefaults(TitleSettings& settings);

// Writes the defaults of the movement and fade fields (offsets 2432 to
// 2472): everything 0 except spinSpeed 1. Also the reset of the panel's
// motion page.
void setMotionDefaults(TitleSettings& settings);

// Writes the defaults of the edges: no bevel (-1, segments 0), no outline
// (-1), the outline colour 0x00323232. With setTextDefaults the reset of
// the panel's text page.
void setEdgeDefaults(TitleSettings& settings);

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

// The clamps against the effect length L (read as a signed word): each
// duration is brought into 0 to L (a negative duration, or every duration
// when L reads negative, becomes 0), then flyOutFields <= L - flyInFields
// and fadeOutFields <= L - fadeInFields.
void clampToLength(TitleSettings& settings, uint32_t length);

// Makes a record from a project file safe to use and fills in what was
// never set (run by the prepare and panel actions with their record):
//   1. a never-initialised main block gets the text defaults, restPosition
//      (0, 0, -15), restRotation (0, 0, 0) and the motion defaults;
//   2. independently, a never-initialised reserved block gets its defaults;
//   3. every field is brought into the range the panel offers (the
//      constants above):
//      - a title longer than kMaxTitleChars (or without a terminator in its
//        field) is cut there; a font name longer than kMaxFontChars becomes
//        "Standard" (a name cut short names another font, or none);
//      - textSize, depthTenths, lineSpacing, and each component of
//        restPosition are clamped to their ranges, after a NaN or infinite
//        component was replaced by its first-use default;
//      - each restRotation angle is reduced into [0, 360) (an infinite or
//        NaN angle becomes 0);
//      - an alignment outside 0 to 2 becomes 1 (centre), a spinSpeed
//        outside 0 to 2 becomes 1 (normal), and a direction, depth mode,
//        spinAxes or spinReverse outside its range becomes 0: what the
//        motion plan makes of those values anyway; a letter mode without a
//        meaning (textOptions bits 4-7 above QUILLON_LETTER_MODE_MAX) is
//        cleared to the whole title, a negative letter delay becomes 0;
//      - the durations, by clampToLength(record.length).
//   Steps are not enforced (the panel stores text sizes in fives, durations
//   in whole frames), nor the single-line alignment of the panel's text
//   page (alignment has no effect on one line): records of other hosts that
//   use finer steps keep rendering as they did.
// Every field changed in step 3 is logged as a warning (level 3, one record
// per field), so a corrected record is noted once; the record is corrected
// in place and the next validation finds nothing to change.
void validateSettings(TitleSettings& settings, const OperatorActionRecord& record);

// The short-effect clamp of the operator entry: when length (fields) is
// under two seconds (4 * framesPerSecond fields), each reserved duration
// above length / 2 becomes length / 2 (rounded down). A frame rate of 0 or
// less clamps nothing.
void clampReservedDurations(TitleSettings& settings, uint32_t length, int32_t framesPerSecond);

// Number of characters of text before its terminator, at most capacity.
std::size_t boundedLength(const char16_t* text, std::size_t capacity);

}  // namespace quillon
