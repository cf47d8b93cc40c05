// uielements.cpp: panels, gadgets, toolkit images, uiChangeElement and the
// host's queries (documented in zel/zelpanelui.h).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "uitoolkit.h"
#include "zel/zelassets.h"
#include "zel/zelclip.h"
#include "zel/zelwide.h"

namespace zel::ui {

namespace {

// Creates panels and gadgets, changes them, and keeps the toolkit's images and the counts of what
// is still allocated. The toolkit lists its panels, a panel owns its gadgets, and both are handed
// out as raw pointers, so panel and gadget handles coming back are looked up by address before
// they are read. Creating a gadget only records it and marks it and its panel dirty; painting is
// left to a later present call. Changes to layout, ids or enabled states also raise a shared flag
// that makes writeTrace write the layout out again.
std::atomic<int32_t> liveImages{0};
std::atomic<int32_t> liveExts{0};
// Raised wherever something printed by writeTrace changes. It starts true so that the first trace
// is written even before a panel exists.
bool traceDirty = true;

// Counted in UTF-16 units, so a character outside the basic plane uses two of them.
constexpr size_t kMaxTextUnits = 4096;
// With both sides at this limit an image has 268,435,456 pixels, which still fits the int32_t
// pixel count that uiWriteImage passes to the converter.
constexpr int32_t kMaxImageSide = 16384;

// Copies caller text into an owned string. Null becomes an empty string, and text longer than max
// is cut without an error.
std::u16string bounded(const char16_t* s, size_t max = kMaxTextUnits) {
    return s ? std::u16string(s, xcsnlen(s, max)) : std::u16string();
}

// Common first step of the functions that add a gadget. Returns null for an unknown panel, a
// negative size or a failed allocation; a zero size is accepted. The position is relative to the
// panel, and the panel keeps ownership of the returned gadget.
UiGadget* addGadget(UiPanel* panel, Kind kind, int32_t x, int32_t y, int32_t w, int32_t h) {
    Toolkit* tk = toolkit();
    if (!tk || !isPanel(*tk, panel) || w < 0 || h < 0) return nullptr;
    try {
        auto g = std::make_unique<UiGadget>();
        g->kind = kind;
        g->panel = panel;
        g->rect = {x, y, w, h};
        g->dirty = true;
        // Taken before the move, which leaves g empty. The address stays valid when the vector
        // grows, because the vector holds pointers and not the gadgets themselves.
        UiGadget* out = g.get();
        panel->gadgets.push_back(std::move(g));
        panel->dirty = true;
        traceDirty = true;
        return out;
    } catch (...) {
        return nullptr;
    }
}

// Gives the word that stands for a kind in the trace file. There is no default case, so a compiler
// can warn about a kind that was added without a name.
const char* kindName(Kind k) {
    switch (k) {
        case Kind::Frame:
            return "frame";
        case Kind::Label:
            return "label";
        case Kind::Box:
            return "box";
        case Kind::Slider:
            return "slider";
        case Kind::Popup:
            return "popup";
        case Kind::String:
            return "string";
        case Kind::TextButton:
            return "button";
        case Kind::ImageButton:
            return "image-button";
        case Kind::CheckBox:
            return "check-box";
        case Kind::Click:
            return "click";
    }
    return "?";
}

}  // namespace

// Lists the kinds that only display something. A new kind counts as interactive unless it is added
// here: gadgetAt will then find it and uiChangeElement will let it be disabled.
bool UiGadgetInteractive(const UiGadget& g) {
    return g.kind != Kind::Frame && g.kind != Kind::Label && g.kind != Kind::Box;
}

bool isPanel(const Toolkit& tk, const UiPanel* p) {
    return p && std::find(tk.panels.begin(), tk.panels.end(), p) != tk.panels.end();
}

bool isGadget(const Toolkit& tk, const UiGadget* g) {
    // Compared by address only: a handle from a caller is never read before
    // it is known to be one of ours.
    if (!g) return false;
    for (const UiPanel* p : tk.panels)
        for (const auto& own : p->gadgets)
            if (own.get() == g) return true;
    return false;
}

// Gadget positions are stored relative to their panel: a gadget at 10,20 in a panel at 100,50 is
// at 110,70 on the screen. The result is not clipped to the panel.
Rect screenRect(const UiGadget& g) {
    return {g.panel->rect.x + g.rect.x, g.panel->rect.y + g.rect.y, g.rect.w, g.rect.h};
}

// Builds the text from the current value at every call, so a display callback runs for queries as
// well as for painting.
std::u16string sliderText(const UiGadget& g) {
    char16_t buf[64] = {};
    if (g.display) {
        g.display(g.value, g.format.c_str(), buf, 64);
        // The callback is the program's own code and may fill the whole buffer, so the end is set
        // here before the text is measured.
        buf[63] = 0;
    } else {
        uiFormatValue(g.format.c_str(), g.value, buf, 64);
    }
    return bounded(buf, 64);
}

void countImage(int delta) {
    liveImages += delta;
}

// Takes a panel off the screen and deletes it together with its gadgets. The panel must be in
// tk.panels. References to its gadgets are dropped first, and presenting the cleared area is left
// to the caller.
void removePanel(Toolkit& tk, UiPanel* p) {
    if (tk.active && tk.active->panel == p) tk.active = nullptr;
    // Must run while the panel is still alive, since closeMenu marks the menu's gadget dirty.
    if (tk.menu && tk.menu->panel == p) closeMenu(tk);
    // Puts back the pixels under the tooltip before the area is cleared. Done later, it could
    // bring parts of the removed panel back onto the screen.
    hideTooltip(tk);
    // The desktop shows where the panel stood.
    const Rect r = intersect(p->rect, {0, 0, tk.width, tk.height});
    for (int y = 0; y < r.h; ++y)
        std::fill_n(tk.screen + size_t(r.y + y) * tk.width + r.x, r.w, desktopColour());
    addDamage(tk, r);
    tk.panels.erase(std::find(tk.panels.begin(), tk.panels.end(), p));
    delete p;
    traceDirty = true;
}

// Collects the panels first, because removePanel erases from the very list that is being walked.
void removePanelsOf(Toolkit& tk, Requester* r) {
    std::vector<UiPanel*> doomed;
    for (UiPanel* p : tk.panels)
        if (p->parent == r) doomed.push_back(p);
    for (UiPanel* p : doomed) removePanel(tk, p);
}

void writeTrace(Toolkit& tk) {
    // With no path set the flag stays raised, so changes made until then are written once there is
    // a path.
    if (!traceDirty || tk.tracePath.empty()) return;
    traceDirty = false;
    // The text goes to a side file that is renamed at the end, so on POSIX systems a reader of the
    // real path sees either the old trace or the complete new one.
    const std::string partial = tk.tracePath + ".partial";
    FILE* f = std::fopen(partial.c_str(), "w");
    if (!f) return;
    for (const UiPanel* p : tk.panels) {
        std::fprintf(f, "panel %d %d %d %d\n", p->rect.x, p->rect.y, p->rect.w, p->rect.h);
        for (const auto& g : p->gadgets) {
            const Rect r = screenRect(*g);
            // Gives screen coordinates, so they can be used directly as pointer positions. A line
            // reads, for example, "gadget 7 slider 110 70 200 20 disabled".
            std::fprintf(f, "gadget %u %s %d %d %d %d%s\n", g->id, kindName(g->kind), r.x, r.y, r.w, r.h,
                         g->disabled ? " disabled" : "");
        }
    }
    // Closing flushes the buffered lines, so it has to come before the rename.
    std::fclose(f);
    std::rename(partial.c_str(), tk.tracePath.c_str());
}

}  // namespace zel::ui

