/* vexelgl.h: the 3D title rendering library.
 *
 * WHAT IT DOES
 *   Renders small 3D scenes off screen with OpenGL 3.3 and hands each frame
 *   back as a packed YUVA host image (zel/zelimg.h, format 1). A scene has a
 *   background plane that always fills the view (solid colour or any
 *   texture), models (video rectangles, tiles, blocks, spheres, caller
 *   meshes, OBJ files, text extruded from font glyphs), one point light and
 *   an optional shadow map.
 *
 * WHAT IT DOES NOT DO
 *   - It never shows a window: it makes its own hidden GL context on the
 *     first vx3dInit and tears it down on the last vx3dExit.
 *   - It does not copy texture images: vx3dUpdateTexture keeps the caller's
 *     pointer and the pixels are taken at draw time. Keep the image alive and
 *     of the same size until the frames that use it are rendered.
 *   - It is not thread-safe (see THREADS).
 *
 * CALLS IN ORDER OF USE
 *   vx3dInit -> vx3dAddTexture / vx3dUpdateTexture -> vx3dAdd...3DModel... /
 *   vx3dLoad3DModel -> vx3dSet3DModelTexture -> vx3dSetBackground ->
 *   (per frame: set transforms, vx3dRenderFrame, vx3dGetRenderFrame,
 *   opFreeImage of the result) -> vx3dExit.
 *
 * THREADS
 *   - Call every export on one thread, one call at a time: the thread whose
 *     vx3dInit built the context (the first vx3dInit, or the first after
 *     the last vx3dExit). The hidden GL context is current on that thread
 *     from then until the last vx3dExit. While the context lives, a call
 *     from any other thread is refused: it changes nothing, is logged, and
 *     returns the export's failure value (vx3dInit null, vx3dExit only
 *     logs). Two calls at once on the owning thread (re-entry from a
 *     callback of the host) are not detected and are undefined.
 *   - vx3dRotateVector touches no library state and may be called on any
 *     thread; vx3dTestFontFor3D makes no GL call and uses the host's font
 *     service on the calling thread.
 *   - While the context lives, the library keeps a small pool of worker
 *     threads: one fewer than the processors the process may run on, at
 *     most 7, none on a single processor. Some exports hand them CPU work
 *     and wait for all of it before they return: vx3dRenderFrame compares
 *     large texture pictures with the copy the GPU holds, vx3dGetRenderFrame
 *     composes large pictures (from the library's own copies), and the text
 *     builders (vx3dAdd3DModelExtrudedFont, vx3dAdd3DModelExtrudedFont2)
 *     extrude glyphs ahead and work out whole-text texture coordinates.
 *     Between exports the workers sleep. They never call GL (the GLU
 *     tesselator works on the CPU), the host's services or its logger, and
 *     read the caller's images only inside vx3dRenderFrame. The pool starts
 *     in the vx3dInit that builds the context and is joined in the vx3dExit
 *     that tears it down; if it cannot start, the same work runs on threads
 *     started and joined within the call.
 *   - Nothing else is thread-safe: the context and every instance are
 *     process-wide state without locks, and the exports call the host's
 *     services (images, fonts, lists, logger) on the calling thread.
 *
 * SIZES
 *   All instances alive at one time share one output width, height and pixel
 *   aspect (those of the first). Destroy every instance to change them.
 *
 * LIMITS
 *   Work and memory that an argument or an input file could make unbounded
 *   are bounded by the VX3D_MAX_... values below; what goes past one is
 *   refused before anything is allocated (logged, the failure value), or
 *   handled as its entry says.
 *   - Generated models: at most VX3D_MAX_TILES tiles (columns x rows) in
 *     vx3dAdd3DModelVideoRectangleTiles (each tile is a sub-model of its
 *     own, about 12 KB of driver memory), at most
 *     VX3D_MAX_GENERATED_TRIANGLES triangles in a generated mesh, so at most
 *     VX3D_MAX_SPHERE_SEGMENTS segments in vx3dAdd3DModelSphere (2 n^2
 *     triangles, (n + 1)^2 vertices).
 *   - Textures: a texture wider or taller than the texture cap, the
 *     larger of VX3D_MAX_TEXTURE_SIDE and the output's larger side, keeps
 *     its size for vx3dUpdateTexture but is stored scaled down by the
 *     smallest whole factor that brings both sides within the cap (each
 *     factor x factor block of pixels averaged): the GPU holds the smaller
 *     picture, and the library keeps no copy of the large one (a hash of
 *     its pixels tells when they change). The caller's images stay full
 *     size and are still read whole in every frame that draws them (to see
 *     pixels changed in place), so pictures from outside are best scaled
 *     down when they are loaded.
 *   - Glyphs of the extruded-text exports (fonts come from anywhere): a
 *     glyph with more than VX3D_MAX_GLYPH_POINTS points (as stored, or
 *     once every curve is flattened into ten segments), more than
 *     VX3D_MAX_GLYPH_CONTOURS contours or more than
 *     VX3D_MAX_GLYPH_CROSSINGS pairs of crossing contour edges is not
 *     built: the text takes it as a glyph the face lacks (the face's glyph
 *     0, or only a pen advance when glyph 0 is past the bounds as well),
 *     with a warning (level 3) once per glyph and build. Fonts as systems
 *     ship them stay far below these.
 *   - Text edges (vx3dSetTextEdges): at most VX3D_MAX_BEVEL_SEGMENTS bevel
 *     segments, widths at most VX3D_MAX_TEXT_EDGE_PERCENT percent of the
 *     text size; a bevelled glyph costs about one offset and one
 *     tesselation of its contours per segment.
 *
 * FAILURE VALUES
 *   Every failure is reported to the host log (logger.h, module 0x3780000)
 *   and answered with: -1 for status exports (0 is success), 0 for the
 *   creators of textures and models (ids count from 1 per instance and are
 *   never reused), null for vx3dInit and vx3dGetRenderFrame. Getters write
 *   nothing on failure. An unknown or destroyed instance pointer is a failure.
 *
 * COLOURS
 *   PackedColor: red bits 24..31, green 16..23, blue 8..15, alpha 0..7;
 *   stored as byte / 255 (alpha ignored), read back truncated, alpha 0xFF.
 *   YuvaColor: Y 24..31, U 16..23, V 8..15, alpha 0..7, U and V offset by
 *   128 and unscaled colour differences (B - Y, R - Y). 0x108080FF is black.
 *
 * UNITS
 *   Scene units; the camera sits at the origin looking down -Z, +Y up.
 *   Angles in degrees. 16-bit parameters (sizes, aspect) use their low 16
 *   bits, sign-extended. Texts are zero-terminated 16-bit strings; the code
 *   0xE00E breaks lines.
 */
