// textmodel.cpp: text extruded from font glyphs: one-line and multi-line
// models and the font test (see textmodel.h).
//
// [SECTION] Faces, pens and measuring
// [SECTION] One glyph's solid and sub-model
// [SECTION] Glyphs of one build
// [SECTION] One-line text
// [SECTION] Multi-line text
// [SECTION] Exports
#include "textmodel.h"

#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parallel.h"
#include "polygontesselator.h"
#include "zel/zelfonts.h"
#include "zel/zelwide.h"

namespace {
constexpr const char* kLogSource = "src\\model";
constexpr char16_t kOneSpace[] = {32, 0};
}  // namespace

namespace vx {

// [SECTION] Faces, pens and measuring ------------------------------------------

void Pen::advance(const GlyphMetrics& cur, double scale) {
    if (started)
        x = x + (-0.5 * previous.width - previous.horiBearingX + previous.horiAdvance + cur.horiBearingX +
                 0.5 * cur.width) *
                    scale;
    started = true;
    previous = cur;
}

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

// Loads character c; false (reported) when it fails or is not an outline.
bool loadOutline(FT_Face face, char16_t c) {
    if (loadGlyph(face, c) != 0) return VX_FAIL(false);
    if (!isOutlineGlyph(*face->glyph)) return VX_FAIL(false);
    return true;
}

// [SECTION] One glyph's solid and sub-model ----------------------------------------

// The vertices of one part as its triangle corners first name them, and per
// corner the vertex it names. Sharing these vertices and mapping the corners
// through the result gives exactly the mesh that sharing every corner would:
// corners naming one tesselator vertex are equal, and both number the shared
// vertices by first appearance.
struct PartVertices {
    CornerStreams vertices;
    std::vector<double> x;  // each vertex's x as the tesselator had it
    std::vector<uint32_t> corners;
};

// A glyph extruded once: what every sub-model of the same glyph in one build
// shares. In whole-text texture mode u follows the pen. Where it can, the
// u of each shared vertex at another pen is (sharedX + pen - leftmostX) /
// text width and nothing else changes (Recompute); otherwise the glyph is
// extruded again for each pen (Rebuild). Which holds is found out when the
// glyph comes a second time; `parts` are kept until then.
struct GlyphSolid {
    enum class AtOtherPen { Same, Unknown, Recompute, Rebuild };
    GlyphYRange yRange{};
    Box box;
    SharedMesh shared[2];  // the parts at the pen they were last made for
    AtOtherPen atOtherPen = AtOtherPen::Same;
    PartVertices parts[2];
    double leftmostX = 0;  // the glyph's smallest x, found as the tesselator finds it
    std::vector<double> sharedX[2];
    // The parts drawing `shared` from the build's batch (with `Same`, every
    // sub-model of the glyph draws these).
    MeshPart drawn[2];
};

bool finitePoints(const GlyphPolygons& glyph) {
    for (const GlyphContour& contour : glyph.contours())
        for (const ContourPoint& p : contour)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// entryOf: scratch, one slot per tesselator vertex.
void collectPart(const std::vector<TessVertex>& vertices, const std::vector<int32_t>& indices,
                 PartVertices& out, std::vector<int32_t>& entryOf) {
    entryOf.assign(vertices.size(), -1);
    out.corners.reserve(indices.size());
    for (int32_t i : indices) {
        int32_t& entry = entryOf[size_t(i)];
        if (entry < 0) {
            entry = static_cast<int32_t>(out.x.size());
            const TessVertex& v = vertices[size_t(i)];
            out.vertices.positions.push_back({float(v.x), float(v.y), float(v.z)});
            out.vertices.uvs.push_back({float(v.u), float(v.v)});
            out.vertices.normals.push_back({float(v.nx), float(v.ny), float(v.nz)});
            out.x.push_back(v.x);
        }
        out.corners.push_back(static_cast<uint32_t>(entry));
    }
}

void sharePart(const PartVertices& part, SharedMesh& out) {
    shareVertices(part.vertices, out);
    const std::vector<uint32_t> perVertex = std::move(out.indices);
    out.indices.resize(part.corners.size());
    for (size_t k = 0; k < part.corners.size(); ++k) out.indices[k] = perVertex[part.corners[k]];
}

// u in whole-text mode, in the tesselator's operations.
float wholeTextU(double x, double pen, double leftmostX, const TextBounds& b) {
    return float((x + pen - leftmostX) / (b.maxX - b.minX));
}

// The glyph's smallest x: the first point's, lowered by every smaller one.
double leftmostOf(const GlyphPolygons& glyph) {
    bool first = true;
    double minX = 0;
    for (const GlyphContour& contour : glyph.contours())
        for (const ContourPoint& p : contour) {
            if (first || p.x < minX) minX = p.x;
            first = false;
        }
    return minX;
}

// True when every u of the part is the formula's at this pen, and so at any
// pen: no front vertex was made by GLU where edges cross (its u weighs
// those of its sources instead; the caller checks), and the formula gives
// the tesselator's bits.
bool uvsFollowPen(const PartVertices& part, double pen, double leftmostX, const TextBounds& b) {
    for (size_t k = 0; k < part.x.size(); ++k)
        if (std::bit_cast<uint32_t>(wholeTextU(part.x[k], pen, leftmostX, b)) !=
            std::bit_cast<uint32_t>(part.vertices.uvs[k].u))
            return false;
    return true;
}

// True when the part shares its vertices alike at every pen: vertices that
// agree in everything but u have the same x, so they agree in u at any pen.
// sharedX then receives the x of each shared vertex.
bool sharingIgnoresPen(const PartVertices& part, const SharedMesh& shared, std::vector<double>& sharedX) {
    CornerStreams withoutU = part.vertices;
    for (Vec2f& uv : withoutU.uvs) uv.u = 0;
    SharedMesh classes;
    shareVertices(withoutU, classes);
    if (classes.positions.size() != shared.positions.size()) return false;
    sharedX.assign(classes.positions.size(), 0.0);
    std::vector<bool> seen(classes.positions.size(), false);
    for (size_t k = 0; k < part.x.size(); ++k) {
        const uint32_t c = classes.indices[k];
        if (!seen[c]) {
            seen[c] = true;
            sharedX[c] = part.x[k];
        } else if (std::bit_cast<uint64_t>(sharedX[c]) != std::bit_cast<uint64_t>(part.x[k])) {
            return false;
        }
    }
    return true;
}

// The outline of the glyph loaded in the face's slot (which has a shape),
// placed. False: failed (reported, failed set) or no contour survived.
bool placedOutline(FT_Face face, double scale, double depth, GlyphPolygons& glyph, GlyphYRange& yRange,
                   bool& failed) {
    failed = false;
    FT_GlyphSlot slot = face->glyph;
    const GlyphMetrics m = glyphMetrics(*slot);
    if (FT_Outline_Check(&slot->outline) != 0) {
        failed = true;
        return VX_FAIL(false);
    }
    if (glyph.addOutline(&slot->outline) != 0) {
        failed = true;
        return VX_FAIL(false);
    }
    // Every contour had fewer than 3 points: nothing to extrude; the glyph
    // only moves the pen, like a space.
    if (glyph.contours().empty()) return false;
    yRange = glyph.placeGlyph(m.horiBearingX, m.width, scale);
    // GLU's tesselator crashes on coordinates that are not finite (a NaN or
    // infinite size or depth): such a text cannot be built.
    if (!std::isfinite(depth) || !finitePoints(glyph)) {
        failed = true;
        return VX_FAIL(false);
    }
    return true;
}

// Finds out how a whole-text solid serves other pens (before its second
// use, or ahead of time).
void classify(GlyphSolid& solid) {
    using AtOtherPen = GlyphSolid::AtOtherPen;
    const bool recompute = sharingIgnoresPen(solid.parts[0], solid.shared[0], solid.sharedX[0]) &&
                           sharingIgnoresPen(solid.parts[1], solid.shared[1], solid.sharedX[1]);
    solid.atOtherPen = recompute ? AtOtherPen::Recompute : AtOtherPen::Rebuild;
    for (PartVertices& part : solid.parts) part = PartVertices{};
}

// Extrudes a placed outline at the pen; with `classifyNow` a whole-text
// solid is classified at once. False (reported) when the tesselator fails.
bool extrudeSolid(const GlyphPolygons& glyph, double pen, double depth, bool wholeTextUv,
                  const TextBounds& bounds, GlyphSolid& solid, bool classifyNow) {
    PolygonTesselator tess;
    const int32_t status =
        wholeTextUv ? tess.extrude(glyph, 1, bounds.minX, bounds.minY, bounds.maxX, bounds.maxY, pen, depth)
                    : tess.extrude(glyph, 0, 0, 0, 0, 0, 0, depth);
    if (status != 0) return VX_FAIL(false);
    // The box covers every vertex of the solid, caps and walls alike.
    std::vector<Vec3f> all;
    all.reserve(tess.vertices.size());
    for (const TessVertex& v : tess.vertices) all.push_back({float(v.x), float(v.y), float(v.z)});
    extendBounds(solid.box, all, true);

    std::vector<int32_t> entryOf;
    const std::vector<int32_t>* lists[2] = {&tess.capIndices, &tess.sideIndices};
    for (uint32_t p = 0; p < 2; ++p) {
        collectPart(tess.vertices, *lists[p], solid.parts[p], entryOf);
        sharePart(solid.parts[p], solid.shared[p]);
    }
    if (wholeTextUv) {
        size_t front = 0;
        for (const TessVertex& v : tess.vertices) front += v.nz == 1.0 ? 1 : 0;
        solid.leftmostX = leftmostOf(glyph);
        const bool follows = front == glyph.pointCount() &&
                             uvsFollowPen(solid.parts[0], pen, solid.leftmostX, bounds) &&
                             uvsFollowPen(solid.parts[1], pen, solid.leftmostX, bounds);
        solid.atOtherPen = follows ? GlyphSolid::AtOtherPen::Unknown : GlyphSolid::AtOtherPen::Rebuild;
        if (follows && classifyNow) classify(solid);
    }
    if (solid.atOtherPen != GlyphSolid::AtOtherPen::Unknown)
        for (PartVertices& part : solid.parts) part = PartVertices{};
    return true;
}

// Extrudes the glyph loaded in the face's slot (which has a shape) at the
// pen. False: failed (reported, failed set) or no contour survived.
bool makeSolid(FT_Face face, double pen, double scale, double depth, bool wholeTextUv,
               const TextBounds& bounds, GlyphSolid& solid, bool& failed) {
    GlyphPolygons glyph;
    if (!placedOutline(face, scale, depth, glyph, solid.yRange, failed)) return false;
    if (!extrudeSolid(glyph, pen, depth, wholeTextUv, bounds, solid, false)) {
        failed = true;
        return false;
    }
    return true;
}

// Puts the solid's meshes into the batch. False (reported) when it is full.
bool addSolid(GlyphSolid& solid, MeshBatch& batch) {
    const SharedMesh* meshes[2] = {&solid.shared[0], &solid.shared[1]};
    return batch.add(meshes, solid.drawn);
}

// A sub-model of the glyph at the pen drawing these parts.
SubModel3D* subModelAt(const GlyphSolid& solid, double pen, const MeshPart (&parts)[2]) {
    auto* sub = new SubModel3D();
    sub->position = {float(pen), 0, 0};
    sub->partCount = 2;
    sub->parts.assign(parts, parts + 2);
    sub->boundingBox = solid.box;
    return sub;
}

}  // namespace

SubModel3D* buildGlyphSubModel(FT_Face face, double pen, double scale, double depth, bool wholeTextUv,
                               const TextBounds& bounds, GlyphYRange& yRange, bool& failed) {
    GlyphSolid solid;
    if (!makeSolid(face, pen, scale, depth, wholeTextUv, bounds, solid, failed)) return nullptr;
    yRange = solid.yRange;
    MeshBatch batch;
    if (!addSolid(solid, batch) || !batch.finish([](std::span<Vec2f>, size_t) {})) {
        failed = true;
        return nullptr;
    }
    return subModelAt(solid, pen, solid.drawn);
}

// [SECTION] Glyphs of one build ------------------------------------------------------

namespace {

// Within one build a character gives the same glyph every time, so each
// glyph is loaded, measured and extruded once and its solid serves every
// character that names it; only whole-text texture coordinates are worked
// out again for each pen. Failures are not kept: a failing glyph fails (and
// reports) wherever it comes.
class BuildGlyphs {
  public:
    struct Glyph {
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
        std::unique_ptr<GlyphSolid> solid;  // null: only moves the pen
    };

