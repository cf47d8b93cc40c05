// bevel.cpp: bevelled glyph solids and outline bands (documented in bevel.h).
//
// [SECTION] Contours in Clipper's fixed point
// [SECTION] Regions through GLU
// [SECTION] Offsets along the vertices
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

// [SECTION] Offsets along the vertices
//
// Where the glyph's contours are simple and apart, and stay so with every
// point moved inwards by the full width, each step's contour is the glyph's
// own with each point moved along a fixed direction by the step's inset:
// the mitre at a convex corner (the exact inset there), an arc of round
// joins at a concave one (points in steps of the tolerance, or the mitre
// when it is within the tolerance of the arc). Every step then has the
// points of the one before in the same order, so the ring between two steps
// is a strip of triangles, and the inner steps can drop the same points
// (those within the tolerance of the chord on the first and the last step).
// Only the face goes through GLU. Where any of this fails, Clipper offsets
// each step (extrudeBevelled's other path).

Vec2d minus(const ContourPoint& a, const ContourPoint& b) {
    return {a.x - b.x, a.y - b.y};
}
double cross(const Vec2d& a, const Vec2d& b) {
    return a.x * b.y - a.y * b.x;
}
double dot(const Vec2d& a, const Vec2d& b) {
    return a.x * b.x + a.y * b.y;
}

// A point of the steps' contours: the glyph point it moves from (over all
// contours, in order) and its direction per unit of inset.
struct Mover {
    int32_t from;
    Vec2d dir;
};

struct VertexOffsets {
    std::vector<std::vector<Mover>> movers;  // per contour
    std::vector<std::vector<int32_t>> kept;  // per contour: positions the inner steps keep
};

