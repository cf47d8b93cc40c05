// panel_m32.cpp: the control panel's state in the work area and the GUI
// toolkit's records have the host's byte offsets on a 32-bit build.
// Compiled with -m32 -fsyntax-only by layout.cmake.
#include <cstddef>

#include "quillon.h"
#include "zel/zelask.h"
#include "zel/zelboard.h"
#include "zel/zelpanel.h"

// Checks at compile time that the panel's state, the toolkit records and the requester records
// keep fixed byte positions; nothing here runs. The numbers hold only with 4-byte pointers, so the
// pointer size is checked first, to explain the flood of failures a 64-bit build would give. Panel
// fields are checked by their place in the whole work area, the other records from their own
// start.
static_assert(sizeof(void*) == 4, "compile this file with -m32");

// Adds the panel's own place to the field's, so a failure can come from either: if the panel
// moved, every line below fails; if a field changed size, only those after it. The message is the
// field's name.
#define PANEL(offset, field) \
    static_assert(offsetof(OperatorWorkArea, panel) + offsetof(PanelState, field) == (offset), #field)
PANEL(240, strings);
PANEL(244, images);
PANEL(248, queue);
PANEL(252, requester);
PANEL(256, panel);
PANEL(264, side);
PANEL(268, mini);
PANEL(272, page);
PANEL(276, miniButton);
PANEL(280, sideButton);
PANEL(284, previewButton);
PANEL(288, nextButton);
PANEL(292, previousButton);
PANEL(296, resetButton);
PANEL(300, closeButton);
PANEL(304, externalMonitor);
// Two 16-bit values share one 32-bit word here, as do the thumbnail coordinates further down;
// widening one would shift what follows.
PANEL(308, monitorWidth);
PANEL(310, monitorFrameHeight);
PANEL(312, monitorAspect);
PANEL(316, titleGadget);
PANEL(320, fontButton);
PANEL(324, sizeSlider);
PANEL(328, depthSlider);
PANEL(332, spacingSlider);
PANEL(336, alignmentPopup);
PANEL(340, faceTextureButton);
PANEL(344, faceThumbnail);
PANEL(348, faceThumbnailX);
PANEL(350, faceThumbnailY);
PANEL(352, sideTextureButton);
PANEL(356, sideThumbnail);
PANEL(360, sideThumbnailX);
PANEL(362, sideThumbnailY);
// Takes 12 bytes up to the next field, room for three 32-bit pointers, as do the rotation sliders.
PANEL(364, positionSliders);
PANEL(376, rotationSliders);
PANEL(388, flyInDirectionPopup);
PANEL(392, flyInDepthPopup);
PANEL(396, flyInSlider);
PANEL(400, flyOutDirectionPopup);
PANEL(404, flyOutDepthPopup);
PANEL(408, flyOutSlider);
PANEL(412, spinAxesPopup);
PANEL(416, spinSpeedPopup);
PANEL(420, spinReverseBox);
PANEL(424, fadeInSlider);
PANEL(428, fadeOutSlider);
#undef PANEL
// Catches a field added at the end, which no offset above would notice: the last one starts at 428
// and ends at 432, and 432 - 240 = 192.
static_assert(sizeof(PanelState) == 192);

// Toolkit records.
static_assert(offsetof(UiImage, pixels) == 12);
static_assert(offsetof(UiImage, flags) == 16);
static_assert(sizeof(UiGadgetExt) == 32);
static_assert(offsetof(UiGadgetExt, text) == 8);
static_assert(offsetof(UiGadgetExt, display) == 16);
// The size is also the step from one entry to the next in an array.
static_assert(sizeof(UiPopupEntry) == 44);
static_assert(offsetof(UiPopupEntry, type) == 12);
static_assert(offsetof(UiPopupEntry, value) == 16);
static_assert(sizeof(UiMessage) == 44);
static_assert(offsetof(UiMessage, u) == 12);
static_assert(offsetof(UiMessage, value) == 20);

// Requester records.
static_assert(sizeof(AskRequestRecord) == 60);
static_assert(offsetof(AskRequestRecord, screenWidth) == 8);
static_assert(offsetof(AskRequestRecord, screenHeight) == 10);
static_assert(offsetof(AskRequestRecord, queue) == 12);
static_assert(offsetof(AskRequestRecord, flags) == 16);
static_assert(offsetof(AskFontRecord, size) == 4);
static_assert(offsetof(AskFontRecord, current) == 8);
static_assert(offsetof(AskFontRecord, result) == 12);
static_assert(offsetof(AskFontRecord, output) == 16);
static_assert(offsetof(AskFontRecord, capacity) == 20);
static_assert(offsetof(AskKeyRecord, buffer) == 8);
static_assert(offsetof(AskKeyRecord, maxChars) == 12);
static_assert(offsetof(AskKeyRecord, result) == 16);
// The extended record has the font where the plain one has its result, and its result 4 bytes
// later, so the two can't be read through each other's type.
static_assert(offsetof(AskKeyRecordExt, font) == 16);
static_assert(offsetof(AskKeyRecordExt, result) == 20);

// The storyboard's scene information.
static_assert(offsetof(ZelSceneInfo, longEffect) == 20);
