// uidraw.cpp: how the toolkit's panels, gadgets, popup menus and tooltips
// look, drawn with cairo into the screen memory.
//
// [SECTION] Colours and text
// [SECTION] Shapes
// [SECTION] Gadgets
// [SECTION] Panels, menus, tooltips
// [SECTION] Font faces
#include <cairo-ft.h>

#include <algorithm>
#include <cmath>

#include "uitoolkit.h"
#include "utf16.h"
#include "zel/zelassets.h"
#include "zel/zelfonts.h"

namespace zel::ui {

//-----------------------------------------------------------------------------
// [SECTION] Colours and text
//-----------------------------------------------------------------------------

const Style& style() {
    // Built on the first call and shared from then on. The rows fill the members of Style by
    // position, so a new colour must go in at the same place in both. Channels run from 0 to 1, as
    // cairo wants them.
    static const Style s{
        {0.063, 0.071, 0.078},  // bg
        {0.165, 0.184, 0.208},  // panel
        {0.420, 0.455, 0.510},  // frame
        {0.910, 0.922, 0.937},  // text
        {0.520, 0.540, 0.570},  // dim
        {0.290, 0.565, 0.851},  // accent
        {0.098, 0.110, 0.125},  // field
        {0.255, 0.282, 0.318},  // button
        {0.988, 0.839, 0.329},  // highlight
    };
    return s;
}

// The colour stays the context's source until something replaces it, so the drawing code here sets
// it right before each fill, stroke or text.
void setColour(cairo_t* cr, const double c[3], double alpha) {
    cairo_set_source_rgba(cr, c[0], c[1], c[2], alpha);
}

// The caller owns the context and must end it with cairo_destroy. It starts without the toolkit's
// font, so useFont has to come before any text is measured or drawn.
cairo_t* screenContext(Toolkit& tk) {
    cairo_t* cr = cairo_create(tk.surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    return cr;
}

std::string utf8(const std::u16string& s) {
    std::string out;
    // The count takes in the terminating NUL, which c_str() guarantees to be there.
    zel::utf16ToUtf8(s.c_str(), s.size() + 1, out, zel::Utf16Errors::kReplace);
    return out;
}

// Decodes one sequence per round. The lead byte picks the length, and a sequence the string ends
// too early for, or a byte that cannot lead, falls through all the branches and gives U+FFFD for
// that single byte.
std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = char32_t(c & 0x1F) << 6 | (s[i + 1] & 0x3F);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            // For example E2 80 A6 gives 0x2000, 0 and 0x26, together U+2026, the ellipsis.
            cp = char32_t(c & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            // cp keeps its initial U+FFFD; only the step changes, so that the three trailing bytes
            // don't each add a mark of their own.
            n = 4;  // beyond 16 bits: one replacement character
        }
        // The three-byte form can also spell D800 to DFFF. These are replaced so that the result
        // never holds half of a surrogate pair.
        out += cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? char16_t(0xFFFD) : char16_t(cp);
        i += n;
    }
    return out;
}

// A null face selects the toolkit's own font. Both settings stay on the context, and textWidth,
// drawText and fitted all measure with whatever was set last.
void useFont(Toolkit& tk, cairo_t* cr, double size, cairo_font_face_t* face) {
    cairo_set_font_face(cr, face ? face : tk.font);
    cairo_set_font_size(cr, size);
}

double textWidth(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // The advance, not the inked width: it counts trailing spaces and side bearings, so text
    // aligned by it sits where cairo's pen really stops.
    return e.x_advance;
}

void drawText(cairo_t* cr, const std::string& s, double x, double top, double h) {
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // Centres the line's full height in h, then steps down to the baseline. With top 10, h 24,
    // ascent 12 and descent 4 that is 10 + 4 + 12 = 26. Rounding it afterwards keeps the text on a
    // whole pixel row.
    const double baseline = top + (h - (fe.ascent + fe.descent)) / 2 + fe.ascent;
    cairo_move_to(cr, x, std::round(baseline));
    cairo_show_text(cr, s.c_str());
}