using namespace zel::ui;

bool UiGadget::interactive() const {
    return UiGadgetInteractive(*this);
}

// ---- panels ---------------------------------------------------------------------------------------

extern "C" UiPanel* uiCreatePanel(void* parent, int32_t x, int32_t y, int32_t width, int32_t height, int32_t,
                                  int32_t, int32_t) {
    Toolkit* tk = toolkit();
    if (!tk || width < 1 || height < 1) return nullptr;
    // The parent arrives as an untyped pointer, so it is matched by address against the open
    // requesters and not read. Without a match no panel is made.
    auto it = std::find_if(tk->requesters.begin(), tk->requesters.end(),
                           [&](const std::unique_ptr<Requester>& r) { return r.get() == parent; });
    if (it == tk->requesters.end()) return nullptr;
    auto* p = new (std::nothrow) UiPanel;
    if (!p) return nullptr;
    p->parent = it->get();
    p->rect = {x, y, width, height};
    try {
        // New panels go to the end of the list, which gadgetAt searches first, so they lie above
        // older ones. The list holds plain pointers, hence the delete by hand if it cannot grow.
        tk->panels.push_back(p);
    } catch (...) {
        delete p;
        return nullptr;
    }
    traceDirty = true;
    return p;
}

// A panel that is not in the list is ignored. The present call is needed because removePanel only
// clears the pixels and records the damage.
extern "C" void uiRemovePanel(UiPanel* panel) {
    Toolkit* tk = toolkit();
    if (!tk || !isPanel(*tk, panel)) return;
    removePanel(*tk, panel);
    present(*tk);
}

