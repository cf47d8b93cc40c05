// panel.cpp: building the control panel's pages and mini form (documented
// in panel.h).
//
// [SECTION] Units and helpers
// [SECTION] Mini form
// [SECTION] Page 1: text
// [SECTION] Page 2: placement
// [SECTION] Page 3: animation
// [SECTION] Bottom row and buildPanel
#include "panel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "report.h"
#include "settings.h"
#include "zel/zelassets.h"
#include "zel/zelimg.h"
#include "zel/zellist.h"
#include "zel/zelpanel.h"
#include "zel/zeltex.h"

namespace quillon {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Units and helpers
//-----------------------------------------------------------------------------

// The layout of one build: units in pixels, the panel and its string table.
struct Layout {
    // Null while a layout only measures: build and buildMini first call units(nullptr, work) to
    // work out the panel's size, then call units again with the created panel for placing gadgets.
    UiPanel* panel = nullptr;
    const ZelStringTable* strings = nullptr;
    const ZelImageTable* images = nullptr;
    int32_t G = 0;    // standard gadget width
    int32_t R = 0;    // row height
    int32_t gap = 0;  // between rows and gadgets
    int32_t pad = 0;  // inside the panel's edge

    const char16_t* str(int32_t n) const { return resGetString(strings, n); }
    int32_t textWidth(int32_t n) const { return uiTextLength(str(n)); }
    // A label column as wide as its widest label plus a gap either side.
    int32_t labelColumn(std::initializer_list<int32_t> numbers) const {
        // Starting from 0 means an empty list still yields the two gaps.
        int32_t w = 0;
        for (int32_t n : numbers) w = std::max(w, textWidth(n));
        return w + 2 * gap;
    }
    // The first R below frameTop is left for the frame's title, so rows count from 1. With R 20,
    // gap 4 and frameTop 8, row 1 starts at 28, row 2 at 52 and row 6 at 148.
    int32_t rowY(int32_t frameTop, int32_t row) const { return frameTop + R + (row - 1) * (R + gap); }
};

Layout units(UiPanel* panel, const OperatorWorkArea& work) {
    Layout l;
    l.panel = panel;
    l.strings = static_cast<const ZelStringTable*>(work.panel.strings);
    l.images = static_cast<const ZelImageTable*>(work.panel.images);
    l.G = uiConvertGadgetWidth(32);
    // drawThumbnail repeats this sum, and the width of G, to size its picture. Change them
    // together, or the thumbnails no longer match their click areas, which are G by R.
    l.R = uiGetFontHeightMonitor(uiGetDefaultMonitor()) + uiGetAddHeight() + 4;
    l.gap = uiConvertWidth(4);
    l.pad = 2 * l.gap;
    return l;
}

const UiImage* guiImage(int32_t number) {
    // The number is used twice: first to find the resource that holds the image, then to pick the
    // image inside it.
    return resGetImage(uiGetGuiResource(number, 0, 0), number);
}

void setId(UiPanel* panel, UiGadget* g, uint32_t id) {
    // A null gadget is skipped here, so the builders can pass on the result of a failed creation
    // without checking it first.
    if (g) uiChangeElement(panel, g, UI_ATTR_ID, intptr_t(id), 0);
}

void setTooltip(const Layout& l, UiGadget* g, int32_t number) {
    if (!g) return;
    // The tooltip takes two attributes, the string table and the number within it; the table is
    // the same one that str() reads.
    uiChangeElement(l.panel, g, UI_ATTR_TOOLTIP_TABLE, reinterpret_cast<intptr_t>(l.strings), 0);
    uiChangeElement(l.panel, g, UI_ATTR_TOOLTIP_STRING, number, 0);
}

// Value displays of the sliders that show a multiple of their value.
void showTimesFive(int32_t value, const char16_t* format, char16_t* text, int32_t capacity) {
    // The size slider stores a fifth of the text size, so a slider value of 20 is displayed as
    // 100.
    uiFormatValue(format, value * 5, text, capacity);
}
void showTimesTen(int32_t value, const char16_t* format, char16_t* text, int32_t capacity) {
    // The spacing slider stores tenths of the percentage: its range of 2 to 20 reads as 20% to
    // 200%.
    uiFormatValue(format, value * 10, text, capacity);
}

UiGadget* slider(const Layout& l, int32_t x, int32_t y, int32_t w, int32_t minimum, int32_t maximum,
                 int32_t value, const char16_t* label, const char16_t* format, UiSliderDisplayFn display,
                 uint32_t id) {
    UiGadget* g = nullptr;
    // A display function can only be handed over in an extension block, which lives just for the
    // creation call. If the block can't be allocated, no slider is made and the caller stores a
    // null handle.
    if (display) {
        UiGadgetExt* ext = uiAllocGadExt();
        if (!ext) return nullptr;
        ext->display = display;
        g = uiAddSlider(l.panel, x, y, w, l.R, minimum, maximum, value, label, format, UI_SLIDER_DISPLAY,
                        ext);
        uiFreeGadExt(ext);
    } else {
        g = uiAddSlider(l.panel, x, y, w, l.R, minimum, maximum, value, label, format, UI_SLIDER_PLAIN,
                        nullptr);
    }
    setId(l.panel, g, id);
    return g;
}

// A popup over texts (string numbers) or images (GUI image numbers).
UiGadget* popup(const Layout& l, int32_t x, int32_t y, int32_t w, std::initializer_list<int32_t> numbers,
                bool images, int32_t selected, const char16_t* label, uint32_t id) {
    // Numbers beyond the sixteenth are dropped without notice. The longest list passed in this
    // file is the nine fly directions, so raise this limit before adding a longer one.
    constexpr size_t kMaxEntries = 16;
    UiPopupEntry entries[kMaxEntries] = {};
    ZelList list;
    listInit(&list);
    size_t n = 0;
    for (int32_t number : numbers) {
        if (n == kMaxEntries) break;
        UiPopupEntry& e = entries[n++];
        e.type = images ? UI_ENTRY_IMAGE : UI_ENTRY_TEXT;
        // The place of a number in the list is the value of the setting it stands for, because
        // callers pass the stored setting as the selected index. Reordering a list therefore
        // changes what existing records show.
        e.value =
            images ? static_cast<const void*>(guiImage(number)) : static_cast<const void*>(l.str(number));
        listAppend(&list, &e.node);
    }
    // The list nodes are embedded in the local entries array, so they are unlinked straight after
    // this call and the array must outlive it.
    UiGadget* g = uiAddPopup(l.panel, x, y, w, l.R, &list, selected, label, 0, 0);
    while (ZelNode* node = listFirst(&list)) listUnlink(&list, node);
    setId(l.panel, g, id);
    return g;
}

UiGadget* textButton(const Layout& l, int32_t x, int32_t y, int32_t w, int32_t text, bool disabled,
                     uint32_t id) {
    UiGadget* g = uiAddTextButton(l.panel, x, y, w, l.R, l.str(text), disabled ? UI_STATE_DISABLED : 0, 0);
    setId(l.panel, g, id);
    return g;
}

// Short texts still get a button of the standard width; longer ones get their text plus four gaps
// of room.
int32_t buttonWidth(const Layout& l, int32_t text) {
    return std::max(l.G, l.textWidth(text) + 4 * l.gap);
}

// Float settings to slider values: truncated, and kept within 32 bits
// whatever a stored record holds.
int32_t truncated(double v) {
    // Only NaN differs from itself. It has to be caught before the clamp, which would let it
    // through to an integer conversion with undefined behaviour.
    if (!(v == v)) return 0;
    // The clamp happens in double, which holds both limits exactly, so the cast is always in
    // range: 3e9 becomes 2147483647 and -2.7 becomes -2.
    return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

// A frame is two fields. An odd count loses its last field in the display: 51 fields show as 25
// frames.
int32_t frames(int32_t fields) {
    return fields / 2;
}

//-----------------------------------------------------------------------------
// [SECTION] Mini form
//-----------------------------------------------------------------------------

struct Placement {
    int32_t x, y, w, h;
};

// x centred (full form) or at the right edge (mini form); y at the top or
// bottom edge; both rounded down to even numbers.
Placement place(int32_t w, int32_t h, int32_t side, bool mini) {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uiGetVisibleArea(&left, &top, &right, &bottom);
    const int32_t margin = uiConvertWidth(20);
    // A full form 601 wide in an area from 0 to 1920 gets (1920 - 601) / 2 = 659, which the
    // rounding below turns into 658.
    int32_t x = mini ? right - (margin + 1) - w : left + (right - left - w) / 2;
    int32_t y = side == 0 ? top + margin : bottom - margin - h;
    // A panel wider than the visible area would start left of it; the maximum pins it to the left
    // edge instead. The next line does the same for the top.
    x = std::max(x, left) & ~1;
    y = std::max(y, top) & ~1;
    return {x, y, w, h};
}

UiPanel* createPanel(void* requester, const Placement& p) {
    // A null result is reported here once; build and buildMini then just return -1 and leave
    // work.panel.panel null, as clearHandles set it.
    UiPanel* panel = uiCreatePanel(requester, p.x, p.y, p.w, p.h, 256, 2048, 0);
    if (!panel) QL_ERROR();
    return panel;
}

int32_t buildMini(void* requester, int32_t side, OperatorWorkArea& work) {
    const Layout probe = units(nullptr, work);
    // Room for two square buttons of side R with a gap between them. With R 20, gap 4 and pad 8
    // the panel is 60 by 36.
    const int32_t w = 2 * probe.pad + 2 * probe.R + probe.gap, h = 2 * probe.pad + probe.R;
    UiPanel* panel = createPanel(requester, place(w, h, side, true));
    if (!panel) return -1;
    work.panel.panel = panel;
    const Layout l = units(panel, work);
    work.panel.miniButton = uiAddImageButton(panel, l.pad, l.pad, l.R, l.R, guiImage(43), 0, 0);
    setId(panel, static_cast<UiGadget*>(work.panel.miniButton), kIdRestore);
    work.panel.sideButton = uiAddImageButton(panel, l.pad + l.R + l.gap, l.pad, l.R, l.R, guiImage(20), 0, 0);
    setId(panel, static_cast<UiGadget*>(work.panel.sideButton), kIdSide);
    return 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Page 1: text
//-----------------------------------------------------------------------------

int32_t rowsOf(int32_t /*page*/) {
    // build derives the frame's height from this count, so a page that places gadgets in a seventh
    // row would run into the bottom row unless the count grows too.
    return 6;  // every page has six rows of gadgets
}

// The popup of outline colours: the presets, then the record's own colour
// when it is none of them (shown as #RRGGBB).
UiGadget* colourPopup(const Layout& l, int32_t x, int32_t y, int32_t w, uint32_t colour,
                      const char16_t* label, uint32_t id) {
    // One slot more than the presets, for the record's own colour.
    UiPopupEntry entries[kOutlineColourCount + 1] = {};
    // The rest of the array is zero, so after the six digits the eighth character ends the string.
    char16_t own[8] = {u'#'};
    constexpr char kHex[] = "0123456789ABCDEF";
    // Takes four bits at a time from bit 23 downwards, so 0x00FF8020 gives FF8020. Bits 24 to 31
    // are left out, as they are in the comparison with the presets.
    for (int i = 0; i < 6; ++i) own[1 + i] = char16_t(kHex[(colour >> (20 - 4 * i)) & 0xF]);
    // For a colour that is no preset this is kOutlineColourCount, which is exactly the index of
    // the extra entry added below, so the popup opens on it.
    const int32_t selected = outlineColourEntry(colour);
    const int32_t count = kOutlineColourCount + (selected == kOutlineColourCount ? 1 : 0);
    ZelList list;
    listInit(&list);
    for (int32_t n = 0; n < count; ++n) {
        UiPopupEntry& e = entries[n];
        e.type = UI_ENTRY_TEXT;
        // The preset names must be consecutive strings from number 48, in the order of
        // kOutlineColours.
        e.value = n < kOutlineColourCount ? static_cast<const void*>(l.str(48 + n)) : own;
        listAppend(&list, &e.node);
    }
    UiGadget* g = uiAddPopup(l.panel, x, y, w, l.R, &list, selected, label, 0, 0);
    while (ZelNode* node = listFirst(&list)) listUnlink(&list, node);
    setId(l.panel, g, id);
    return g;
}

void disable(const Layout& l, void* g, bool disabled) {
    // This can only switch a gadget off. That is enough while building, since the gadgets it is
    // used on were created enabled a moment before.
    if (g && disabled)
        uiChangeElement(l.panel, static_cast<UiGadget*>(g), UI_ATTR_STATE, UI_STATE_DISABLED, 0);
}

// Rows 5 and 6 of page 1: the bevel's width and segments, the outline's
// width and colour. Segments and colour are disabled without their width.
void buildEdges(const Layout& l, int32_t cx, int32_t right, int32_t labelW, PanelState& ps,
                const TitleSettings& s) {
    const int32_t y5 = l.rowY(l.pad, 5), y6 = l.rowY(l.pad, 6);
    const int32_t half = (right - cx - l.gap) / 2;
    // The second gadget's label lies to its left, so its width and four gaps are kept free.
    // buildText computes the spacing slider's x by the same sums; with the same labelW the two
    // columns coincide.
    const int32_t sx = cx + half + l.gap + labelW + 4 * l.gap;
    const int32_t bevel = edgeWidthSliderValue(QUILLON_BEVEL_WIDTH(s));
    const int32_t outline = edgeWidthSliderValue(QUILLON_OUTLINE_WIDTH(s));
    bevelWidthSlider(ps) =
        slider(l, cx, y5, half, 0, QUILLON_EDGE_WIDTH_MAX, bevel, l.str(44), u"%ld", nullptr, kIdBevelWidth);
    bevelSegmentsSlider(ps) = slider(l, sx, y5, right - sx, 1, QUILLON_BEVEL_SEGMENTS_MAX,
                                     bevelSegmentsSliderValue(QUILLON_BEVEL_SEGMENTS(s)), l.str(45), u"%ld",
                                     nullptr, kIdBevelSegments);
    // The test uses the rounded slider value, not the stored width: a bevel of 0.3 shows as 0 and
    // its segments are disabled. The outline's colour below follows the same rule.
    disable(l, bevelSegmentsSlider(ps), bevel == 0);
    outlineWidthSlider(ps) = slider(l, cx, y6, half, 0, QUILLON_EDGE_WIDTH_MAX, outline, l.str(46), u"%ld",
                                    nullptr, kIdOutlineWidth);
    outlineColourPopup(ps) =
        colourPopup(l, sx, y6, right - sx, QUILLON_OUTLINE_COLOUR(s), l.str(47), kIdOutlineColour);
    disable(l, outlineColourPopup(ps), outline == 0);
}

// The settings are not const here: building this page can change the alignment, and the string
// gadget is given the title's own buffer.
void buildText(const Layout& l, int32_t W, OperatorWorkArea& work, TitleSettings& s) {
    PanelState& ps = work.panel;
    const int32_t frameTop = l.pad;
    const int32_t x0 = l.pad + l.gap, right = W - l.pad - l.gap;
    // The labels of rows 5 and 6 (44 and 46) are measured here too, so that buildEdges can start
    // its gadgets at the same x as the rows above.
    const int32_t cx = x0 + l.labelColumn({31, 33, 34, 37, 44, 46});
    const int32_t contentW = right - cx;

    // Row 1: the title (a click opens the text requester) and the font.
    const int32_t y1 = l.rowY(frameTop, 1);
    uiBoxText(l.panel, l.str(31), x0, y1, cx - x0 - l.gap, l.R, UI_BOX_LABEL);
    // The font button is measured first because the title field takes whatever width it leaves.
    const int32_t fontW = buttonWidth(l, 32);
    ps.titleGadget =
        uiAddStringGadget(l.panel, cx, y1, contentW - fontW - l.gap, l.R, s.titleText, 1000, 0, 0);
    setId(l.panel, static_cast<UiGadget*>(ps.titleGadget), kIdTitle);
    ps.fontButton = textButton(l, right - fontW, y1, fontW, 32, false, kIdFont);

    // Row 2: size. Row 3: depth and line spacing.
    const int32_t y2 = l.rowY(frameTop, 2), y3 = l.rowY(frameTop, 3);
    // The range 2 to 100 stands for text sizes from 10 to 500 in steps of 5.
    ps.sizeSlider =
        slider(l, cx, y2, contentW, 2, 100, s.textSize / 5, l.str(33), u"%ld", showTimesFive, kIdSize);
    const int32_t half = (contentW - l.gap) / 2;
    // The limit is applied to the unsigned value before the cast, so a stored depth with its top
    // bit set becomes INT32_MAX and not a negative number.
    ps.depthSlider = slider(l, cx, y3, half, 0, 20, int32_t(std::min<uint32_t>(s.depthTenths, INT32_MAX)),
                            l.str(34), u"%ld", nullptr, kIdDepth);
    // The depth's value ends its half; the spacing's label keeps a column's
    // space from it.
    const int32_t secondLabel = std::max({l.textWidth(42), l.textWidth(45), l.textWidth(47)});
    const int32_t sx = cx + half + l.gap + secondLabel + 4 * l.gap;
    // A line spacing of 100 gives slider value 10, shown as 100%. Here too the value is capped
    // while unsigned, at 1000, before it turns into a signed one.
    ps.spacingSlider =
        slider(l, sx, y3, right - sx, 2, 20, int32_t(std::min<uint32_t>(s.lineSpacing / 10, 1000)), l.str(42),
               u"%ld%%", showTimesTen, kIdSpacing);

    // Row 4: alignment and the two textures.
    const int32_t y4 = l.rowY(frameTop, 4);
    // This writes to the settings, not just to the display: showing page 1 for a title of one line
    // resets its alignment to 1. It must come before the popup reads the value.
    if (!titleHasSeveralLines(s)) s.alignment = 1;
    int32_t x = cx;
    ps.alignmentPopup = popup(l, x, y4, l.G, {38, 39, 40}, false, s.alignment, l.str(37), kIdAlignment);
    x += l.G + 2 * l.gap;
    // Without depth the side texture's button and click area are both created disabled, though its
    // thumbnail is still drawn.
    const bool flat = s.depthTenths == 0;
    // The first pass places the face texture, the second the side texture; x runs on from one to
    // the next, so a wider button text shifts whatever follows it.
    for (int texture = 0; texture < 2; ++texture) {
        const bool side = texture == 1;
        const int32_t bw = buttonWidth(l, side ? 36 : 35);
        UiGadget* button =
            textButton(l, x, y4, bw, side ? 36 : 35, side && flat, side ? kIdSideTexture : kIdFaceTexture);
        x += bw + l.gap;
        drawThumbnail(l.panel, side ? s.sideTexture : s.faceTexture, x, y4);
        // The click area lies exactly over the thumbnail just drawn: same corner, same G by R
        // size. The corner is also kept in the panel state below.
        UiGadget* click = uiAddClickGadget(l.panel, x, y4, l.G, l.R,
                                           UI_CLICK_AREA | (side && flat ? UI_STATE_DISABLED : 0), 0);
        if (side) {
            ps.sideTextureButton = button;
            ps.sideThumbnail = click;
            ps.sideThumbnailX = uint16_t(x);
            ps.sideThumbnailY = uint16_t(y4);
        } else {
            ps.faceTextureButton = button;
            ps.faceThumbnail = click;
            ps.faceThumbnailX = uint16_t(x);
            ps.faceThumbnailY = uint16_t(y4);
        }
        x += l.G + 2 * l.gap;
    }

    // Rows 5 and 6: the edges, their second gadgets lined up under the spacing.
    buildEdges(l, cx, right, secondLabel, ps, s);
}

//-----------------------------------------------------------------------------
// [SECTION] Page 2: placement
//-----------------------------------------------------------------------------

void buildPlacement(const Layout& l, int32_t W, OperatorWorkArea& work, const TitleSettings& s) {
    PanelState& ps = work.panel;
    const int32_t x0 = l.pad + l.gap, right = W - l.pad - l.gap;
    const int32_t cx = x0 + l.labelColumn({61, 62, 63, 64, 65, 66});
    const uint32_t positionIds[3] = {kIdPositionX, kIdPositionY, kIdPositionZ};
    const uint32_t rotationIds[3] = {kIdRotationX, kIdRotationY, kIdRotationZ};
    // Each pass fills two rows, axis 0 to 2 going to rows 1 to 3 for the position and 4 to 6 for
    // the rotation. The label numbers 61 to 66 must stay consecutive for this.
    for (int axis = 0; axis < 3; ++axis) {
        UiGadget* p =
            slider(l, cx, l.rowY(l.pad, 1 + axis), right - cx, -1000, 1000, positionSliderValue(s, axis),
                   l.str(61 + axis), u"%ld", nullptr, positionIds[axis]);
        UiGadget* r = slider(l, cx, l.rowY(l.pad, 4 + axis), right - cx, -180, 180,
                             rotationSliderValue(s.restRotation[axis]), l.str(64 + axis), u"%ld\u00B0",
                             nullptr, rotationIds[axis]);
        if (p) uiChangeElement(l.panel, p, UI_ATTR_SLIDER_STEP, 10, 0);
        if (r) uiChangeElement(l.panel, r, UI_ATTR_SLIDER_STEP, 10, 0);
        ps.positionSliders[axis] = p;
        ps.rotationSliders[axis] = r;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Page 3: animation
//-----------------------------------------------------------------------------

UiGadget* durationSlider(const Layout& l, int32_t x, int32_t y, int32_t w, uint32_t length, int32_t fields,
                         const char16_t* label, uint32_t id) {
    // The setting counts fields while the slider counts frames, so both the value and the limit
    // are halved: an effect of 100 fields allows durations up to 50 frames.
    UiGadget* g = slider(l, x, y, w, 0, int32_t(std::min<uint32_t>(length / 2, INT32_MAX)), frames(fields),
                         label, u"%ld", uiSliderCallbackFramesTime, id);
    if (g) uiChangeElement(l.panel, g, UI_ATTR_SLIDER_STEP, 10, 0);
    return g;
}

void buildAnimation(const Layout& l, int32_t W, OperatorWorkArea& work, const TitleSettings& s,
                    const OperatorActionRecord& record) {
    PanelState& ps = work.panel;
    const int32_t x0 = l.pad + l.gap, right = W - l.pad - l.gap;
    const int32_t cx = x0 + l.labelColumn({81, 83, 85, 97, 101, 112});
    const int32_t popupW = l.G * 2 / 3;
    // The wider of the two depth labels counts for both rows, so the fly-in and fly-out gadgets
    // stand in line.
    const int32_t depthLabel = std::max(l.textWidth(82), l.textWidth(84)) + 2 * l.gap;
    const int32_t dx = cx + popupW + l.gap + depthLabel;
    const int32_t sx = dx + popupW + 2 * l.gap;
    const uint32_t length = record.length;

    const int32_t y1 = l.rowY(l.pad, 1), y2 = l.rowY(l.pad, 2), y3 = l.rowY(l.pad, 3), y4 = l.rowY(l.pad, 4);
    // Entry 0 shows image 33, and entries 1 to 8 show images 21 to 28 for the directions clockwise
    // from upwards. The depth popups reuse the images of directions 1 and 5 for their values 1 and
    // 2.
    ps.flyInDirectionPopup = popup(l, cx, y1, popupW, {33, 21, 22, 23, 24, 25, 26, 27, 28}, true,
                                   s.flyInDirection, l.str(81), kIdFlyInDirection);
    ps.flyInDepthPopup = popup(l, dx, y1, popupW, {33, 21, 25}, true, s.flyInDepth, l.str(82), kIdFlyInDepth);
    ps.flyInSlider = durationSlider(l, sx, y1, right - sx, length, s.flyInFields, nullptr, kIdFlyInDuration);
    ps.flyOutDirectionPopup = popup(l, cx, y2, popupW, {33, 21, 22, 23, 24, 25, 26, 27, 28}, true,
                                    s.flyOutDirection, l.str(83), kIdFlyOutDirection);
    ps.flyOutDepthPopup =
        popup(l, dx, y2, popupW, {33, 21, 25}, true, s.flyOutDepth, l.str(84), kIdFlyOutDepth);
    ps.flyOutSlider =
        durationSlider(l, sx, y2, right - sx, length, s.flyOutFields, nullptr, kIdFlyOutDuration);

    const int32_t axesW = std::max(l.G, l.labelColumn({86, 87, 88, 89, 90, 91, 92, 93}) + l.R);
    ps.spinAxesPopup =
        popup(l, cx, y3, axesW, {86, 87, 88, 89, 90, 91, 92, 93}, false, s.spinAxes, l.str(85), kIdSpinAxes);
    const int32_t speedX = cx + axesW + l.gap;
    const int32_t speedW = std::max(l.G, l.labelColumn({94, 95, 96}) + l.R);
    ps.spinSpeedPopup = popup(l, speedX, y3, speedW, {94, 95, 96}, false, s.spinSpeed, nullptr, kIdSpinSpeed);
    // If this allocation fails the page is built without the check box, and spinReverseBox stays
    // null from clearHandles.
    UiGadgetExt* ext = uiAllocGadExt();
    if (ext) {
        ext->text = l.str(100);
        const int32_t bx = speedX + speedW + 2 * l.gap;
        // Only the value 1 ticks the box, which agrees with spinRate, where 1 is the value that
        // negates the spin.
        UiGadget* box = uiAddCheckBox(l.panel, bx, y3, l.textWidth(100) + l.R + 2 * l.gap, l.R,
                                      s.spinReverse == 1 ? 1 : 0, 0, ext);
        uiFreeGadExt(ext);
        setId(l.panel, box, kIdSpinReverse);
        setTooltip(l, box, 99);
        ps.spinReverseBox = box;
    }

    const int32_t half = (right - cx - l.gap) / 2;
    ps.fadeInSlider = durationSlider(l, cx, y4, half, length, s.fadeInFields, l.str(97), kIdFadeIn);
    const int32_t fx = cx + half + l.gap + l.textWidth(98) + 2 * l.gap;
    ps.fadeOutSlider = durationSlider(l, fx, y4, right - fx, length, s.fadeOutFields, l.str(98), kIdFadeOut);

    // Rows 5 and 6: the letters.
    LetterGadgets& lg = letterGadgets();
    // Read as unsigned so that the shifts below bring in zeros even when the top bit of the stored
    // word is set.
    const uint32_t options = uint32_t(s.textOptions);
    const int32_t y5 = l.rowY(l.pad, 5), y6 = l.rowY(l.pad, 6);
    const int32_t modeW = std::max(l.G, l.labelColumn({102, 103, 104, 105, 106}) + l.R);
    const uint32_t mode = (options & QUILLON_LETTER_MODE_MASK) >> QUILLON_LETTER_MODE_SHIFT;
    // A stored mode above the maximum selects entry 0, in step with letterModeOf, which treats a
    // value without a meaning as Whole.
    lg.mode = popup(l, cx, y5, modeW, {102, 103, 104, 105, 106}, false,
                    int32_t(mode <= QUILLON_LETTER_MODE_MAX ? mode : 0), l.str(101), kIdLetterMode);
    const int32_t orderX = cx + modeW + l.gap;
    const int32_t orderW = std::max(l.G, l.labelColumn({107, 108, 109, 110}) + l.R);
    lg.order = popup(l, orderX, y5, orderW, {107, 108, 109, 110}, false,
                     int32_t((options & QUILLON_LETTER_ORDER_MASK) >> QUILLON_LETTER_ORDER_SHIFT), nullptr,
                     kIdLetterOrder);
    const int32_t delayX = orderX + orderW + 2 * l.gap + l.textWidth(111) + 4 * l.gap;
    // The letter delay is kept in reservedDuration1, in fields. A negative value counts as 0, and
    // 15 fields show as 7 frames.
    lg.delay = slider(l, delayX, y5, right - delayX, 0, 25, frames(std::max(s.reservedDuration1, 0)),
                      l.str(111), u"%ld", uiSliderCallbackFramesTime, kIdLetterDelay);
    // Amplitude and period are one byte each, and a zero byte means that none was set, so the
    // sliders show the defaults instead.
    const uint32_t amplitude = (options >> QUILLON_WAVE_AMPLITUDE_SHIFT) & 0xFFu;
    const uint32_t period = (options >> QUILLON_WAVE_PERIOD_SHIFT) & 0xFFu;
    lg.amplitude =
        slider(l, cx, y6, half, 1, 255, int32_t(amplitude != 0 ? amplitude : QUILLON_WAVE_AMPLITUDE_DEFAULT),
               l.str(112), u"%ld", nullptr, kIdWaveAmplitude);
    const int32_t px = cx + half + l.gap + l.textWidth(113) + 2 * l.gap;
    // The period's byte holds at most 255 fields, which is 127 whole frames; that is where the
    // slider's upper limit comes from.
    lg.period = slider(l, px, y6, right - px, 1, 127,
                       frames(int32_t(period != 0 ? period : QUILLON_WAVE_PERIOD_DEFAULT)), l.str(113),
                       u"%ld", uiSliderCallbackFramesTime, kIdWavePeriod);
}

//-----------------------------------------------------------------------------
// [SECTION] Bottom row and buildPanel
//-----------------------------------------------------------------------------

void buildBottomRow(const Layout& l, int32_t W, int32_t y, OperatorWorkArea& work, int32_t page) {
    PanelState& ps = work.panel;
    int32_t x = l.pad;
    ps.sideButton = uiAddImageButton(l.panel, x, y, l.R, l.R, guiImage(20), 0, 0);
    setId(l.panel, static_cast<UiGadget*>(ps.sideButton), kIdSide);
    x += l.R + l.gap;
    ps.miniButton = uiAddImageButton(l.panel, x, y, l.R, l.R, guiImage(43), 0, 0);
    setId(l.panel, static_cast<UiGadget*>(ps.miniButton), kIdRestore);
    x += l.R + l.gap;
    // Unlike its neighbours, this button takes its image from the table in the work area, not from
    // the GUI resources.
    UiGadget* reset = uiAddImageButton(l.panel, x, y, l.R, l.R, resGetImage(l.images, 11), 0, 0);
    setId(l.panel, reset, kIdReset);
    setTooltip(l, reset, 18);
    ps.resetButton = reset;

    // Text buttons from the right edge: close, next, previous, preview.
    int32_t rx = W - l.pad;
    // rx is the right edge for the next button. With W 600, pad 8, gap 4 and buttons 80 wide,
    // close starts at 512 and the next one at 428. The order of the calls is thus the order from
    // right to left.
    auto fromRight = [&](int32_t text, uint32_t id) {
        const int32_t w = buttonWidth(l, text);
        rx -= w;
        UiGadget* g = textButton(l, rx, y, w, text, false, id);
        rx -= l.gap;
        return g;
    };
    ps.closeButton = fromRight(17, kIdClose);
    // The first page has no previous button and the last no next button. Their handles stay null,
    // and the remaining buttons close up without leaving a hole.
    if (page < 3) ps.nextButton = fromRight(14, kIdNext);
    if (page > 1) ps.previousButton = fromRight(15, kIdPrevious);
    ps.previewButton = fromRight(13, kIdPreview);
}

void clearHandles(PanelState& ps) {
    ps.panel = nullptr;
    ps.miniButton = ps.sideButton = ps.previewButton = ps.nextButton = ps.previousButton = nullptr;
    ps.resetButton = ps.closeButton = nullptr;
    ps.titleGadget = ps.fontButton = ps.sizeSlider = ps.depthSlider = ps.spacingSlider = nullptr;
    ps.alignmentPopup = ps.faceTextureButton = ps.faceThumbnail = ps.sideTextureButton = ps.sideThumbnail =
        nullptr;
    ps.faceThumbnailX = ps.faceThumbnailY = ps.sideThumbnailX = ps.sideThumbnailY = 0;
    for (void*& g : ps.positionSliders) g = nullptr;
    for (void*& g : ps.rotationSliders) g = nullptr;
    ps.flyInDirectionPopup = ps.flyInDepthPopup = ps.flyInSlider = nullptr;
    ps.flyOutDirectionPopup = ps.flyOutDepthPopup = ps.flyOutSlider = nullptr;
    ps.spinAxesPopup = ps.spinSpeedPopup = ps.spinReverseBox = ps.fadeInSlider = ps.fadeOutSlider = nullptr;
    // The letters' handles live outside PanelState, so they need a reset of their own.
    letterGadgets() = LetterGadgets{};
}

int32_t build(void* requester, int32_t side, int32_t mini, OperatorWorkArea& work, TitleSettings& s,
              const OperatorActionRecord& record, int32_t page) {
    // A stale handle of a page no longer shown could match a new gadget.
    clearHandles(work.panel);
    if (mini == 1) return buildMini(requester, side, work);
    const Layout probe = units(nullptr, work);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uiGetVisibleArea(&left, &top, &right, &bottom);
    // Nine standard gadgets wide, unless the visible area less a margin on both sides is narrower.
    const int32_t W = std::min(probe.G * 9, right - left - 2 * uiConvertWidth(20));
    // This must agree with rowY: a title line, the rows with their gaps, and one gap more. With R
    // 20 and gap 4, six rows give 20 + 144 + 4 = 168.
    const int32_t frameH = probe.R + rowsOf(page) * (probe.R + probe.gap) + probe.gap;
    // The frame, a gap and the bottom row between two pads: with pad 8 the example comes to 8 +
    // 168 + 4 + 20 + 8 = 208.
    const int32_t H = probe.pad + frameH + probe.gap + probe.R + probe.pad;
    UiPanel* panel = createPanel(requester, place(W, H, side, false));
    if (!panel) return -1;
    work.panel.panel = panel;
    const Layout l = units(panel, work);
    // A page number other than 1 or 2 is handled as page 3, here and in the choice of builder
    // below.
    const int32_t title = page == 1 ? 30 : page == 2 ? 60 : 80;
    uiBoxText(panel, l.str(title), l.pad, l.pad, W - 2 * l.pad, frameH, UI_BOX_FRAME);
    if (page == 1)
        buildText(l, W, work, s);
    else if (page == 2)
        buildPlacement(l, W, work, s);
    else
        buildAnimation(l, W, work, s, record);
    buildBottomRow(l, W, l.pad + frameH + l.gap, work, page);
    return 0;
}

}  // namespace

// One set serves the whole program, created on the first call. Its handles belong to the panel
// built last and are null unless that was page 3.
LetterGadgets& letterGadgets() {
    static LetterGadgets gadgets;
    return gadgets;
}

bool titleHasSeveralLines(const TitleSettings& s) {
    const size_t n = boundedLength(s.titleText, QUILLON_TITLE_CHARS);
    // A break in the last position starts no second line: "A", break, "B" counts as several lines,
    // but "A", break does not. Writing i + 1 < n also keeps an empty title from wrapping below
    // zero.
    for (size_t i = 0; i + 1 < n; ++i)
        if (s.titleText[i] == kLineBreak) return true;
    return false;
}

int32_t positionSliderValue(const TitleSettings& s, int axis) {
    // The z slider is centred on the depth -5: a z of -10 gives -1000, -5 gives 0 and 0 gives
    // 1000.
    if (axis == 2) return truncated((double(s.restPosition[2]) + 5.0) * 200.0);
    // Hundredths of a scene unit, cut towards zero: 2.5 gives 250 and 1.239 gives 123.
    return truncated(double(s.restPosition[axis]) * 100.0);
}

int32_t outlineColourEntry(uint32_t colour) {
    // The top byte is dropped, so a colour that differs from a preset only there still counts as
    // that preset.
    const uint32_t rgb = colour & 0x00FFFFFFu;
    for (int32_t n = 0; n < kOutlineColourCount; ++n)
        if (kOutlineColours[n] == rgb) return n;
    return kOutlineColourCount;
}

int32_t edgeWidthSliderValue(float width) {
    // Written as a negation so that NaN ends up here as well, together with zero and negative
    // widths.
    if (!(width > 0)) return 0;
    return std::min(truncated(std::round(width)), int32_t(QUILLON_EDGE_WIDTH_MAX));
}

float edgeWidthFromSlider(int32_t value) {
    // Slider value 0 is stored as -1 and not as 0; edgeWidthSliderValue turns it back into 0, so
    // the round trip holds.
    return value > 0 ? float(std::min(value, int32_t(QUILLON_EDGE_WIDTH_MAX))) : -1.0f;
}

int32_t bevelSegmentsSliderValue(float segments) {
    // NaN and anything below 1 give the slider's minimum of 1.
    if (!(segments >= 1)) return 1;
    return std::min(truncated(std::round(segments)), int32_t(QUILLON_BEVEL_SEGMENTS_MAX));
}

int32_t rotationSliderValue(float degrees) {
    const int32_t a = truncated(degrees);
    // Takes off one turn at most: 270 becomes -90 and 180 stays. Whole degrees from -180 to 540
    // therefore land in the slider's range of -180 to 180; a value below -180 passes unchanged.
    return a > 180 ? a - 360 : a;
}

void drawThumbnail(void* panel, const TextureReference& reference, int32_t x, int32_t y) {
    // The cast requires TextureReference to keep the same memory layout as ZelTextureReference.
    HostImage* picture =
        txGetOpImage(reinterpret_cast<const ZelTextureReference*>(&reference), ZEL_FORMAT_YUVA, 0);
    if (!picture) return;
    const int32_t w = uiConvertGadgetWidth(32);
    const int32_t h = uiGetFontHeightMonitor(uiGetDefaultMonitor()) + uiGetAddHeight() + 4;
    HostImage* small = opAllocImage(w, h, ZEL_FORMAT_YUVA, 0);
    UiImage* shown = small ? uiAllocImage(UI_IMAGE_PANEL, w, h) : nullptr;
    // The picture is scaled into small, then copied into the panel image. If an allocation or step
    // fails, nothing is drawn, and control still reaches the frees below, where small and shown
    // may be null.
    if (shown && opScaleImage(picture, small, 0) == 0 && uiCopyImage(small, shown) == 0)
        uiWriteImage(panel, shown, x, y);
    uiFreeImage(shown);
    opFreeImage(small);
    opFreeImage(picture);
}

int32_t buildPanel(void* requester, int32_t side, int32_t mini, OperatorWorkArea& work,
                   TitleSettings& settings, const OperatorActionRecord& record, int32_t page) {
    UiMonitor* monitor = uiGetDefaultMonitor();
    // Refresh is held off while the gadgets are added one by one. build has several early returns,
    // but they all come back to this function, so refresh is switched on again for the same
    // monitor even when the panel could not be created.
    uiDisableRefresh(monitor);
    const int32_t result = build(requester, side, mini, work, settings, record, page);
    uiEnableRefresh(monitor);
    return result;
}

}  // namespace quillon