#ifndef VEXELGL_H
#define VEXELGL_H

/* The release of this library and of the package around it (the build
 * takes its version from these three lines). */
#define VX3D_VERSION_MAJOR 0
#define VX3D_VERSION_MINOR 1
#define VX3D_VERSION_PATCH 0
#define VX3D_VERSION_STRING "0.1.0"

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "zel/zelimg.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VX3D_API __declspec(dllexport)
#else
#define VX3D_API __attribute__((visibility("default")))
#endif

typedef struct LibraryInstance LibraryInstance;

/* ---- Limits (see LIMITS above) ------------------------------------------ */

#define VX3D_MAX_TEXTURE_SIDE 4096
#define VX3D_MAX_TILES 65536
#define VX3D_MAX_GENERATED_TRIANGLES 2097152
#define VX3D_MAX_SPHERE_SEGMENTS 1024
#define VX3D_MAX_GLYPH_POINTS 16384
#define VX3D_MAX_GLYPH_CONTOURS 512
#define VX3D_MAX_GLYPH_CROSSINGS 1024
#define VX3D_MAX_BEVEL_SEGMENTS 8
#define VX3D_MAX_TEXT_EDGE_PERCENT 25

/* ---- Instances --------------------------------------------------------- */

/* A new scene for output width x height; pixelAspect = 1000 / aspectCode
 * (pixel height over width in thousandths; a field of an interlaced frame
 * passes twice the frame's value). flags bit 0: shadow map on.
 * Returns null on failure, also when another instance lives with a
 * different size or aspect. aspectCode must be 1 or more. */
