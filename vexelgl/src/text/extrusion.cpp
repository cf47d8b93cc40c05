// extrusion.cpp: glyph outlines extruded into solids and their sub-models
// (documented in extrusion.h).
#include "text/extrusion.h"

#include FT_OUTLINE_H

#include <bit>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include "text/bevel.h"
#include "text/polygontesselator.h"

namespace {
constexpr const char* kLogSource = "src\\model";
}  // namespace

namespace vx {

namespace {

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

// The glyph's smallest x: the first point's, lowered by every smaller one.
double leftmostOf(const GlyphPolygons& glyph) {
    std::optional<Bounds<double, 1>> xs;
    for (const GlyphContour& contour : glyph.contours())
        for (const ContourPoint& p : contour) widen(xs, {p.x});
    return xs ? xs->min[0] : 0.0;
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

}  // namespace

float wholeTextU(double x, double pen, double leftmostX, const TextBounds& b) {
    return float((x + pen - leftmostX) / (b.max[kX] - b.min[kX]));
}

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

void classify(GlyphSolid& solid) {
    using AtOtherPen = GlyphSolid::AtOtherPen;
    bool recompute = true;
    for (uint32_t p = 0; p < solid.partCount && recompute; ++p)
        recompute = sharingIgnoresPen(solid.parts[p], solid.shared[p], solid.sharedX[p]);
    solid.atOtherPen = recompute ? AtOtherPen::Recompute : AtOtherPen::Rebuild;
    for (PartVertices& part : solid.parts) part = PartVertices{};
}

bool extrudeSolid(const GlyphPolygons& glyph, double pen, double depth, bool wholeTextUv,
                  const TextBounds& bounds, GlyphSolid& solid, bool classifyNow, const TextEdges& edges) {
    EdgedSolid made;
    // Front vertices GLU made where edges cross weigh the u of their sources
    // (the tesselator's caps); the edges' own vertices all follow the formula.
    bool plainFront = true;
    const PlanarUv uv =
        wholeTextUv ? PlanarUv{true, bounds.min[kX], bounds.min[kY], bounds.max[kX], bounds.max[kY], pen}
                    : PlanarUv{};
    if (edges.bevelled()) {
        if (extrudeBevelled(glyph, edges, uv, depth, made) != 0) return VX_FAIL(false);
    } else {
        PolygonTesselator tess;
        const int32_t status = wholeTextUv ? tess.extrude(glyph, 1, bounds.min[kX], bounds.min[kY],
                                                          bounds.max[kX], bounds.max[kY], pen, depth)
                                           : tess.extrude(glyph, 0, 0, 0, 0, 0, 0, depth);
        if (status != 0) return VX_FAIL(false);
        if (wholeTextUv) {
            size_t front = 0;
            for (const TessVertex& v : tess.vertices) front += v.nz == 1.0 ? 1 : 0;
            plainFront = front == glyph.pointCount();
        }
        made.vertices = std::move(tess.vertices);
        made.capIndices = std::move(tess.capIndices);
        made.sideIndices = std::move(tess.sideIndices);
        if (edges.outlined() && appendOutline(glyph, edges.outlineWidth, uv, depth, made) != 0)
            return VX_FAIL(false);
    }
    // The box covers every vertex of the solid, caps and walls alike.
    std::optional<Box> box;
    for (const TessVertex& v : made.vertices) widen(box, {float(v.x), float(v.y), float(v.z)});
    if (box) solid.box = *box;

    std::vector<int32_t> entryOf;
    const std::vector<int32_t>* lists[GlyphSolid::kMaxParts] = {&made.capIndices, &made.sideIndices,
                                                                &made.outlineIndices};
    solid.partCount = edges.outlined() ? 3 : 2;
    for (uint32_t p = 0; p < solid.partCount; ++p) {
        collectPart(made.vertices, *lists[p], solid.parts[p], entryOf);
        sharePart(solid.parts[p], solid.shared[p]);
    }
    if (wholeTextUv) {
        solid.leftmostX = leftmostOf(glyph);
        bool follows = plainFront;
        for (uint32_t p = 0; p < solid.partCount && follows; ++p)
            follows = uvsFollowPen(solid.parts[p], pen, solid.leftmostX, bounds);
        solid.atOtherPen = follows ? GlyphSolid::AtOtherPen::Unknown : GlyphSolid::AtOtherPen::Rebuild;
        if (follows && classifyNow) classify(solid);
    }
    if (solid.atOtherPen != GlyphSolid::AtOtherPen::Unknown)
        for (PartVertices& part : solid.parts) part = PartVertices{};
    return true;
}

bool makeSolid(FT_Face face, double pen, double scale, double depth, bool wholeTextUv,
               const TextBounds& bounds, GlyphSolid& solid, bool& failed, const TextEdges& edges) {
    GlyphPolygons glyph;
    if (!placedOutline(face, scale, depth, glyph, solid.yRange, failed)) return false;
    if (!extrudeSolid(glyph, pen, depth, wholeTextUv, bounds, solid, false, edges)) {
        failed = true;
        return false;
    }
    return true;
}

bool addSolid(GlyphSolid& solid, MeshBatch& batch) {
    const SharedMesh* meshes[GlyphSolid::kMaxParts] = {&solid.shared[0], &solid.shared[1], &solid.shared[2]};
    return batch.add(std::span(meshes, solid.partCount), std::span(solid.drawn, solid.partCount));
}

SubModel3D* subModelAt(const GlyphSolid& solid, double pen, const MeshPart* parts) {
    auto* sub = new SubModel3D();
    sub->position = {float(pen), 0, 0};
    sub->partCount = solid.partCount;
    sub->parts.assign(parts, parts + solid.partCount);
    sub->boundingBox = solid.box;
    return sub;
}

}  // namespace vx