std::u16string showLineBreaks(const Toolkit& tk, const std::u16string& s) {
    // A face without the mark would draw its missing-glyph box; the last
    // choice, a bar, is in every face that has text at all.
    char16_t mark = u'|';
    // Tried in order of preference; FreeType returns index 0 for a character the face lacks.
    // Without a fontFace the bar stays.
    for (char16_t c : {u'\u21B5', u'\u23CE', u'\u00B6'})
        if (tk.fontFace && FT_Get_Char_Index(static_cast<FT_Face>(tk.fontFace), c) != 0) {
            mark = c;
            break;
        }
    std::u16string out;
    for (char16_t c : s) {
        // Each 0xE00E grows to three characters, so positions in the result don't match those in
        // s. Use it for display only.
        if (c == 0xE00E)
            out += {u' ', mark, u' '};
        else
            out += c;
    }
    return out;
}

namespace {

// Cuts s to fit width, ending it with an ellipsis.
std::string fitted(cairo_t* cr, const std::u16string& s16, double width) {
    std::string s = utf8(s16);
    if (textWidth(cr, s) <= width) return s;
    std::u16string cut = s16;
    // Drops one UTF-16 unit at a time and measures again with the ellipsis added. The last try is
    // the ellipsis alone; if even that is too wide, or width is negative, nothing is shown.
    while (!cut.empty()) {
        cut.pop_back();
        s = utf8(cut) + "\u2026";
        if (textWidth(cr, s) <= width) return s;
    }
    return "";
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Shapes
//-----------------------------------------------------------------------------

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Keeps opposite corners from overlapping. It also lets a shape shrink to nothing: a slider at
    // its minimum asks for a filled part of width 0, and the radius becomes 0 too.
    r = std::min({r, w / 2, h / 2});
    // Text leaves a current point behind, and cairo_arc would draw a line from there to the first
    // corner. Starting a new sub-path prevents that; the straight sides come from cairo joining
    // one arc to the next.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void drawButtonFace(cairo_t* cr, const Rect& r, bool pressed, bool disabled, bool hot) {
    const Style& s = style();
    // The half-pixel inset puts the centre of the 1-wide outline in the middle of a pixel, so it
    // fills one row or column instead of smearing over two.
    roundedRect(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 4);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, r.y, 0, r.bottom());
    // The sign turns the gradient round, which makes the button look pushed in. For the red of
    // button, 0.255, a raised face runs from 0.315 down to 0.195 and a pressed one from 0.205 up
    // to 0.305.
    const double lift = pressed ? -0.05 : 0.06;
    const double* base = hot ? s.accent : s.button;
    cairo_pattern_add_color_stop_rgb(g, 0, base[0] + lift, base[1] + lift, base[2] + lift);
    cairo_pattern_add_color_stop_rgb(g, 1, base[0] - lift, base[1] - lift, base[2] - lift);
    cairo_set_source(cr, g);
    // Keeps the path for the outline stroked below. The context holds its own reference to the
    // gradient, so ours can be dropped right after.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    setColour(cr, disabled ? s.dim : s.frame, disabled ? 0.5 : 1.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A null outline gives a plain filled box without a border.
void drawFieldBox(cairo_t* cr, const Rect& r, const double* outline) {
    roundedRect(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 4);
    setColour(cr, style().field);
    if (!outline) {
        cairo_fill(cr);
        return;
    }
    cairo_fill_preserve(cr);
    setColour(cr, outline);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void drawImage(cairo_t* cr, const UiImage* image, const Rect& r, double alpha) {
    // A missing or empty image, or a rectangle with no area, draws nothing, so callers need not
    // check. It also keeps the scale below from dividing by zero.
    if (!image || !image->pixels || image->width < 1 || image->height < 1 || r.empty()) return;
    std::vector<uint32_t> argb;
    const uint32_t* words = image->pixels;
    cairo_format_t format = CAIRO_FORMAT_ARGB32;
    // Other kinds are converted first. The pixels lie without gaps between rows, so the whole
    // image goes through the converter as one row of width * height. RGB24 then makes cairo ignore
    // the top byte and paint it opaque.
    if (image->kind != UI_IMAGE_ARGB) {
        argb.resize(size_t(image->width) * size_t(image->height));
        uiYUV2ARGBRowExt(image->pixels, argb.data(), int32_t(argb.size()), 1);
        words = argb.data();
        format = CAIRO_FORMAT_RGB24;
    }
    // The surface borrows the words and doesn't copy them, so argb, declared outside the if, must
    // outlive it. The const_cast is needed for cairo's signature; a source surface is only read.
    cairo_surface_t* src =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(words)),
                                            format, image->width, image->height, image->width * 4);
    // The smaller ratio keeps the proportions and fits both sides. A 200 x 100 image in a 50 x 50
    // rectangle gets k = 0.25, becomes 50 x 25 and is moved down by 12.5 to sit in the middle.
    const double k = std::min(double(r.w) / image->width, double(r.h) / image->height);
    const double w = image->width * k, h = image->height * k;
    // The restore undoes the scaling and also drops the image as source, so the context keeps no
    // hold on pixels that may vanish with argb.
    cairo_save(cr);
    cairo_translate(cr, r.x + (r.w - w) / 2, r.y + (r.h - h) / 2);
    cairo_scale(cr, k, k);
    cairo_set_source_surface(cr, src, 0, 0);
    // The filter belongs to the source pattern, not the context, so it has to be set after the
    // source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(src);
}

