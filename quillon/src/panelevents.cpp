// panelevents.cpp: the control panel's modal loop (documented in
// panelevents.h).
//
// [SECTION] The open panel
// [SECTION] Requesters
// [SECTION] Resets
// [SECTION] Gadgets
// [SECTION] runPanel
#include "panelevents.h"

#include <algorithm>
#include <cstring>

#include "panel.h"
#include "preview.h"
#include "report.h"
#include "settings.h"
#include "titlerender.h"
#include "zel/zelask.h"
#include "zel/zelassets.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelpanel.h"
#include "zel/zelqueue.h"
#include "zel/zelsym.h"
#include "zel/zeltex.h"
#include "zel/zelwide.h"

namespace quillon {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] The open panel
//-----------------------------------------------------------------------------

// What the loop works on.
struct Session {
    // Everything here is a reference, so each edit lands directly in the caller's settings and
    // work area. There is no working copy to commit or throw away when the panel closes.
    const OperatorActionRecord& record;
    OperatorWorkArea& work;
    TitleSettings& settings;
    // Bound either to the caller's flag or to a local of runPanel, so handlers can set it without
    // testing for null.
    int32_t& changed;
    AskRequestRecord request{};
    // Cleared by the close gadget, Escape or a close message. The loop tests it only between
    // messages, so the handler that clears it still runs to its end.
    bool open = true;
    // The outline colour the panel opened with: the colour popup's entry
    // after the presets when it is none of them.
    uint32_t ownOutlineColour = 0;

    // These accessors read the work area anew on each call. That matters after rebuildPanel, which
    // replaces the panel: a pointer kept from before it would name a removed one.
    PanelState& ps() { return work.panel; }
    UiPanel* panel() { return static_cast<UiPanel*>(work.panel.panel); }
    const ZelStringTable* strings() { return static_cast<const ZelStringTable*>(work.panel.strings); }
    const LibraryBinding& lib() { return work.binding; }
};

// Sets a gadget's value (slider 40, popup 27, check box 60) and redraws it.
void show(Session& s, void* gadget, int32_t attribute, intptr_t value) {
    // Handles of gadgets that are not on screen are null, so callers may update a partner or a
    // whole page without first checking what is shown.
    if (gadget) uiChangeElement(s.panel(), static_cast<UiGadget*>(gadget), attribute, value, 1);
}

// An enabled gadget has state 0, so this overwrites the whole state attribute rather than toggling
// one bit.
void setState(Session& s, void* gadget, bool disabled) {
    show(s, gadget, UI_ATTR_STATE, disabled ? UI_STATE_DISABLED : 0);
}

// The text is an entry number of the loaded string table, with entry 10 as the title, so this
// works only between the loading and the release of ps.strings.
void message(Session& s, int32_t text) {
    AskTextRecord m{};
    m.title = resGetString(s.strings(), 10);
    m.text = resGetString(s.strings(), text);
    m.word2 = 0;
    m.word5 = 1;
    m.word6 = 0;
    askTextRequest(&m);
}

// Used when the model itself changes, such as its text, font, depth or texture. The new value must
// already be in the settings, because the preview is built from them. Position and rotation take
// the shorter way through move.
void rebuild(Session& s) {
    previewRebuild(s.record, s.work, s.settings);
    renderPreview(s.work);
}

// Switches form, edge or page: the caller changes ps.mini, ps.side or ps.page first, and
// buildPanel reads them here. Gadget handles taken before the call belong to the removed panel and
// must not be used after it.
void rebuildPanel(Session& s) {
    UiMonitor* monitor = uiGetDefaultMonitor();
    // Refresh stays off from the removal until the new picture is drawn, so the stages in between
    // do not appear on screen.
    uiDisableRefresh(monitor);
    uiRemovePanel(s.panel());
    s.ps().panel = nullptr;
    buildPanel(s.ps().requester, s.ps().side, s.ps().mini, s.work, s.settings, s.record, s.ps().page);
    renderPreview(s.work);
    uiEnableRefresh(monitor);
}

