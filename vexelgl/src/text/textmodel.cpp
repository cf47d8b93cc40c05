// textmodel.cpp: the exports of extruded text: one-line and multi-line text
// models and the font test. The glyphs come from glyphcache.h, their solids
// from extrusion.h, the layout from textlayout.h.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "3dlib.h"
#include "text/glyphcache.h"
#include "text/textlayout.h"
#include "zel/zelwide.h"

namespace {
constexpr const char* kLogSource = "src\\model";
constexpr char16_t kOneSpace[] = {32, 0};

std::u16string_view textOf(const char16_t* text) {
    return {text, xcslen(text)};
}
}  // namespace

using namespace vx;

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
        return buildLines(inst, font, size, depth, all, flags, alignment, lineSpacing);
    });
}

extern "C" VX3D_API int32_t vx3dSetTextEdges(LibraryInstance* instance, float bevelWidth,
                                             int32_t bevelSegments, float outlineWidth) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        // Checks first: a refused call keeps the edges as they were.
        if (!std::isfinite(bevelWidth) || !std::isfinite(outlineWidth)) return VX_FAIL(-1);
        if (bevelSegments < 1 || bevelSegments > VX3D_MAX_BEVEL_SEGMENTS) return VX_FAIL(-1);
        inst.textBevelWidth = bevelWidth > 0 ? bevelWidth : 0.0f;
        inst.textBevelSegments = bevelSegments;
        inst.textOutlineWidth = outlineWidth > 0 ? outlineWidth : 0.0f;
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dTestFontFor3D(const char16_t* font, float size, const char16_t* text) {
    if (!text || text[0] == 0) text = kOneSpace;
    try {
        TextFace face(font);
        if (!face.ok()) return 0;
        TextBounds b;
        if (measureText(face.face(), textOf(text), face.scaleFor(size), b) != 0) return 0;
        // No character with a shape leaves an end at its start value.
        constexpr double kMin = TextBounds::kUnseenMin, kMax = TextBounds::kUnseenMax;
        auto unset = [](double v, double start) { return v == start || std::isnan(v); };
        if (unset(b.min[kX], kMin) || unset(b.max[kX], kMax) || unset(b.min[kY], kMin) ||
            unset(b.max[kY], kMax))
            return 0;
        return 1;
    } catch (...) {
        VX_ERROR();
        return 0;
    }
}
