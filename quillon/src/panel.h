// panel.h: the title's control panel: the gadgets of its three pages (text,
// placement, animation) and of its mini form, built with the host's GUI
// toolkit over the full-screen requester.
//
// Gadget identifiers (the toolkit's attribute 57) are what a script or test
// names a gadget by; gadgets of different pages may share one.
#pragma once

#include <cstdint>
#include <iterator>

#include "quillon.h"

namespace quillon {

// Gadget identifiers.
enum GadgetId : uint32_t {
    kIdRestore = 49,  // mini / restore
    kIdSide = 50,     // to the other edge
    kIdReset = 0x20030,
    kIdPreview = 0xE01C,
    kIdPrevious = 0xE007,
    kIdNext = 0xE008,
    kIdClose = 0xE029,
    // page 1
    kIdTitle = 116,
    kIdFont = 102,
    kIdSize = 115,
    kIdDepth = 100,
    kIdSpacing = 103,
    kIdAlignment = 97,
    kIdFaceTexture = 112,
    kIdSideTexture = 0x10070,
    kIdBevelWidth = 130,
    kIdBevelSegments = 131,
    kIdOutlineWidth = 132,
    kIdOutlineColour = 133,
    // page 2
    kIdPositionX = 120,
    kIdPositionY = 121,
    kIdPositionZ = 122,
    kIdRotationX = 97,
    kIdRotationY = 98,
    kIdRotationZ = 99,
    // page 3
    kIdFlyInDirection = 51,
    kIdFlyInDepth = 52,
    kIdFlyInDuration = 53,
    kIdFlyOutDirection = 54,
    kIdFlyOutDepth = 55,
    kIdFlyOutDuration = 56,
    kIdSpinAxes = 114,
    kIdSpinSpeed = 115,
    kIdSpinReverse = 116,
    kIdFadeIn = 105,
    kIdFadeOut = 111,
    kIdLetterMode = 0x30041,
    kIdLetterOrder = 0x30042,
    kIdLetterDelay = 0x30043,
    kIdWaveAmplitude = 0x30044,
    kIdWavePeriod = 0x30045,
};

// The gadgets of the letters on page 3 (the work area's panel state has no
// room for them): null while another page is shown.
struct LetterGadgets {
    void* mode = nullptr;       // popup: whole title, cascade, typewriter, wave, wave (turn)
    void* order = nullptr;      // popup: first to last, last to first, centre out, shuffled
    void* delay = nullptr;      // slider: letter delay in frames
    void* amplitude = nullptr;  // slider: wave height (1/100 of the text size, or degrees)
    void* period = nullptr;     // slider: wave period in frames
};
LetterGadgets& letterGadgets();

// Page 1's edge gadgets have no slots of their own in the work area: they
// take page 2's, which are null while page 1 is on screen (so a handle in
// these slots means the edge gadget only when ps.page is 1).
inline void*& bevelWidthSlider(PanelState& ps) {
    return ps.positionSliders[0];
}
inline void*& bevelSegmentsSlider(PanelState& ps) {
    return ps.positionSliders[1];
}
inline void*& outlineWidthSlider(PanelState& ps) {
    return ps.positionSliders[2];
}
inline void*& outlineColourPopup(PanelState& ps) {
    return ps.rotationSliders[0];
}

// The outline colours page 1 offers (0x00RRGGBB, the first the default);
// a colour the record brings from elsewhere is offered after them.
inline constexpr uint32_t kOutlineColours[] = {0x00323232u, 0x00000000u, 0x00FFFFFFu,
                                               0x00E02020u, 0x00FFD200u, 0x002050E0u};
inline constexpr int32_t kOutlineColourCount = int32_t(std::size(kOutlineColours));
// The popup entry of a colour: its preset's, or kOutlineColourCount.
int32_t outlineColourEntry(uint32_t colour);

// The slider values of the edge fields (0: none) and back; a slider's 0
// stores a negative width.
int32_t edgeWidthSliderValue(float width);
float edgeWidthFromSlider(int32_t value);
int32_t bevelSegmentsSliderValue(float segments);

// Builds the panel on requester: the mini form (mini 1) or page 1, 2 or 3,
// at the bottom (side 1) or top (side 0) edge of the visible area, every
// gadget showing its setting. Stores the panel and the gadgets' handles in
// work.panel (those of other pages are cleared). A single-line title gets
// centre alignment here. Screen refresh is off while it builds. Returns 0,
// or -1 with a report when the panel cannot be created.
int32_t buildPanel(void* requester, int32_t side, int32_t mini, OperatorWorkArea& work,
                   TitleSettings& settings, const OperatorActionRecord& record, int32_t page);

// Writes the thumbnail of a texture into the panel at (x, y): the
// reference's picture scaled to the standard gadget width and a row's
// height. Nothing is drawn without a picture.
void drawThumbnail(void* panel, const TextureReference& reference, int32_t x, int32_t y);

// True when the title has more than one line: a line break followed by
// another character.
bool titleHasSeveralLines(const TitleSettings& settings);

// The slider values of settings as page 2 shows them.
int32_t positionSliderValue(const TitleSettings& settings, int axis);
int32_t rotationSliderValue(float degrees);

}  // namespace quillon