// One component of the preview model's position (axis 0..2) or rotation
// (axis 3..5), then a new picture.
void move(Session& s, int axis, float value) {
    // Only the model is touched, and the caller stores the value in the settings itself.
    TitleRenderState& st = renderState();
    float xyz[3] = {0, 0, 0};
    if (axis < 3) {
        // The setter takes all three components, so the current ones are read first and just one
        // is replaced. Axis 1 with value 1.5 turns (0, 0, -5) into (0, 1.5, -5).
        s.lib().vx3dGet3DModelPos(st.instance, st.modelId, xyz);
        xyz[axis] = value;
        s.lib().vx3dSet3DModelPos(st.instance, st.modelId, xyz[0], xyz[1], xyz[2]);
    } else {
        s.lib().vx3dGet3DModelLocalRot(st.instance, st.modelId, xyz);
        // Axes 3 to 5 map to components 0 to 2, so axis 4 changes the rotation about the second
        // axis.
        xyz[axis - 3] = value;
        s.lib().vx3dSet3DModelLocalRot(st.instance, st.modelId, xyz[0], xyz[1], xyz[2]);
    }
    renderPreview(s.work);
}

//-----------------------------------------------------------------------------
// [SECTION] Requesters
//-----------------------------------------------------------------------------

void fontRequester(Session& s) {
    // Takes both font and size from the requester, checks the font against the current title, and
    // falls back to Standard while keeping the chosen size.
    TitleSettings& t = s.settings;
    char16_t chosen[80] = {};
    AskFontRecord r{};
    r.word0 = 0;
    r.size = t.textSize;
    r.current = t.fontName;
    r.output = chosen;
    r.capacity = 80;
    askFontRequestExt(&r, 0);
    // Any result but 1 leaves the settings, the changed flag and the preview as they were.
    if (r.result != 1) return;
    s.changed = 1;
    t.textSize = r.size;
    // Forces an end within the 80 characters before the copy, whatever the requester wrote.
    chosen[79] = 0;
    xcscpy(t.fontName, chosen);
    // A font that gives this title no 3D shape is not kept.
    const bool replaced = s.lib().vx3dTestFontFor3D(t.fontName, float(t.textSize), t.titleText) == 0;
    if (replaced) {
        std::memset(t.fontName, 0, sizeof t.fontName);
        xcscpy(t.fontName, u"Standard");
    }
    // The slider counts in steps of 5, so a size of 62 shows as 12. The setting keeps 62 until the
    // slider is moved.
    show(s, s.ps().sizeSlider, UI_ATTR_SLIDER_VALUE, t.textSize / 5);
    rebuild(s);
    // The message comes last, so the preview already shows the replacement font when the user
    // reads it.
    if (replaced) message(s, 43);
}

void textRequester(Session& s) {
    TitleSettings& t = s.settings;
    char16_t buffer[QUILLON_TITLE_CHARS] = {};
    // One character less than the buffer is copied. The last one stays 0 from the initialiser, so
    // the text is terminated even if the title fills its array.
    std::copy_n(t.titleText, QUILLON_TITLE_CHARS - 1, buffer);
    uint32_t result = 0;
    using ExtendedFn = int32_t (*)(AskKeyRecordExt*);
    // The extended requester is looked up by name at run time. Where the host does not export it,
    // the plain one below is used, which has no field for the font.
    if (auto extended = reinterpret_cast<ExtendedFn>(ldrSymFind(0, "askKeyRequestExt"))) {
        // The text is shown in the title's font.
        AskKeyRecordExt r{0, 8, buffer, 1000, 0, t.fontName, 0};
        extended(&r);
        result = r.result;
    } else {
        AskKeyRecord r{0, 8, buffer, 1000, 0, 0};
        askKeyRequest(&r);
        result = r.result;
    }
    if (result != 1) return;
    s.changed = 1;
    buffer[QUILLON_TITLE_CHARS - 1] = 0;
    // Clears the whole array first, so no tail of a longer earlier title stays behind the new
    // terminator.
    std::memset(t.titleText, 0, sizeof t.titleText);
    xcscpy(t.titleText, buffer);
    show(s, s.ps().titleGadget, UI_ATTR_STRING_TEXT, reinterpret_cast<intptr_t>(t.titleText));
    // A single line must be centred, the same rule buildPanel applies. A title ending in a line
    // break with nothing after it still counts as one line.
    if (!titleHasSeveralLines(t)) {
        t.alignment = 1;
        show(s, s.ps().alignmentPopup, UI_ATTR_POPUP_SELECTION, 1);
    }
    rebuild(s);
}

