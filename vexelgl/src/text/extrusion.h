// extrusion.h: one glyph's outline extruded into a solid (front and back
// caps, side walls) and the sub-models that draw it.
//
// The steps: placedOutline takes the outline loaded in the face's slot into
// model units, extrudeSolid tesselates it (polygontesselator.h) and shares
// its vertices into two parts (caps, walls), addSolid puts the parts into a
// build's MeshBatch, subModelAt makes a sub-model at a pen position drawing
// them. makeSolid does the first two in one go. Nothing here makes a GL call
// before addSolid, so extrusion may run on worker threads.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

#include "scene/bounds.h"
#include "scene/mesh.h"
#include "scene/model.h"
#include "text/bevel.h"
#include "text/glyphpolygons.h"

namespace vx {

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
//
// Parts: the faces, the side (bevels and walls), and with an outline its
// band; partCount says how many.
struct GlyphSolid {
    static constexpr uint32_t kMaxParts = 3;
    enum class AtOtherPen { Same, Unknown, Recompute, Rebuild };
    GlyphYRange yRange{};
    Box box;
    uint32_t partCount = 2;
    SharedMesh shared[kMaxParts];  // the parts at the pen they were last made for
    AtOtherPen atOtherPen = AtOtherPen::Same;
    PartVertices parts[kMaxParts];
    double leftmostX = 0;  // the glyph's smallest x, found as the tesselator finds it
    std::vector<double> sharedX[kMaxParts];
    // The parts drawing `shared` from the build's batch (with `Same`, every
    // sub-model of the glyph draws these).
    MeshPart drawn[kMaxParts];
};

// u in whole-text mode, in the tesselator's operations.
float wholeTextU(double x, double pen, double leftmostX, const TextBounds& b);

// The outline of the glyph loaded in the face's slot (which has a shape),
// placed. False: failed (reported, failed set) or no contour survived.
bool placedOutline(FT_Face face, double scale, double depth, GlyphPolygons& glyph, GlyphYRange& yRange,
                   bool& failed);

// Finds out how a whole-text solid serves other pens (before its second
// use, or ahead of time).
void classify(GlyphSolid& solid);

// Extrudes a placed outline at the pen, with the edges (bevel.h; none: the
// tesselator's solid alone); with `classifyNow` a whole-text solid is
// classified at once. False (reported) when the tesselator fails.
bool extrudeSolid(const GlyphPolygons& glyph, double pen, double depth, bool wholeTextUv,
                  const TextBounds& bounds, GlyphSolid& solid, bool classifyNow, const TextEdges& edges = {});

// Extrudes the glyph loaded in the face's slot (which has a shape) at the
// pen. False: failed (reported, failed set) or no contour survived.
bool makeSolid(FT_Face face, double pen, double scale, double depth, bool wholeTextUv,
               const TextBounds& bounds, GlyphSolid& solid, bool& failed, const TextEdges& edges = {});

// Puts the solid's meshes into the batch. False (reported) when it is full.
bool addSolid(GlyphSolid& solid, MeshBatch& batch);

// A sub-model of the glyph at the pen drawing these parts (solid.partCount).
SubModel3D* subModelAt(const GlyphSolid& solid, double pen, const MeshPart* parts);

}  // namespace vx