extern "C" int32_t uiGetPanelRect(const UiPanel* panel, UiRect16* rect) {
    Toolkit* tk = toolkit();
    if (!tk || !rect || !isPanel(*tk, panel)) return -1;
    rect->x = int16_t(panel->rect.x);
    rect->y = int16_t(panel->rect.y);
    rect->width = int16_t(panel->rect.w);
    rect->height = int16_t(panel->rect.h);
    return 0;
}

// ---- gadgets ----------------------------------------------------------------------------------------

extern "C" UiGadget* uiBoxText(UiPanel* panel, const char16_t* text, int32_t x, int32_t y, int32_t width,
                               int32_t height, int32_t style) {
    UiGadget* g = addGadget(panel, style == UI_BOX_FRAME ? Kind::Frame : Kind::Label, x, y, width, height);
    if (g) g->text = bounded(text);
    return g;
}

// Both corners belong to the box and may come in either order: x1 = 10 and x2 = 4 give x = 4 and a
// width of 7.
extern "C" UiGadget* uiDrawBoxNew(UiPanel* panel, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t,
                                  int32_t, int32_t, int32_t) {
    return addGadget(panel, Kind::Box, std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1,
                     std::abs(y2 - y1) + 1);
}

extern "C" UiGadget* uiAddSlider(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                 int32_t minimum, int32_t maximum, int32_t value, const char16_t* label,
                                 const char16_t* format, int32_t style, const UiGadgetExt* extension) {
    UiGadget* g = addGadget(panel, Kind::Slider, x, y, width, height);
    if (!g) return nullptr;
    // Limits given in reverse are swapped, because userSetValue clamps with them and std::clamp
    // needs the lower one first. The starting value itself is stored as given.
    g->minimum = std::min(minimum, maximum);
    g->maximum = std::max(minimum, maximum);
    g->value = value;
    g->label = bounded(label);
    g->format = format ? bounded(format, 64) : u"%ld";
    // Only the callback is taken over. The gadget keeps no pointer to the extension, so the caller
    // may free it after this call.
    if (style == UI_SLIDER_DISPLAY && extension) g->display = extension->display;
    return g;
}

