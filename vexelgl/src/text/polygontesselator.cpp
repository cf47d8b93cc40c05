// polygontesselator.cpp: glyph contours to caps and side walls (documented in polygontesselator.h).
//
// [SECTION] GLU callbacks
// [SECTION] Steps of extrude
// [SECTION] extrude
#include "text/polygontesselator.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>

#include "log.h"
#include "scene/bounds.h"

namespace vx {

namespace {

constexpr const char* kLogSource = "src\\polygontesselator";

struct TessDeleter {
    void operator()(GLUtesselator* tess) const { gluDeleteTess(tess); }
};
using TessHandle = std::unique_ptr<GLUtesselator, TessDeleter>;

// [SECTION] GLU callbacks
//
// The callbacks run inside gluTessEndPolygon, between C frames: they must not
// throw. They write into the sink given as polygon data and note there when
// memory ran out.
struct TessSink {
    std::vector<TessVertex>& vertices;
    std::vector<int32_t>& capIndices;
    bool outOfMemory = false;
};

// Vertex data handed to GLU is the vertex index itself; the null pointer of
// an empty combine slot reads as index 0.
void* indexData(int32_t index) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(index));
}
std::size_t dataIndex(const void* data) {
    return static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(data));
}

void GLAPIENTRY onTessVertex(void* vertexData, void* polygon) {
    auto& sink = *static_cast<TessSink*>(polygon);
    try {
        sink.capIndices.push_back(static_cast<int32_t>(dataIndex(vertexData)));
    } catch (const std::bad_alloc&) {
        sink.outOfMemory = true;
    }
}

// A new front-cap vertex where edges cross (or vertices coincide): GLU's
// position, normal +z, texture coordinates weighted from its sources.
void GLAPIENTRY onTessCombine(GLdouble coords[3], void* vertexData[4], GLfloat weights[4], void** outData,
                              void* polygon) {
    auto& sink = *static_cast<TessSink*>(polygon);
    const std::size_t count = sink.vertices.size();
    TessVertex v{coords[0], coords[1], coords[2], 0.0, 0.0, 1.0, 0.0, 0.0};
    for (int j = 0; j < 4 && count > 0; ++j) {
        std::size_t source = dataIndex(vertexData[j]);
        if (source >= count) source = 0;  // never read outside the array
        const double w = static_cast<double>(weights[j]);
        v.u += w * sink.vertices[source].u;
        v.v += w * sink.vertices[source].v;
    }
    try {
        sink.vertices.push_back(v);
        *outData = indexData(static_cast<int32_t>(count));
    } catch (const std::bad_alloc&) {
        sink.outOfMemory = true;
        *outData = vertexData[0];
    }
}

// Begin and error (GLenum), edge flag (GLboolean), end: nothing to do. The
// registered edge-flag callback is what makes GLU deliver plain triangles.
void GLAPIENTRY onTessIgnore(GLenum, void*) {}
void GLAPIENTRY onTessIgnore(GLboolean, void*) {}
void GLAPIENTRY onTessIgnore(void*) {}

template <class Function>
_GLUfuncptr gluCallback(Function* function) {
    return reinterpret_cast<_GLUfuncptr>(function);
}

void registerCallbacks(GLUtesselator* tess) {
    using EnumCallback = void(GLAPIENTRY*)(GLenum, void*);
    using FlagCallback = void(GLAPIENTRY*)(GLboolean, void*);
    using PlainCallback = void(GLAPIENTRY*)(void*);
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, gluCallback(static_cast<EnumCallback>(&onTessIgnore)));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, gluCallback(static_cast<FlagCallback>(&onTessIgnore)));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, gluCallback(static_cast<EnumCallback>(&onTessIgnore)));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, gluCallback(&onTessVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, gluCallback(static_cast<PlainCallback>(&onTessIgnore)));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, gluCallback(&onTessCombine));
}

// [SECTION] Steps of extrude

struct TextUv {
    bool whole;
    double minX, minY, maxX, maxY, penX;
};

