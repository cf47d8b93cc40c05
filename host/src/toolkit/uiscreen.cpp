// uiscreen.cpp: the toolkit's screen memory, refresh control and
// presentation, the external monitor's output, colour conversion to screen
// words, snapshots and layout units (documented in zel/zelpanelui.h).
#include <cairo-ft.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "uitoolkit.h"
#include "zel/zelcolour.h"
#include "zel/zelfonts.h"

namespace zel::ui {

namespace {

// Holds the one open toolkit and turns changes on its panels into pixels. zeluiOpen builds it, and
// the C functions that work on it reach it through current, doing nothing or returning a fallback
// while that is null. Panels, gadgets and requester boxes carry dirty flags; present draws the
// flagged ones into the screen memory, gathers the touched area in damage and passes it to the
// event source. Disable and enable calls nest, and an unforced present waits until their count is
// back at zero. The external monitor has a separate buffer of YUVA words, which
// zeluiSnapshotOutput converts to ARGB.
Toolkit* current = nullptr;

void releaseLentFace(void* face) {
    ftspReleaseFace(static_cast<FT_Face>(face));
}

// cairo tells user data apart by the address of the key, so the key needs static storage; its
// contents do not matter.
cairo_user_data_key_t faceKey;

// Needs tk.surface and tk.scale to be set, since the font is measured on that surface. The lent
// face must go back once: by hand on the failures here, and through releaseLentFace after it has
// been attached to the cairo font. The fields of tk are written only once nothing can fail any
// more.
bool openFont(Toolkit& tk) {
    FT_Face face = nullptr;
    if (ftspObtainFace(u"Standard", &face) != 0) return false;
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (cairo_font_face_status(font) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(font);
        ftspReleaseFace(face);
        return false;
    }
    // cairo may keep the face in its caches past our reference: the face goes
    // back to the font service when cairo lets go of it.
    if (cairo_font_face_set_user_data(font, &faceKey, face, releaseLentFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(font);
        ftspReleaseFace(face);
        return false;
    }
    tk.font = font;
    tk.fontFace = face;
    // A screen of 1080 rows has scale 1.5 and gets 21 pixels; at the lowest scale, 0.75, the
    // product 10.5 rounds to 11.
    tk.fontSize = std::max(9.0, std::round(14.0 * tk.scale));
    cairo_t* cr = cairo_create(tk.surface);
    cairo_set_font_face(cr, font);
    cairo_set_font_size(cr, tk.fontSize);
    cairo_font_extents_t e;
    cairo_font_extents(cr, &e);
    cairo_destroy(cr);
    tk.fontHeight = int(std::ceil(e.ascent + e.descent));
    return true;
}

}  // namespace

Toolkit* toolkit() {
    return current;
}

// Rectangles that merely touch do not overlap: {0, 0, 10, 10} and {10, 0, 5, 5} give x0 = x1 = 10
// and so the empty rectangle. Returning {} also spares callers negative sizes.
Rect intersect(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// The result is the bounding box of both. An empty side is skipped, because merging a default {}
// would stretch the box to the screen's origin.
Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.right(), b.right()) - x0, std::max(a.bottom(), b.bottom()) - y0};
}

uint32_t desktopColour() {
    return 0xFF101214;
}

// Damage is one bounding box and not a list: {0, 0, 10, 10} followed by {90, 90, 10, 10} makes {0,
// 0, 100, 100}. Clipping first keeps the source from being asked for pixels outside the screen
// memory.
void addDamage(Toolkit& tk, const Rect& r) {
    tk.damage = unite(tk.damage, intersect(r, {0, 0, tk.width, tk.height}));
}

