// preview.h: the control panel's live preview: the title scene over a still
// of the video under the effect, rendered at the screen's size into the
// host's screen memory around the panel, and onto the external video
// monitor when one is connected.
//
// The preview uses the module-wide render state (titlerender.h), so it
// never runs while the effect renders: the panel tears it down before the
// host previews the effect itself.
#pragma once

#include <cstdint>

#include "quillon.h"
#include "zel/zelboard.h"
#include "zel/zelpanel.h"

namespace quillon {

// Binds the library and builds the preview scene: an instance of the
// project's frame fitted to the screen (square pixels), a still of the
// storyboard (record.previewSource 0: the frame of record.fieldNumber in
// the scene whose long effect is this operator) or of the active scene
// sample, the title at its rest position. A scene still held is released
// first. Returns 0, or -1 with a report and nothing held.
int32_t previewSetUp(const OperatorActionRecord& record, OperatorWorkArea& work,
                     const TitleSettings& settings);

// Frees the held images and destroys the instance.
void previewTeardown();

// The preview scene built again for changed settings (text, font, size,
// textures): the new scene is made before the old one goes, so the
// library keeps its context between them. Returns previewSetUp's result;
// on -1 no scene is left.
int32_t previewRebuild(const OperatorActionRecord& record, OperatorWorkArea& work,
                       const TitleSettings& settings);

// Renders the scene and shows it: centred in the screen memory (outside the
// panel's rectangle while one is on screen) and on the external monitor.
// Always 0; without a picture nothing is drawn.
int32_t renderPreview(const OperatorWorkArea& work);

// Paints the external monitor (when there is one) opaque video black.
void clearExternalMonitor(const OperatorWorkArea& work);

// ---- parts, for tests --------------------------------------------------------

// Copies a picture of screen words (width x height) centred into a screen
// (rows screenWidth apart): a picture larger than the screen is placed at a
// negative origin and clipped, and no pixel inside exclusion (when given)
// is written.
void blitPicture(const uint32_t* picture, int32_t width, int32_t height, uint32_t* screen,
                 int32_t screenWidth, int32_t screenHeight, const UiRect16* exclusion);

// The still of field n of an active scene sample: frame n / 2 of the
// sample, repeating the sample when it is shorter, as a format-1 image of
// width x fieldHeight; null with a report when there is none.
HostImage* grabSampleField(ZelSample* sample, uint32_t n, uint16_t width, uint16_t fieldHeight);

}  // namespace quillon
