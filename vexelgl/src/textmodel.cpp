// textmodel.cpp: text extruded from font glyphs: one-line and multi-line
// models and the font test (see textmodel.h).
//
// [SECTION] Faces, pens and measuring
// [SECTION] One glyph's sub-model
// [SECTION] One-line text
// [SECTION] Multi-line text
// [SECTION] Exports
#include "textmodel.h"

#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace

int measureText(FT_Face face, std::u16string_view text, double scale, TextBounds& b) {
    b = TextBounds{};
    Pen pen;
    for (char16_t c : text) {
        if (!loadOutline(face, c)) return -1;
        FT_GlyphSlot slot = face->glyph;
        const GlyphMetrics m = glyphMetrics(*slot);
        if (!hasShape(slot->outline)) {
            pen.advance(m, scale);
            continue;
        }
        if (FT_Outline_Check(&slot->outline) != 0) return VX_FAIL(-1);
        FT_BBox box;
        if (FT_Outline_Get_BBox(&slot->outline, &box) != 0) return VX_FAIL(-1);
        pen.advance(m, scale);
        b.minX = std::min(b.minX, toOutlineUnits(box.xMin) * scale + pen.x);
        b.maxX = std::max(b.maxX, toOutlineUnits(box.xMax) * scale + pen.x);
        b.minY = std::min(b.minY, toOutlineUnits(box.yMin) * scale);
        b.maxY = std::max(b.maxY, toOutlineUnits(box.yMax) * scale);
    }
    return 0;
}

// [SECTION] One glyph's sub-model ------------------------------------------------

