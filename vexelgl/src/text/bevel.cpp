// bevel.cpp: bevelled glyph solids and outline bands (documented in bevel.h).
//
// [SECTION] Contours in Clipper's fixed point
// [SECTION] Regions through GLU
// [SECTION] Building
#include "text/bevel.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <polyclipping/clipper.hpp>

#include "log.h"
#include "scene/bounds.h"

namespace vx {

namespace {

constexpr const char* kLogSource = "src\\bevel";

// [SECTION] Contours in Clipper's fixed point
//
// Clipper works on 64-bit integers; coordinates are scaled so that the
// glyph grown by the outline stays within 2^29, where its products need no
// 128-bit arithmetic and a unit is far below anything a picture shows.
constexpr double kFixedRange = 536870912.0;  // 2^29
// An offset's round joins deviate from the true arc by at most this share
// of the offset (about 22 steps on a full turn).
constexpr double kArcShare = 0.01;
// Offset contours drop points within this share of the offset of their
// neighbours (Clipper's CleanPolygons).
constexpr double kCleanShare = 0.01;

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

struct Fixed {
    double scale = 1;
    IntPoint of(const ContourPoint& p) const {
        return IntPoint(ClipperLib::cInt(std::llround(p.x * scale)),
                        ClipperLib::cInt(std::llround(p.y * scale)));
    }
    ContourPoint back(const IntPoint& p) const { return {double(p.X) / scale, double(p.Y) / scale}; }
};

// The glyph's contours as one even-odd region of simple polygons (outer
// ones counter-clockwise, holes clockwise).
Paths cleanRegion(const GlyphPolygons& glyph, const Fixed& fixed) {
    Paths in;
    in.reserve(glyph.contours().size());
    for (const GlyphContour& contour : glyph.contours()) {
        Path& path = in.emplace_back();
        path.reserve(contour.size());
        for (const ContourPoint& p : contour) path.push_back(fixed.of(p));
    }
    ClipperLib::Clipper clipper;
    clipper.AddPaths(in, ClipperLib::ptSubject, true);
    Paths out;
    clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    return out;
}

// The region offset by `delta` model units (negative: inwards), round joins.
Paths offsetRegion(const Paths& region, double delta, const Fixed& fixed) {
    const double d = delta * fixed.scale;
    ClipperLib::ClipperOffset offset(2.0, std::max(std::abs(d) * kArcShare, 1.0));
    offset.AddPaths(region, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    Paths out;
    offset.Execute(out, d);
    // Points closer than a share of the offset to a neighbour, or nearly in
    // line with their neighbours, add triangles and no visible shape.
    ClipperLib::CleanPolygons(out, std::max(std::abs(d) * kCleanShare, 1.415));
    return out;
}

std::vector<GlyphContour> toContours(const Paths& paths, const Fixed& fixed) {
    std::vector<GlyphContour> out;
    out.reserve(paths.size());
    for (const Path& path : paths) {
        if (path.size() < 3) continue;
        GlyphContour& contour = out.emplace_back();
        contour.reserve(path.size());
        for (const IntPoint& p : path) contour.push_back(fixed.back(p));
    }
    return out;
}

// [SECTION] Regions through GLU

struct TessDeleter {
    void operator()(GLUtesselator* tess) const { gluDeleteTess(tess); }
};
using TessHandle = std::unique_ptr<GLUtesselator, TessDeleter>;

// The planar coordinates of polygontesselator.cpp, in the same operations.
struct UvMap {
    PlanarUv text;
    double gMinX = 0, gMaxX = 0, gMinY = 0, gMaxY = 0;

    void apply(TessVertex& v) const {
        double u, t;
        if (text.whole) {
            u = (v.x + text.penX - gMinX) / (text.maxX - text.minX);
            t = (v.y - text.minY) / (text.maxY - text.minY);
        } else {
            u = (v.x - gMinX) / (gMaxX - gMinX);
            t = (v.y - gMinY) / (gMaxY - gMinY);
        }
        v.u = u;
        v.v = -(1.0 - t);
    }
};

UvMap uvMapOf(const GlyphPolygons& glyph, const PlanarUv& text) {
    std::optional<Bounds<double, 2>> seen;
    for (const GlyphContour& contour : glyph.contours())
        for (const ContourPoint& p : contour) widen(seen, {p.x, p.y});
    const Bounds<double, 2> box = seen.value_or(Bounds<double, 2>{});
    return {text, box.min[kX], box.max[kX], box.min[kY], box.max[kY]};
}

// Vertices of a set of contours, contour after contour, from `first`.
struct Ring {
    std::size_t first = 0;
    std::vector<std::size_t> sizes;
};

// The callbacks run inside gluTessEndPolygon: they must not throw.
struct RegionSink {
    std::vector<TessVertex>& vertices;
    std::vector<int32_t>& triangles;
    const UvMap& uv;
    bool outOfMemory = false;
};

void* indexData(std::size_t index) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(index));
}
std::size_t dataIndex(const void* data) {
    return static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(data));
}