    // `extrudes` false: only measures.
    BuildGlyphs(FT_Face face, double scale, double depth, bool wholeTextUv, bool extrudes = true)
        : face_(face), scale_(scale), depth_(depth), wholeTextUv_(wholeTextUv), extrudes_(extrudes) {}
    void setTextBounds(const TextBounds& b) { bounds_ = b; }

    // Character c's glyph, or null (reported) when it cannot be loaded or is
    // not an outline.
    Glyph* load(char16_t c) {
        const FT_UInt index = FT_Get_Char_Index(face_, c);
        if (auto it = glyphs_.find(index); it != glyphs_.end()) return &it->second;
        if (!loadOutline(face_, c)) return nullptr;
        inSlot_ = index;
        Glyph& g = glyphs_[index];
        g.metrics = glyphMetrics(*face_->glyph);
        g.shape = hasShape(face_->glyph->outline);
        if (g.shape) takeOutline(g);
        return &g;
    }

    // The exact outline box of a glyph with a shape; null (reported) when its
    // outline is refused.
    const FT_BBox* outlineBox(const Glyph& g) {
        using Outline = Glyph::Outline;
        if (g.outlineState == Outline::CheckFailed) return VX_FAIL(nullptr);
        if (g.outlineState == Outline::BoxFailed) return VX_FAIL(nullptr);
        return &g.box;
    }