//-----------------------------------------------------------------------------
// [SECTION] Gadgets
//-----------------------------------------------------------------------------

namespace {

void drawLabelLeft(Toolkit& tk, cairo_t* cr, const UiGadget& g, const Rect& r) {
    if (g.label.empty()) return;
    const Style& s = style();
    const double gap = std::max(6.0, 9 * tk.scale);
    const std::string t = utf8(g.label);
    setColour(cr, g.disabled ? s.dim : s.text);
    // Right-aligned: the text ends one gap before the gadget's left edge, and so lies outside the
    // gadget's own rectangle.
    drawText(cr, t, r.x - gap - textWidth(cr, t), r.y, r.h);
}

// Knob position of a slider: 0..1 along its track (clamped).
double sliderFraction(const UiGadget& g) {
    // An empty or reversed range has no positions; this also avoids a division by zero.
    if (g.maximum <= g.minimum) return 0;
    return std::clamp(double(g.value - g.minimum) / double(g.maximum - g.minimum), 0.0, 1.0);
}

}  // namespace

// Geometry of a slider, shared with the pointer handling (uiinput.cpp).
Rect sliderTrack(const Toolkit& tk, const UiGadget& g) {
    const Rect r = screenRect(g);
    const int valueWidth = int(std::round(64 * tk.scale));
    // Half a knob is kept free at each end, and the value text gets its room on the right. At
    // scale 1 a slider of 200 x 24 has a knob of 12 and a track of 200 - 64 - 12 = 124, starting 6
    // in. The minimum of 1 lets sliderValueAt divide by the width.
    const int knob = std::max(8, r.h / 2);
    return {r.x + knob / 2, r.y, std::max(1, r.w - valueWidth - knob), r.h};
}

// The inverse of sliderFraction, on the same track, so the knob lands under the pointer. With a
// range of 0 to 10 and a track of 124, a pointer 93 in gives 0.75, then 7.5, rounded to 8.
// Positions beyond the ends give the minimum or maximum.
int sliderValueAt(const Toolkit& tk, const UiGadget& g, int x) {
    const Rect t = sliderTrack(tk, g);
    if (g.maximum <= g.minimum) return g.minimum;
    const double f = std::clamp(double(x - t.x) / double(t.w), 0.0, 1.0);
    return g.minimum + int(std::lround(f * (g.maximum - g.minimum)));
}