void GLAPIENTRY onVertex(void* vertexData, void* polygon) {
    auto& sink = *static_cast<RegionSink*>(polygon);
    try {
        sink.triangles.push_back(static_cast<int32_t>(dataIndex(vertexData)));
    } catch (const std::bad_alloc&) {
        sink.outOfMemory = true;
    }
}

// Where contours meet: GLU's position, height and normal weighted from the
// sources, texture coordinates by the formula (so that they follow the pen
// like every other vertex's).
void GLAPIENTRY onCombine(GLdouble coords[3], void* vertexData[4], GLfloat weights[4], void** outData,
                          void* polygon) {
    auto& sink = *static_cast<RegionSink*>(polygon);
    const std::size_t count = sink.vertices.size();
    TessVertex v{coords[0], coords[1], 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < 4 && count > 0; ++j) {
        std::size_t source = dataIndex(vertexData[j]);
        if (source >= count) source = 0;
        const double w = static_cast<double>(weights[j]);
        const TessVertex& s = sink.vertices[source];
        v.z += w * s.z;
        v.nx += w * s.nx;
        v.ny += w * s.ny;
        v.nz += w * s.nz;
    }
    const double len = std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz);
    if (len > 0) {
        v.nx /= len;
        v.ny /= len;
        v.nz /= len;
    } else {
        v.nz = 1.0;
    }
    sink.uv.apply(v);
    try {
        sink.vertices.push_back(v);
        *outData = indexData(count);
    } catch (const std::bad_alloc&) {
        sink.outOfMemory = true;
        *outData = vertexData[0];
    }
}

void GLAPIENTRY onIgnore(GLenum, void*) {}
void GLAPIENTRY onIgnore(GLboolean, void*) {}
void GLAPIENTRY onIgnore(void*) {}

template <class Function>
_GLUfuncptr gluCallback(Function* function) {
    return reinterpret_cast<_GLUfuncptr>(function);
}

TessHandle newTesselator() {
    TessHandle tess(gluNewTess());
    if (!tess) return tess;
    using EnumCallback = void(GLAPIENTRY*)(GLenum, void*);
    using FlagCallback = void(GLAPIENTRY*)(GLboolean, void*);
    using PlainCallback = void(GLAPIENTRY*)(void*);
    GLUtesselator* t = tess.get();
    gluTessCallback(t, GLU_TESS_BEGIN_DATA, gluCallback(static_cast<EnumCallback>(&onIgnore)));
    gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, gluCallback(static_cast<FlagCallback>(&onIgnore)));
    gluTessCallback(t, GLU_TESS_ERROR_DATA, gluCallback(static_cast<EnumCallback>(&onIgnore)));
    gluTessCallback(t, GLU_TESS_VERTEX_DATA, gluCallback(&onVertex));
    gluTessCallback(t, GLU_TESS_END_DATA, gluCallback(static_cast<PlainCallback>(&onIgnore)));
    gluTessCallback(t, GLU_TESS_COMBINE_DATA, gluCallback(&onCombine));
    gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    // Projected onto the x-y plane whatever the heights: the rings of a
    // bevel lie at different z.
    gluTessNormal(t, 0, 0, 1);
    return tess;
}

// Triangulates the region between the rings (odd winding: the area inside
// one but not the other) into `triangles`, each counter-clockwise seen from
// +z; triangles without area are dropped. False when memory ran out.
bool tesselateRegion(GLUtesselator* tess, std::vector<TessVertex>& vertices,
                     std::initializer_list<const Ring*> rings, const UvMap& uv,
                     std::vector<int32_t>& triangles) {
    std::vector<int32_t> made;
    RegionSink sink{vertices, made, uv};
    gluTessBeginPolygon(tess, &sink);
    for (const Ring* ring : rings) {
        std::size_t i = ring->first;
        for (std::size_t size : ring->sizes) {
            gluTessBeginContour(tess);
            for (std::size_t k = 0; k < size; ++k, ++i) gluTessVertex(tess, &vertices[i].x, indexData(i));
            gluTessEndContour(tess);
        }
    }
    gluTessEndPolygon(tess);
    if (sink.outOfMemory) return false;
    for (std::size_t t = 0; t + 2 < made.size(); t += 3) {
        const int32_t a = made[t], b = made[t + 1], c = made[t + 2];
        const TessVertex& va = vertices[std::size_t(a)];
        const TessVertex& vb = vertices[std::size_t(b)];
        const TessVertex& vc = vertices[std::size_t(c)];
        const double area = (vb.x - va.x) * (vc.y - va.y) - (vc.x - va.x) * (vb.y - va.y);
        if (area == 0.0) continue;
        if (area > 0)
            triangles.insert(triangles.end(), {a, b, c});
        else
            triangles.insert(triangles.end(), {a, c, b});
    }
    return true;
}