    // Extrudes ahead of the layout, on several threads, every distinct glyph
    // of the texts (at pen 0: whole-text texture coordinates are worked out
    // per sub-model anyway). Nothing is reported here: a glyph that fails is
    // left to the layout, which tries it again where the text reaches it and
    // reports there, so a build reports as it would glyph by glyph.
    void prepare(std::span<const std::u16string_view> texts) {
        struct Ahead {
            Glyph* glyph;
            std::unique_ptr<GlyphSolid> solid;
        };
        std::vector<Ahead> ahead;
        {
            const MutedReports quiet;
            for (std::u16string_view text : texts)
                for (char16_t c : text) {
                    Glyph* g = load(c);
                    if (!g) goto scanned;  // the layout stops here
                    if (!g->placed || g->extruded || g->queued) continue;
                    g->queued = true;
                    ahead.push_back({g, nullptr});
                }
        scanned:;
        }
        parallelFor(ahead.size(), 1, [&](size_t i) {
            const MutedReports quiet;
            Ahead& job = ahead[i];
            auto solid = std::make_unique<GlyphSolid>();
            solid->yRange = job.glyph->yRange;
            if (extrudeSolid(*job.glyph->placed, 0, depth_, wholeTextUv_, bounds_, *solid, true))
                job.solid = std::move(solid);
        });
        for (Ahead& job : ahead) {
            if (!job.solid) continue;
            job.glyph->solid = std::move(job.solid);
            job.glyph->extruded = true;
        }
    }