VX3D_API LibraryInstance* vx3dInit(int32_t width, int32_t height, int32_t aspectCode, int32_t flags);
/* Destroys the scene with its models and textures (not the caller's images). */
VX3D_API void vx3dExit(LibraryInstance* instance);

/* ---- Textures ---------------------------------------------------------- */

/* type 1: planar YUV 4:2:0 (host format 7); type 2: packed YUVA (format 1).
 * flags bit 0 alpha (type 2 only), bit 1 hard alpha (needs bit 0), bit 2
 * use the texture's global alpha. Sizes past the texture cap are stored
 * scaled down (LIMITS). Returns the id or 0. */
VX3D_API int32_t vx3dAddTexture(LibraryInstance* instance, int32_t width, int32_t height, int32_t type,
                                int32_t flags);
VX3D_API int32_t vx3dRemoveTexture(LibraryInstance* instance, int32_t textureId);
/* The texture shows image from the next frame on; image stays the caller's. */
VX3D_API int32_t vx3dUpdateTexture(LibraryInstance* instance, int32_t textureId, HostImage* image);
VX3D_API int32_t vx3dSetTextureGlobalAlpha(LibraryInstance* instance, int32_t textureId, float alpha);
VX3D_API int32_t vx3dGetTextureGlobalAlpha(LibraryInstance* instance, int32_t textureId, float* alpha);
/* Binds a texture to part (from 1) of sub-model (from 1) of a model. */
VX3D_API int32_t vx3dSet3DModelTexture(LibraryInstance* instance, int32_t modelId, int32_t subModel,
                                       int32_t textureId, int32_t part);
/* Number of sub-models, or 0. */
VX3D_API int32_t vx3DGet3DModelSubModelCount(LibraryInstance* instance, int32_t modelId);

/* ---- Light -------------------------------------------------------------- */

VX3D_API int32_t vx3dGetLightPos(LibraryInstance* instance, float* xyz);
VX3D_API int32_t vx3dSetLightPos(LibraryInstance* instance, float x, float y, float z);
VX3D_API int32_t vx3dGetLightAmbientColor(LibraryInstance* instance, uint32_t* packedColor);
VX3D_API int32_t vx3dSetLightAmbientColor(LibraryInstance* instance, uint32_t packedColor);
VX3D_API int32_t vx3dGetLightDiffuseColor(LibraryInstance* instance, uint32_t* packedColor);
VX3D_API int32_t vx3dSetLightDiffuseColor(LibraryInstance* instance, uint32_t packedColor);
VX3D_API int32_t vx3dGetLightSpecularColor(LibraryInstance* instance, uint32_t* packedColor);
VX3D_API int32_t vx3dSetLightSpecularColor(LibraryInstance* instance, uint32_t packedColor);

/* ---- Background --------------------------------------------------------- */

/* type 1: solid yuvaColor; type 2: texture textureId. Until the first call
 * the plane has no texture and frames fail. */
VX3D_API int32_t vx3dSetBackground(LibraryInstance* instance, int32_t type, uint32_t yuvaColor,
                                   int32_t textureId);
/* Moves the plane to depth z (< -1), refits it and the camera. */
VX3D_API int32_t vx3dSetBackgroundZPos(LibraryInstance* instance, float z);
VX3D_API int32_t vx3dGetBackgroundMaterialSpecularColor(LibraryInstance* instance, uint32_t* packedColor);
VX3D_API int32_t vx3dSetBackgroundMaterialSpecularColor(LibraryInstance* instance, uint32_t packedColor);
VX3D_API int32_t vx3dGetBackgroundMaterialShininess(LibraryInstance* instance, int32_t* shininess);
VX3D_API int32_t vx3dSetBackgroundMaterialShininess(LibraryInstance* instance, uint32_t shininess);
VX3D_API int32_t vx3dGetBackgroundFullAmbientLight(LibraryInstance* instance, int32_t* flag);
VX3D_API int32_t vx3dSetBackgroundFullAmbientLight(LibraryInstance* instance, int32_t flag);