namespace {

void drawSlider(Toolkit& tk, cairo_t* cr, const UiGadget& g) {
    const Style& s = style();
    const Rect r = screenRect(g);
    const Rect t = sliderTrack(tk, g);
    const double a = g.disabled ? 0.45 : 1.0;
    const double cy = r.y + r.h / 2.0;
    const double groove = std::max(4.0, r.h / 5.0);
    roundedRect(cr, t.x, cy - groove / 2, t.w, groove, groove / 2);
    setColour(cr, s.field, a);
    cairo_fill(cr);
    const double kx = t.x + sliderFraction(g) * t.w;
    // Painted over the groove with the same height and radius, from the left end up to the knob's
    // centre; the knob drawn next hides its right end.
    roundedRect(cr, t.x, cy - groove / 2, kx - t.x, groove, groove / 2);
    setColour(cr, s.accent, a);
    cairo_fill(cr);
    const double kr = std::max(5.0, r.h / 2.6);
    cairo_arc(cr, kx, cy, kr, 0, 2 * M_PI);
    setColour(cr, g.pressed ? s.highlight : s.text, a);
    cairo_fill_preserve(cr);
    setColour(cr, s.frame, a);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // the value, right of the track
    const std::string v = utf8(sliderText(g));
    setColour(cr, g.disabled ? s.dim : s.text);
    // Aligned at the right, so the number's end stays put while its width changes.
    const double valueRight = r.right() - 2;
    drawText(cr, v, valueRight - textWidth(cr, v), r.y, r.h);
    drawLabelLeft(tk, cr, g, r);
}

// Shared by the closed popup and the rows of its open menu, so a choice looks the same in both.
// Text is cut to the width; a picture is scaled to fit.
void drawEntry(Toolkit& tk, cairo_t* cr, const PopupEntry& e, const Rect& r, bool dim) {
    const Style& s = style();
    if (e.image) {
        const int pad = std::max(2, r.h / 8);
        drawImage(cr, e.picture, {r.x + pad, r.y + pad, r.w - 2 * pad, r.h - 2 * pad}, dim ? 0.45 : 1.0);
    } else {
        setColour(cr, dim ? s.dim : s.text);
        const double pad = 6 * tk.scale;
        drawText(cr, fitted(cr, e.text, r.w - 2 * pad), r.x + pad, r.y, r.h);
    }
}

void drawPopup(Toolkit& tk, cairo_t* cr, const UiGadget& g) {
    const Style& s = style();
    const Rect r = screenRect(g);
    // The face stays pressed for as long as this gadget's menu is open, even after the button is
    // let go.
    drawButtonFace(cr, r, g.pressed || tk.menu == &g, g.disabled, false);
    const int arrowW = std::max(10, r.h * 2 / 3);
    // A value outside the entries, such as -1, leaves the face blank.
    if (g.value >= 0 && size_t(g.value) < g.entries.size())
        drawEntry(tk, cr, g.entries[size_t(g.value)], {r.x, r.y, r.w - arrowW, r.h}, g.disabled);
    // the down arrow
    const double ax = r.right() - arrowW / 2.0, ay = r.y + r.h / 2.0, k = r.h / 7.0;
    cairo_move_to(cr, ax - k, ay - k / 2);
    cairo_line_to(cr, ax + k, ay - k / 2);
    cairo_line_to(cr, ax, ay + k);
    cairo_close_path(cr);
    setColour(cr, g.disabled ? s.dim : s.text);
    cairo_fill(cr);
    drawLabelLeft(tk, cr, g, r);
}

// Expects the font to be set on cr already, as drawPanelArea does; the text in each case is
// measured and drawn with it.
void drawGadget(Toolkit& tk, cairo_t* cr, const UiGadget& g) {
    const Style& s = style();
    const Rect r = screenRect(g);
    const double a = g.disabled ? 0.45 : 1.0;
    switch (g.kind) {
        case Kind::Frame: {
            const std::string t = utf8(g.text);
            cairo_font_extents_t fe;
            cairo_font_extents(cr, &fe);
            // The outline starts half an ascent down, so that its top edge runs through the
            // title's letters instead of above them.
            const double top = r.y + fe.ascent / 2;
            roundedRect(cr, r.x + 0.5, top + 0.5, r.w - 1, r.bottom() - top - 1, 5);
            setColour(cr, s.frame);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            if (!t.empty()) {
                const double pad = 6 * tk.scale, x = r.x + 12 * tk.scale;
                // Wipes the outline behind the title with the panel's colour, so it has to come
                // after the stroke and before the text.
                cairo_rectangle(cr, x - pad / 2, r.y, textWidth(cr, t) + pad, fe.ascent + fe.descent);
                setColour(cr, s.panel);
                cairo_fill(cr);
                setColour(cr, s.highlight);
                drawText(cr, t, x, r.y, fe.ascent + fe.descent);
            }
            break;
        }
        case Kind::Label:
            setColour(cr, s.text);
            drawText(cr, fitted(cr, g.text, r.w), r.x, r.y, r.h);
            break;
        case Kind::Box:
            cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1);
            setColour(cr, s.field);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            // A second outline one pixel further in, still 1 wide from the line width set above,
            // gives the box a two-tone edge.
            cairo_rectangle(cr, r.x + 1.5, r.y + 1.5, r.w - 3, r.h - 3);
            setColour(cr, s.frame, 0.6);
            cairo_stroke(cr);
            break;
        case Kind::Slider:
            drawSlider(tk, cr, g);
            break;
        case Kind::Popup:
            drawPopup(tk, cr, g);
            break;
        case Kind::String: {
            roundedRect(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 3);
            setColour(cr, s.field, 1.0);
            cairo_fill_preserve(cr);
            setColour(cr, g.pressed ? s.accent : s.frame, a);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            const double pad = 6 * tk.scale;
            setColour(cr, s.text, a);
            // The line breaks are replaced before the cut, so that the wider marks count towards
            // the width.
            drawText(cr, fitted(cr, showLineBreaks(tk, g.text), r.w - 2 * pad), r.x + pad, r.y, r.h);
            break;
        }
        case Kind::TextButton: {
            drawButtonFace(cr, r, g.pressed, g.disabled, false);
            const std::string t = fitted(cr, g.text, r.w - 8);
            setColour(cr, g.disabled ? s.dim : s.text);
            drawText(cr, t, r.x + (r.w - textWidth(cr, t)) / 2, r.y, r.h);
            break;
        }
        case Kind::ImageButton: {
            drawButtonFace(cr, r, g.pressed, g.disabled, false);
            const int pad = std::max(3, r.h / 6);
            drawImage(cr, g.image, {r.x + pad, r.y + pad, r.w - 2 * pad, r.h - 2 * pad}, a);
            break;
        }
        case Kind::CheckBox: {
            // Limited by the gadget's height as well as the scale: at scale 1 a row 24 high gets a
            // box of 18, three pixels from top and bottom.
            const double box = std::min<double>(r.h - 4, 18 * tk.scale);
            const double bx = r.x + 1.5, by = r.y + (r.h - box) / 2;
            roundedRect(cr, bx, by, box, box, 3);
            setColour(cr, s.field, 1.0);
            cairo_fill_preserve(cr);
            setColour(cr, g.pressed ? s.accent : s.frame, a);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            if (g.value) {
                // The tick's three points are fractions of the box, so it grows with it.
                cairo_move_to(cr, bx + box * 0.22, by + box * 0.52);
                cairo_line_to(cr, bx + box * 0.43, by + box * 0.74);
                cairo_line_to(cr, bx + box * 0.80, by + box * 0.28);
                setColour(cr, s.accent, a);
                cairo_set_line_width(cr, std::max(2.0, box / 7));
                cairo_stroke(cr);
            }
            setColour(cr, g.disabled ? s.dim : s.text);
            drawText(cr, fitted(cr, g.text, r.w - box - 8), bx + box + 6 * tk.scale, r.y, r.h);
            break;
        }
        // Enabled and not pressed, it draws nothing at all. It isn't among the kinds of
        // drawnFirst, so the veil falls over the panel's frames, labels and pictures.
        case Kind::Click:
            // Invisible, but a disabled one veils what it covers.
            if (g.disabled) {
                cairo_rectangle(cr, r.x, r.y, r.w, r.h);
                setColour(cr, s.panel, 0.6);
                cairo_fill(cr);
            } else if (g.pressed) {
                cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1);
                setColour(cr, s.accent);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
            }
            break;
    }
}