    // The sub-model of character c (whose glyph has a shape) at the pen, or
    // null: failed (reported, *failed set) or a glyph that only moves the pen.
    SubModel3D* subModel(Glyph& g, char16_t c, double pen, bool& failed) {
        failed = false;
        if (!g.extruded) {
            if (!intoSlot(c)) {
                failed = true;
                return VX_FAIL(nullptr);
            }
            inSlot_ = kNoGlyph;  // decomposing may reverse the slot's outline
            auto solid = std::make_unique<GlyphSolid>();
            const bool made = makeSolid(face_, pen, scale_, depth_, wholeTextUv_, bounds_, *solid, failed);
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
                if (sub)
                    laterUvs_.push_back({&solid, pen, size_t(solid.drawn[0].vertexArray->firstUv), true});
                return sub;
            }
            MeshPart parts[2];
            size_t offset = 0;
            if (!batch_.addUvs(solid.drawn, parts, offset)) {
                failed = true;
                return nullptr;
            }
            laterUvs_.push_back({&solid, pen, offset, false});
            return subModelAt(solid, pen, parts);
        }
        // Texture coordinates that do not follow the pen this simply (where
        // edges cross): extrude this one again.
        if (!intoSlot(c)) {
            failed = true;
            return VX_FAIL(nullptr);
        }
        inSlot_ = kNoGlyph;
        GlyphSolid again;
        if (!makeSolid(face_, pen, scale_, depth_, true, bounds_, again, failed)) return nullptr;
        return firstSubModel(again, pen, failed);
    }