/* ---- Models -------------------------------------------------------------- */

/* Caller meshes: packed float32 positions (12 bytes each), uvs (8), normals
 * (12) and faces of nine 1-based int32 indices (36 bytes: position, uv,
 * normal of corners 1, 2, 3). Byte sizes are divided down to counts. */
VX3D_API int32_t vx3dAddSimple3DModel(LibraryInstance* instance, const float* positions,
                                      uint32_t positionBytes, const float* uvs, uint32_t uvBytes,
                                      const float* normals, uint32_t normalBytes, const int32_t* faces,
                                      uint32_t faceBytes);
/* Replaces the mesh of the model's first sub-model. */
VX3D_API int32_t vx3dModifySimple3DModel(LibraryInstance* instance, int32_t modelId, const float* positions,
                                         uint32_t positionBytes, const float* uvs, uint32_t uvBytes,
                                         const float* normals, uint32_t normalBytes, const int32_t* faces,
                                         uint32_t faceBytes);
/* A two-sided rectangle of the output's shape, x from -1 to 1. */
VX3D_API int32_t vx3dAdd3DModelVideoRectangle(LibraryInstance* instance);
/* The rectangle cut into columns x rows two-sided tiles (one sub-model
 * each, rows from the top); 0 columns or rows give a model without
 * sub-models, more than VX3D_MAX_TILES tiles are refused. backMapping 2
 * mirrors the back's u within each tile, 3 shows the front's coordinates,
 * any other value mirrors v. */
VX3D_API int32_t vx3dAdd3DModelVideoRectangleTiles(LibraryInstance* instance, uint32_t columns, uint32_t rows,
                                                   int32_t backMapping);
VX3D_API int32_t vx3dAdd3DModelVideoBlock(LibraryInstance* instance);
/* A latitude-longitude sphere of 1 to VX3D_MAX_SPHERE_SEGMENTS segments. */
VX3D_API int32_t vx3dAdd3DModelSphere(LibraryInstance* instance, float radius, int32_t segments);
/* Text extruded to depth, size = height of a capital M; one sub-model per
 * glyph with a shape, left to right. font is handed to the host font
 * service. flags:
 *   bit 0  one texture spans the whole text (else each glyph's own).
 *   bit 1  typeset: each line is shaped by HarfBuzz with the font's own
 *          rules (kerning, ligatures, joining forms, mark positions) and
 *          its direction runs ordered by FriBidi (paragraph direction from
 *          the first strong character), so right-to-left scripts read right
 *          to left; a surrogate pair is one character, a lone surrogate
 *          U+FFFD. A ligature is one sub-model; sub-models stay in visual
 *          order. Clear: one glyph per 16-bit code at its plain advance, in
 *          text order.
 *   Other bits are ignored. */
VX3D_API int32_t vx3dAdd3DModelExtrudedFont(LibraryInstance* instance, const char16_t* font, float size,
                                            float depth, const char16_t* text, int32_t flags);
/* Several lines (separated by 0xE00E, each shaped on its own with flags bit
 * 1); alignment 0 left, 1 centre, 2 right; lineSpacing in percent of twice
 * the size. flags as for vx3dAdd3DModelExtrudedFont. */
VX3D_API int32_t vx3dAdd3DModelExtrudedFont2(LibraryInstance* instance, const char16_t* font, float size,
                                             float depth, const char16_t* text, int32_t flags,
                                             int32_t alignment, uint32_t lineSpacing);