// Edits the reference in place and redraws the thumbnail that belongs to it, face or side, before
// rebuilding the model with the new texture.
void textureRequester(Session& s, TextureReference& reference, bool side) {
    ZelTexRequest* request = txAllocRequest(0);
    if (!request) return QL_ERROR();
    // The setting is passed to the toolkit through a cast, so TextureReference has to keep the
    // same layout as ZelTextureReference.
    auto* ref = reinterpret_cast<ZelTextureReference*>(&reference);
    txSetPrefs(request, ref);
    txSetTypes(request, 15);
    // Both tests are needed: the request has to run without error and also end with status 1.
    // Otherwise the reference is left alone.
    if (txRequest(request, 0) == 0 && txGetStatus(request) == 1) {
        s.changed = 1;
        txGetPrefs(request, ref, int32_t(sizeof reference));
        const PanelState& ps = s.ps();
        if (side)
            drawThumbnail(s.panel(), reference, ps.sideThumbnailX, ps.sideThumbnailY);
        else
            drawThumbnail(s.panel(), reference, ps.faceThumbnailX, ps.faceThumbnailY);
        rebuild(s);
    }
    // Reached on every path after a successful allocation, whether or not a texture was chosen.
    txFreeRequest(request);
}

//-----------------------------------------------------------------------------
// [SECTION] Resets
//-----------------------------------------------------------------------------