    // Stores the meshes of every sub-model made so far, before the model is
    // appended. False (reported) when they cannot be stored.
    bool finish() {
        return batch_.finish([&](std::span<Vec2f> uvs, size_t laterStart) {
            parallelFor(laterUvs_.size(), 64, [&](size_t i) {
                const LaterUvs& later = laterUvs_[i];
                const GlyphSolid& solid = *later.solid;
                const size_t at = later.own ? later.offset : laterStart + later.offset;
                for (uint32_t p = 0; p < 2; ++p) {
                    const std::vector<Vec2f>& made = solid.shared[p].uvs;
                    Vec2f* out = uvs.data() + at + size_t(solid.drawn[p].baseVertex);
                    for (size_t k = 0; k < made.size(); ++k)
                        out[k] = {wholeTextU(solid.sharedX[p][k], later.pen, solid.leftmostX, bounds_),
                                  made[k].v};
                }
            });
        });
    }

  private:
    static constexpr FT_UInt kNoGlyph = ~FT_UInt{0};

    // With the glyph just loaded: its outline box, and (for a build) its
    // placed outline, decomposed once here rather than loaded again later.
    // Nothing is reported: measuring and the layout report where they come
    // to a refused outline.
    void takeOutline(Glyph& g) {
        using Outline = Glyph::Outline;
        FT_Outline& outline = face_->glyph->outline;
        if (FT_Outline_Check(&outline) != 0) {
            g.outlineState = Outline::CheckFailed;
            return;
        }
        if (FT_Outline_Get_BBox(&outline, &g.box) != 0) g.outlineState = Outline::BoxFailed;
        if (!extrudes_) return;
        const MutedReports quiet;
        inSlot_ = kNoGlyph;  // decomposing may reverse the slot's outline
        auto placed = std::make_unique<GlyphPolygons>();
        bool failed = false;
        if (placedOutline(face_, scale_, depth_, *placed, g.yRange, failed))
            g.placed = std::move(placed);
        else if (!failed)
            g.extruded = true;  // no contour survived: only moves the pen
    }

    // The sub-model of a solid just made, which goes into the batch.
    SubModel3D* firstSubModel(GlyphSolid& solid, double pen, bool& failed) {
        if (!addSolid(solid, batch_)) {
            failed = true;
            return nullptr;
        }
        return subModelAt(solid, pen, solid.drawn);
    }

    bool intoSlot(char16_t c) {
        const FT_UInt index = FT_Get_Char_Index(face_, c);
        if (inSlot_ == index) return true;
        if (!loadOutline(face_, c)) return false;
        inSlot_ = index;
        return true;
    }

