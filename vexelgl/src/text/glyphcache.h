// glyphcache.h: the glyph source of a text build: the face the host's font
// service lends, and the glyphs of one build, each loaded, measured and
// extruded once.
//
// Every glyph a build uses comes in through GlyphCache::loadIndex (by glyph
// id, fallback.h: load maps one character to its face and glyph, a shaped
// text names glyphs itself) and takeOutline (its box, and its outline placed for
// extrusion ahead of the layout): what is accepted of a glyph is decided
// there. A glyph past the bounds on a glyph's work (glyphpolygons.h) is taken as
// one the face lacks: its characters get the face's glyph 0, and a warning
// once per build.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scene/bounds.h"
#include "scene/model.h"
#include "text/extrusion.h"
#include "text/fallback.h"
#include "text/glyphpolygons.h"

namespace vx {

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

// Within one build a character gives the same glyph every time, so each
// glyph is loaded, measured and extruded once and its solid serves every
// character that names it; only whole-text texture coordinates are worked
// out again for each pen. Failures are not kept: a failing glyph fails (and
// reports) wherever it comes.
class GlyphCache {
  public:
    struct Glyph {
        FT_UInt index = 0;  // glyph id: face slot and index in the face
        double scale = 0;   // its face's: outline units to model units
        GlyphMetrics metrics;
        bool shape = false;
        enum class Outline { Usable, CheckFailed, BoxFailed } outlineState = Outline::Usable;
        FT_BBox box{};
        // Placed when first loaded, for prepare(); null when that failed (the
        // layout tries again and reports) or the glyph does not extrude.
        std::unique_ptr<GlyphPolygons> placed;
        GlyphYRange yRange{};
        bool extruded = false;
        bool queued = false;                // taken up by prepare()
        bool overBounds = false;            // past the bounds on a glyph's work
        std::unique_ptr<GlyphSolid> solid;  // null: only moves the pen
    };

    // The glyphs of a set of faces, which must outlive the cache. `extrudes`
    // false: only measures.
    GlyphCache(FaceSet& faces, double depth, bool wholeTextUv, bool extrudes = true)
        : faces_(faces), depth_(depth), wholeTextUv_(wholeTextUv), extrudes_(extrudes) {}
    // The glyphs of one face, without fallback.
    GlyphCache(FT_Face face, double scale, double depth, bool wholeTextUv, bool extrudes = true)
        : own_(std::make_unique<FaceSet>(face, scale)),
          faces_(*own_),
          depth_(depth),
          wholeTextUv_(wholeTextUv),
          extrudes_(extrudes) {}
    FaceSet& faces() { return faces_; }
    void setTextBounds(const TextBounds& b) { bounds_ = b; }
    // The bevel and outline of every solid (set before the first is made).
    void setEdges(const TextEdges& edges) { edges_ = edges; }

    // Character c's glyph, or null (reported) when it cannot be loaded or is
    // not an outline. A glyph past the bounds gives glyph 0 instead (or, if
    // glyph 0 is past them too, glyph 0 without a shape).
    Glyph* load(char16_t c) { return loadIndex(faces_.glyphFor(c)); }
    // The same for a glyph id.
    Glyph* loadIndex(FT_UInt index);
    // Someone else (the shaper) loaded glyphs into the face's slot.
    void slotChanged() { inSlot_ = kNoGlyph; }

    // The exact outline box of a glyph with a shape; null (reported) when its
    // outline is refused.
    const FT_BBox* outlineBox(const Glyph& g);

    // Extrudes ahead of the layout, on several threads, every distinct glyph
    // of the texts (at pen 0: whole-text texture coordinates are worked out
    // per sub-model anyway). Nothing is reported here: a glyph that fails is
    // left to the layout, which tries it again where the text reaches it and
    // reports there, so a build reports as it would glyph by glyph.
    void prepare(std::span<const std::u16string_view> texts);
    // The same for the glyphs of shaped texts, by index.
    void prepare(std::span<const FT_UInt> glyphIndices);

    // The sub-model of a glyph with a shape at the pen, or null: failed
    // (reported, *failed set) or a glyph that only moves the pen.
    SubModel3D* subModel(Glyph& g, double pen, bool& failed);

    // Stores the meshes of every sub-model made so far, before the model is
    // appended. False (reported) when they cannot be stored.
    bool finish();

  private:
    static constexpr FT_UInt kNoGlyph = ~FT_UInt{0};
    // What a face gives for a character it lacks.
    static constexpr FT_UInt kLackedGlyph = 0;

    void takeOutline(Glyph& g);
    bool withinBounds(FT_Outline& outline, const Glyph& g) const;
    void noteOverBounds(bool& reported);
    SubModel3D* firstSubModel(GlyphSolid& solid, double pen, bool& failed);
    bool intoSlot(FT_UInt id);
    FT_Face faceOf(FT_UInt id) const { return faces_[faces_.slotOf(id)].face; }
    double scaleOf(FT_UInt id) const { return faces_[faces_.slotOf(id)].scale; }

    std::unique_ptr<FaceSet> own_;
    FaceSet& faces_;
    double depth_;
    bool wholeTextUv_;
    bool extrudes_;
    TextBounds bounds_ = TextBounds::unseen();
    TextEdges edges_;
    FT_UInt inSlot_ = kNoGlyph;  // the glyph loaded in its face's slot, untouched
    std::unordered_map<FT_UInt, Glyph> glyphs_;
    // Glyphs past the bounds, and whether the build has said so yet.
    std::unordered_map<FT_UInt, bool> overBounds_;
    MeshBatch batch_;  // the meshes of all sub-models of the build
    // Sub-models whose texture coordinates finish() works out.
    struct LaterUvs {
        const GlyphSolid* solid;
        double pen;
        size_t offset;  // in the batch's own texture coordinates, or after them
        bool own;
    };
    std::vector<LaterUvs> laterUvs_;
};

}  // namespace vx