namespace {

// The corners of one part's triangles straight from the tesselator's
// vertices: what expanding faces whose three indices all name vertex i + 1
// would give.
void cornersOf(const std::vector<TessVertex>& vertices, const std::vector<int32_t>& indices, CornerStreams& out) {
    out.positions.clear();
    out.uvs.clear();
    out.normals.clear();
    out.positions.reserve(indices.size());
    out.uvs.reserve(indices.size());
    out.normals.reserve(indices.size());
    for (int32_t i : indices) {
        const TessVertex& v = vertices[size_t(i)];
        out.positions.push_back({float(v.x), float(v.y), float(v.z)});
        out.uvs.push_back({float(v.u), float(v.v)});
        out.normals.push_back({float(v.nx), float(v.ny), float(v.nz)});
    }
}

bool finitePoints(const GlyphPolygons& glyph) {
    for (const GlyphContour& contour : glyph.contours())
        for (const ContourPoint& p : contour)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

struct SubModelOwner {
    SubModel3D* sub = nullptr;
    ~SubModelOwner() { destroySubModel(sub); }
    SubModel3D* release() { return std::exchange(sub, nullptr); }
};

}  // namespace

SubModel3D* buildGlyphSubModel(FT_Face face, double pen, double scale, double depth, bool wholeTextUv,
                               const TextBounds& bounds, GlyphYRange& yRange, bool& failed) {
    failed = false;
    FT_GlyphSlot slot = face->glyph;
    const GlyphMetrics m = glyphMetrics(*slot);
    if (FT_Outline_Check(&slot->outline) != 0) {
        failed = true;
        return VX_FAIL(nullptr);
    }
    GlyphPolygons glyph;
    if (glyph.addOutline(&slot->outline) != 0) {
        failed = true;
        return VX_FAIL(nullptr);
    }
    // Every contour had fewer than 3 points: nothing to extrude; the glyph
    // only moves the pen, like a space.
    if (glyph.contours().empty()) return nullptr;
    yRange = glyph.placeGlyph(m.horiBearingX, m.width, scale);
    // GLU's tesselator crashes on coordinates that are not finite (a NaN or
    // infinite size or depth): such a text cannot be built.
    if (!std::isfinite(depth) || !finitePoints(glyph)) {
        failed = true;
        return VX_FAIL(nullptr);
    }

    SubModelOwner owner;
    owner.sub = new SubModel3D();
    SubModel3D& sub = *owner.sub;
    sub.position = {float(pen), 0, 0};
    sub.partCount = 2;
    sub.parts.resize(2);

    PolygonTesselator tess;
    const int32_t status = wholeTextUv ? tess.extrude(glyph, 1, bounds.minX, bounds.minY, bounds.maxX, bounds.maxY,
                                                      pen, depth)
                                       : tess.extrude(glyph, 0, 0, 0, 0, 0, 0, depth);
    if (status != 0) {
        failed = true;
        return VX_FAIL(nullptr);
    }
    // The box covers every vertex of the solid, caps and walls alike.
    std::vector<Vec3f> all;
    all.reserve(tess.vertices.size());
    for (const TessVertex& v : tess.vertices) all.push_back({float(v.x), float(v.y), float(v.z)});
    extendBounds(sub.boundingBox, all, true);

    CornerStreams corners;
    SharedMesh shared;
    const std::vector<int32_t>* lists[2] = {&tess.capIndices, &tess.sideIndices};
    for (uint32_t p = 0; p < 2; ++p) {
        cornersOf(tess.vertices, *lists[p], corners);
        shareVertices(corners, shared);
        uploadSharedPart(sub, p, shared);
    }
    return owner.release();
}

namespace {

// [SECTION] One-line text ----------------------------------------------------------

std::u16string_view textOf(const char16_t* text) { return {text, xcslen(text)}; }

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

int32_t buildOneLine(LibraryInstance& inst, const char16_t* font, float size, float depth,
                     std::u16string_view text, int32_t flags) {
    ModelOwner owner;
    TextFace face(font);
    if (!face.ok()) return VX_FAIL(0);
    const double scale = face.scaleFor(size);
    const bool wholeUv = (flags & kTextFlagWholeUv) != 0;
    TextBounds bounds;
    if (wholeUv) measureText(face.face(), text, scale, bounds);

    Pen pen;
    double yMin = 1e7, yMax = -1e7;
    for (char16_t c : text) {
        if (!loadOutline(face.face(), c)) return VX_FAIL(0);
        const GlyphMetrics m = glyphMetrics(*face.face()->glyph);
        pen.advance(m, scale);
        if (!hasShape(face.face()->glyph->outline)) continue;
        GlyphYRange range{};
        bool failed = false;
        SubModel3D* sub = buildGlyphSubModel(face.face(), pen.x, scale, depth, wholeUv, bounds, range, failed);
        if (failed) return VX_FAIL(0);
        if (!sub) continue;
        yMin = std::min(yMin, range.minY);
        yMax = std::max(yMax, range.maxY);
        listAppend(&owner.model->subModels, &sub->node);
    }
    Model3D& model = *owner.model;
    if (SubModel3D* firstSub = first<SubModel3D>(model.subModels)) {
        const double cy = yMax - (yMax - yMin) * 0.5;
        const auto* lastSub = reinterpret_cast<const SubModel3D*>(listLast(&model.subModels));
        const float left = firstSub->position.x + firstSub->boundingBox.minX;
        const float right = lastSub->position.x + lastSub->boundingBox.maxX;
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
        line.text = text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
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

    TextBounds block;
    double yOff = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        TextLine& line = lines[k];
        measureText(face.face(), line.text, scale, line.measured);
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

    yOff = 0;
    for (TextLine& line : lines) {
        Pen pen;
        for (char16_t c : line.text) {
            if (!loadOutline(face.face(), c)) return VX_FAIL(0);
            const GlyphMetrics m = glyphMetrics(*face.face()->glyph);
            pen.advance(m, scale);
            if (!hasShape(face.face()->glyph->outline)) continue;
            GlyphYRange range{};
            bool failed = false;
            SubModel3D* sub = buildGlyphSubModel(face.face(), pen.x, scale, depth, wholeUv, block, range, failed);
            if (failed) return VX_FAIL(0);
            if (!sub) continue;
            sub->position.y = float(yOff);
            line.subMinX = std::min(line.subMinX, double(sub->position.x + sub->boundingBox.minX));
            line.subMaxX = std::max(line.subMaxX, double(sub->position.x + sub->boundingBox.maxX));
            listAppend(&owner.model->subModels, &sub->node);
            line.subModels.push_back(sub);
        }
        yOff -= step;
    }

    double widestLeft = 1e7, widestRight = -1e7;
    for (const TextLine& line : lines) {
        if (line.subModels.empty()) continue;
        widestLeft = std::min(widestLeft, line.subMinX);
        widestRight = std::max(widestRight, line.subMaxX);
    }
    for (TextLine& line : lines) {
        if (line.subModels.empty()) continue;
        switch (alignment) {
            case kTextAlignLeft: shiftLine(line, -line.subMinX); break;
            case kTextAlignCenter:
                shiftLine(line, ((widestRight - widestLeft) - (line.subMaxX - line.subMinX)) * 0.5 + widestLeft -
                                    line.subMinX);
                break;
            case kTextAlignRight: shiftLine(line, widestRight - line.subMaxX); break;
            default: break;  // lines stay where layout put them
        }
    }

    Model3D& model = *owner.model;
    if (SubModel3D* firstSub = first<SubModel3D>(model.subModels)) {
        float lo = firstSub->position.x + firstSub->boundingBox.minX;
        float hi = firstSub->position.x + firstSub->boundingBox.maxX;
        forEach<SubModel3D>(model.subModels, [&](SubModel3D& s) {
            lo = std::min({lo, s.position.x + s.boundingBox.minX, s.position.x + s.boundingBox.maxX});
            hi = std::max({hi, s.position.x + s.boundingBox.minX, s.position.x + s.boundingBox.maxX});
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

extern "C" VX3D_API int32_t vx3dAdd3DModelExtrudedFont(LibraryInstance* instance, const char16_t* font, float size,
                                                       float depth, const char16_t* text, int32_t flags) {
    if (!text || text[0] == 0) text = kOneSpace;
    return VX_GUARDED(instance, 0, [&](LibraryInstance& inst) {
        return buildOneLine(inst, font, size, depth, textOf(text), flags);
    });
}

extern "C" VX3D_API int32_t vx3dAdd3DModelExtrudedFont2(LibraryInstance* instance, const char16_t* font, float size,
                                                        float depth, const char16_t* text, int32_t flags,
                                                        int32_t alignment, uint32_t lineSpacing) {
    if (!text || text[0] == 0) return vx3dAdd3DModelExtrudedFont(instance, font, size, depth, kOneSpace, flags);
    const std::u16string_view all = textOf(text);
    const size_t breaks = size_t(std::count(all.begin(), all.end(), kTextLineBreak));
    if (breaks == 0) return vx3dAdd3DModelExtrudedFont(instance, font, size, depth, text, flags);
    if (breaks == 1 && all.back() == kTextLineBreak) {
        if (all.size() == 1) return vx3dAdd3DModelExtrudedFont(instance, font, size, depth, kOneSpace, flags);
        const std::u16string copy(all.substr(0, all.size() - 1));
        return vx3dAdd3DModelExtrudedFont(instance, font, size, depth, copy.c_str(), flags);
    }
    std::vector<TextLine> lines = splitLines(all);
    return VX_GUARDED(instance, 0, [&](LibraryInstance& inst) {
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
