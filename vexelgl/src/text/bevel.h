// bevel.h: the edges of extruded text: a bevel on the front and back rims of
// a glyph and an outline band around its face (CPU only, no GL).
//
// A bevel of width w lies inside the glyph's outline: the face is the glyph
// inset by w, and between the outline and the face the rim falls away in
// `segments` steps, flat (one step, a chamfer) or round (a quarter ellipse,
// w wide and min(w, depth / 2) deep). Each step's contour is the glyph
// offset inwards by that step's inset, made by Clipper (clipper.hpp) from
// the glyph's contours cleaned by an even-odd union (the rule the caps are
// filled with): where a stroke or counter is thinner than twice an inset,
// the offset contour leaves it out, so no step crosses itself or another;
// such a stroke ends as a ridge at the height of the last step that held
// it. The rim between two steps is filled with GLU's tesselator. The side
// wall keeps the glyph's own contours (PolygonTesselator's walls), shorter
// by the bevel's depth at either end, so the silhouette seen straight on is
// the unbevelled glyph's. Where the steps move the glyph's points along
// their vertices instead (bevelKeepsContours), every step, the wall's top
// edge too, keeps only the points it needs to stay within the tolerance of
// the glyph's contours, and the steps are stitched as strips: the wall, and
// so the silhouette, is then the glyph's within the tolerance.
//
// An outline band of width o lies on the front and the back plane: without a
// bevel just outside the glyph (the glyph offset outwards by o, less the
// glyph), with one in place of the face's rim (the face inset by o more).
//
// Shading: bevel vertices carry the normal of their step (smooth across the
// steps of a round bevel, the face's +z and the wall's horizontal normals
// only at its two ends), the face and the band +z (or -z at the back); the
// face, the bevel and the wall meet at hard edges (vertices of their own).
// Texture coordinates of every vertex are the planar ones the caps have
// (polygontesselator.h), so the face texture maps onto the inset face as it
// maps onto the whole face, and the side texture runs on from the wall over
// the bevel; vertices GLU makes where contours meet get the same formula.
#pragma once

#include <cstdint>
#include <vector>

#include "text/glyphpolygons.h"
#include "text/polygontesselator.h"
#include "vexelgl.h"

namespace vx {

// The edges of one text build, in model units.
struct TextEdges {
    double bevelWidth = 0;      // 0: no bevel
    int32_t bevelSegments = 1;  // 1 flat, 2 .. VX3D_MAX_BEVEL_SEGMENTS round
    double outlineWidth = 0;    // 0: no outline band
    // How far the inner steps' contours may stray from the exact offset:
    // a quarter of a pixel for the text's size (about 1/160 of it: a capital
    // M of the default title at 720x576 is some 36 pixels high).
    double tolerance = 0;
    bool bevelled() const { return bevelWidth > 0; }
    bool outlined() const { return outlineWidth > 0; }
};

// The edges as an instance keeps them, for text of this size: each width
// at most VX3D_MAX_TEXT_EDGE_PERCENT of |size|, segments within 1 ..
// VX3D_MAX_BEVEL_SEGMENTS, the tolerance |size| / 160.
TextEdges edgesFor(float bevelWidth, int32_t segments, float outlineWidth, float size);

// Planar texture coordinates over the glyph's bounds, or (whole = true) the
// text's with the glyph at penX: those of polygontesselator.h.
struct PlanarUv {
    bool whole = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0, penX = 0;
};

// A solid with edges: vertices and three triangle lists (indices into
// vertices), each triangle counter-clockwise seen from outside.
struct EdgedSolid {
    std::vector<TessVertex> vertices;
    std::vector<int32_t> capIndices;      // the faces (front and back)
    std::vector<int32_t> sideIndices;     // bevels and walls
    std::vector<int32_t> outlineIndices;  // the outline band, front and back
};

// Builds the bevelled solid of a placed glyph (edges.bevelled()), with its
// outline band when edges.outlined(); replaces what `out` held. Returns 0,
// or 1 (logged) when GLU or Clipper fails or memory runs out.
int32_t extrudeBevelled(const GlyphPolygons& glyph, const TextEdges& edges, const PlanarUv& uv, double depth,
                        EdgedSolid& out);

// Whether a bevel moves the glyph's points along their vertices (its steps
// keep the contours' points and shape within the tolerance) rather than
// offsetting each step with Clipper; `width` is the face's inset: the
// bevel's width, plus the outline band's when it has one.
bool bevelKeepsContours(const GlyphPolygons& glyph, double width, double tolerance);

// Appends the outline band of width `width` just outside an unbevelled
// glyph's faces to `out` (whose vertices and lists the tesselator filled).
// Returns 0, or 1 (logged) as above.
int32_t appendOutline(const GlyphPolygons& glyph, double width, const PlanarUv& uv, double depth,
                      EdgedSolid& out);

}  // namespace vx
