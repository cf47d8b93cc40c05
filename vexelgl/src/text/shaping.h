// shaping.h: one line of text typeset by HarfBuzz and FriBidi: the glyphs
// the font's own rules make of it (kerning, ligatures, joining forms, marks)
// in visual order, left to right, with the place of each.
//
// A line is one paragraph. FriBidi finds its direction (from its first
// strong character; left to right without one), the embedding level of
// every character and so its direction runs; the runs are split further
// where the script changes (characters common to all scripts take the
// script before them, or at the start the first one after) and put in
// visual order. Each character comes from the face the build's face set
// gives it (fallback.h); a character common to all scripts (a space, a
// digit, punctuation, a combining mark) stays with the face of the script
// before it (at the start, after it) when that face has it, so that a word
// and its spaces and marks come from one face. Runs split further where the
// face changes. HarfBuzz shapes each run with the whole line as context,
// through its FreeType integration on the run's face, so that joined
// scripts join within a face; positions come in 26.6 pixels at the size set
// on the faces, those of a fallback face scaled to the chosen face's by the
// ratio of the two faces' scales. The glyph advances come from the build's
// glyph cache: the glyphs as the builders load them (each once), their
// metrics' horiAdvance.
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
#include <memory>
#include <string_view>
#include <vector>

#include "text/glyphcache.h"

namespace vx {

struct ShapedGlyph {
    FT_UInt index = 0;  // glyph id (fallback.h): face slot and glyph index
    FT_Pos x = 0;       // the glyph's origin: the pen before it plus its x offset (26.6, chosen face)
    FT_Pos y = 0;       // its y offset, up (26.6, chosen face)
};

// Shapes lines with the faces of a glyph cache. The faces must keep their
// size and stay lent while the shaper lives; keep one shaper per build (it
// holds HarfBuzz's view of the faces' tables and its working arrays).
class Shaper {
  public:
    explicit Shaper(GlyphCache& glyphs);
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
    // A run of one level, one script and one face, in the line's characters.
    struct Run {
        size_t start, length;
        FriBidiLevel level;
        hb_script_t script;
        size_t slot;
    };
    // HarfBuzz's fonts on one face of the set.
    struct SlotFont {
        Shaper* shaper;
        size_t slot;
        hb_font_t* ftFont = nullptr;  // HarfBuzz's FreeType integration on the face
        hb_font_t* font = nullptr;    // ftFont with advances_ from the cache
        ~SlotFont();
    };
    bool shapeRuns(std::vector<ShapedGlyph>& out);
    void splitRuns();
    void chooseFaces();
    SlotFont* fontFor(size_t slot);
    static void cachedAdvances(hb_font_t* font, void* fontData, unsigned count, const hb_codepoint_t* glyphs,
                               unsigned glyphStride, hb_position_t* advances, unsigned advanceStride,
                               void* userData);

    GlyphCache& glyphs_;
    hb_font_funcs_t* advances_ = nullptr;
    std::vector<std::unique_ptr<SlotFont>> fonts_;  // by slot, made when a run first needs one
    bool callbackFailed_ = false;
    hb_buffer_t* buffer_ = nullptr;
    // Working arrays, per character of the line.
    std::vector<uint32_t> chars_;
    std::vector<FriBidiCharType> types_;
    std::vector<FriBidiBracketType> brackets_;
    std::vector<FriBidiLevel> levels_;
    std::vector<hb_script_t> scripts_;
    std::vector<size_t> slots_;
    std::vector<Run> runs_;
    std::vector<size_t> visual_;  // indices into runs_, left to right
};

}  // namespace vx