extern "C" UiGadget* uiAddPopup(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                const ZelList* list, int32_t selected, const char16_t* label, int32_t,
                                int32_t) {
    UiGadget* g = addGadget(panel, Kind::Popup, x, y, width, height);
    if (!g) return nullptr;
    g->label = bounded(label);
    try {
        int32_t n = 0;
        // Reads at most 256 entries, which also ends the walk on a list that is linked into a
        // ring. A null list gives a popup without entries.
        for (const ZelNode* node = list ? listFirst(list) : nullptr; node && n < 256;
             node = listNext(node), ++n) {
            // The cast relies on the list node being the first thing in UiPopupEntry.
            const auto* e = reinterpret_cast<const UiPopupEntry*>(node);
            PopupEntry entry;
            // The type decides how value is read. Text is copied, but for a picture only the
            // pointer is stored, so that image has to outlive the gadget.
            entry.image = e->type == UI_ENTRY_IMAGE;
            if (entry.image)
                entry.picture = static_cast<const UiImage*>(e->value);
            else
                entry.text = bounded(static_cast<const char16_t*>(e->value));
            g->entries.push_back(std::move(entry));
        }
    } catch (...) {
        // If memory runs out the popup is left empty rather than with part of its entries, which
        // would look like a complete list.
        g->entries.clear();
    }
    g->value = selected;
    g->minimum = 0;
    // An empty popup gets -1 here, so userSetValue refuses any row for it.
    g->maximum = int32_t(g->entries.size()) - 1;
    return g;
}

extern "C" UiGadget* uiAddStringGadget(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                       const char16_t* text, int32_t maxChars, int32_t, int32_t) {
    UiGadget* g = addGadget(panel, Kind::String, x, y, width, height);
    // The clamp turns a negative maxChars into 0, which gives empty text, and 5000 into 4096.
    if (g) g->text = bounded(text, size_t(std::clamp(maxChars, 0, 4096)));
    return g;
}

extern "C" UiGadget* uiAddTextButton(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                     const char16_t* text, int32_t state, int32_t) {
    UiGadget* g = addGadget(panel, Kind::TextButton, x, y, width, height);
    if (!g) return nullptr;
    g->text = bounded(text);
    g->disabled = state == UI_STATE_DISABLED;
    return g;
}

// The gadget stores the caller's pointer and not the pixels, so the image must not be freed while
// the gadget exists.
extern "C" UiGadget* uiAddImageButton(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                      const UiImage* image, int32_t, int32_t) {
    UiGadget* g = addGadget(panel, Kind::ImageButton, x, y, width, height);
    if (g) g->image = image;
    return g;
}

extern "C" UiGadget* uiAddCheckBox(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t state, int32_t, const UiGadgetExt* extension) {
    UiGadget* g = addGadget(panel, Kind::CheckBox, x, y, width, height);
    if (!g) return nullptr;
    // Any nonzero state counts as checked. Values are kept at exactly 0 or 1, which userSetValue
    // also insists on.
    g->value = state ? 1 : 0;
    g->minimum = 0;
    g->maximum = 1;
    if (extension) g->text = bounded(extension->text);
    return g;
}

extern "C" UiGadget* uiAddClickGadget(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                      int32_t flags, int32_t) {
    UiGadget* g = addGadget(panel, Kind::Click, x, y, width, height);
    // Here the disabled state is one bit among other flags, while uiAddTextButton compares the
    // whole state value.
    if (g) g->disabled = (flags & UI_STATE_DISABLED) != 0;
    return g;
}

