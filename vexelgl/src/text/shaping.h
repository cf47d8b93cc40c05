// shaping.h: one line of text typeset by HarfBuzz and FriBidi: the glyphs
// the font's own rules make of it (kerning, ligatures, joining forms, marks)
// in visual order, left to right, with the place of each.
//
// A line is one paragraph. FriBidi finds its direction (from its first
// strong character; left to right without one), the embedding level of
// every character and so its direction runs; the runs are split further
// where the script changes (characters common to all scripts take the
// script before them, or at the start the first one after) and put in
// visual order. HarfBuzz shapes each run with the whole line as context,
// through its FreeType integration on the face the text is built from, so
// positions come in that face's 26.6 pixels at the size set on it. The
// glyph advances come from the build's glyph cache: the glyphs as the
// builders load them (each once), their metrics' horiAdvance.
//
// Texts are UTF-16: a surrogate pair is one character, a lone surrogate
// becomes U+FFFD. Everything runs on the calling thread (HarfBuzz may load
// glyphs into the face's slot while it shapes: shape() tells the cache).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fribidi.h>
#include <hb.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/glyphcache.h"

namespace vx {

struct ShapedGlyph {
    FT_UInt index = 0;  // glyph index in the face
    FT_Pos x = 0;       // the glyph's origin: the pen before it plus its x offset (26.6)
    FT_Pos y = 0;       // its y offset, up (26.6)
};

// Shapes lines with the face of a glyph cache. The face must keep its size
// and stay lent while the shaper lives; keep one shaper per build (it holds
// HarfBuzz's view of the face's tables and its working arrays).
class Shaper {
  public:
    Shaper(FT_Face face, GlyphCache& glyphs);
    ~Shaper();
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;

    // The glyphs of one line (no line breaks in it) in visual order. False
    // (reported) when HarfBuzz or FriBidi fail (out of memory) or the line
    // is longer than they can index; out is then empty. A glyph the cache
    // cannot load is given no advance here, and no report: the layout
    // reports it where it comes to it.
    bool shape(std::u16string_view line, std::vector<ShapedGlyph>& out);

  private:
    // A run of one level and one script, in the line's characters.
    struct Run {
        size_t start, length;
        FriBidiLevel level;
        hb_script_t script;
    };
    bool shapeRuns(std::vector<ShapedGlyph>& out);
    void splitRuns();
    static void cachedAdvances(hb_font_t* font, void* fontData, unsigned count, const hb_codepoint_t* glyphs,
                               unsigned glyphStride, hb_position_t* advances, unsigned advanceStride,
                               void* userData);

    GlyphCache& glyphs_;
    hb_font_t* ftFont_ = nullptr;  // HarfBuzz's FreeType integration on the face
    hb_font_funcs_t* advances_ = nullptr;
    hb_font_t* font_ = nullptr;  // ftFont_ with advances_ from the cache
    bool callbackFailed_ = false;
    hb_buffer_t* buffer_ = nullptr;
    // Working arrays, per character of the line.
    std::vector<uint32_t> chars_;
    std::vector<FriBidiCharType> types_;
    std::vector<FriBidiBracketType> brackets_;
    std::vector<FriBidiLevel> levels_;
    std::vector<hb_script_t> scripts_;
    std::vector<Run> runs_;
    std::vector<size_t> visual_;  // indices into runs_, left to right
};

}  // namespace vx
