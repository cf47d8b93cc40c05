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

/* Number of faces obtained and not yet released (for leak checks). */
ZEL_API int32_t zelfontsOpenFaceCount(void);

ZEL_EXTERN_C_END

#endif