/* The edges of text models this instance builds from now on (models built
 * before keep theirs). Widths in scene units, like the size; 0 or less:
 * none (the default); a text is built with each width at most
 * VX3D_MAX_TEXT_EDGE_PERCENT percent of its size.
 *   bevelWidth     a bevel on the front and back rims of every glyph, inside
 *                  its outline: the face is the glyph inset by the width
 *                  (where a stroke or counter is thinner than twice the
 *                  width, the inset leaves it out: the stroke ends as a ridge
 *                  and nothing crosses), and the rim falls away to the side
 *                  wall over min(width, depth / 2) of depth at either end.
 *                  The silhouette seen straight on stays the glyph's.
 *   bevelSegments  1: flat (a chamfer); 2 to VX3D_MAX_BEVEL_SEGMENTS: round,
 *                  shaded smoothly across its segments. Part 1's texture
 *                  maps onto the inset face as onto a whole face; part 2's
 *                  runs over the bevel and the wall.
 *   outlineWidth   a band of that width around each glyph's face, on the
 *                  front and the back: just outside the glyph without a
 *                  bevel, in place of the face's rim (the face inset by the
 *                  width more) with one. Each sub-model then has a third
 *                  part, the band, textured like any part (bind a texture
 *                  of the outline's colour to part 3).
 * With both off, text models are exactly as without this call.
 * Returns 0, or -1 (logged, nothing changed) for a width that is not finite
 * or segments outside 1 .. VX3D_MAX_BEVEL_SEGMENTS. */
VX3D_API int32_t vx3dSetTextEdges(LibraryInstance* instance, float bevelWidth, int32_t bevelSegments,
                                  float outlineWidth);
/* 1 when text has at least one character with a shape in font, else 0. */
VX3D_API int32_t vx3dTestFontFor3D(const char16_t* font, float size, const char16_t* text);
/* An OBJ mesh file ("v", "vt", "vn", "f a/b/c d/e/f g/h/i"), centred and
 * scaled so that its largest extent is 2. */
VX3D_API int32_t vx3dLoad3DModel(LibraryInstance* instance, const char* path);
VX3D_API int32_t vx3dRemove3DModel(LibraryInstance* instance, int32_t modelId);

/* ---- Transforms and materials -------------------------------------------- */

VX3D_API int32_t vx3dGet3DModelPos(LibraryInstance* instance, int32_t modelId, float* xyz);
VX3D_API int32_t vx3dSet3DModelPos(LibraryInstance* instance, int32_t modelId, float x, float y, float z);
VX3D_API int32_t vx3dGet3DModelScale(LibraryInstance* instance, int32_t modelId, float* xyz);
VX3D_API int32_t vx3dSet3DModelScale(LibraryInstance* instance, int32_t modelId, float x, float y, float z);
/* Rotations are reduced into [0, 360) degrees. */
VX3D_API int32_t vx3dGet3DModelLocalRot(LibraryInstance* instance, int32_t modelId, float* xyz);
VX3D_API int32_t vx3dSet3DModelLocalRot(LibraryInstance* instance, int32_t modelId, float x, float y,
                                        float z);
VX3D_API int32_t vx3dGet3DModelWorldRot(LibraryInstance* instance, int32_t modelId, float* xyz);
VX3D_API int32_t vx3dSet3DModelWorldRot(LibraryInstance* instance, int32_t modelId, float x, float y,
                                        float z);
VX3D_API int32_t vx3dGet3DModelMaterialSpecularColor(LibraryInstance* instance, int32_t modelId,
                                                     uint32_t* packedColor);
VX3D_API int32_t vx3dSet3DModelMaterialSpecularColor(LibraryInstance* instance, int32_t modelId,
                                                     uint32_t packedColor);
VX3D_API int32_t vx3dGet3DModelMaterialShininess(LibraryInstance* instance, int32_t modelId,
                                                 uint32_t* shininess);
VX3D_API int32_t vx3dSet3DModelMaterialShininess(LibraryInstance* instance, int32_t modelId,
                                                 uint32_t shininess);
/* Sub-models are numbered from 1. */
VX3D_API int32_t vx3dGet3DSubModelPos(LibraryInstance* instance, int32_t modelId, uint32_t subModel,
                                      float* xyz);