// [SECTION] Building

// Appends the contours' points as front vertices at height z; each gets
// `normal` with its horizontal part along the contour's outward vertex
// normal scaled by `outward` (0: the normal is (0, 0, up)).
Ring appendRing(std::vector<TessVertex>& vertices, const std::vector<GlyphContour>& contours, double z,
                double outward, double up, const UvMap& uv) {
    Ring ring{vertices.size(), {}};
    ring.sizes.reserve(contours.size());
    for (const GlyphContour& contour : contours) {
        ring.sizes.push_back(contour.size());
        for (int i = 0; i < int(contour.size()); ++i) {
            const ContourPoint& p = contour[size_t(i)];
            TessVertex v{p.x, p.y, z, 0.0, 0.0, up, 0.0, 0.0};
            if (outward != 0) {
                const Vec2d n = vertexNormal(contour, i);
                v.nx = outward * n.x;
                v.ny = outward * n.y;
            }
            uv.apply(v);
            vertices.push_back(v);
        }
    }
    return ring;
}

// Twins at the back of the front vertices [from, to) (z and nz negated) and
// the front triangles of `lists` mirrored into the same lists, winding
// counter-clockwise seen from -z. Front vertices stay where they are, the
// twins follow at `to`.
void mirrorToBack(std::vector<TessVertex>& vertices, std::size_t from, std::size_t to,
                  std::initializer_list<std::vector<int32_t>*> lists) {
    const std::size_t n = to - from;
    vertices.resize(to + n);
    for (std::size_t i = 0; i < n; ++i) {
        TessVertex v = vertices[from + i];
        v.z = -v.z;
        v.nz = -v.nz;
        vertices[to + i] = v;
    }
    const auto shift = static_cast<int32_t>(n);
    for (std::vector<int32_t>* list : lists) {
        const std::size_t front = list->size();
        list->resize(2 * front);
        for (std::size_t t = 0; t < front; t += 3) {
            (*list)[front + t] = shift + (*list)[t];
            (*list)[front + t + 1] = shift + (*list)[t + 2];
            (*list)[front + t + 2] = shift + (*list)[t + 1];
        }
    }
}

double extentOf(const GlyphPolygons& glyph) {
    double m = 0;
    for (const GlyphContour& contour : glyph.contours())
        for (const ContourPoint& p : contour) m = std::max({m, std::abs(p.x), std::abs(p.y)});
    return m;
}

Fixed fixedFor(const GlyphPolygons& glyph, double grow) {
    const double extent = extentOf(glyph) + grow;
    return {extent > 0 ? kFixedRange / extent : 1.0};
}

}  // namespace

TextEdges edgesFor(float bevelWidth, int32_t segments, float outlineWidth, float size) {
    const double most = std::abs(double(size)) * VX3D_MAX_TEXT_EDGE_PERCENT / 100.0;
    auto width = [&](float w) {
        return std::isfinite(w) && w > 0 && std::isfinite(most) ? std::min(double(w), most) : 0.0;
    };
    return {width(bevelWidth), std::clamp(segments, 1, VX3D_MAX_BEVEL_SEGMENTS), width(outlineWidth)};
}

