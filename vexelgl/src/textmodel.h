// textmodel.h: the steps the one-line and multi-line text builders share.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string_view>

#include "glyphpolygons.h"
#include "model.h"

namespace vx {

constexpr char16_t kTextLineBreak = 0xE00E;
constexpr int32_t kTextFlagWholeUv = 1;
enum TextAlign : int32_t { kTextAlignLeft = 0, kTextAlignCenter = 1, kTextAlignRight = 2 };

// Bounds of a text in model units; the start values mean "no character with
// a shape seen".
struct TextBounds {
    double minX = 1e7, minY = 1e7, maxX = -1e7, maxY = -1e7;
};

// The x position of the current character's sub-model origin; advance()
// moves it by the distance between the centres of the previous and the
// current character's metric boxes.
struct Pen {
    double x = 0;
    GlyphMetrics previous;
    bool started = false;
    void advance(const GlyphMetrics& current, double scale);
};

// A face lent by the host's font service, set to the text size; returned on
// destruction. ok() is false (after a report) when no usable face came.
class TextFace {
  public:
    explicit TextFace(const char16_t* font);
    ~TextFace();
    TextFace(const TextFace&) = delete;
    TextFace& operator=(const TextFace&) = delete;
    bool ok() const { return face_ != nullptr && scale_ > 0; }
    FT_Face face() const { return face_; }
    // Outline units to model units for a capital M of height `size`.
    double scaleFor(float size) const { return double(size) / scale_; }

  private:
    FT_Face face_ = nullptr;
    double scale_ = 0;  // M's height in outline units
};

// 0 with the bounds, or -1 (reported) when a character fails to load.
int measureText(FT_Face face, std::u16string_view text, double scale, TextBounds& bounds);

// The sub-model of the glyph loaded in the face's slot (which has a shape),
// or null: failed (reported, *failed set) or no contour survived (a shape
// that only moves the pen).
SubModel3D* buildGlyphSubModel(FT_Face face, double pen, double scale, double depth, bool wholeTextUv,
                               const TextBounds& bounds, GlyphYRange& yRange, bool& failed);

}  // namespace vx