VX3D_API int32_t vx3dSet3DSubModelPos(LibraryInstance* instance, int32_t modelId, uint32_t subModel, float x,
                                      float y, float z);
VX3D_API int32_t vx3dGet3DSubModelRot(LibraryInstance* instance, int32_t modelId, uint32_t subModel,
                                      float* xyz);
VX3D_API int32_t vx3dSet3DSubModelRot(LibraryInstance* instance, int32_t modelId, uint32_t subModel, float x,
                                      float y, float z);
VX3D_API int32_t vx3dGet3DSubModelScale(LibraryInstance* instance, int32_t modelId, uint32_t subModel,
                                        float* xyz);
VX3D_API int32_t vx3dSet3DSubModelScale(LibraryInstance* instance, int32_t modelId, uint32_t subModel,
                                        float x, float y, float z);
/* How opaque a sub-model draws: alpha (0 transparent to 1, the default)
 * multiplies the alpha of each of its parts' textures (the texture's global
 * alpha where it uses one, vx3dSetTextureGlobalAlpha, else its pixels'),
 * in every pass where that alpha counts; below 1 the parts blend as a
 * texture with alpha does. Values outside 0 to 1 are clamped; NaN is
 * refused (-1, logged, nothing changed). A model whose sub-models all keep
 * alpha 1 draws exactly as without this call; consecutive sub-models of
 * equal alpha still draw in one call. */
VX3D_API int32_t vx3dSet3DSubModelAlpha(LibraryInstance* instance, int32_t modelId, uint32_t subModel,
                                        float alpha);
VX3D_API int32_t vx3dGet3DModelBoundingBox(LibraryInstance* instance, int32_t modelId, float* minX,
                                           float* maxX, float* minY, float* maxY, float* minZ, float* maxZ);
/* Places the model in depth so that it fills the view along its wider axis. */
VX3D_API int32_t vx3dSet3DModelToFullView(LibraryInstance* instance, int32_t modelId);
/* Scales a model spanning -1..1 in x so that it fills the view width. */
VX3D_API int32_t vx3dScale3DModelToFullView(LibraryInstance* instance, int32_t modelId);

/* ---- Frames ---------------------------------------------------------------- */

/* Draws the scene (shadow pass first when the instance has shadows).
 * When the background plane shows a texture of the output's size one to one
 * (the plane at its fit, neither moved sideways nor turned, lit by full
 * ambient light alone, its texture not blended) and the instance has no
 * shadows, only the other models are drawn, over a copy of that texture's
 * picture taken here: every pixel they leave uncovered is the picture as
 * the texture samples it (a planar picture's luma exactly, its chroma as
 * the bilinear filter gives it), and the frame costs what the models
 * cover. An unchanged scene over a new picture draws nothing again. */
VX3D_API int32_t vx3dRenderFrame(LibraryInstance* instance);
/* The last rendered frame as a new format-1 image, top row first; free it
 * with opFreeImage. Alpha is 0xFF. Where the models draw (and where no
 * background plane covers the frame) Y lies within 16..235 and U and V
 * within 16..240; wherever the background plane alone shows, lit by full
 * ambient light alone and outside any shadow, its picture keeps its own
 * levels (a picture of Y 250 or Y 8 comes back so), whichever way the frame
 * was made and whether shadows are on: exactly in a frame
 * drawn as a layer, through an RGB round trip otherwise (within one code
 * value for colours inside the RGB cube). A plane at its fit with a
 * picture of the output's size shows it one texel to a pixel. */
VX3D_API HostImage* vx3dGetRenderFrame(LibraryInstance* instance);

/* ---- Helpers ------------------------------------------------------------------ */

/* Rotates xyz in place by Rx(x) Ry(y) Rz(z) (degrees; z acts first).
 * Returns 0, or -1 (logged, nothing written) when xyz is null. */
VX3D_API int32_t vx3dRotateVector(float* xyz, float x, float y, float z);

#ifdef __cplusplus
}
#endif

#endif