void resetPage(Session& s) {
    // Resets just the page on screen: defaults go into the settings first, then each gadget is set
    // from them. The other pages' settings keep their values.
    TitleSettings& t = s.settings;
    PanelState& ps = s.ps();
    s.changed = 1;
    if (ps.page == 1) {
        setTextDefaults(t);
        show(s, ps.sizeSlider, UI_ATTR_SLIDER_VALUE, t.textSize / 5);
        show(s, ps.depthSlider, UI_ATTR_SLIDER_VALUE, int32_t(t.depthTenths));
        show(s, ps.spacingSlider, UI_ATTR_SLIDER_VALUE, int32_t(t.lineSpacing / 10));
        show(s, ps.titleGadget, UI_ATTR_STRING_TEXT, reinterpret_cast<intptr_t>(t.titleText));
        show(s, ps.alignmentPopup, UI_ATTR_POPUP_SELECTION, t.alignment);
        // A depth of 0 leaves no sides to texture, so the button and its thumbnail follow the
        // default depth just stored.
        setState(s, ps.sideTextureButton, t.depthTenths == 0);
        setState(s, ps.sideThumbnail, t.depthTenths == 0);
        drawThumbnail(s.panel(), t.faceTexture, ps.faceThumbnailX, ps.faceThumbnailY);
        drawThumbnail(s.panel(), t.sideTexture, ps.sideThumbnailX, ps.sideThumbnailY);
        setEdgeDefaults(t);
        // These gadgets sit in slots that page 2 uses for position and rotation, which is why they
        // are reached through the accessors.
        show(s, bevelWidthSlider(ps), UI_ATTR_SLIDER_VALUE, 0);
        show(s, bevelSegmentsSlider(ps), UI_ATTR_SLIDER_VALUE, 1);
        show(s, outlineWidthSlider(ps), UI_ATTR_SLIDER_VALUE, 0);
        show(s, outlineColourPopup(ps), UI_ATTR_POPUP_SELECTION, 0);
        // With both widths back at 0, segments and outline colour have nothing to act on and are
        // greyed, as onEdgeGadget does for a width of 0.
        setState(s, bevelSegmentsSlider(ps), true);
        setState(s, outlineColourPopup(ps), true);
        rebuild(s);
    } else if (ps.page == 2) {
        // The sliders' centre, not the first use's z of -15.
        const float position[3] = {0.0f, 0.0f, -5.0f};
        std::copy_n(position, 3, t.restPosition);
        std::fill_n(t.restRotation, 3, 0.0f);
        TitleRenderState& st = renderState();
        // The settings and the live model are set separately. Moving the model suffices here, so
        // there is no rebuild, only a new picture.
        s.lib().vx3dSet3DModelPos(st.instance, st.modelId, position[0], position[1], position[2]);
        s.lib().vx3dSet3DModelLocalRot(st.instance, st.modelId, 0, 0, 0);
        for (int axis = 0; axis < 3; ++axis) {
            show(s, ps.positionSliders[axis], UI_ATTR_SLIDER_VALUE, positionSliderValue(t, axis));
            show(s, ps.rotationSliders[axis], UI_ATTR_SLIDER_VALUE,
                 rotationSliderValue(t.restRotation[axis]));
        }
        renderPreview(s.work);
    } else {
        setMotionDefaults(t);
        show(s, ps.flyInDirectionPopup, UI_ATTR_POPUP_SELECTION, t.flyInDirection);
        show(s, ps.flyInDepthPopup, UI_ATTR_POPUP_SELECTION, t.flyInDepth);
        show(s, ps.flyOutDirectionPopup, UI_ATTR_POPUP_SELECTION, t.flyOutDirection);
        show(s, ps.flyOutDepthPopup, UI_ATTR_POPUP_SELECTION, t.flyOutDepth);
        show(s, ps.spinAxesPopup, UI_ATTR_POPUP_SELECTION, t.spinAxes);
        show(s, ps.spinSpeedPopup, UI_ATTR_POPUP_SELECTION, t.spinSpeed);
        // Durations are stored in fields and shown in frames, two fields to a frame: 50 fields
        // show as 25.
        show(s, ps.flyInSlider, UI_ATTR_SLIDER_VALUE, t.flyInFields / 2);
        show(s, ps.flyOutSlider, UI_ATTR_SLIDER_VALUE, t.flyOutFields / 2);
        show(s, ps.fadeInSlider, UI_ATTR_SLIDER_VALUE, t.fadeInFields / 2);
        show(s, ps.fadeOutSlider, UI_ATTR_SLIDER_VALUE, t.fadeOutFields / 2);
        show(s, ps.spinReverseBox, UI_ATTR_CHECK_STATE, t.spinReverse);
        // The letters move with the whole title again.
        constexpr uint32_t kLetterBits = QUILLON_LETTER_MODE_MASK | QUILLON_LETTER_ORDER_MASK | 0xFFFF0000u;
        // Clears the mode, the order and the upper 16 bits in one step and leaves the other option
        // bits untouched.
        t.textOptions = int32_t(uint32_t(t.textOptions) & ~kLetterBits);
        t.reservedDuration1 = 0;
        const LetterGadgets& lg = letterGadgets();
        show(s, lg.mode, UI_ATTR_POPUP_SELECTION, 0);
        show(s, lg.order, UI_ATTR_POPUP_SELECTION, 0);
        show(s, lg.delay, UI_ATTR_SLIDER_VALUE, 0);
        show(s, lg.amplitude, UI_ATTR_SLIDER_VALUE, QUILLON_WAVE_AMPLITUDE_DEFAULT);
        show(s, lg.period, UI_ATTR_SLIDER_VALUE, QUILLON_WAVE_PERIOD_DEFAULT / 2);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Gadgets
//-----------------------------------------------------------------------------

// A duration (in fields) from a slider of frames, and the clamp of its
// partner so that both fit the effect's length.
void setDuration(Session& s, int32_t& field, int32_t& partner, void* partnerSlider, int32_t v) {
    // In and out times share the effect's length. With a length of 200, a slider at 75 stores 150
    // and leaves room for 50, so a partner of 80 is cut to 50 and its slider moves to 25. The
    // gadget just moved wins.
    s.changed = 1;
    field = 2 * v;
    // Taken in 64 bits so that the subtraction and the comparison below cannot wrap.
    const int64_t room = int64_t(s.record.length) - field;
    if (int64_t(partner) > room) {
        partner = int32_t(room);
        // An odd field count loses its half frame on the slider only: 51 shows as 25 while the
        // setting keeps 51.
        show(s, partnerSlider, UI_ATTR_SLIDER_VALUE, int32_t(uint32_t(partner) >> 1));
    }
}

// Bits shift and up of the text options (mask in place) set to value.
void setOptionBits(Session& s, uint32_t mask, int shift, int32_t value) {
    s.changed = 1;
    // The mask cuts off whatever does not fit, so a value that is too large cannot spill into
    // neighbouring options.
    const uint32_t bits = (uint32_t(value) << shift) & mask;
    s.settings.textOptions = int32_t((uint32_t(s.settings.textOptions) & ~mask) | bits);
}

// A gadget of the letters; false when g is none of them.
bool onLetterGadget(Session& s, void* g, int32_t v) {
    const LetterGadgets& lg = letterGadgets();
    // While another page is shown all these handles are null, so a null gadget would match the
    // first of them.
    if (!g) return false;
    if (g == lg.mode) {
        setOptionBits(s, QUILLON_LETTER_MODE_MASK, QUILLON_LETTER_MODE_SHIFT, v);
    } else if (g == lg.order) {
        setOptionBits(s, QUILLON_LETTER_ORDER_MASK, QUILLON_LETTER_ORDER_SHIFT, v);
    } else if (g == lg.delay) {
        s.changed = 1;
        // Frames to fields: 6 on the slider stores 12, and a negative value stores 0.
        s.settings.reservedDuration1 = 2 * std::max(v, 0);
    } else if (g == lg.amplitude) {
        setOptionBits(s, 0xFFu << QUILLON_WAVE_AMPLITUDE_SHIFT, QUILLON_WAVE_AMPLITUDE_SHIFT,
                      std::clamp(v, 1, 255));
    } else if (g == lg.period) {
        // The period is stored in fields within 8 bits. The limits keep it even and above zero: 0
        // stores 2, 127 stores 254, and anything higher also stores 254.
        setOptionBits(s, 0xFFu << QUILLON_WAVE_PERIOD_SHIFT, QUILLON_WAVE_PERIOD_SHIFT,
                      std::clamp(2 * v, 2, 254));
    } else {
        return false;
    }
    return true;
}

// Page 1's edge gadgets (in page 2's slots); false for any other gadget.
bool onEdgeGadget(Session& s, void* g, int32_t v) {
    PanelState& ps = s.ps();
    TitleSettings& t = s.settings;
    // The page test is what tells these gadgets from page 2's sliders, since both use the same
    // slots.
    if (ps.page != 1 || !g) return false;
    if (g == bevelWidthSlider(ps)) {
        // A slider at 0 stores a negative width, not 0, and the same holds for the outline width
        // below.
        QUILLON_BEVEL_WIDTH(t) = edgeWidthFromSlider(v);
        // The segments the slider shows count from now on.
        if (v > 0) QUILLON_BEVEL_SEGMENTS(t) = float(bevelSegmentsSliderValue(QUILLON_BEVEL_SEGMENTS(t)));
        // The segments gadget is usable only while the bevel has a width.
        setState(s, bevelSegmentsSlider(ps), v <= 0);
    } else if (g == bevelSegmentsSlider(ps)) {
        QUILLON_BEVEL_SEGMENTS(t) = float(std::clamp(v, 1, int32_t(QUILLON_BEVEL_SEGMENTS_MAX)));
    } else if (g == outlineWidthSlider(ps)) {
        QUILLON_OUTLINE_WIDTH(t) = edgeWidthFromSlider(v);
        setState(s, outlineColourPopup(ps), v <= 0);
    } else if (g == outlineColourPopup(ps)) {
        // Entries 0 to 5 are the presets. Entry 6 is the colour the panel opened with, so the user
        // can return to it after trying a preset.
        QUILLON_OUTLINE_COLOUR(t) =
            v >= 0 && v < kOutlineColourCount ? kOutlineColours[v] : s.ownOutlineColour;
    } else {
        return false;
    }
    // Only a matched gadget gets this far, with its setting already stored, so one rebuild serves
    // all four.
    s.changed = 1;
    rebuild(s);
    return true;
}

// Finds the gadget by comparing handles, not identifiers, because pages share identifiers: 115 is
// the size on page 1 and the spin speed on page 3.
void onGadget(Session& s, void* g, int32_t v) {
    PanelState& ps = s.ps();
    TitleSettings& t = s.settings;
    if (onLetterGadget(s, g, v)) return;
    // Must come before the position and rotation tests below. On page 1 the bevel slider is in
    // positionSliders[0], and without this call moving it would change the title's x position.
    if (onEdgeGadget(s, g, v)) return;
    if (g == ps.closeButton) {
        s.open = false;
    } else if (g == ps.previewButton) {
        // The panel's preview is taken down for the host's own preview and then set up again from
        // the current settings, so edits made so far are shown on return.
        previewTeardown();
        opPreview(0);
        previewSetUp(s.record, s.work, t);
        renderPreview(s.work);
    } else if (g == ps.resetButton) {
        resetPage(s);
    } else if (g == ps.miniButton) {
        // The form, edge and page gadgets change only the panel's state, so they do not set the
        // changed flag.
        ps.mini = ps.mini == 1 ? 0 : 1;
        rebuildPanel(s);
    } else if (g == ps.sideButton) {
        ps.side = ps.side == 1 ? 0 : 1;
        rebuildPanel(s);
    } else if (g == ps.nextButton) {
        ++ps.page;
        rebuildPanel(s);
    } else if (g == ps.previousButton) {
        --ps.page;
        rebuildPanel(s);
    } else if (g == ps.sizeSlider) {
        s.changed = 1;
        // The inverse of the division used to show it: slider 12 gives size 60.
        t.textSize = uint16_t(v * 5);
        rebuild(s);
    } else if (g == ps.depthSlider) {
        s.changed = 1;
        t.depthTenths = uint32_t(v);
        setState(s, ps.sideTextureButton, v == 0);
        setState(s, ps.sideThumbnail, v == 0);
        rebuild(s);
    } else if (g == ps.spacingSlider) {
        s.changed = 1;
        t.lineSpacing = uint32_t(v * 10);
        rebuild(s);
    } else if (g == ps.alignmentPopup) {
        // Centring is the only choice for a single line, so any other is refused with a message
        // and the popup is put back to 1.
        if (!titleHasSeveralLines(t) && v != 1) {
            message(s, 41);
            t.alignment = 1;
            show(s, ps.alignmentPopup, UI_ATTR_POPUP_SELECTION, 1);
        } else {
            s.changed = 1;
            t.alignment = v;
            rebuild(s);
        }
    } else if (g == ps.fontButton) {
        fontRequester(s);
    } else if (g == ps.titleGadget) {
        textRequester(s);
    } else if (g == ps.faceTextureButton || g == ps.faceThumbnail) {
        textureRequester(s, t.faceTexture, false);
    } else if (g == ps.sideTextureButton || g == ps.sideThumbnail) {
        textureRequester(s, t.sideTexture, true);
    } else if (g == ps.positionSliders[0] || g == ps.positionSliders[1] || g == ps.positionSliders[2]) {
        const int axis = g == ps.positionSliders[0] ? 0 : g == ps.positionSliders[1] ? 1 : 2;
        s.changed = 1;
        // Axes x and y use hundredths: 150 gives 1.5. Axis z uses steps of 1/200 around -5, so 0
        // gives -5 and 200 gives -4.
        t.restPosition[axis] = axis == 2 ? float(v) / 200.0f - 5.0f : float(v) / 100.0f;
        move(s, axis, t.restPosition[axis]);
    } else if (g == ps.rotationSliders[0] || g == ps.rotationSliders[1] || g == ps.rotationSliders[2]) {
        const int axis = g == ps.rotationSliders[0] ? 0 : g == ps.rotationSliders[1] ? 1 : 2;
        s.changed = 1;
        // The slider runs to both sides of 0 while the setting holds the angle without a sign: -90
        // is stored as 270.
        t.restRotation[axis] = float(v < 0 ? v + 360 : v);
        move(s, 3 + axis, t.restRotation[axis]);
    } else if (g == ps.flyInDirectionPopup) {
        // Page 3's settings are only stored. They describe motion, and the still picture in the
        // panel is not redrawn for them.
        s.changed = 1, t.flyInDirection = v;
    } else if (g == ps.flyInDepthPopup) {
        s.changed = 1, t.flyInDepth = v;
    } else if (g == ps.flyOutDirectionPopup) {
        s.changed = 1, t.flyOutDirection = v;
    } else if (g == ps.flyOutDepthPopup) {
        s.changed = 1, t.flyOutDepth = v;
    } else if (g == ps.spinAxesPopup) {
        s.changed = 1, t.spinAxes = v;
    } else if (g == ps.spinSpeedPopup) {
        s.changed = 1, t.spinSpeed = v;
    } else if (g == ps.spinReverseBox) {
        s.changed = 1, t.spinReverse = v;
    } else if (g == ps.flyInSlider) {
        // Fly-in is limited against fly-out, and fade-in against fade-out. The two pairs do not
        // limit each other.
        setDuration(s, t.flyInFields, t.flyOutFields, ps.flyOutSlider, v);
    } else if (g == ps.flyOutSlider) {
        setDuration(s, t.flyOutFields, t.flyInFields, ps.flyInSlider, v);
    } else if (g == ps.fadeInSlider) {
        setDuration(s, t.fadeInFields, t.fadeOutFields, ps.fadeOutSlider, v);
    } else if (g == ps.fadeOutSlider) {
        setDuration(s, t.fadeOutFields, t.fadeInFields, ps.fadeInSlider, v);
    }
}

// Used on the failure paths. Clearing both pointers keeps the panel state from holding freed
// tables after runPanel returns -1.
void releaseTables(PanelState& ps) {
    resFreeImages(static_cast<ZelImageTable*>(ps.images));
    resFreeStrings(static_cast<ZelStringTable*>(ps.strings));
    ps.images = ps.strings = nullptr;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] runPanel
//-----------------------------------------------------------------------------

int32_t runPanel(const OperatorActionRecord& record, OperatorWorkArea& work, TitleSettings& settings,
                 int32_t* changed) {
    // Stands in for the caller's flag when changed is null.
    int32_t ignored = 0;
    Session s{record, work, settings, changed ? *changed : ignored};
    s.changed = 0;
    PanelState& ps = work.panel;
    // Clears every handle of an earlier run before anything is acquired, so show skips gadgets
    // that have not been built yet.
    ps = PanelState{};
    // Read before any edit, because the colour popup overwrites this setting.
    s.ownOutlineColour = QUILLON_OUTLINE_COLOUR(settings);

    // From here each step that fails releases what the earlier steps acquired, roughly in reverse
    // order. A new step needs the same release in all the failure branches after it.
    if (previewSetUp(record, work, settings) != 0) return -1;
    ps.strings = resLoadStrings("op_quillon");
    if (!ps.strings) {
        previewTeardown();
        return (QL_ERROR(), -1);
    }
    ps.images = resLoadImages("op_quillon");
    if (!ps.images) {
        releaseTables(ps);
        previewTeardown();
        return (QL_ERROR(), -1);
    }
    // Messages have the size of UiMessage, which the loop relies on when it checks the received
    // length.
    ps.queue = msgQCreate(100, int32_t(sizeof(UiMessage)), 0);
    if (!ps.queue) {
        releaseTables(ps);
        previewTeardown();
        return (QL_ERROR(), -1);
    }
    ps.externalMonitor = uiGetConnectedMonitors() == 3 ? 1 : 0;
    // Allocated just to read the dimensions and pixel aspect the host gives it, then freed.
    HostImage* probe = opAllocImage(-1, -1, ZEL_FORMAT_YUVA, 0);
    if (!probe) {
        msgQDelete(static_cast<ZelMsgQueue*>(ps.queue));
        ps.queue = nullptr;
        releaseTables(ps);
        previewTeardown();
        return (QL_ERROR(), -1);
    }
    ps.monitorWidth = uint16_t(probe->width);
    // The image's height is counted as one field, so 288 lines give a frame height of 576.
    ps.monitorFrameHeight = uint16_t(2 * probe->height);
    ps.monitorAspect = probe->pixelAspect;
    opFreeImage(probe);

    UiMonitor* monitor = uiGetDefaultMonitor();
    // Refresh stays off until the panel and its first picture are complete. Each exit before that
    // point has to turn it on again.
    uiDisableRefresh(monitor);
    s.request.screenWidth = uint16_t(uiGetScreenWidth());
    s.request.screenHeight = uint16_t(uiGetScreenHeight());
    s.request.queue = ps.queue;
    s.request.flags = ASK_REQUEST_FLAGS;
    // Covers what was acquired before the request, but not the request itself. The branch for a
    // failed buildPanel therefore deletes the request first, while its queue still exists.
    auto undoOpening = [&] {
        msgQDelete(static_cast<ZelMsgQueue*>(ps.queue));
        ps.queue = nullptr;
        releaseTables(ps);
        previewTeardown();
    };
    if (askCreateRequest(&s.request) != 0) {
        uiEnableRefresh(monitor);
        undoOpening();
        return (QL_ERROR(), -1);
    }
    ps.requester = s.request.requester;
    // Opens at the bottom edge, in the full form, on page 1. These are set before the build
    // because rebuildPanel later reads them back from here.
    ps.side = 1;
    ps.mini = 0;
    ps.page = 1;
    if (buildPanel(ps.requester, ps.side, ps.mini, work, settings, record, ps.page) != 0) {
        uiEnableRefresh(monitor);
        askDeleteRequest(&s.request);
        ps.requester = nullptr;
        undoOpening();
        return (QL_ERROR(), -1);
    }
    renderPreview(work);
    uiEnableRefresh(monitor);

    UiMessage m{};
    while (s.open) {
        // A result of any other size means no complete message arrived, so m is not looked at and
        // the loop tries again.
        if (uiMsgQReceive(&m, -1) != int32_t(sizeof m)) continue;
        switch (m.type) {
            case UI_MSG_KEY:
                // Repeats from a held Escape key are ignored, so closing takes a fresh press.
                if (uiMessageKeyCode(&m) == UI_KEY_ESCAPE && !(uiMessageQualifier(&m) & UI_QUALIFIER_REPEAT))
                    s.open = false;
                break;
            case UI_MSG_CLOSE_WINDOW:
            case UI_MSG_CLOSE:
                s.open = false;
                break;
            case UI_MSG_GADGET_UP:
                // A null gadget would equal the first handle that is null on the current page and
                // trigger that gadget's action.
                if (m.u.gadget) onGadget(s, m.u.gadget, m.value);
                break;
            default:
                break;
        }
    }

    clearExternalMonitor(work);
    // The requester goes before the string and image tables and before the queue it was given, so
    // it never outlives them.
    askDeleteRequest(&s.request);
    resFreeStrings(static_cast<ZelStringTable*>(ps.strings));
    resFreeImages(static_cast<ZelImageTable*>(ps.images));
    msgQDelete(static_cast<ZelMsgQueue*>(ps.queue));
    previewTeardown();
    // Drops all the handles just released, so the work area keeps none of them.
    ps = PanelState{};
    // Closing has no cancel: Escape and the close gadget both keep the edits, and the caller
    // learns from the changed flag whether there were any.
    return 0;
}

}  // namespace quillon