    FT_Face face_;
    double scale_, depth_;
    bool wholeTextUv_;
    bool extrudes_;
    TextBounds bounds_;
    FT_UInt inSlot_ = kNoGlyph;  // the glyph loaded in the face's slot, untouched
    std::unordered_map<FT_UInt, Glyph> glyphs_;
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

int measureWith(BuildGlyphs& glyphs, std::u16string_view text, double scale, TextBounds& b) {
    b = TextBounds{};
    Pen pen;
    for (char16_t c : text) {
        BuildGlyphs::Glyph* g = glyphs.load(c);
        if (!g) return -1;
        if (!g->shape) {
            pen.advance(g->metrics, scale);
            continue;
        }
        const FT_BBox* box = glyphs.outlineBox(*g);
        if (!box) return -1;
        pen.advance(g->metrics, scale);
        b.minX = std::min(b.minX, toOutlineUnits(box->xMin) * scale + pen.x);
        b.maxX = std::max(b.maxX, toOutlineUnits(box->xMax) * scale + pen.x);
        b.minY = std::min(b.minY, toOutlineUnits(box->yMin) * scale);
        b.maxY = std::max(b.maxY, toOutlineUnits(box->yMax) * scale);
    }
    return 0;
}

}  // namespace

int measureText(FT_Face face, std::u16string_view text, double scale, TextBounds& b) {
    BuildGlyphs glyphs(face, scale, 0, false, false);
    return measureWith(glyphs, text, scale, b);
}

namespace {

// [SECTION] One-line text ----------------------------------------------------------

std::u16string_view textOf(const char16_t* text) {
    return {text, xcslen(text)};
}

struct ModelOwner {
    Model3D* model = new Model3D();
    ~ModelOwner() {
        if (!model) return;
        while (ZelNode* n = listFirst(&model->subModels)) {
            listUnlink(&model->subModels, n);
            destroySubModel(reinterpret_cast<SubModel3D*>(n));
        }
        delete model;
    }
    Model3D* release() { return std::exchange(model, nullptr); }
};

// Lays out one line: every character moves the pen, every one with a shape
// gets its sub-model, handed to take(sub-model, glyph). False (reported)
// when a glyph fails to load or build.
template <class Take>
bool buildLineGlyphs(BuildGlyphs& glyphs, std::u16string_view text, double scale, Take&& take) {
    Pen pen;
    for (char16_t c : text) {
        BuildGlyphs::Glyph* g = glyphs.load(c);
        if (!g) return VX_FAIL(false);
        pen.advance(g->metrics, scale);
        if (!g->shape) continue;
        bool failed = false;
        SubModel3D* sub = glyphs.subModel(*g, c, pen.x, failed);
        if (failed) return VX_FAIL(false);
        if (sub) take(sub, *g);
    }
    return true;
}

int32_t buildOneLine(LibraryInstance& inst, const char16_t* font, float size, float depth,
                     std::u16string_view text, int32_t flags) {
    ModelOwner owner;
    TextFace face(font);
    if (!face.ok()) return VX_FAIL(0);
    const double scale = face.scaleFor(size);
    const bool wholeUv = (flags & kTextFlagWholeUv) != 0;
    BuildGlyphs glyphs(face.face(), scale, depth, wholeUv);
    TextBounds bounds;
    if (wholeUv) measureWith(glyphs, text, scale, bounds);
    glyphs.setTextBounds(bounds);
    glyphs.prepare(std::span(&text, 1));

    double yMin = 1e7, yMax = -1e7;
    const bool built =
        buildLineGlyphs(glyphs, text, scale, [&](SubModel3D* sub, const BuildGlyphs::Glyph& g) {
            yMin = std::min(yMin, g.solid->yRange.min[0]);
            yMax = std::max(yMax, g.solid->yRange.max[0]);
            listAppend(&owner.model->subModels, &sub->node);
        });
    if (!built || !glyphs.finish()) return 0;  // reported where it failed
    Model3D& model = *owner.model;
    if (SubModel3D* firstSub = first<SubModel3D>(model.subModels)) {
        const double cy = yMax - (yMax - yMin) * 0.5;
        const auto* lastSub = reinterpret_cast<const SubModel3D*>(listLast(&model.subModels));
        const float left = firstSub->position.x + firstSub->boundingBox.min[kX];
        const float right = lastSub->position.x + lastSub->boundingBox.max[kX];
        const float cx = right - (right - left) * 0.5f;
        forEach<SubModel3D>(model.subModels, [&](SubModel3D& s) {
            s.position.x -= cx;
            s.position.y -= float(cy);
        });
    }
    return appendModel(inst, owner.release());
}

// [SECTION] Multi-line text --------------------------------------------------------

struct TextLine {
    std::u16string_view text;
    TextBounds measured;
    double subMinX = 1e7, subMaxX = -1e7;
    std::vector<SubModel3D*> subModels;
};

// Lines up to each line break; a break at the very end adds no empty line.
std::vector<TextLine> splitLines(std::u16string_view text) {
    std::vector<TextLine> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(kTextLineBreak, start);
        TextLine line;
        line.text =
            text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        lines.push_back(std::move(line));
        if (end == std::u16string_view::npos || end + 1 >= text.size()) break;
        start = end + 1;
    }
    return lines;
}

void shiftLine(TextLine& line, double d) {
    for (SubModel3D* s : line.subModels) s->position.x += float(d);
    line.subMinX += d;
    line.subMaxX += d;
}

int32_t buildLines(LibraryInstance& inst, const char16_t* font, float size, float depth,
                   std::vector<TextLine>& lines, int32_t flags, int32_t alignment, uint32_t lineSpacing) {
    ModelOwner owner;
    TextFace face(font);
    if (!face.ok()) return VX_FAIL(0);
    const double scale = face.scaleFor(size);
    const double step = double(size) * 2.0 / 100.0 * double(lineSpacing);
    const bool wholeUv = (flags & kTextFlagWholeUv) != 0;
    BuildGlyphs glyphs(face.face(), scale, depth, wholeUv);

    TextBounds block;
    double yOff = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        TextLine& line = lines[k];
        measureWith(glyphs, line.text, scale, line.measured);
        line.measured.minY += yOff;
        line.measured.maxY += yOff;
        yOff -= step;
        if (k == 0) {
            block = line.measured;
        } else {
            block.minX = std::min(block.minX, line.measured.minX);
            block.minY = std::min(block.minY, line.measured.minY);
            block.maxX = std::max(block.maxX, line.measured.maxX);
            block.maxY = std::max(block.maxY, line.measured.maxY);
        }
    }
    glyphs.setTextBounds(block);
    std::vector<std::u16string_view> texts;
    for (const TextLine& line : lines) texts.push_back(line.text);
    glyphs.prepare(texts);

