// glyphcache.cpp: faces, and the glyphs of one build (documented in
// glyphcache.h).
//
// [SECTION] Faces
// [SECTION] Loading glyphs
// [SECTION] Extruding ahead of the layout
// [SECTION] Sub-models
#include "text/glyphcache.h"

#include FT_OUTLINE_H
#include FT_BBOX_H

#include <cmath>
#include <utility>

#include "parallel.h"
#include "zel/zelfonts.h"

namespace {
constexpr const char* kLogSource = "src\\model";
}  // namespace

namespace vx {

// [SECTION] Faces ------------------------------------------------------------------

TextFace::TextFace(const char16_t* font) {
    FT_Face f = nullptr;
    if (ftspObtainFace(font, &f) == -1 || !f) {
        VX_ERROR();
        return;
    }
    face_ = f;
    if (setGlyphCharSize(face_) != 0 || loadGlyph(face_, kReferenceGlyphCode) != 0) {
        VX_ERROR();
        return;
    }
    scale_ = glyphMetrics(*face_->glyph).height;
    // An M without height (a bitmap-only face, a broken font) gives no scale.
    if (!(scale_ > 0) || !std::isfinite(scale_)) {
        VX_ERROR();
        scale_ = 0;
    }
}

TextFace::~TextFace() {
    if (face_) ftspReleaseFace(face_);
}

namespace {

// Loads glyph `index`; false (reported) when it fails or is not an outline.
bool loadOutline(FT_Face face, FT_UInt index) {
    if (FT_Load_Glyph(face, index, kGlyphLoadFlags) != 0) return VX_FAIL(false);
    if (!isOutlineGlyph(*face->glyph)) return VX_FAIL(false);
    return true;
}

}  // namespace

// [SECTION] Loading glyphs ---------------------------------------------------------

GlyphCache::Glyph* GlyphCache::loadIndex(FT_UInt index) {
    if (auto over = overBounds_.find(index); over != overBounds_.end()) {
        noteOverBounds(over->second);
        if (index != kLackedGlyph) return loadIndex(kLackedGlyph);
    }
    if (auto it = glyphs_.find(index); it != glyphs_.end()) return &it->second;
    FT_Face face = faceOf(index);
    if (!loadOutline(face, faces_.indexOf(index))) return nullptr;
    inSlot_ = index;
    Glyph g;
    g.index = index;
    g.scale = scaleOf(index);
    g.metrics = glyphMetrics(*face->glyph);
    g.shape = hasShape(face->glyph->outline);
    if (g.shape) takeOutline(g);
    if (g.overBounds) {
        noteOverBounds(overBounds_[index]);
        if (index != kLackedGlyph) return loadIndex(kLackedGlyph);
        // The face's glyph for what it lacks is past the bounds as well:
        // its characters only move the pen.
        g.shape = false;
        g.placed.reset();
    }
    return &glyphs_.emplace(index, std::move(g)).first->second;
}

// One warning per glyph and build, where the build first meets the glyph
// with reports on (work done ahead of time is muted).
void GlyphCache::noteOverBounds(bool& reported) {
    if (reported || reportsMuted()) return;
    VX_WARNING();
    reported = true;
}

// The bounds on a glyph's work, on the placed contours (the tesselator's
// input); a glyph that does not decompose or keeps no contour is left to
// the layout, which reports or skips it as before.
bool GlyphCache::withinBounds(FT_Outline& outline, const Glyph& g) const {
    if (g.placed) return contoursWithinBounds(*g.placed);
    if (extrudes_) return true;
    // Measuring only: decomposed here for the count alone (its box is
    // taken; that the slot's outline may come out turned round is harmless).
    GlyphPolygons glyph;
    const MutedReports quiet;
    if (glyph.addOutline(&outline) != 0 || glyph.contours().empty()) return true;
    glyph.placeGlyph(g.metrics.horiBearingX, g.metrics.width, g.scale);
    return contoursWithinBounds(glyph);
}

const FT_BBox* GlyphCache::outlineBox(const Glyph& g) {
    using Outline = Glyph::Outline;
    if (g.outlineState == Outline::CheckFailed) return VX_FAIL(nullptr);
    if (g.outlineState == Outline::BoxFailed) return VX_FAIL(nullptr);
    return &g.box;
}

// With the glyph just loaded: its outline box, and (for a build) its
// placed outline, decomposed once here rather than loaded again later.
// Nothing is reported: measuring and the layout report where they come
// to a refused outline.
void GlyphCache::takeOutline(Glyph& g) {
    using Outline = Glyph::Outline;
    FT_Face face = faceOf(g.index);
    FT_Outline& outline = face->glyph->outline;
    if (FT_Outline_Check(&outline) != 0) {
        g.outlineState = Outline::CheckFailed;
        return;
    }
    if (FT_Outline_Get_BBox(&outline, &g.box) != 0) g.outlineState = Outline::BoxFailed;
    if (!outlineWithinBounds(outline)) {
        g.overBounds = true;
        return;
    }
    inSlot_ = kNoGlyph;  // decomposing may reverse the slot's outline
    if (extrudes_) {
        const MutedReports quiet;
        auto placed = std::make_unique<GlyphPolygons>();
        bool failed = false;
        if (placedOutline(face, g.scale, depth_, *placed, g.yRange, failed))
            g.placed = std::move(placed);
        else if (!failed)
            g.extruded = true;  // no contour survived: only moves the pen
    }
    g.overBounds = !withinBounds(outline, g);
}

bool GlyphCache::intoSlot(FT_UInt id) {
    if (inSlot_ == id) return true;
    if (!loadOutline(faceOf(id), faces_.indexOf(id))) return false;
    inSlot_ = id;
    return true;
}

// [SECTION] Extruding ahead of the layout -------------------------------------------

void GlyphCache::prepare(std::span<const std::u16string_view> texts) {
    std::vector<FT_UInt> indices;
    for (std::u16string_view text : texts)
        for (char16_t c : text) indices.push_back(faces_.glyphFor(c));
    prepare(std::span<const FT_UInt>(indices));
}

void GlyphCache::prepare(std::span<const FT_UInt> glyphIndices) {
    struct Ahead {
        Glyph* glyph;
        std::unique_ptr<GlyphSolid> solid;
    };
    std::vector<Ahead> ahead;
    {
        const MutedReports quiet;
        for (FT_UInt index : glyphIndices) {
            Glyph* g = loadIndex(index);
            if (!g) break;  // the layout stops here
            if (!g->placed || g->extruded || g->queued) continue;
            g->queued = true;
            ahead.push_back({g, nullptr});
        }
    }
    parallelFor(ahead.size(), 1, [&](size_t i) {
        const MutedReports quiet;
        Ahead& job = ahead[i];
        auto solid = std::make_unique<GlyphSolid>();
        solid->yRange = job.glyph->yRange;
        if (extrudeSolid(*job.glyph->placed, 0, depth_, wholeTextUv_, bounds_, *solid, true, edges_))
            job.solid = std::move(solid);
    });
    for (Ahead& job : ahead) {
        if (!job.solid) continue;
        job.glyph->solid = std::move(job.solid);
        job.glyph->extruded = true;
    }
}

// [SECTION] Sub-models ----------------------------------------------------------------

SubModel3D* GlyphCache::subModel(Glyph& g, double pen, bool& failed) {
    failed = false;
    if (!g.extruded) {
        if (!intoSlot(g.index)) {
            failed = true;
            return VX_FAIL(nullptr);
        }
        inSlot_ = kNoGlyph;  // decomposing may reverse the slot's outline
        auto solid = std::make_unique<GlyphSolid>();
        const bool made =
            makeSolid(faceOf(g.index), pen, g.scale, depth_, wholeTextUv_, bounds_, *solid, failed, edges_);
        if (failed) return nullptr;
        g.extruded = true;
        if (made) g.solid = std::move(solid);
        return g.solid ? firstSubModel(*g.solid, pen, failed) : nullptr;
    }
    if (!g.solid) return nullptr;
    GlyphSolid& solid = *g.solid;
    using AtOtherPen = GlyphSolid::AtOtherPen;
    const bool inBatch = solid.drawn[0].vertexArray != nullptr;
    if (solid.atOtherPen == AtOtherPen::Same)
        return inBatch ? subModelAt(solid, pen, solid.drawn) : firstSubModel(solid, pen, failed);
    if (solid.atOtherPen == AtOtherPen::Unknown) classify(solid);
    if (solid.atOtherPen == AtOtherPen::Recompute) {
        // The same vertices and indices with this pen's texture
        // coordinates, which finish() works out: the first sub-model of
        // a solid made ahead writes over the pen-0 ones, later ones only
        // add texture coordinates.
        if (!inBatch) {
            SubModel3D* sub = firstSubModel(solid, pen, failed);
            if (sub) laterUvs_.push_back({&solid, pen, size_t(solid.drawn[0].vertexArray->firstUv), true});
            return sub;
        }
        MeshPart parts[GlyphSolid::kMaxParts];
        size_t offset = 0;
        if (!batch_.addUvs(std::span(solid.drawn, solid.partCount), std::span(parts, solid.partCount),
                           offset)) {
            failed = true;
            return nullptr;
        }
        laterUvs_.push_back({&solid, pen, offset, false});
        return subModelAt(solid, pen, parts);
    }
    // Texture coordinates that do not follow the pen this simply (where
    // edges cross): extrude this one again.
    if (!intoSlot(g.index)) {
        failed = true;
        return VX_FAIL(nullptr);
    }
    inSlot_ = kNoGlyph;
    GlyphSolid again;
    if (!makeSolid(faceOf(g.index), pen, g.scale, depth_, true, bounds_, again, failed, edges_))
        return nullptr;
    return firstSubModel(again, pen, failed);
}

// The sub-model of a solid just made, which goes into the batch.
SubModel3D* GlyphCache::firstSubModel(GlyphSolid& solid, double pen, bool& failed) {
    if (!addSolid(solid, batch_)) {
        failed = true;
        return nullptr;
    }
    return subModelAt(solid, pen, solid.drawn);
}

bool GlyphCache::finish() {
    return batch_.finish([&](std::span<Vec2f> uvs, size_t laterStart) {
        parallelFor(laterUvs_.size(), 64, [&](size_t i) {
            const LaterUvs& later = laterUvs_[i];
            const GlyphSolid& solid = *later.solid;
            const size_t at = later.own ? later.offset : laterStart + later.offset;
            for (uint32_t p = 0; p < solid.partCount; ++p) {
                const std::vector<Vec2f>& made = solid.shared[p].uvs;
                Vec2f* out = uvs.data() + at + size_t(solid.drawn[p].baseVertex);
                for (size_t k = 0; k < made.size(); ++k)
                    out[k] = {wholeTextU(solid.sharedX[p][k], later.pen, solid.leftmostX, bounds_),
                              made[k].v};
            }
        });
    });
}

}  // namespace vx