int32_t extrudeBevelled(const GlyphPolygons& glyph, const TextEdges& edges, const PlanarUv& text,
                        double depth, EdgedSolid& out) {
    out = EdgedSolid{};
    TessHandle tess = newTesselator();
    if (!tess) {
        VX_ERROR();
        return 1;
    }
    try {
        const UvMap uv = uvMapOf(glyph, text);
        const double w = edges.bevelWidth;
        const double band = edges.outlined() ? edges.outlineWidth : 0.0;
        const double wz = std::min(w, std::abs(depth) * 0.5);
        const double top = depth * 0.5;
        const int32_t steps = std::clamp(edges.bevelSegments, 1, VX3D_MAX_BEVEL_SEGMENTS);
        const bool round = steps > 1;
        const Fixed fixed = fixedFor(glyph, w + band);
        const Paths region = cleanRegion(glyph, fixed);

        // The steps' rings: step 0 is the glyph's own contours (the wall's
        // top edge), the last the face's rim.
        std::vector<TessVertex>& vs = out.vertices;
        vs.reserve(size_t(steps + 3) * glyph.pointCount() * 2 + 64);
        std::vector<Ring> rings;
        rings.reserve(size_t(steps) + 1);
        std::vector<GlyphContour> last;
        for (int32_t k = 0; k <= steps; ++k) {
            const double a = round ? std::numbers::pi * 0.5 * double(k) / double(steps) : 0.0;
            const double inset = round ? w * (1.0 - std::cos(a)) : (k == 0 ? 0.0 : w);
            const double z = round ? top - wz + wz * std::sin(a) : (k == 0 ? top - wz : top);
            // The profile's normal: (wz cos a, w sin a) across and up; a chamfer's is (wz, w).
            double across = round ? wz * std::cos(a) : wz, up = round ? w * std::sin(a) : w;
            const double len = std::hypot(across, up);
            across /= len;
            up /= len;
            if (k == 0) {
                rings.push_back(appendRing(vs, glyph.contours(), z, across, up, uv));
                continue;
            }
            if (k == steps) {
                // The rim's normal is the face's exactly.
                across = 0;
                up = 1;
            }
            last = toContours(offsetRegion(region, -inset, fixed), fixed);
            rings.push_back(appendRing(vs, last, z, across, up, uv));
        }
        std::vector<GlyphContour> face = last;
        if (band > 0) face = toContours(offsetRegion(region, -(w + band), fixed), fixed);
        const Ring faceRing = appendRing(vs, face, top, 0, 1, uv);
        Ring rimRing, bandInner;
        if (band > 0) {
            rimRing = appendRing(vs, last, top, 0, 1, uv);
            bandInner = appendRing(vs, face, top, 0, 1, uv);
        }

        for (int32_t k = 0; k < steps; ++k)
            if (!tesselateRegion(tess.get(), vs, {&rings[size_t(k)], &rings[size_t(k) + 1]}, uv,
                                 out.sideIndices))
                throw std::bad_alloc();
        if (!tesselateRegion(tess.get(), vs, {&faceRing}, uv, out.capIndices)) throw std::bad_alloc();
        if (band > 0 && !tesselateRegion(tess.get(), vs, {&rimRing, &bandInner}, uv, out.outlineIndices))
            throw std::bad_alloc();
        tess.reset();

        const std::size_t front = vs.size();
        mirrorToBack(vs, 0, front, {&out.capIndices, &out.sideIndices, &out.outlineIndices});
        // The wall between the first ring and its twin at the back.
        buildSideWalls(vs, out.sideIndices, glyph, rings[0].first, front + rings[0].first);
    } catch (const std::bad_alloc&) {
        VX_ERROR();
        return 1;
    } catch (const ClipperLib::clipperException&) {
        VX_ERROR();
        return 1;
    }
    return 0;
}

int32_t appendOutline(const GlyphPolygons& glyph, double width, const PlanarUv& text, double depth,
                      EdgedSolid& out) {
    TessHandle tess = newTesselator();
    if (!tess) {
        VX_ERROR();
        return 1;
    }
    try {
        const UvMap uv = uvMapOf(glyph, text);
        const Fixed fixed = fixedFor(glyph, width);
        const Paths region = cleanRegion(glyph, fixed);
        const double top = depth * 0.5;
        std::vector<TessVertex>& vs = out.vertices;
        const std::size_t from = vs.size();
        const Ring outer =
            appendRing(vs, toContours(offsetRegion(region, width, fixed), fixed), top, 0, 1, uv);
        const Ring inner = appendRing(vs, toContours(region, fixed), top, 0, 1, uv);
        std::vector<int32_t> band;
        if (!tesselateRegion(tess.get(), vs, {&outer, &inner}, uv, band)) throw std::bad_alloc();
        tess.reset();
        const std::size_t to = vs.size();
        // Mirrored on its own: the solid's back twins keep their numbers.
        mirrorToBack(vs, from, to, {&band});
        out.outlineIndices.insert(out.outlineIndices.end(), band.begin(), band.end());
    } catch (const std::bad_alloc&) {
        VX_ERROR();
        return 1;
    } catch (const ClipperLib::clipperException&) {
        VX_ERROR();
        return 1;
    }
    return 0;
}

}  // namespace vx