    yOff = 0;
    for (TextLine& line : lines) {
        const bool built =
            buildLineGlyphs(glyphs, line.text, scale, [&](SubModel3D* sub, const BuildGlyphs::Glyph&) {
                sub->position.y = float(yOff);
                line.subMinX = std::min(line.subMinX, double(sub->position.x + sub->boundingBox.min[kX]));
                line.subMaxX = std::max(line.subMaxX, double(sub->position.x + sub->boundingBox.max[kX]));
                listAppend(&owner.model->subModels, &sub->node);
                line.subModels.push_back(sub);
            });
        if (!built) return 0;  // reported where it failed
        yOff -= step;
    }
    if (!glyphs.finish()) return 0;

    double widestLeft = 1e7, widestRight = -1e7;
    for (const TextLine& line : lines) {
        if (line.subModels.empty()) continue;
        widestLeft = std::min(widestLeft, line.subMinX);
        widestRight = std::max(widestRight, line.subMaxX);
    }
    for (TextLine& line : lines) {
        if (line.subModels.empty()) continue;
        switch (alignment) {
            case kTextAlignLeft:
                shiftLine(line, -line.subMinX);
                break;
            case kTextAlignCenter:
                shiftLine(line, ((widestRight - widestLeft) - (line.subMaxX - line.subMinX)) * 0.5 +
                                    widestLeft - line.subMinX);
                break;
            case kTextAlignRight:
                shiftLine(line, widestRight - line.subMaxX);
                break;
            default:
                break;  // lines stay where layout put them
        }
    }