// Splits the gadgets into two passes with the pictures between them. Each kind belongs to exactly
// one pass, so a new background kind must be added here or it will cover the pictures.
bool drawnFirst(Kind k) {
    return k == Kind::Frame || k == Kind::Box || k == Kind::Label;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Panels, menus, tooltips
//-----------------------------------------------------------------------------

void drawPanelArea(Toolkit& tk, UiPanel& p, const Rect& area) {
    // Limits the work to the part of the panel that is both asked for and on the screen.
    const Rect clip = intersect(intersect(area, p.rect), {0, 0, tk.width, tk.height});
    if (clip.empty()) return;
    const Style& s = style();
    cairo_t* cr = screenContext(tk);
    cairo_rectangle(cr, clip.x, clip.y, clip.w, clip.h);
    // Everything below draws whole shapes at their full size and relies on this clip, so a partial
    // redraw joins the pixels around it without a seam.
    cairo_clip(cr);
    // The panel's corners show the desktop: the preview never draws there.
    cairo_rectangle(cr, p.rect.x, p.rect.y, p.rect.w, p.rect.h);
    cairo_set_source_rgb(cr, s.bg[0], s.bg[1], s.bg[2]);
    cairo_fill(cr);
    roundedRect(cr, p.rect.x + 0.5, p.rect.y + 0.5, p.rect.w - 1, p.rect.h - 1, 8 * tk.scale);
    setColour(cr, s.panel);
    cairo_fill_preserve(cr);
    setColour(cr, s.frame, 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    useFont(tk, cr, tk.fontSize);
    for (const auto& g : p.gadgets)
        if (drawnFirst(g->kind) && !intersect(screenRect(*g), clip).empty()) drawGadget(tk, cr, *g);
    for (const Picture& pic : p.pictures) {
        // Picture positions count from the panel's corner, not the screen's.
        const Rect r{p.rect.x + pic.rect.x, p.rect.y + pic.rect.y, pic.rect.w, pic.rect.h};
        if (intersect(r, clip).empty()) continue;
        // Borrows the picture's own pixels, so argb must hold at least w * h words and stay in
        // place until the context is done with them. They are drawn at their own size, without
        // scaling.
        cairo_surface_t* src = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pic.argb.data())), CAIRO_FORMAT_RGB24,
            pic.rect.w, pic.rect.h, pic.rect.w * 4);
        cairo_set_source_surface(cr, src, r.x, r.y);
        cairo_paint(cr);
        cairo_surface_destroy(src);
    }
    for (const auto& g : p.gadgets)
        if (!drawnFirst(g->kind) && !intersect(screenRect(*g), clip).empty()) drawGadget(tk, cr, *g);
    cairo_destroy(cr);
}

