// polygontesselator.h: the placed contours of one glyph to a closed solid (CPU only).
//
// extrude builds, from a GlyphPolygons after placeGlyph, a solid centred on
// z = 0: a front cap at z = +depth/2 facing +z, a back cap at z = -depth/2
// facing -z (both triangulated with GLU's tesselator, odd winding rule, so
// holes and overlaps of equal orientation stay open), and side walls along
// every contour, hard at sharp corners and smoothly shaded elsewhere.
//
// Vertex numbering, with n contour points and c intersection vertices
// (N = n + c):
//   0 .. n-1      front cap, one per contour point, contours then points
//   n .. N-1      front cap, created where contours cross
//   N .. 2N-1     back-cap twins of 0 .. N-1, same order
//   2N .. end     side walls, 2 or 4 per contour point
// capIndices (triangles of both caps) refers to 0 .. 2N-1 only, sideIndices
// (wall triangles) to the wall vertices only. Every triangle winds
// counter-clockwise seen from outside the solid.
//
// Texture coordinates: u grows to the right, v runs from -1 at the bottom to
// 0 at the top, over the glyph's own bounds or (wholeTextUv = 1) over the
// text's bounds with the glyph at penX. Wall vertices carry the coordinates
// of the cap vertex they copy. A zero extent is not guarded (infinite or NaN
// coordinates, not a failure).
//
// One object per glyph: construct, extrude once, read the arrays, destroy.
// Does not make any OpenGL call; the GLU tesselator lives only inside extrude.
#pragma once

#include <cstdint>
#include <vector>

#include "text/glyphpolygons.h"

namespace vx {

struct TessVertex {
    double x, y, z;     // model units; &x is what the GLU tesselator reads
    double nx, ny, nz;  // unit normal
    double u, v;        // texture coordinates
};
static_assert(sizeof(TessVertex) == 8 * sizeof(double));

// A wall corner is hard when the cosine of the angle between its two edges is
// at least this (angles up to about 135 degrees; a zero-length edge gives 0).
constexpr double SHARP_CORNER_COS = -0.7071068;

// Appends the side walls of the glyph's contours: for contour point u (over
// all contours, in order) the wall runs from vertices[frontBase + u] to
// vertices[backBase + u], whose positions and texture coordinates its
// vertices copy; 2 or 4 wall vertices per point (hard at sharp corners, see
// SHARP_CORNER_COS), two triangles per edge into sideIndices. extrude builds
// its walls with it; so does the bevelled extrusion (bevel.h), which may
// pass contours of its own (the glyph's, thinned).
void buildSideWalls(std::vector<TessVertex>& vertices, std::vector<int32_t>& sideIndices,
                    const std::vector<GlyphContour>& contours, std::size_t frontBase, std::size_t backBase);
inline void buildSideWalls(std::vector<TessVertex>& vertices, std::vector<int32_t>& sideIndices,
                           const GlyphPolygons& glyph, std::size_t frontBase, std::size_t backBase) {
    buildSideWalls(vertices, sideIndices, glyph.contours(), frontBase, backBase);
}

class PolygonTesselator {
  public:
    PolygonTesselator() = default;
    virtual ~PolygonTesselator() = default;

    // Builds the solid of the placed glyph with the given depth, replacing
    // whatever the arrays held. The five
    // text values are read only when wholeTextUv is 1 (callers pass zeros
    // otherwise). Errors reported by GLU during tesselation are ignored: the
    // triangles delivered are kept and the call succeeds.
    // Returns 0, or 1 (logged) when no GLU tesselator can be created (the
    // arrays are then untouched) or memory runs out.
    int32_t extrude(const GlyphPolygons& glyph, int32_t wholeTextUv, double textMinX, double textMinY,
                    double textMaxX, double textMaxY, double penX, double depth);

    std::vector<TessVertex> vertices;
    std::vector<int32_t> capIndices;
    std::vector<int32_t> sideIndices;
};

}  // namespace vx