void present(Toolkit& tk, bool force) {
    // Returning here loses nothing: the dirty flags and the damage stay set, and the present made
    // when uiEnableRefresh brings the count to zero picks them up.
    if (tk.refreshDepth > 0 && !force) return;
    Rect drawn;
    for (UiPanel* p : tk.panels) {
        if (p->dirty) {
            drawPanelArea(tk, *p, p->rect);
            drawn = unite(drawn, p->rect);
            p->dirty = false;
            // The panel's full area has just been drawn, so flags left on its gadgets would only
            // cause the same rows to be drawn again next time.
            for (auto& g : p->gadgets) g->dirty = false;
            continue;
        }
        for (auto& g : p->gadgets) {
            if (!g->dirty) continue;
            // The panel's whole width over the gadget's rows: a label is drawn
            // left of its gadget and a slider's knob stands out of its track.
            const Rect g0 = screenRect(*g);
            const Rect r{p->rect.x, g0.y, p->rect.w, g0.h};
            drawPanelArea(tk, *p, r);
            drawn = unite(drawn, r);
            g->dirty = false;
        }
    }
    addDamage(tk, drawn);
    // What stands above the panels is drawn again where they were.
    if (tk.menu && !intersect(drawn, tk.menuRect).empty()) drawMenu(tk);
    for (Dialog* d : tk.dialogs) {
        // A clean box must be drawn again too when a panel changed beneath it, because panels are
        // drawn into the same screen memory and may have painted over it.
        if (!intersect(drawn, d->rect).empty()) d->dirty = true;
        if (!d->dirty) continue;
        cairo_t* cr = screenContext(tk);
        // Nothing outside the box: only its own area is restored when it closes.
        cairo_rectangle(cr, d->rect.x, d->rect.y, d->rect.w, d->rect.h);
        cairo_clip(cr);
        d->draw(cr);
        cairo_destroy(cr);
        d->dirty = false;
        addDamage(tk, d->rect);
    }
    writeTrace(tk);
    // The damage is dropped below even when there is no source to show it; the pixels are in the
    // screen memory either way.
    if (!tk.damage.empty() && tk.source) tk.source->present(tk.damage);
    tk.damage = {};
}

// The result holds only the part on the screen, its rows packed without gaps, and is empty when
// nothing is left. An area of 20 x 10 at x = -5, y = 0 keeps 15 x 10 = 150 words.
std::vector<uint32_t> savePixels(const Toolkit& tk, const Rect& area) {
    const Rect r = intersect(area, {0, 0, tk.width, tk.height});
    std::vector<uint32_t> out(size_t(std::max(r.w, 0)) * size_t(std::max(r.h, 0)));
    for (int y = 0; y < r.h; ++y)
        std::memcpy(out.data() + size_t(y) * r.w, tk.screen + size_t(r.y + y) * tk.width + r.x,
                    size_t(r.w) * 4);
    return out;
}

void restorePixels(Toolkit& tk, const Rect& area, const std::vector<uint32_t>& pixels) {
    const Rect r = intersect(area, {0, 0, tk.width, tk.height});
    // The same area clips to the same size as in savePixels, so another count means the pixels
    // belong to a different area, and copying them could read past the end of the vector.
    if (pixels.size() != size_t(std::max(r.w, 0)) * size_t(std::max(r.h, 0))) return;
    for (int y = 0; y < r.h; ++y)
        std::memcpy(tk.screen + size_t(r.y + y) * tk.width + r.x, pixels.data() + size_t(y) * r.w,
                    size_t(r.w) * 4);
    addDamage(tk, r);
}

// The stride is in bytes. With the RGB24 format cairo ignores the top byte of each word, so the
// picture comes out opaque whatever alpha the words carry. cairo's interface wants writable data,
// hence the const_cast, but writing the PNG only reads it.
int32_t writeArgbPng(const uint32_t* argb, int width, int height, int stride, const char* path) {
    if (!argb || !path || width < 1 || height < 1) return -1;
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(argb)),
                                            CAIRO_FORMAT_RGB24, width, height, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return -1;
    }
    // Written beside the target and renamed, so a failed write leaves nothing.
    const std::string partial = std::string(path) + ".partial";
    const cairo_status_t st = cairo_surface_write_to_png(s, partial.c_str());
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS || std::rename(partial.c_str(), path) != 0) {
        std::remove(partial.c_str());
        return -1;
    }
    return 0;
}

}  // namespace zel::ui

using namespace zel::ui;

// ---- opening and closing ----------------------------------------------------------------------

extern "C" int32_t zeluiOpen(int32_t width, int32_t height) {
    // There is one toolkit at a time: a second open fails until zeluiClose has run.
    if (current || width < 64 || height < 64 || width > 8192 || height > 8192) return -1;
    auto* tk = new (std::nothrow) Toolkit;
    if (!tk) return -1;
    tk->width = width;
    tk->height = height;
    tk->scale = std::max(0.75, height / 720.0);
    const size_t words = size_t(width) * size_t(height);
    // aligned_alloc wants a size that is a multiple of the alignment: 65 x 65 words are 16900
    // bytes, rounded up here to 16960.
    tk->screen = static_cast<uint32_t*>(std::aligned_alloc(64, (words * 4 + 63) / 64 * 64));
    if (!tk->screen) {
        delete tk;
        return -1;
    }
    std::fill_n(tk->screen, words, desktopColour());
    tk->surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(tk->screen),
                                                      CAIRO_FORMAT_ARGB32, width, height, width * 4);
    // openFont measures on the surface, so it is tried only when the surface is good. cairo
    // reports failure with an error surface and not with null, so the same destroy call serves
    // both cases.
    if (cairo_surface_status(tk->surface) != CAIRO_STATUS_SUCCESS || !openFont(*tk)) {
        cairo_surface_destroy(tk->surface);
        std::free(tk->screen);
        delete tk;
        return -1;
    }
    // Set last, so that toolkit() does not hand out a half-built record.
    current = tk;
    return 0;
}