// Sets one attribute on behalf of the program. Unlike userSetValue it posts no message, so a
// program does not hear about its own changes, and it does not clamp values to the gadget's range.
// An attribute that does not suit the gadget's kind returns -1 and changes nothing.
extern "C" int32_t uiChangeElement(UiPanel* panel, UiGadget* gadget, int32_t attribute, intptr_t value,
                                   int32_t refresh) {
    Toolkit* tk = toolkit();
    // The order of the tests matters: gadget->panel may be read only after isGadget has found the
    // address.
    if (!tk || !isGadget(*tk, gadget) || gadget->panel != panel) return -1;
    UiGadget& g = *gadget;
    bool shown = true;  // whether the change alters what the gadget looks like
    switch (attribute) {
        case UI_ATTR_ID:
            g.id = uint32_t(value);
            traceDirty = true;
            shown = false;
            break;
        case UI_ATTR_SLIDER_STEP:
            if (g.kind != Kind::Slider) return -1;
            // Steps below 1 are raised to 1.
            g.step = std::max<int32_t>(1, int32_t(value));
            shown = false;
            break;
        case UI_ATTR_SLIDER_VALUE:
            if (g.kind != Kind::Slider) return -1;
            g.value = int32_t(value);
            break;
        case UI_ATTR_POPUP_SELECTION:
            if (g.kind != Kind::Popup) return -1;
            g.value = int32_t(value);
            break;
        case UI_ATTR_STRING_TEXT:
            if (g.kind != Kind::String) return -1;
            try {
                // The copy is complete before it replaces the old text, so a failed allocation
                // leaves the gadget as it was.
                g.text = bounded(reinterpret_cast<const char16_t*>(value));
            } catch (...) {
                return -1;
            }
            break;
        case UI_ATTR_CHECK_STATE:
            if (g.kind != Kind::CheckBox) return -1;
            g.value = value ? 1 : 0;
            break;
        case UI_ATTR_STATE:
            if (!g.interactive()) return -1;
            g.disabled = value == UI_STATE_DISABLED;
            // If the user is holding this gadget down, the hold ends here; later moves and the
            // release then find no active gadget and post nothing.
            if (g.disabled && tk->active == &g) tk->active = nullptr;
            traceDirty = true;
            break;
        case UI_ATTR_TOOLTIP_TABLE:
            g.tooltipTable = reinterpret_cast<const ZelStringTable*>(value);
            shown = false;
            break;
        case UI_ATTR_TOOLTIP_STRING:
            g.tooltipNumber = int32_t(value);
            shown = false;
            break;
        default:
            return -1;
    }
    // Without refresh the new value is stored but the gadget is not marked dirty, so the screen
    // can show the old state until something else causes a repaint.
    if (shown && refresh) {
        g.dirty = true;
        present(*tk);
    }
    return 0;
}

// The structure starts out zeroed or with its declared defaults. It has to go back through
// uiFreeGadExt, or the count reported by zeluiGadExtCount stays too high.
extern "C" UiGadgetExt* uiAllocGadExt(void) {
    auto* e = new (std::nothrow) UiGadgetExt{};
    if (e) ++liveExts;
    return e;
}

extern "C" void uiFreeGadExt(UiGadgetExt* e) {
    if (!e) return;
    delete e;
    --liveExts;
}

// Replaces %ld and %d with the value and %% with a percent sign; anything else is copied
// unchanged. With the value 50, "%ld %%" gives "50 %", while "%5d" stays "%5d". A null format
// means "%ld".
extern "C" void uiFormatValue(const char16_t* format, int32_t value, char16_t* text, int32_t capacity) {
    if (!text || capacity < 1) return;
    std::u16string out;
    const std::u16string f = format ? bounded(format, 64) : u"%ld";
    for (size_t i = 0; i < f.size(); ++i) {
        // Tested first so that "%%d" comes out as the text "%d" and not as a percent sign followed
        // by the value.
        if (f[i] == u'%' && i + 1 < f.size() && f[i + 1] == u'%') {
            out += u'%';
            ++i;
        } else if (f[i] == u'%' && f.compare(i, 3, u"%ld") == 0) {
            for (char c : std::to_string(value)) out += char16_t(c);
            i += 2;
        } else if (f[i] == u'%' && f.compare(i, 2, u"%d") == 0) {
            for (char c : std::to_string(value)) out += char16_t(c);
            i += 1;
        } else {
            out += f[i];
        }
    }
    // One unit is kept for the closing zero, so longer text is cut and a capacity of 1 gives an
    // empty string.
    const size_t n = std::min(out.size(), size_t(capacity - 1));
    std::copy_n(out.data(), n, text);
    text[n] = 0;
}

