/* zelfonts.h: the host's font service: font designations to FreeType faces.
 *
 * A font designation is a zero-terminated 16-bit text (zelwide.h), one of:
 *   - "Standard" (or an empty text): the system's default sans-serif face;
 *   - an absolute file path ("/..."): that font file, face 0, used only if
 *     the file exists and FreeType opens it;
 *   - anything else: a font family name, resolved with fontconfig. A family
 *     that is not installed resolves to the face fontconfig substitutes for
 *     it (its aliases, else the default family), the way desktop programs
 *     treat a document that names a font this machine lacks.
 * A designation is read up to its terminator, at most 1024 units; a longer
 * or unterminated one, or one with a lone surrogate, is refused.
 *
 * Calls in order of use:
 *   ftspObtainFace(designation, &face)   -> 0 and a new face, or -1
 *   ... FT_Set_Char_Size, FT_Load_Char, outlines ...
 *   ftspReleaseFace(face)                 exactly once per obtained face
 *
 * Lifetimes: every obtained face is a face of its own (resize it freely),
 * owned by the service until released. All faces come from one FreeType
 * library that the service creates with the first face and frees when the
 * last face goes, so nothing is held while no face is out. Releasing a face
 * the service did not hand out (or one already released) does nothing.
 *
 * Fallback faces: for a character the designated face lacks, text builders
 * take the glyph from a face that has it. Each designation has a fallback
 * list: the faces fontconfig sorts for the family, weight and slant of the
 * face the designation resolves to (for a font file, those the file itself
 * declares), best first, keeping only faces with outlines (colour bitmap
 * faces such as emoji fonts and bitmap fonts give nothing to extrude) and,
 * of those, only faces that add characters to the ones before them. The
 * list is made once per designation and kept; finding a character in it
 * reads the kept character sets, asking fontconfig nothing. Positions count
 * from 1 and stay valid while the service lives.
 *   ftspFindFallbackFace(designation, c, 0)   -> position of the first face with c, or 0
 *   ftspObtainFallbackFace(designation, position, &face) -> 0 and a new face
 *   ... use it like any face; ftspReleaseFace(face)
 *
 * Threads: calls may come from any thread; the service serialises them.
 * A face itself must be used by one thread at a time (FreeType's rule). */
#ifndef ZEL_ZELFONTS_H
#define ZEL_ZELFONTS_H

#include <ft2build.h>
#include <stdint.h>
#include FT_FREETYPE_H

#include "zelapi.h"

#ifndef __cplusplus
#include <uchar.h>
#endif

ZEL_EXTERN_C_BEGIN

/* In: fontName, a designation as above; face, where to store the face.
 * Out: *face, written only on success.
 * Returns 0, or -1 when either pointer is null, the designation is refused,
 * or no font file can be found and opened for it. */
ZEL_API int32_t ftspObtainFace(const char16_t* fontName, FT_Face* face);

/* Gives a face from ftspObtainFace back; unknown faces and null are ignored. */
ZEL_API void ftspReleaseFace(FT_Face face);

/* In: fontName, a designation as above; character, a Unicode code point;
 * after, 0 or a position returned before.
 * Returns the position (from 1) in the designation's fallback list of the
 * first face after position `after` whose character set holds `character`,
 * 0 when no such face is installed, or -1 when the designation is refused or
 * no list can be made for it. */
ZEL_API int32_t ftspFindFallbackFace(const char16_t* fontName, uint32_t character, int32_t after);

/* In: fontName, a designation; position, from ftspFindFallbackFace; face,
 * where to store the face. Out: *face, written only on success.
 * Returns 0 and a face of its own (give it back with ftspReleaseFace), or -1
 * when a pointer is null, the position is not in the list or the file cannot
 * be opened. */
ZEL_API int32_t ftspObtainFallbackFace(const char16_t* fontName, int32_t position, FT_Face* face);

/* Number of faces obtained and not yet released (for leak checks). */
ZEL_API int32_t zelfontsOpenFaceCount(void);

ZEL_EXTERN_C_END

#endif