// The open menu's rows: one per entry, as high as the popup.
void drawMenu(Toolkit& tk) {
    if (!tk.menu) return;
    const Style& s = style();
    const UiGadget& g = *tk.menu;
    cairo_t* cr = screenContext(tk);
    useFont(tk, cr, tk.fontSize);
    // The rectangle must be set before this is called; rows that reach beyond it are cut off by
    // the clip.
    const Rect& m = tk.menuRect;
    cairo_rectangle(cr, m.x, m.y, m.w, m.h);
    cairo_clip(cr);
    drawFieldBox(cr, m, s.frame);
    const int rowH = g.rect.h;
    for (size_t i = 0; i < g.entries.size(); ++i) {
        // Two pixels are left for the border. With rows 24 high, entry 3 starts at 2 + 72 = 74
        // below the menu's top.
        const Rect row{m.x + 2, m.y + 2 + int(i) * rowH, m.w - 4, rowH};
        if (int(i) == tk.menuHover || int(i) == g.value) {
            roundedRect(cr, row.x, row.y, row.w, row.h, 3);
            // The row under the pointer wins over the current choice when both are the same.
            setColour(cr, int(i) == tk.menuHover ? s.accent : s.button);
            cairo_fill(cr);
        }
        drawEntry(tk, cr, g.entries[i], row, false);
    }
    cairo_destroy(cr);
    addDamage(tk, m);
}