// The order matters. The source goes while the screen memory it presents from still exists, and
// the surface goes before that memory, which cairo uses but does not own. Destroying the font
// drops only the toolkit's reference; the lent face goes back through releaseLentFace.
extern "C" void zeluiClose(void) {
    Toolkit* tk = current;
    if (!tk) return;
    for (Dialog* d : tk->dialogs) d->cancel();
    while (!tk->requesters.empty()) {
        removePanelsOf(*tk, tk->requesters.back().get());
        tk->requesters.pop_back();
    }
    tk->source.reset();
    cairo_surface_destroy(tk->surface);
    cairo_font_face_destroy(tk->font);
    std::free(tk->screen);
    current = nullptr;
    delete tk;
}

// The text belongs to the toolkit: the pointer is good only until the error changes, a new script
// is started or the toolkit closes.
extern "C" const char* zeluiScriptError(void) {
    return current && !current->scriptError.empty() ? current->scriptError.c_str() : nullptr;
}

// ---- screen ---------------------------------------------------------------------------------------

extern "C" int32_t uiGetScreenWidth(void) {
    return current ? current->width : 0;
}

extern "C" int32_t uiGetScreenHeight(void) {
    return current ? current->height : 0;
}

extern "C" uint32_t* uiGetVGAScreenAddress(void) {
    return current ? current->screen : nullptr;
}

extern "C" void uiGetVisibleArea(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    if (left) *left = 0;
    if (top) *top = 0;
    if (right) *right = current ? current->width : 0;
    if (bottom) *bottom = current ? current->height : 0;
}

extern "C" UiMonitor* uiGetDefaultMonitor(void) {
    return current ? &current->monitor : nullptr;
}

extern "C" int32_t uiGetConnectedMonitors(void) {
    return current && !current->output.empty() ? 3 : 1;
}

extern "C" void uiDisableRefresh(UiMonitor* monitor) {
    if (!current || monitor != &current->monitor) return;
    ++current->refreshDepth;
}

// After two disables the first enable only counts down and the second one presents. A surplus
// enable is ignored, so the count cannot go below zero and cancel out a later disable.
extern "C" void uiEnableRefresh(UiMonitor* monitor) {
    if (!current || monitor != &current->monitor || current->refreshDepth == 0) return;
    if (--current->refreshDepth == 0) present(*current);
}

// The corners may come in either order and both belong to the area, hence the + 1: x1 = 10 and x2
// = 19 cover 10 columns.
extern "C" void uiRefresh(UiMonitor* monitor, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!current || monitor != &current->monitor) return;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    addDamage(*current, {x1, y1, x2 - x1 + 1, y2 - y1 + 1});
    present(*current);
}

// ---- colour ------------------------------------------------------------------------------------------