// Writes a frame count as minutes:seconds:frames, leaving out the minutes below one minute. At 25
// frames per second 1530 gives "1:01:05" and -130 gives "-5:05". Minutes are not carried into
// hours, so 90000 gives "60:00:00".
extern "C" void uiSliderCallbackFramesTime(int32_t frames, const char16_t*, char16_t* text,
                                           int32_t capacity) {
    if (!text || capacity < 1) return;
    int32_t fps = cmGetFramesPerSecond(cmOpen(0, 0), 0);
    if (fps < 1) fps = 25;
    const bool negative = frames < 0;
    // Widened before the sign is changed, because the smallest int32_t has no positive counterpart
    // in 32 bits.
    const int64_t f = negative ? -int64_t(frames) : int64_t(frames);
    const int64_t seconds = f / fps, rest = f % fps;
    char buf[48];
    if (seconds >= 60)
        std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld", negative ? "-" : "",
                      static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60),
                      static_cast<long long>(rest));
    else
        std::snprintf(buf, sizeof buf, "%s%lld:%02lld", negative ? "-" : "", static_cast<long long>(seconds),
                      static_cast<long long>(rest));
    int32_t i = 0;
    for (; buf[i] && i < capacity - 1; ++i) text[i] = char16_t(buf[i]);
    text[i] = 0;
}

// ---- images --------------------------------------------------------------------------------------------

extern "C" UiImage* uiAllocImage(int32_t kind, int32_t width, int32_t height) {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    auto* img = new (std::nothrow) UiImage{};
    if (!img) return nullptr;
    // The pixels start at zero, which in an ARGB image is fully transparent.
    img->own = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), 4));
    if (!img->own) {
        delete img;
        return nullptr;
    }
    img->kind = kind;
    img->width = width;
    img->height = height;
    // Drawing and copying go through pixels, while uiFreeImage releases own, so own has to keep
    // the address that calloc returned.
    img->pixels = img->own;
    countImage(1);
    return img;
}

extern "C" void uiFreeImage(UiImage* image) {
    if (!image) return;
    std::free(image->own);
    delete image;
    countImage(-1);
}

// Copies four bytes per pixel without converting them. The formats and sizes must match, and the
// source rows must follow each other without padding.
extern "C" int32_t uiCopyImage(const HostImage* source, UiImage* image) {
    if (!source || !image || !image->pixels || source->format != ZEL_FORMAT_YUVA ||
        source->width != image->width || source->height != image->height)
        return -1;
    std::memcpy(image->pixels, source->plane0, size_t(image->width) * size_t(image->height) * 4);
    return 0;
}

