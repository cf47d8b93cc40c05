// textlayout.cpp: measuring text and laying out one-line and multi-line
// text models (documented in textlayout.h).
//
// [SECTION] Pen and measuring
// [SECTION] One line
// [SECTION] Multi-line text
#include "text/textlayout.h"

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "scene/model.h"
#include "text/glyphcache.h"
#include "text/shaping.h"

namespace {
constexpr const char* kLogSource = "src\\model";
}  // namespace

namespace vx {

// [SECTION] Pen and measuring ----------------------------------------------------

void Pen::advance(const GlyphMetrics& cur, double scale) {
    if (started)
        x = x + (-0.5 * previous.width - previous.horiBearingX + previous.horiAdvance + cur.horiBearingX +
                 0.5 * cur.width) *
                    scale;
    started = true;
    previous = cur;
    previousScale = scale;
}

void Pen::advance(const GlyphMetrics& cur, double scale, double advanceScale) {
    if (!started || (previousScale == scale && advanceScale == scale)) return advance(cur, scale);
    x = x + (-0.5 * previous.width - previous.horiBearingX) * previousScale +
        previous.horiAdvance * advanceScale + (cur.horiBearingX + 0.5 * cur.width) * scale;
    previous = cur;
    previousScale = scale;
}

namespace {

// A line as the layout walks it: its characters, one glyph each, placed by
// the pen; or the glyphs the shaper made of them, where it put them.
struct LineGlyphs {
    std::u16string_view text;
    const std::vector<ShapedGlyph>* shaped = nullptr;
};

// A coordinate moved by a shaped glyph's offset. Unshaped glyphs have none,
// and their coordinates stay exactly what they were.
double offsetBy(double v, double offset) {
    return offset == 0 ? v : v + offset;
}

// Calls visit(glyph, pen, yOffset) for every glyph of the line in order
// (yOffset in model units, 0 unless the shaper moved the glyph up or down).
// The pen is the x of the glyph's sub-model origin, the centre of its metric
// box, moved from glyph to glyph by Pen::advance: unshaped by the previous
// character's advance, shaped by the step between the two glyphs' origins
// that the shaper chose (its advance, kerning and offsets). A shaper that
// keeps every glyph's own advance so places glyphs exactly as without it.
// False when a glyph cannot be loaded (reported by the cache) or visit
// returns false.
// `scale` is the chosen face's; each glyph has its face's own.
template <class Visit>
bool walkLine(GlyphCache& glyphs, const LineGlyphs& line, double scale, Visit&& visit) {
    Pen pen;
    if (!line.shaped) {
        for (char16_t c : line.text) {
            GlyphCache::Glyph* g = glyphs.load(c);
            if (!g) return false;
            pen.advance(g->metrics, g->scale, pen.previousScale);
            if (!visit(*g, pen.x, 0.0)) return false;
        }
        return true;
    }
    FT_Pos previousX = 0;
    for (const ShapedGlyph& shaped : *line.shaped) {
        GlyphCache::Glyph* g = glyphs.loadIndex(shaped.index);
        if (!g) return false;
        pen.previous.horiAdvance = toOutlineUnits(shaped.x - previousX);
        previousX = shaped.x;
        pen.advance(g->metrics, g->scale, scale);
        if (!visit(*g, pen.x, toOutlineUnits(shaped.y) * scale)) return false;
    }
    return true;
}

int measureWith(GlyphCache& glyphs, const LineGlyphs& line, double scale, TextBounds& b) {
    b = TextBounds::unseen();
    const bool measured =
        walkLine(glyphs, line, scale, [&](const GlyphCache::Glyph& g, double pen, double y) {
            if (!g.shape) return true;
            const FT_BBox* box = glyphs.outlineBox(g);
            if (!box) return false;
            const double s = g.scale;
            b.merge({{toOutlineUnits(box->xMin) * s + pen, offsetBy(toOutlineUnits(box->yMin) * s, y)},
                     {toOutlineUnits(box->xMax) * s + pen, offsetBy(toOutlineUnits(box->yMax) * s, y)}});
            return true;
        });
    return measured ? 0 : -1;
}

}  // namespace

int measureText(FT_Face face, std::u16string_view text, double scale, TextBounds& b) {
    GlyphCache glyphs(face, scale, 0, false, false);
    return measureWith(glyphs, {text}, scale, b);
}

namespace {

// Lays out one line: every glyph moves the pen, every one with a shape gets
// its sub-model, handed to take(sub-model, glyph, yOffset). False (reported)
// when a glyph fails to load or build. Like measureWith, it walks the line
// with walkLine.
template <class Take>
bool buildLineGlyphs(GlyphCache& glyphs, const LineGlyphs& line, double scale, Take&& take) {
    const bool built = walkLine(glyphs, line, scale, [&](GlyphCache::Glyph& g, double pen, double y) {
        if (!g.shape) return true;
        bool failed = false;
        SubModel3D* sub = glyphs.subModel(g, pen, failed);
        if (failed) return false;
        if (sub) take(sub, g, y);
        return true;
    });
    return built ? true : VX_FAIL(false);
}

// Extrudes ahead every glyph the lines use.
void prepareGlyphs(GlyphCache& glyphs, std::span<const LineGlyphs> lines) {
    std::vector<std::u16string_view> texts;
    std::vector<FT_UInt> indices;
    for (const LineGlyphs& line : lines) {
        if (!line.shaped) {
            texts.push_back(line.text);
            continue;
        }
        for (const ShapedGlyph& g : *line.shaped) indices.push_back(g.index);
    }
    if (!texts.empty()) glyphs.prepare(texts);
    if (!indices.empty()) glyphs.prepare(std::span<const FT_UInt>(indices));
}

// The line shaped when the flags ask for it. False (reported) when shaping fails.
bool shapeIfAsked(Shaper* shaper, std::u16string_view text, std::vector<ShapedGlyph>& shaped,
                  LineGlyphs& line) {
    line = {text};
    if (!shaper) return true;
    if (!shaper->shape(text, shaped)) return false;
    line.shaped = &shaped;
    return true;
}

}  // namespace

// [SECTION] One line ----------------------------------------------------------------

int32_t buildOneLine(LibraryInstance& inst, const char16_t* font, float size, float depth,
                     std::u16string_view text, int32_t flags) {
    PendingModel pending;
    TextFace face(font);
    if (!face.ok()) return VX_FAIL(0);
    const double scale = face.scaleFor(size);
    const bool wholeUv = (flags & kTextFlagWholeUv) != 0;
    FaceSet faces(face.face(), scale, font, size);
    GlyphCache glyphs(faces, depth, wholeUv);
    glyphs.setEdges(edgesFor(inst.textBevelWidth, inst.textBevelSegments, inst.textOutlineWidth, size));
    LineGlyphs line;
    std::vector<ShapedGlyph> shaped;
    {
        std::optional<Shaper> shaper;
        if ((flags & kTextFlagShaped) != 0) shaper.emplace(glyphs);
        if (!shapeIfAsked(shaper ? &*shaper : nullptr, text, shaped, line)) return VX_FAIL(0);
    }
    TextBounds bounds = TextBounds::unseen();
    if (wholeUv) measureWith(glyphs, line, scale, bounds);
    glyphs.setTextBounds(bounds);
    prepareGlyphs(glyphs, std::span(&line, 1));

    GlyphYRange ys = GlyphYRange::unseen();
    const bool built =
        buildLineGlyphs(glyphs, line, scale, [&](SubModel3D* sub, const GlyphCache::Glyph& g, double y) {
            if (y == 0) {
                ys.merge(g.solid->yRange);
            } else {
                ys.merge(g.solid->yRange.shifted({y}));
                sub->position.y = float(y);
            }
            pending.add(sub);
        });
    if (!built || !glyphs.finish()) return 0;  // reported where it failed
    faces.reportMissing();
    Model3D& model = pending.model();
    if (SubModel3D* firstSub = first<SubModel3D>(model.subModels)) {
        const double cy = ys.max[0] - (ys.max[0] - ys.min[0]) * 0.5;
        const auto* lastSub = reinterpret_cast<const SubModel3D*>(listLast(&model.subModels));
        const float left = firstSub->position.x + firstSub->boundingBox.min[kX];
        const float right = lastSub->position.x + lastSub->boundingBox.max[kX];
        const float cx = right - (right - left) * 0.5f;
        forEach<SubModel3D>(model.subModels, [&](SubModel3D& s) {
            s.position.x -= cx;
            s.position.y -= float(cy);
        });
    }
    return pending.append(inst);
}

// [SECTION] Multi-line text -----------------------------------------------------------

namespace {

struct TextLine {
    std::u16string_view text;
    LineGlyphs glyphs;  // the text, or its shaped glyphs
    std::vector<ShapedGlyph> shaped;
    TextBounds measured = TextBounds::unseen();
    Bounds<double, 1> subX = Bounds<double, 1>::unseen();  // x covered by the line's sub-models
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
    line.subX = line.subX.shifted({d});
}

// Moves each line with sub-models so that the lines align within the widest.
void alignLines(std::vector<TextLine>& lines, int32_t alignment) {
    Bounds<double, 1> widest = Bounds<double, 1>::unseen();
    for (const TextLine& line : lines)
        if (!line.subModels.empty()) widest.merge(line.subX);
    const double widestLeft = widest.min[0], widestRight = widest.max[0];
    for (TextLine& line : lines) {
        if (line.subModels.empty()) continue;
        const double left = line.subX.min[0], right = line.subX.max[0];
        switch (alignment) {
            case kTextAlignLeft:
                shiftLine(line, -left);
                break;
            case kTextAlignCenter:
                shiftLine(line, ((widestRight - widestLeft) - (right - left)) * 0.5 + widestLeft - left);
                break;
            case kTextAlignRight:
                shiftLine(line, widestRight - right);
                break;
            default:
                break;  // lines stay where layout put them
        }
    }
}

}  // namespace

int32_t buildLines(LibraryInstance& inst, const char16_t* font, float size, float depth,
                   std::u16string_view text, int32_t flags, int32_t alignment, uint32_t lineSpacing) {
    std::vector<TextLine> lines = splitLines(text);
    PendingModel pending;
    TextFace face(font);
    if (!face.ok()) return VX_FAIL(0);
    const double scale = face.scaleFor(size);
    const double step = double(size) * 2.0 / 100.0 * double(lineSpacing);
    const bool wholeUv = (flags & kTextFlagWholeUv) != 0;
    FaceSet faces(face.face(), scale, font, size);
    GlyphCache glyphs(faces, depth, wholeUv);
    glyphs.setEdges(edgesFor(inst.textBevelWidth, inst.textBevelSegments, inst.textOutlineWidth, size));
    {
        std::optional<Shaper> shaper;
        if ((flags & kTextFlagShaped) != 0) shaper.emplace(glyphs);
        for (TextLine& line : lines)
            if (!shapeIfAsked(shaper ? &*shaper : nullptr, line.text, line.shaped, line.glyphs))
                return VX_FAIL(0);
    }

    // Every line is measured (its box counts for the centring below); the
    // union of the line boxes is the whole text's, which lines without a
    // shape (still unseen) do not widen.
    std::optional<TextBounds> block;
    double yOff = 0;
    for (TextLine& line : lines) {
        measureWith(glyphs, line.glyphs, scale, line.measured);
        line.measured.min[kY] += yOff;
        line.measured.max[kY] += yOff;
        yOff -= step;
        merge(block, line.measured);
    }
    glyphs.setTextBounds(*block);
    std::vector<LineGlyphs> walked;
    for (const TextLine& line : lines) walked.push_back(line.glyphs);
    prepareGlyphs(glyphs, walked);

    yOff = 0;
    for (TextLine& line : lines) {
        const bool built = buildLineGlyphs(
            glyphs, line.glyphs, scale, [&](SubModel3D* sub, const GlyphCache::Glyph&, double y) {
                sub->position.y = float(offsetBy(yOff, y));
                line.subX.merge({{double(sub->position.x + sub->boundingBox.min[kX])},
                                 {double(sub->position.x + sub->boundingBox.max[kX])}});
                pending.add(sub);
                line.subModels.push_back(sub);
            });
        if (!built) return 0;  // reported where it failed
        yOff -= step;
    }
    if (!glyphs.finish()) return 0;
    faces.reportMissing();
    alignLines(lines, alignment);

    Model3D& model = pending.model();
    if (SubModel3D* firstSub = first<SubModel3D>(model.subModels)) {
        // Both ends of every sub-model box widen the x range.
        const float firstX = firstSub->position.x;
        Bounds<float, 1> xs{{firstX + firstSub->boundingBox.min[kX]},
                            {firstX + firstSub->boundingBox.max[kX]}};
        forEach<SubModel3D>(model.subModels, [&](SubModel3D& s) {
            xs.widen({s.position.x + s.boundingBox.min[kX]});
            xs.widen({s.position.x + s.boundingBox.max[kX]});
        });
        const float cx = xs.max[0] - (xs.max[0] - xs.min[0]) * 0.5f;
        const double cy = block->max[kY] - (block->max[kY] - block->min[kY]) * 0.5;
        forEach<SubModel3D>(model.subModels, [&](SubModel3D& s) {
            s.position.x -= cx;
            s.position.y = float(double(s.position.y) - cy);
        });
    }
    return pending.append(inst);
}

}  // namespace vx