extern "C" uint32_t uiYUV2ARGBExt(uint32_t yuva, int32_t mode) {
    uint8_t rgba[4];
    zelYuvaWordToRgba(yuva, rgba, zelProjectColour());
    // Mode 1 replaces the word's own alpha by full opacity; other modes keep it. Alpha FF with red
    // 10, green 20 and blue 30 packs to 0xFF102030.
    const uint32_t alpha = mode == 1 ? 0xFFu : rgba[3];
    return alpha << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

// Goes through a small buffer on the stack, 600 pixels as 256, 256 and 88, so no length needs an
// allocation. A chunk is converted in full before its words are written, so out may be the same
// array as in.
extern "C" void uiYUV2ARGBRowExt(const uint32_t* in, uint32_t* out, int32_t n, int32_t mode) {
    if (!in || !out || n <= 0) return;
    const ZelColourConvention c = zelProjectColour();
    constexpr int32_t kChunk = 256;
    uint8_t rgba[kChunk * 4];
    for (int32_t done = 0; done < n; done += kChunk) {
        const int32_t k = std::min(kChunk, n - done);
        zelYuvaRowToRgba(in + done, rgba, k, c);
        for (int32_t i = 0; i < k; ++i) {
            const uint8_t* p = rgba + 4 * i;
            const uint32_t alpha = mode == 1 ? 0xFFu : p[3];
            out[done + i] = alpha << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
}

// ---- the external monitor ----------------------------------------------------------------------

extern "C" int32_t zeluiSetExternalMonitor(int32_t width, int32_t height) {
    if (!current) return -1;
    // Zero by zero takes the monitor away. The empty vector is the mark for that, tested by
    // uiGetConnectedMonitors, zeluiOutputPixels and zeluiSnapshotOutput.
    if (width == 0 && height == 0) {
        current->output.clear();
        current->outputWidth = current->outputHeight = 0;
        return 0;
    }
    if (width < 1 || height < 1 || width > 8192 || height > 8192) return -1;
    // The largest size takes 256 MiB, so the allocation can fail; the exception is turned into -1
    // because this function is called through a C interface.
    try {
        // Opaque video black until something is written.
        current->output.assign(size_t(width) * size_t(height), 0x108080FFu);
    } catch (...) {
        return -1;
    }
    current->outputWidth = width;
    current->outputHeight = height;
    return 0;
}

// The pointer is good until the next zeluiSetExternalMonitor or zeluiClose. When null is returned,
// width and height are left untouched.
extern "C" const uint32_t* zeluiOutputPixels(int32_t* width, int32_t* height) {
    if (!current || current->output.empty()) return nullptr;
    if (width) *width = current->outputWidth;
    if (height) *height = current->outputHeight;
    return current->output.data();
}

extern "C" int32_t zeluiSnapshot(const char* path) {
    if (!current) return -1;
    // Forced, so that pending changes reach the picture even between uiDisableRefresh and
    // uiEnableRefresh; the count itself stays as it is.
    present(*current, true);
    return writeArgbPng(current->screen, current->width, current->height, current->width * 4, path);
}

extern "C" int32_t zeluiSnapshotOutput(const char* path) {
    if (!current || current->output.empty()) return -1;
    std::vector<uint32_t> argb(current->output.size());
    uiYUV2ARGBRowExt(current->output.data(), argb.data(), int32_t(argb.size()), 1);
    return writeArgbPng(argb.data(), current->outputWidth, current->outputHeight, current->outputWidth * 4,
                        path);
}

// A null path empties tracePath. The forced present redraws the panels and reaches writeTrace at
// once, even while refresh is disabled.
extern "C" void zeluiSetTraceFile(const char* path) {
    if (!current) return;
    current->tracePath = path ? path : "";
    for (UiPanel* p : current->panels) p->dirty = true;
    present(*current, true);
}

// ---- layout units ---------------------------------------------------------------------------------

namespace {
// Without a toolkit the factor is 1.0, so the conversions below still give usable sizes.
double unitScale() {
    return current ? current->scale : 1.0;
}
}  // namespace

// On a screen of 1080 rows, scale 1.5, 10 units are 10 * 1.5 * 1.5 = 22.5 and round to 23 pixels;
// uiConvertGadgetWidth gives 45 for the same 10.
extern "C" int32_t uiConvertWidth(int32_t n) {
    return int32_t(std::lround(n * 1.5 * unitScale()));
}

extern "C" int32_t uiConvertHeight(int32_t n) {
    return int32_t(std::lround(n * 1.5 * unitScale()));
}

extern "C" int32_t uiConvertGadgetWidth(int32_t n) {
    return int32_t(std::lround(n * 3.0 * unitScale()));
}

extern "C" int32_t uiGetFontHeightMonitor(UiMonitor* monitor) {
    if (!current || monitor != &current->monitor) return 16;
    return current->fontHeight;
}

extern "C" int32_t uiGetAddHeight(void) {
    return int32_t(std::lround(6.0 * unitScale()));
}

// Measures the text after showLineBreaks has put in its marks, since a mark has a width of its
// own. Only the first 4096 units count, and the width is rounded up so that the text fits in it.
extern "C" int32_t uiTextLength(const char16_t* text) {
    if (!current || !text) return 0;
    std::u16string s;
    for (size_t i = 0; text[i] && i < 4096; ++i) s += text[i];
    cairo_t* cr = cairo_create(current->surface);
    useFont(*current, cr, current->fontSize);
    const double w = textWidth(cr, utf8(showLineBreaks(*current, s)));
    cairo_destroy(cr);
    return int32_t(std::ceil(w));
}
