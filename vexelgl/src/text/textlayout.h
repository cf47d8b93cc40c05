// textlayout.h: text laid out into extruded-text models: measuring, the pen
// that places each character, one-line and multi-line models.
//
// Layout maps characters to glyphs one to one in text order (through the
// glyph cache, from the chosen face or a fallback face: fallback.h) and
// places each by the pen (Pen::advance). With
// kTextFlagShaped each line is typeset by the shaper instead (shaping.h):
// its glyphs in visual order, each placed where the shaper put it. The
// multi-line builder splits at kTextLineBreak, steps lines down by the line
// spacing and aligns them; both centre the finished model on its origin.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string_view>

#include "3dlib.h"
#include "scene/bounds.h"
#include "text/glyphpolygons.h"

namespace vx {

constexpr char16_t kTextLineBreak = 0xE00E;
constexpr int32_t kTextFlagWholeUv = 1;
constexpr int32_t kTextFlagShaped = 2;
enum TextAlign : int32_t { kTextAlignLeft = 0, kTextAlignCenter = 1, kTextAlignRight = 2 };

// The x position of the current character's sub-model origin; advance()
// moves it by the distance between the centres of the previous and the
// current character's metric boxes. With glyphs of faces of different
// scales each part of that distance takes its own glyph's scale, the
// previous glyph's advance `advanceScale` (its own scale, or the chosen
// face's for a shaper's step); with one scale it is the same sum as ever.
struct Pen {
    double x = 0;
    GlyphMetrics previous;
    double previousScale = 0;
    bool started = false;
    void advance(const GlyphMetrics& current, double scale);
    void advance(const GlyphMetrics& current, double scale, double advanceScale);
};

// 0 with the bounds of the characters that have a shape (unseen when none
// has), or -1 (reported) when a character fails to load.
int measureText(FT_Face face, std::u16string_view text, double scale, TextBounds& bounds);

// The model of one line of text, appended to the instance: its id, or 0
// after a report.
int32_t buildOneLine(LibraryInstance& inst, const char16_t* font, float size, float depth,
                     std::u16string_view text, int32_t flags);

// The model of a text of several lines (separated by kTextLineBreak; one at
// the very end adds no line), aligned by `alignment` (TextAlign; any other
// value leaves lines where the pen put them): its id, or 0 after a report.
int32_t buildLines(LibraryInstance& inst, const char16_t* font, float size, float depth,
                   std::u16string_view text, int32_t flags, int32_t alignment, uint32_t lineSpacing);

}  // namespace vx