extern "C" int32_t uiWriteImage(void* destination, const UiImage* image, int32_t x, int32_t y) {
    Toolkit* tk = toolkit();
    if (!tk || !image || !image->pixels || image->width < 1 || image->height < 1) return -1;
    // This destination is a marker and not a panel, so it is tested before the pointer is treated
    // as one.
    if (destination == UI_OUTPUT_MONITOR) {
        if (tk->output.empty()) return -1;
        // Clips the image to the output. With x = -10 the copy starts at output column 0 and reads
        // from image column 10, which is what r.x - x gives.
        const Rect r =
            intersect({x, y, image->width, image->height}, {0, 0, tk->outputWidth, tk->outputHeight});
        for (int row = 0; row < r.h; ++row)
            std::memcpy(tk->output.data() + size_t(r.y + row) * tk->outputWidth + r.x,
                        image->pixels + size_t(r.y - y + row) * image->width + (r.x - x), size_t(r.w) * 4);
        return 0;
    }
    auto* panel = static_cast<UiPanel*>(destination);
    if (!isPanel(*tk, panel)) return -1;
    try {
        Picture pic;
        pic.rect = {x, y, image->width, image->height};
        // The panel keeps its own converted copy, so the caller may change or free the image
        // afterwards.
        pic.argb.resize(size_t(image->width) * size_t(image->height));
        if (image->kind == UI_IMAGE_ARGB)
            std::memcpy(pic.argb.data(), image->pixels, pic.argb.size() * 4);
        else
            uiYUV2ARGBRowExt(image->pixels, pic.argb.data(), int32_t(pic.argb.size()), 1);
        // A picture written at the same top left corner replaces the earlier one, even if the size
        // differs. Repeated updates therefore do not pile up.
        auto same = std::find_if(panel->pictures.begin(), panel->pictures.end(),
                                 [&](const Picture& p) { return p.rect.x == x && p.rect.y == y; });
        if (same != panel->pictures.end())
            *same = std::move(pic);
        else
            panel->pictures.push_back(std::move(pic));
    } catch (...) {
        return -1;
    }
    panel->dirty = true;
    present(*tk);
    return 0;
}

// ---- host queries ------------------------------------------------------------------------------------

extern "C" UiGadget* zeluiFindGadget(uint32_t id) {
    Toolkit* tk = toolkit();
    if (!tk) return nullptr;
    // Walks the panels from the last to the first. If an id is used more than once, the uppermost
    // panel wins and, within it, the gadget added first.
    for (auto p = tk->panels.rbegin(); p != tk->panels.rend(); ++p)
        for (const auto& g : (*p)->gadgets)
            if (g->id == id) return g.get();
    return nullptr;
}

extern "C" int32_t zeluiGadgetInfo(const UiGadget* gadget, ZelUiGadgetInfo* info) {
    Toolkit* tk = toolkit();
    if (!tk || !info || !isGadget(*tk, gadget)) return -1;
    // The position is given on the screen and not within the panel. The values below are assigned
    // by position, so they must follow the field order of ZelUiGadgetInfo.
    const Rect r = screenRect(*gadget);
    *info = {int32_t(gadget->kind),
             gadget->id,
             r.x,
             r.y,
             r.w,
             r.h,
             gadget->value,
             gadget->minimum,
             gadget->maximum,
             gadget->disabled ? 1 : 0,
             gadget->step};
    return 0;
}

// Writes the text a gadget currently shows as UTF-8. The capacity counts bytes including the
// closing zero; the result is the number of bytes without it, or -1 on bad arguments.
extern "C" int32_t zeluiGadgetText(const UiGadget* gadget, char* out, int32_t capacity) {
    Toolkit* tk = toolkit();
    if (!tk || !out || capacity < 1 || !isGadget(*tk, gadget)) return -1;
    std::u16string s;
    if (gadget->kind == Kind::Slider) {
        s = sliderText(*gadget);
    } else if (gadget->kind == Kind::Popup) {
        // The selection is stored unchecked, so it is tested here. An index out of range gives
        // empty text, and so does a picture entry.
        if (gadget->value >= 0 && size_t(gadget->value) < gadget->entries.size())
            s = gadget->entries[size_t(gadget->value)].text;
    } else {
        s = gadget->text;
    }
    const std::string u = utf8(s);
    const size_t n = std::min(u.size(), size_t(capacity - 1));
    std::memcpy(out, u.data(), n);
    out[n] = 0;
    return int32_t(n);
}

extern "C" int32_t zeluiPanelCount(void) {
    Toolkit* tk = toolkit();
    return tk ? int32_t(tk->panels.size()) : 0;
}

// Images allocated with uiAllocImage and not yet freed.
extern "C" int32_t zeluiImageCount(void) {
    return liveImages.load();
}

extern "C" int32_t zeluiGadExtCount(void) {
    return liveExts.load();
}
