// titlerender.h: the title scene of one use of the effect: prepare builds it
// in a library instance, renderField draws it over one video field, finish
// releases it.
#pragma once

#include <cstdint>

#include "binding.h"
#include "motion.h"
#include "quillon.h"

namespace quillon {

// Module-wide: one use of the effect renders at a time (the panel preview
// shares it).
struct TitleRenderState {
    LibraryInstance* instance = nullptr;
    const LibraryBinding* lib = nullptr;               // binding of the work area that built the scene
    SetTextEdgesEntry setTextEdges = nullptr;          // null: the library has no bevels
    SetSubModelAlphaEntry setSubModelAlpha = nullptr;  // null: letters fade with the whole title
    int32_t outlineTextureId = 0;                      // 0: the title has no outline
    HostImage* outlineImage = nullptr;                 // one colour, the outline's
    int32_t videoTextureId = 0;
    int32_t capTextureId = 0;
    int32_t sideTextureId = 0;
    HostImage* capImage = nullptr;
    HostImage* sideImage = nullptr;
    HostImage* inputImage = nullptr;
    int32_t modelId = 0;
    uint16_t width = 0;
    uint16_t fieldHeight = 0;
    MotionPlan motion;
    LetterPlan letters;  // per-letter motion; inactive for the whole title
    // The panel's preview (preview.h): the project's field width and frame
    // height, and whether its video is progressive (stills not de-interlaced).
    uint16_t projectWidth = 0;
    uint16_t projectFrameHeight = 0;
    int32_t progressive = 0;
};

TitleRenderState& renderState();

// Text size and extrusion depth in model units from the settings.
float textSizeOf(const TitleSettings& settings);
float depthOf(const TitleSettings& settings);

// Steps shared by the rendering scene and the panel's preview, on the
// instance and binding of st:
// addTitle adds both image-pool textures (their images held in st; an
// image st already holds is taken as that texture's picture), the
// title model textured with them at its rest rotation and position, and
// puts the background behind it; box receives the title's extent. Returns
// 0, or -1 with a report and no image held (the instance stays).
int32_t addTitle(TitleRenderState& st, const TitleSettings& settings, TitleBox& box);
// Both image-pool textures opaque, the title lit by full white ambient light
// only, no specular highlights.
void lightTitle(TitleRenderState& st);

// Action 1. The settings have been validated against the record's length.
// A scene still held from an earlier prepare is released first. A letter
// delay that does not fit the effect (fitLetterDelay) is reduced in the
// record, with one warning. Returns 0, or -1 with nothing held.
int32_t prepare(const OperatorActionRecord& record, OperatorWorkArea& work, TitleSettings& settings);

// Plans the letters of the title model of st (its sub-models' rest
// positions read back from the library) for an effect of length fields;
// reduces settings.reservedDuration1 to the delay that fits (one warning).
void planTitleLetters(TitleRenderState& st, TitleSettings& settings, uint32_t length);
// Action 3: the opPutField result, or -1.
int32_t renderField(const OperatorActionRecord& record, const TitleSettings& settings);
// Action 2: frees the held images and destroys the instance. Always 0.
int32_t finish();

}  // namespace quillon