    Model3D& model = *owner.model;
    if (SubModel3D* firstSub = first<SubModel3D>(model.subModels)) {
        float lo = firstSub->position.x + firstSub->boundingBox.min[kX];
        float hi = firstSub->position.x + firstSub->boundingBox.max[kX];
        forEach<SubModel3D>(model.subModels, [&](SubModel3D& s) {
            lo = std::min({lo, s.position.x + s.boundingBox.min[kX], s.position.x + s.boundingBox.max[kX]});
            hi = std::max({hi, s.position.x + s.boundingBox.min[kX], s.position.x + s.boundingBox.max[kX]});
        });
        const float cx = hi - (hi - lo) * 0.5f;
        double yLo = lines.front().measured.minY, yHi = lines.front().measured.maxY;
        for (const TextLine& line : lines) {
            yLo = std::min(yLo, line.measured.minY);
            yHi = std::max(yHi, line.measured.maxY);
        }
        const double cy = yHi - (yHi - yLo) * 0.5;
        forEach<SubModel3D>(model.subModels, [&](SubModel3D& s) {
            s.position.x -= cx;
            s.position.y = float(double(s.position.y) - cy);
        });
    }
    return appendModel(inst, owner.release());
}

}  // namespace

}  // namespace vx

using namespace vx;

// [SECTION] Exports ------------------------------------------------------------------

extern "C" VX3D_API int32_t vx3dAdd3DModelExtrudedFont(LibraryInstance* instance, const char16_t* font,
                                                       float size, float depth, const char16_t* text,
                                                       int32_t flags) {
    if (!text || text[0] == 0) text = kOneSpace;
    return VX_GUARDED(instance, 0, [&](LibraryInstance& inst) {
        return buildOneLine(inst, font, size, depth, textOf(text), flags);
    });
}

extern "C" VX3D_API int32_t vx3dAdd3DModelExtrudedFont2(LibraryInstance* instance, const char16_t* font,
                                                        float size, float depth, const char16_t* text,
                                                        int32_t flags, int32_t alignment,
                                                        uint32_t lineSpacing) {
    if (!text || text[0] == 0)
        return vx3dAdd3DModelExtrudedFont(instance, font, size, depth, kOneSpace, flags);
    const std::u16string_view all = textOf(text);
    const size_t breaks = size_t(std::count(all.begin(), all.end(), kTextLineBreak));
    if (breaks == 0) return vx3dAdd3DModelExtrudedFont(instance, font, size, depth, text, flags);
    // Splitting allocates: inside the guard, so that no exception leaves.
    return VX_GUARDED(instance, 0, [&](LibraryInstance& inst) {
        if (breaks == 1 && all.back() == kTextLineBreak) {
            // One line: the text before the break, or one space.
            const std::u16string_view line =
                all.size() == 1 ? textOf(kOneSpace) : all.substr(0, all.size() - 1);
            return buildOneLine(inst, font, size, depth, line, flags);
        }
        std::vector<TextLine> lines = splitLines(all);
        return buildLines(inst, font, size, depth, lines, flags, alignment, lineSpacing);
    });
}

extern "C" VX3D_API int32_t vx3dTestFontFor3D(const char16_t* font, float size, const char16_t* text) {
    if (!text || text[0] == 0) text = kOneSpace;
    try {
        TextFace face(font);
        if (!face.ok()) return 0;
        TextBounds b;
        if (measureText(face.face(), textOf(text), face.scaleFor(size), b) != 0) return 0;
        auto unset = [](double v, double start) { return v == start || std::isnan(v); };
        if (unset(b.minX, 1e7) || unset(b.maxX, -1e7) || unset(b.minY, 1e7) || unset(b.maxY, -1e7)) return 0;
        return 1;
    } catch (...) {
        VX_ERROR();
        return 0;
    }
}
