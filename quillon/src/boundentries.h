// boundentries.h: the library exports the plug-in binds, in slot order of
// LibraryBinding (the library's export order). QL_BOUND_ENTRIES(X) calls X
// with each export's name; binding.cpp builds its name table from it and the
// binding tests check every slot's type against the library's own header.
#pragma once

// clang-format off
// The bound exports in slot order (the library's export order); each entry
// yields the name to look up and the slot that receives it.
#define QL_BOUND_ENTRIES(X)                                                                               \
    X(vx3dInit) X(vx3dExit) X(vx3dAddTexture) X(vx3dRemoveTexture) X(vx3dUpdateTexture)                     \
    X(vx3dSetTextureGlobalAlpha) X(vx3dGetTextureGlobalAlpha) X(vx3dSetBackground) X(vx3dSetBackgroundZPos) \
    X(vx3dGetBackgroundMaterialSpecularColor) X(vx3dSetBackgroundMaterialSpecularColor)                     \
    X(vx3dGetBackgroundMaterialShininess) X(vx3dSetBackgroundMaterialShininess)                             \
    X(vx3dGetBackgroundFullAmbientLight) X(vx3dSetBackgroundFullAmbientLight) X(vx3dGetLightPos)            \
    X(vx3dSetLightPos) X(vx3dGetLightAmbientColor) X(vx3dSetLightAmbientColor) X(vx3dGetLightDiffuseColor)  \
    X(vx3dSetLightDiffuseColor) X(vx3dGetLightSpecularColor) X(vx3dSetLightSpecularColor)                   \
    X(vx3dAddSimple3DModel) X(vx3dModifySimple3DModel) X(vx3dAdd3DModelVideoRectangle)                      \
    X(vx3dAdd3DModelVideoRectangleTiles) X(vx3dAdd3DModelExtrudedFont) X(vx3dAdd3DModelExtrudedFont2)      \
    X(vx3dTestFontFor3D) X(vx3dLoad3DModel) X(vx3dRemove3DModel) X(vx3dSet3DModelTexture)                   \
    X(vx3dSet3DModelToFullView) X(vx3dScale3DModelToFullView) X(vx3dGet3DModelPos) X(vx3dSet3DModelPos)    \
    X(vx3dSet3DModelScale) X(vx3dGet3DModelScale) X(vx3dGet3DModelLocalRot) X(vx3dSet3DModelLocalRot)       \
    X(vx3dGet3DModelWorldRot) X(vx3dSet3DModelWorldRot) X(vx3dGet3DModelMaterialSpecularColor)              \
    X(vx3dSet3DModelMaterialSpecularColor) X(vx3dGet3DModelMaterialShininess)                               \
    X(vx3dSet3DModelMaterialShininess) X(vx3dGet3DSubModelPos) X(vx3dSet3DSubModelPos)                      \
    X(vx3dGet3DSubModelRot) X(vx3dSet3DSubModelRot) X(vx3dSet3DSubModelScale) X(vx3dGet3DSubModelScale)     \
    X(vx3dRenderFrame) X(vx3dGetRenderFrame) X(vx3dRotateVector) X(vx3dGet3DModelBoundingBox)               \
    X(vx3DGet3DModelSubModelCount)
// clang-format on