// One front vertex per contour point, contour order then point order, with
// texture coordinates over the glyph's or the text's bounds.
void buildCapVertices(std::vector<TessVertex>& vertices, const GlyphPolygons& glyph, const TextUv& text,
                      double depth) {
    const std::vector<GlyphContour>& contours = glyph.contours();
    std::optional<Bounds<double, 2>> seen;
    for (const GlyphContour& contour : contours)
        for (const ContourPoint& p : contour) widen(seen, {p.x, p.y});
    const Bounds<double, 2> box = seen.value_or(Bounds<double, 2>{});
    const double gMinX = box.min[kX], gMaxX = box.max[kX], gMinY = box.min[kY], gMaxY = box.max[kY];
    const double z = depth * 0.5;
    for (const GlyphContour& contour : contours) {
        for (const ContourPoint& p : contour) {
            double u, t;
            if (text.whole) {
                u = (p.x + text.penX - gMinX) / (text.maxX - text.minX);
                t = (p.y - text.minY) / (text.maxY - text.minY);
            } else {
                u = (p.x - gMinX) / (gMaxX - gMinX);
                t = (p.y - gMinY) / (gMaxY - gMinY);
            }
            // -(1 - t), not t - 1: the top edge gets -0.0.
            vertices.push_back({p.x, p.y, z, 0.0, 0.0, 1.0, u, -(1.0 - t)});
        }
    }
}

// Returns false when a callback ran out of memory.
bool tesselateFrontCap(GLUtesselator* tess, std::vector<TessVertex>& vertices,
                       std::vector<int32_t>& capIndices, const GlyphPolygons& glyph) {
    TessSink sink{vertices, capIndices};
    gluTessBeginPolygon(tess, &sink);
    int32_t i = 0;
    for (const GlyphContour& contour : glyph.contours()) {
        gluTessBeginContour(tess);
        for (std::size_t k = 0; k < contour.size(); ++k, ++i) {
            gluTessVertex(tess, &vertices[static_cast<std::size_t>(i)].x, indexData(i));
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    return !sink.outOfMemory;
}

// Drops triangles whose three corners share exactly the same x or the same y.
void removeDegenerateTriangles(const std::vector<TessVertex>& vertices, std::vector<int32_t>& capIndices) {
    std::size_t kept = 0;
    for (std::size_t t = 0; t + 2 < capIndices.size(); t += 3) {
        const int32_t a = capIndices[t], b = capIndices[t + 1], c = capIndices[t + 2];
        const TessVertex& va = vertices[static_cast<std::size_t>(a)];
        const TessVertex& vb = vertices[static_cast<std::size_t>(b)];
        const TessVertex& vc = vertices[static_cast<std::size_t>(c)];
        const bool sameX = va.x == vb.x && va.x == vc.x;
        const bool sameY = va.y == vb.y && va.y == vc.y;
        if (sameX || sameY) continue;
        capIndices[kept] = a;
        capIndices[kept + 1] = b;
        capIndices[kept + 2] = c;
        kept += 3;
    }
    capIndices.resize(kept);
}

// Twins of all front vertices at the back, and the front triangles mirrored
// (a, c, b) so they wind counter-clockwise seen from -z.
void buildBackCap(std::vector<TessVertex>& vertices, std::vector<int32_t>& capIndices, double depth) {
    const std::size_t n = vertices.size();
    const double z = -depth * 0.5;
    vertices.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        TessVertex v = vertices[i];
        v.z = z;
        v.nz = -v.nz;
        vertices[n + i] = v;
    }
    const std::size_t front = capIndices.size();
    const auto offset = static_cast<int32_t>(n);
    capIndices.resize(2 * front);
    for (std::size_t t = 0; t < front; t += 3) {
        capIndices[front + t] = offset + capIndices[t];
        capIndices[front + t + 1] = offset + capIndices[t + 2];
        capIndices[front + t + 2] = offset + capIndices[t + 1];
    }
}

// One contour edge, from point k to point k + 1 (wrapped).
struct Edge {
    double dx, dy, length;
    Vec2d normal;
};

// Each edge measured once: the normal is edgeNormal's, and the corner cosine
// and vertex normal below are computed from these in exactly the operations
// of cornerCosine and vertexNormal (negating a difference is exact), so the
// walls get the same bits at a fraction of the square roots and wraps.
void measureEdges(const GlyphContour& contour, std::vector<Edge>& edges) {
    const std::size_t m = contour.size();
    edges.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        const ContourPoint& a = contour[k];
        const ContourPoint& b = contour[k + 1 < m ? k + 1 : 0];
        Edge& e = edges[k];
        e.dx = b.x - a.x;
        e.dy = b.y - a.y;
        e.length = std::sqrt(e.dx * e.dx + e.dy * e.dy);
        e.normal = e.length == 0.0 ? Vec2d{0.0, 0.0} : Vec2d{e.dy / e.length, -e.dx / e.length};
    }
}

