// quillon_m32.cpp: the plug-in's host records have the host's byte offsets
// on a 32-bit build. Compiled with -m32 -fsyntax-only by layout.cmake;
// including quillon.h also runs its own checks of every TitleSettings
// offset under the 32-bit ABI.
#include <cstddef>

#include "quillon.h"

// Compile-time checks of the plug-in's records: tags, settings, the action record and the work
// area with its table of library entry points. The pointer size comes first because every later
// number assumes 4-byte pointers. The work area ties the parts together: the entry points start at
// 8, the panel's state at 240 and the storyboard values at 432. A change of size in one part
// therefore moves all that follow it.
static_assert(sizeof(void*) == 4, "compile this file with -m32");

// Operator tag list: pairs of two 32-bit words.
static_assert(sizeof(OperatorTag) == 8);
static_assert(offsetof(OperatorTag, value) == 4);
static_assert(sizeof(OperatorPropertyRecord) == 12);

// The descriptor is four 32-bit words long.
static_assert(sizeof(SettingsDescriptor) == 16);
static_assert(offsetof(SettingsDescriptor, size) == 4);
// 2524 is a multiple of 4 but not of 8, so a member needing 8-byte alignment would also pad the
// record to at least 2528.
static_assert(sizeof(TitleSettings) == 2524);
// Upper limits, not exact values: a stricter alignment could make the compiler insert padding
// before these records wherever they are embedded.
static_assert(alignof(TitleSettings) <= 4);
static_assert(alignof(TextureReference) <= 2);

// The first two fields are 16 bits apart and share a word; flags starts the next one.
static_assert(offsetof(OperatorActionRecord, action) == 0);
static_assert(offsetof(OperatorActionRecord, panelDisabled) == 2);
static_assert(offsetof(OperatorActionRecord, flags) == 4);
static_assert(offsetof(OperatorActionRecord, length) == 8);
static_assert(offsetof(OperatorActionRecord, fieldNumber) == 12);
static_assert(offsetof(OperatorActionRecord, operatorHandle) == 16);
// Only the named fields are pinned. A change between 20 and 48 shows here only if it moves this
// one.
static_assert(offsetof(OperatorActionRecord, previewSource) == 48);
static_assert(offsetof(OperatorActionRecord, workArea) == 80);

// The last field, boardLength, starts at 436 and takes 4 bytes, which gives 440 with no padding at
// the end.
static_assert(sizeof(OperatorWorkArea) == 440);
static_assert(offsetof(OperatorWorkArea, descriptor) == 0);
static_assert(offsetof(OperatorWorkArea, libraryModule) == 4);
static_assert(offsetof(OperatorWorkArea, binding) == 8);
// The entry points fill 8 to 239: 58 pointers of 4 bytes make 232.
static_assert(offsetof(OperatorWorkArea, panel) == 240);
static_assert(offsetof(OperatorWorkArea, boardPosition) == 432);
static_assert(offsetof(OperatorWorkArea, boardLength) == 436);

// Every entry point's slot, as work-area offsets.
#define SLOT(offset, name) \
    static_assert(offsetof(OperatorWorkArea, binding) + offsetof(LibraryBinding, name) == (offset), #name)
// Slots follow each other in steps of 4, so the third, vx3dAddTexture, is at 8 + 2 * 4 = 16.
// Inserting or removing an entry shifts all later ones. Swapping two leaves the size of the table
// unchanged, and only these checks by name notice it.
SLOT(8, vx3dInit);
SLOT(12, vx3dExit);
SLOT(16, vx3dAddTexture);
SLOT(20, vx3dRemoveTexture);
SLOT(24, vx3dUpdateTexture);
SLOT(28, vx3dSetTextureGlobalAlpha);
SLOT(32, vx3dGetTextureGlobalAlpha);
SLOT(36, vx3dSetBackground);
SLOT(40, vx3dSetBackgroundZPos);
SLOT(44, vx3dGetBackgroundMaterialSpecularColor);
SLOT(48, vx3dSetBackgroundMaterialSpecularColor);
SLOT(52, vx3dGetBackgroundMaterialShininess);
SLOT(56, vx3dSetBackgroundMaterialShininess);
SLOT(60, vx3dGetBackgroundFullAmbientLight);
SLOT(64, vx3dSetBackgroundFullAmbientLight);
SLOT(68, vx3dGetLightPos);
SLOT(72, vx3dSetLightPos);
SLOT(76, vx3dGetLightAmbientColor);
SLOT(80, vx3dSetLightAmbientColor);
SLOT(84, vx3dGetLightDiffuseColor);
SLOT(88, vx3dSetLightDiffuseColor);
SLOT(92, vx3dGetLightSpecularColor);
SLOT(96, vx3dSetLightSpecularColor);
SLOT(100, vx3dAddSimple3DModel);
SLOT(104, vx3dModifySimple3DModel);
SLOT(108, vx3dAdd3DModelVideoRectangle);
SLOT(112, vx3dAdd3DModelVideoRectangleTiles);
SLOT(116, vx3dAdd3DModelExtrudedFont);
SLOT(120, vx3dAdd3DModelExtrudedFont2);
SLOT(124, vx3dTestFontFor3D);
SLOT(128, vx3dLoad3DModel);
SLOT(132, vx3dRemove3DModel);
SLOT(136, vx3dSet3DModelTexture);
SLOT(140, vx3dSet3DModelToFullView);
SLOT(144, vx3dScale3DModelToFullView);
SLOT(148, vx3dGet3DModelPos);
SLOT(152, vx3dSet3DModelPos);
SLOT(156, vx3dSet3DModelScale);
SLOT(160, vx3dGet3DModelScale);
SLOT(164, vx3dGet3DModelLocalRot);
SLOT(168, vx3dSet3DModelLocalRot);
SLOT(172, vx3dGet3DModelWorldRot);
SLOT(176, vx3dSet3DModelWorldRot);
SLOT(180, vx3dGet3DModelMaterialSpecularColor);
SLOT(184, vx3dSet3DModelMaterialSpecularColor);
SLOT(188, vx3dGet3DModelMaterialShininess);
SLOT(192, vx3dSet3DModelMaterialShininess);
SLOT(196, vx3dGet3DSubModelPos);
SLOT(200, vx3dSet3DSubModelPos);
SLOT(204, vx3dGet3DSubModelRot);
SLOT(208, vx3dSet3DSubModelRot);
SLOT(212, vx3dSet3DSubModelScale);
SLOT(216, vx3dGet3DSubModelScale);
SLOT(220, vx3dRenderFrame);
SLOT(224, vx3dGetRenderFrame);
SLOT(228, vx3dRotateVector);
SLOT(232, vx3dGet3DModelBoundingBox);
// The last slot ends at 240, exactly where the panel's state begins, so an entry added after it
// would push the panel along. The capital D belongs to the member's name and must match it.
SLOT(236, vx3DGet3DModelSubModelCount);
#undef SLOT