// Even-odd containment of p in a contour.
bool inside(const GlyphContour& contour, const ContourPoint& p) {
    bool in = false;
    for (std::size_t i = 0, j = contour.size() - 1; i < contour.size(); j = i++) {
        const ContourPoint& a = contour[i];
        const ContourPoint& b = contour[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

struct Segment {
    Vec2d a, b;
    int32_t contour, from, to;  // positions along the contour
};

double orient(const Vec2d& a, const Vec2d& b, const Vec2d& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether two segments that are not neighbours on one contour meet
// (touching or lying on one line counts).
bool meet(const Segment& s, const Segment& t) {
    if (s.contour == t.contour && (s.to == t.from || s.from == t.to || s.from == t.from)) return false;
    if (std::max(s.a.x, s.b.x) < std::min(t.a.x, t.b.x) || std::max(t.a.x, t.b.x) < std::min(s.a.x, s.b.x) ||
        std::max(s.a.y, s.b.y) < std::min(t.a.y, t.b.y) || std::max(t.a.y, t.b.y) < std::min(s.a.y, s.b.y))
        return false;
    const double o1 = orient(s.a, s.b, t.a), o2 = orient(s.a, s.b, t.b);
    const double o3 = orient(t.a, t.b, s.a), o4 = orient(t.a, t.b, s.b);
    return o1 * o2 <= 0 && o3 * o4 <= 0;
}

// Whether any two segments meet, by a grid of cells; also true when the
// pairs to test pass a bound (the caller then takes the exact path).
bool anyMeet(const std::vector<Segment>& segments) {
    if (segments.empty()) return false;
    double x0 = segments[0].a.x, x1 = x0, y0 = segments[0].a.y, y1 = y0;
    for (const Segment& s : segments)
        for (const Vec2d& p : {s.a, s.b}) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
    const int g = std::clamp(int(std::sqrt(double(segments.size()))), 1, 128);
    const double cw = std::max(x1 - x0, 1e-300) / g, ch = std::max(y1 - y0, 1e-300) / g;
    auto cell = [&](double v, double v0, double c) { return std::clamp(int((v - v0) / c), 0, g - 1); };
    std::vector<std::vector<int32_t>> cells(std::size_t(g) * std::size_t(g));
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& s = segments[k];
        const int cx0 = cell(std::min(s.a.x, s.b.x), x0, cw), cx1 = cell(std::max(s.a.x, s.b.x), x0, cw);
        const int cy0 = cell(std::min(s.a.y, s.b.y), y0, ch), cy1 = cell(std::max(s.a.y, s.b.y), y0, ch);
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                cells[std::size_t(cy) * std::size_t(g) + std::size_t(cx)].push_back(int32_t(k));
    }
    constexpr std::size_t kMostPairs = 4000000;
    std::size_t pairs = 0;
    for (const std::vector<int32_t>& in : cells) {
        pairs += in.size() * in.size() / 2;
        if (pairs > kMostPairs) return true;
        for (std::size_t i = 0; i < in.size(); ++i)
            for (std::size_t j = i + 1; j < in.size(); ++j)
                if (meet(segments[std::size_t(in[i])], segments[std::size_t(in[j])])) return true;
    }
    return false;
}

double distanceToSegment(const Vec2d& p, const Vec2d& a, const Vec2d& b) {
    const Vec2d ab{b.x - a.x, b.y - a.y}, ap{p.x - a.x, p.y - a.y};
    const double l2 = dot(ab, ab);
    const double t = l2 > 0 ? std::clamp(dot(ap, ab) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(ap.x - t * ab.x, ap.y - t * ab.y);
}

// The movers of every contour for an inset of up to `width`, checked and
// thinned; nothing when the steps could not keep the contours' shape.
std::optional<VertexOffsets> vertexOffsets(const GlyphPolygons& glyph, double width, double tolerance) {
    const std::vector<GlyphContour>& contours = glyph.contours();
    VertexOffsets out;
    out.movers.resize(contours.size());
    out.kept.resize(contours.size());
    const double maxStep = 2.0 * std::acos(std::max(-1.0, 1.0 - tolerance / width));
    std::vector<Segment> outer, inner;
    std::vector<GlyphContour> atFull(contours.size());  // each contour at the full inset
    int32_t base = 0;
    for (std::size_t c = 0; c < contours.size(); ++c) {
        const GlyphContour& contour = contours[c];
        const int n = int(contour.size());
        if (n < 3) return std::nullopt;
        double area = 0;
        for (int i = 0, j = n - 1; i < n; j = i++)
            area += contour[size_t(j)].x * contour[size_t(i)].y - contour[size_t(i)].x * contour[size_t(j)].y;
        if (!(area != 0)) return std::nullopt;
        bool evenDepth = true;
        for (std::size_t o = 0; o < contours.size(); ++o)
            if (o != c && inside(contours[o], contour[0])) evenDepth = !evenDepth;
        // +1: the region lies left of the contour's way.
        const double side = (area > 0) == evenDepth ? 1.0 : -1.0;
        std::vector<Mover>& movers = out.movers[c];
        movers.reserve(size_t(n) + 8);
        for (int i = 0; i < n; ++i) {
            const ContourPoint& p = contour[size_t(i)];
            Vec2d d0 = minus(p, contour[size_t((i + n - 1) % n)]),
                  d1 = minus(contour[size_t((i + 1) % n)], p);
            const double l0 = std::hypot(d0.x, d0.y), l1 = std::hypot(d1.x, d1.y);
            if (!(l0 > 0) || !(l1 > 0)) return std::nullopt;
            d0 = {d0.x / l0, d0.y / l0};
            d1 = {d1.x / l1, d1.y / l1};
            const Vec2d n0{-side * d0.y, side * d0.x}, n1{-side * d1.y, side * d1.x};
            const double c01 = std::clamp(dot(n0, n1), -1.0, 1.0);
            const int32_t from = base + i;
            if (side * cross(d0, d1) >= 0 || width * (std::sqrt(2.0 / (1.0 + c01)) - 1.0) <= tolerance) {
                if (1.0 + c01 < 1e-6) return std::nullopt;
                movers.push_back({from, {(n0.x + n1.x) / (1.0 + c01), (n0.y + n1.y) / (1.0 + c01)}});
                continue;
            }
            const double phi = std::acos(c01), sinPhi = std::sin(phi);
            if (sinPhi < 1e-6) return std::nullopt;
            const int segs = std::clamp(int(std::ceil(phi / maxStep)), 1, 64);
            for (int t = 0; t <= segs; ++t) {
                const double a = phi * double(t) / double(segs);
                const double w0 = std::sin(phi - a) / sinPhi, w1 = std::sin(a) / sinPhi;
                movers.push_back({from, {w0 * n0.x + w1 * n1.x, w0 * n0.y + w1 * n1.y}});
            }
        }
        auto at = [&](int32_t e, double inset) {
            const Mover& v = movers[size_t(e)];
            const ContourPoint& p = contour[size_t(v.from - base)];
            return Vec2d{p.x + inset * v.dir.x, p.y + inset * v.dir.y};
        };
        // A segment that turns back at the full inset (a convex curve of a
        // radius below the width) collapses: its two points become one where
        // the segments either side of it meet, moving from the first point
        // (from the second at the contour's start, so that it stays first).
        auto turnsBack = [&](int32_t e, int32_t f) {
            if (movers[size_t(e)].from == movers[size_t(f)].from) return false;
            const Vec2d a = at(e, width), b = at(f, width);
            const Vec2d along = minus(contour[size_t(movers[size_t(f)].from - base)],
                                      contour[size_t(movers[size_t(e)].from - base)]);
            return dot({b.x - a.x, b.y - a.y}, along) <= 0;
        };
        for (int32_t e = 0, checked = 0; checked < int32_t(movers.size());) {
            const int32_t m = int32_t(movers.size());
            if (m < 4) return std::nullopt;
            const int32_t f = (e + 1) % m;
            if (!turnsBack(e, f)) {
                e = f;
                ++checked;
                continue;
            }
            const Vec2d p0 = at((e + m - 1) % m, width), p1 = at(e, width);
            const Vec2d q0 = at(f, width), q1 = at((f + 1) % m, width);
            const Vec2d u{p1.x - p0.x, p1.y - p0.y}, v{q1.x - q0.x, q1.y - q0.y};
            const double den = cross(u, v);
            Vec2d meetAt{(p1.x + q0.x) * 0.5, (p1.y + q0.y) * 0.5};
            if (std::abs(den) > 1e-12 * (dot(u, u) + dot(v, v))) {
                const double t = cross({q0.x - p0.x, q0.y - p0.y}, v) / den;
                const Vec2d x{p0.x + t * u.x, p0.y + t * u.y};
                // Only a meeting point near the collapsing pair is taken.
                if (std::hypot(x.x - meetAt.x, x.y - meetAt.y) <= 2 * width) meetAt = x;
            }
            const int32_t keep = f == 0 ? f : e, drop = f == 0 ? e : f;
            Mover& kept = movers[size_t(keep)];
            const ContourPoint& p = contour[size_t(kept.from - base)];
            kept.dir = {(meetAt.x - p.x) / width, (meetAt.y - p.y) / width};
            movers.erase(movers.begin() + drop);
            // Look again from the segment before the new point.
            e = std::max(0, std::min(keep, drop) - 1);
            checked = 0;
        }
        const int32_t m = int32_t(movers.size());
        for (int32_t e = 0; e < m; ++e) {
            const int32_t f = (e + 1) % m;
            inner.push_back({at(e, width), at(f, width), int32_t(c), e, f});
            const Vec2d q = at(e, width);
            atFull[c].push_back({q.x, q.y});
        }
        for (int i = 0; i < n; ++i) {
            const ContourPoint& a = contour[size_t(i)];
            const ContourPoint& b = contour[size_t((i + 1) % n)];
            outer.push_back({{a.x, a.y}, {b.x, b.y}, int32_t(c), i, (i + 1) % n});
        }
        // Thinning: from each kept point, the farthest one whose chord passes
        // within the tolerance of the points between, on the first step and
        // the last.
        std::vector<int32_t>& kept = out.kept[c];
        constexpr int32_t kLongestRun = 32;
        for (int32_t k = 0; k < m;) {
            kept.push_back(k);
            int32_t next = k + 1;
            for (int32_t e = k + 2; e <= m && e - k <= kLongestRun; ++e) {
                const int32_t end = e % m;
                bool near = true;
                for (int32_t q = k + 1; q < e && near; ++q)
                    near = distanceToSegment(at(q, width), at(k, width), at(end, width)) <= tolerance &&
                           distanceToSegment(at(q, 0), at(k, 0), at(end, 0)) <= tolerance;
                if (!near) break;
                next = e;
            }
            k = next;
        }
        if (kept.size() < 3) return std::nullopt;
        base += n;
    }
    if (anyMeet(outer) || anyMeet(inner)) return std::nullopt;
    // Contours that do not meet can still pass over one another whole (a
    // counter grown past a stroke thinner than twice the width all round):
    // each must lie inside the same contours at the full inset as before.
    for (std::size_t c = 0; c < contours.size(); ++c)
        for (std::size_t o = 0; o < contours.size(); ++o)
            if (o != c && inside(contours[o], contours[c][0]) != inside(atFull[o], atFull[c][0]))
                return std::nullopt;
    return out;
}

// The positions along a contour its thinned first step keeps: the glyph
// points the inner steps' kept movers come from and, where the chord
// between two of them strays from a point between by more than the
// tolerance (only near a curve that collapsed at the full inset), every
// point of that run. Ascending from 0; the whole contour when fewer than
// three remain.
std::vector<int32_t> rimPositions(const GlyphContour& contour, const std::vector<Mover>& movers,
                                  const std::vector<int32_t>& kept, int32_t base, double tolerance) {
    const int32_t n = int32_t(contour.size());
    std::vector<int32_t> seeds;
    seeds.reserve(kept.size());
    for (int32_t e : kept) {
        const int32_t p = movers[size_t(e)].from - base;
        if (seeds.empty() || p != seeds.back()) seeds.push_back(p);
    }
    auto point = [&](int32_t i) {
        const ContourPoint& p = contour[size_t(i % n)];
        return Vec2d{p.x, p.y};
    };
    std::vector<int32_t> out;
    out.reserve(seeds.size() + 8);
    for (std::size_t k = 0; k < seeds.size(); ++k) {
        const int32_t a = seeds[k], b = k + 1 < seeds.size() ? seeds[k + 1] : n;
        bool near = true;
        for (int32_t q = a + 1; q < b && near; ++q)
            near = distanceToSegment(point(q), point(a), point(b)) <= tolerance;
        if (near) {
            out.push_back(a);
        } else {
            for (int32_t q = a; q < b; ++q) out.push_back(q);
        }
    }
    if (out.size() < 3) {
        out.resize(std::size_t(n));
        for (int32_t i = 0; i < n; ++i) out[std::size_t(i)] = i;
    }
    return out;
}

// Triangles between two steps' contours along positions: ring A at
// positions `a` (vertex ia[k] at position a[k]), ring B at `b`, both
// closed and starting at position 0; each triangle wound counter-clockwise
// seen from +z, those without area dropped.
void stitch(const std::vector<TessVertex>& vs, const std::vector<int32_t>& a, const std::vector<int32_t>& ia,
            const std::vector<int32_t>& b, const std::vector<int32_t>& ib, int32_t positions,
            std::vector<int32_t>& triangles) {
    const std::size_t na = a.size(), nb = b.size();
    std::size_t i = 0, j = 0;
    auto emit = [&](int32_t p, int32_t q, int32_t r) {
        const TessVertex& vp = vs[size_t(p)];
        const TessVertex& vq = vs[size_t(q)];
        const TessVertex& vr = vs[size_t(r)];
        const double area = (vq.x - vp.x) * (vr.y - vp.y) - (vr.x - vp.x) * (vq.y - vp.y);
        if (area > 0)
            triangles.insert(triangles.end(), {p, q, r});
        else if (area < 0)
            triangles.insert(triangles.end(), {p, r, q});
    };
    while (i < na || j < nb) {
        const int32_t nextA = i + 1 < na ? a[i + 1] : positions;
        const int32_t nextB = j + 1 < nb ? b[j + 1] : positions;
        if (j >= nb || (i < na && nextA <= nextB)) {
            emit(ia[i], ia[(i + 1) % na], ib[j % nb]);
            ++i;
        } else {
            emit(ia[i % na], ib[(j + 1) % nb], ib[j]);
            ++j;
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
    const double tolerance = std::isfinite(double(size)) ? std::abs(double(size)) / 160.0 : 0.0;
    return {width(bevelWidth), std::clamp(segments, 1, VX3D_MAX_BEVEL_SEGMENTS), width(outlineWidth),
            tolerance};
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
        // Step k's inset, height and profile normal (across, up): a quarter
        // ellipse's, or a chamfer's (wz, w); the rim's normal is the face's.
        struct Step {
            double inset, z, across, up;
        };
        std::vector<Step> profile;
        for (int32_t k = 0; k <= steps; ++k) {
            const double a = round ? std::numbers::pi * 0.5 * double(k) / double(steps) : 0.0;
            const double inset = round ? w * (1.0 - std::cos(a)) : (k == 0 ? 0.0 : w);
            const double z = round ? top - wz + wz * std::sin(a) : (k == 0 ? top - wz : top);
            double across = round ? wz * std::cos(a) : wz, up = round ? w * std::sin(a) : w;
            const double len = std::hypot(across, up);
            across /= len;
            up /= len;
            if (k == steps && k > 0) across = 0, up = 1;
            profile.push_back({inset, z, across, up});
        }
        std::vector<TessVertex>& vs = out.vertices;

        std::optional<VertexOffsets> moved;
        // With an outline band the points move on to the face at w + band;
        // the band is the strip between the last step and the face.
        if (edges.tolerance > 0) moved = vertexOffsets(glyph, w + band, edges.tolerance);
        if (moved) {
            const std::vector<GlyphContour>& contours = glyph.contours();
            // Step 0, the wall's top edge, keeps the glyph's points within the
            // tolerance of its contours (rimPositions), so that the wall and
            // the first strip cost what the inner steps do.
            std::vector<std::vector<int32_t>> lastAt(contours.size()), lastVertex(contours.size());
            std::vector<GlyphContour> rim0(contours.size());
            for (std::size_t c = 0, base = 0; c < contours.size(); base += contours[c].size(), ++c) {
                lastAt[c] = rimPositions(contours[c], moved->movers[c], moved->kept[c], int32_t(base),
                                         edges.tolerance);
                rim0[c].reserve(lastAt[c].size());
                for (int32_t i : lastAt[c]) rim0[c].push_back(contours[c][size_t(i)]);
            }
            std::size_t rimPoints = 0;
            for (const GlyphContour& contour : rim0) rimPoints += contour.size();
            vs.reserve(rimPoints * size_t(steps + 1) * 2 + 64);
            const Ring first = appendRing(vs, rim0, profile[0].z, profile[0].across, profile[0].up, uv);
            // Per contour: the positions and vertices of the step before. Step 0
            // meets step 1 in the order of the glyph points the movers come
            // from; the inner steps meet in the movers' order.
            for (std::size_t c = 0, base = 0; c < contours.size(); base += rim0[c].size(), ++c)
                for (std::size_t j = 0; j < rim0[c].size(); ++j)
                    lastVertex[c].push_back(int32_t(first.first + base + j));
            // Contour c's kept points moved in by a step's inset, at its
            // depth and with its normal, appended to vs; their indices.
            auto movedRing = [&](std::size_t c, std::size_t base, const Step& st) {
                const std::vector<Mover>& movers = moved->movers[c];
                const std::vector<int32_t>& kept = moved->kept[c];
                std::vector<int32_t> vertex;
                vertex.reserve(kept.size());
                for (int32_t e : kept) {
                    const Mover& mv = movers[size_t(e)];
                    const ContourPoint& p = contours[c][size_t(mv.from) - base];
                    TessVertex v{p.x + st.inset * mv.dir.x,
                                 p.y + st.inset * mv.dir.y,
                                 st.z,
                                 0.0,
                                 0.0,
                                 st.up,
                                 0.0,
                                 0.0};
                    const double len = std::hypot(mv.dir.x, mv.dir.y);
                    if (st.across != 0 && len > 0) {
                        v.nx = -st.across * mv.dir.x / len;
                        v.ny = -st.across * mv.dir.y / len;
                    }
                    uv.apply(v);
                    vertex.push_back(int32_t(vs.size()));
                    vs.push_back(v);
                }
                return vertex;
            };
            Ring rim;
            for (int32_t k = 1; k <= steps; ++k) {
                const Step& st = profile[size_t(k)];
                Ring ring{vs.size(), {}};
                std::size_t base = 0;
                for (std::size_t c = 0; c < contours.size(); base += contours[c].size(), ++c) {
                    const std::vector<Mover>& movers = moved->movers[c];
                    const std::vector<int32_t>& kept = moved->kept[c];
                    std::vector<int32_t> vertex = movedRing(c, base, st);
                    ring.sizes.push_back(kept.size());
                    if (k == 1) {
                        std::vector<int32_t> from;
                        from.reserve(kept.size());
                        for (int32_t e : kept) from.push_back(movers[size_t(e)].from - int32_t(base));
                        stitch(vs, lastAt[c], lastVertex[c], from, vertex, int32_t(contours[c].size()),
                               out.sideIndices);
                    } else {
                        stitch(vs, lastAt[c], lastVertex[c], kept, vertex, int32_t(movers.size()),
                               out.sideIndices);
                    }
                    lastAt[c] = kept;
                    lastVertex[c] = std::move(vertex);
                }
                rim = ring;
            }
            if (band > 0) {
                Ring face{vs.size(), {}};
                std::size_t base = 0;
                for (std::size_t c = 0; c < contours.size(); base += contours[c].size(), ++c) {
                    const std::vector<Mover>& movers = moved->movers[c];
                    const std::vector<int32_t>& kept = moved->kept[c];
                    const std::vector<int32_t> vertex = movedRing(c, base, Step{w + band, top, 0.0, 1.0});
                    face.sizes.push_back(kept.size());
                    stitch(vs, kept, lastVertex[c], kept, vertex, int32_t(movers.size()), out.outlineIndices);
                }
                rim = face;
            }
            if (!tesselateRegion(tess.get(), vs, {&rim}, uv, out.capIndices)) throw std::bad_alloc();
            tess.reset();
            const std::size_t front = vs.size();
            mirrorToBack(vs, 0, front, {&out.capIndices, &out.sideIndices, &out.outlineIndices});
            buildSideWalls(vs, out.sideIndices, rim0, first.first, front + first.first);
            return 0;
        }

        const Fixed fixed = fixedFor(glyph, w + band);
        const Paths region = cleanRegion(glyph, fixed);

        // The steps' rings: step 0 is the glyph's own contours (the wall's
        // top edge), the last the face's rim.
        vs.reserve(size_t(steps + 3) * glyph.pointCount() * 2 + 64);
        std::vector<Ring> rings;
        rings.reserve(size_t(steps) + 1);
        std::vector<GlyphContour> last;
        for (int32_t k = 0; k <= steps; ++k) {
            const double inset = profile[size_t(k)].inset, z = profile[size_t(k)].z;
            const double across = profile[size_t(k)].across, up = profile[size_t(k)].up;
            if (k == 0) {
                rings.push_back(appendRing(vs, glyph.contours(), z, across, up, uv));
                continue;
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

bool bevelKeepsContours(const GlyphPolygons& glyph, double width, double tolerance) {
    try {
        return width > 0 && tolerance > 0 && vertexOffsets(glyph, width, tolerance).has_value();
    } catch (const std::bad_alloc&) {
        return false;
    }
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