// cornerCosine at the point between edges `in` and `out`.
double cosineBetween(const Edge& in, const Edge& out) {
    const double lengths = in.length * out.length;
    if (lengths == 0.0) return 0.0;
    return ((-in.dx) * out.dx + (-in.dy) * out.dy) / lengths;
}

// vertexNormal at the point between edges `in` and `out`.
Vec2d normalBetween(const Edge& in, const Edge& out) {
    const double sx = in.normal.x + out.normal.x;
    const double sy = in.normal.y + out.normal.y;
    const double len = std::sqrt(sx * sx + sy * sy);
    if (len == 0.0) return {0.0, 0.0};
    return {sx / len, sy / len};
}

TessVertex wallVertex(const TessVertex& cap, Vec2d normal) {
    TessVertex v = cap;
    v.nx = normal.x;
    v.ny = normal.y;
    v.nz = 0.0;
    return v;
}

}  // namespace

// A quad per contour edge, from the front and back copies of its two points.
// A sharp corner gets a second pair of copies carrying the normal of the edge
// that ends there, so the faces on both sides of it are flat.
void buildSideWalls(std::vector<TessVertex>& vertices, std::vector<int32_t>& sideIndices,
                    const std::vector<GlyphContour>& contours, std::size_t frontBase, std::size_t backBase) {
    std::vector<Edge> edges;
    std::size_t u = 0;  // contour point over all contours
    for (const GlyphContour& contour : contours) {
        measureEdges(contour, edges);
        const auto s = static_cast<int32_t>(vertices.size());
        const std::size_t m = contour.size();
        for (std::size_t k = 0; k < m; ++k, ++u) {
            const TessVertex front = vertices[frontBase + u];
            const TessVertex back = vertices[backBase + u];
            const Edge& in = edges[k > 0 ? k - 1 : m - 1];
            const Edge& out = edges[k];
            const double cosine = cosineBetween(in, out);
            const bool sharp = SHARP_CORNER_COS <= cosine && cosine <= 1.0;
            if (sharp) {
                vertices.push_back(wallVertex(front, in.normal));
                vertices.push_back(wallVertex(back, in.normal));
            }
            const Vec2d w = sharp ? out.normal : normalBetween(in, out);
            vertices.push_back(wallVertex(front, w));
            vertices.push_back(wallVertex(back, w));

            const auto g = static_cast<int32_t>(vertices.size());
            const int32_t h = k + 1 < m ? g : s;
            sideIndices.insert(sideIndices.end(), {g - 2, g - 1, h, h, g - 1, h + 1});
        }
    }
}

// [SECTION] extrude

int32_t PolygonTesselator::extrude(const GlyphPolygons& glyph, int32_t wholeTextUv, double textMinX,
                                   double textMinY, double textMaxX, double textMaxY, double penX,
                                   double depth) {
    TessHandle tess(gluNewTess());
    if (!tess) {
        VX_ERROR();
        return 1;
    }
    try {
        registerCallbacks(tess.get());
        vertices.clear();
        capIndices.clear();
        sideIndices.clear();

        // Reserve for the usual case so nothing moves while the arrays grow:
        // a few intersection vertices, about one cap triangle per point and
        // contour, at most four wall vertices and exactly two wall triangles
        // per point.
        const std::size_t points = glyph.pointCount();
        const std::size_t contourCount = glyph.contours().size();
        const std::size_t capVertexGuess = points + points / 16 + 16;
        vertices.reserve(2 * capVertexGuess + 4 * points);
        capIndices.reserve(6 * (capVertexGuess + 2 * contourCount));
        sideIndices.reserve(6 * points);

        const TextUv text{wholeTextUv == 1, textMinX, textMinY, textMaxX, textMaxY, penX};
        buildCapVertices(vertices, glyph, text, depth);
        const bool capComplete = tesselateFrontCap(tess.get(), vertices, capIndices, glyph);
        tess.reset();
        if (!capComplete) {
            VX_ERROR();
            return 1;
        }
        removeDegenerateTriangles(vertices, capIndices);
        const std::size_t capVertexCount = vertices.size();
        buildBackCap(vertices, capIndices, depth);
        buildSideWalls(vertices, sideIndices, glyph, 0, capVertexCount);
    } catch (const std::bad_alloc&) {
        VX_ERROR();
        return 1;
    }
    return 0;
}

}  // namespace vx