void drawTooltip(Toolkit& tk, const UiGadget& g) {
    const std::u16string tip = resGetString(g.tooltipTable, g.tooltipNumber);
    // With no text, tipRect and tipSaved keep what they held before.
    if (tip.empty()) return;
    const Style& s = style();
    cairo_t* cr = screenContext(tk);
    // Set before measuring, since the box's width comes from the text at this smaller size.
    useFont(tk, cr, tk.fontSize * 0.9);
    const std::string t = utf8(tip);
    const int pad = int(6 * tk.scale);
    const int w = int(std::ceil(textWidth(cr, t))) + 2 * pad, h = tk.fontHeight + 2 * pad;
    const Rect r = screenRect(g);
    // Shifts the tip left if it would pass the right edge. The inner max keeps the clamp's upper
    // bound from going below its lower one when the tip is wider than the screen; it then starts
    // at 0.
    int x = std::clamp(r.x, 0, std::max(0, tk.width - w));
    int y = r.y - h - 4;
    // Above the gadget by choice, below it when there is no room: a gadget at y 10 with a tip 28
    // high would give -22.
    if (y < 0) y = r.bottom() + 4;
    tk.tipRect = intersect({x, y, w, h}, {0, 0, tk.width, tk.height});
    // Must come before any drawing, as it keeps what the tip is about to cover. The clip that
    // follows holds the drawing to this same rectangle, so no pixel outside the saved ones
    // changes.
    tk.tipSaved = savePixels(tk, tk.tipRect);
    cairo_rectangle(cr, tk.tipRect.x, tk.tipRect.y, tk.tipRect.w, tk.tipRect.h);
    cairo_clip(cr);
    roundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 4);
    cairo_set_source_rgb(cr, 0.98, 0.95, 0.78);
    cairo_fill_preserve(cr);
    setColour(cr, s.frame);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    drawText(cr, t, x + pad, y, h);
    cairo_destroy(cr);
    addDamage(tk, tk.tipRect);
}

}  // namespace zel::ui

namespace zel::ui {

namespace {
// Only its address matters: cairo uses it to tell this piece of user data from others.
cairo_user_data_key_t lentFaceKey;
void releaseFace(void* face) {
    ftspReleaseFace(static_cast<FT_Face>(face));
}
}  // namespace

// Returns null if the face can't be had or wrapped. Otherwise the caller owns one reference, and
// the FreeType face is given back when cairo drops the last one.
cairo_font_face_t* fontFaceFor(const char16_t* designation) {
    FT_Face face = nullptr;
    if (ftspObtainFace(designation, &face) != 0) return nullptr;
    // Cairo doesn't take over the FreeType face, which must live as long as the wrapper. Attaching
    // it as user data with releaseFace ties the two lifetimes together.
    cairo_font_face_t* f = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (cairo_font_face_status(f) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(f, &lentFaceKey, face, releaseFace) != CAIRO_STATUS_SUCCESS) {
        // On this path the user data was never attached, so destroying the wrapper doesn't release
        // the face; it is given back by hand, after the wrapper that refers to it.
        cairo_font_face_destroy(f);
        ftspReleaseFace(face);
        return nullptr;
    }
    return f;
}

}  // namespace zel::ui
