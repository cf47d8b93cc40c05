/* zeltex.h: the host's image pool: pictures for textures.
 *
 * The pool is a directory tree under one root directory. A picture is named
 * by a pool path such as "/imagepool/grey/sys/gold_smooth.jpg": the prefix
 * "/imagepool/" stands for the root, the rest is the file below it. JPEG and
 * PNG files are read (recognised by their first bytes, not their names).
 *
 * The root is, in this order of precedence: the directory given to
 * zeltexSetPoolRoot; the environment variable ZEL_IMAGEPOOL; the pool the
 * build generated (it holds the two default pictures,
 * color/sys/colorful_plasma_smooth_w.jpg and grey/sys/gold_smooth.jpg).
 *
 * A pool path never leads out of the root: it must start with
 * "/imagepool/", may not contain empty, "." or ".." components, and the file
 * it names, with every symbolic link followed, must lie below the root.
 * Anything else is refused.
 *
 * Size: a picture wider or taller than the picture cap, the larger of
 * ZEL_MAX_PICTURE_SIDE and the current project's frame's larger side
 * (zelproject.h, read at each load), is decoded scaled down by the smallest
 * whole factor that brings both sides within the cap (sides rounded up, each
 * factor x factor block of pixels averaged; JPEGs partly through the
 * decoder's own scaling), without ever holding the full-size picture. An
 * interlaced PNG past the cap is refused. Pictures within the cap decode
 * pixel for pixel. Files claiming more than 16384 pixels a side or 8192 x
 * 8192 pixels in all are refused before anything is decoded.
 *
 * Does not: cache pictures (each call decodes the file again), or interpret
 * the fields of a texture reference other than its path.
 *
 * Ownership: every image returned is new and belongs to the caller, who
 * frees it with opFreeImage (zelimg.h). A failing call returns null and
 * holds nothing; why it failed goes to the ZEL_HOST_DEBUG channel. */
#ifndef ZEL_ZELTEX_H
#define ZEL_ZELTEX_H

#include <stddef.h>
#include <stdint.h>

#include "zelapi.h"
#include "zelimg.h"

ZEL_EXTERN_C_BEGIN

/* The picture cap's least value, in pixels a side (see Size above). */
#define ZEL_MAX_PICTURE_SIDE 4096

/* A stored reference to a pool picture: 112 bytes, byte-aligned, the same on
 * every build, since it is kept inside saved settings. Only the path is read
 * here; the other fields are carried unchanged. */
#pragma pack(push, 1)
typedef struct ZelTextureReference {
    char kind[2];         /* 0: 'X', 'T' */
    uint32_t recordSize;  /* 2: 112 */
    uint32_t attributes;  /* 6 */
    uint32_t serial;      /* 10 */
    uint8_t reserved[34]; /* 14: zero */
    char path[64];        /* 48: 8-bit pool path, zero-filled; all 64 bytes
                             may be used, without a terminator */
} ZelTextureReference;
#pragma pack(pop)

#ifdef __cplusplus
#define ZEL_TEX_ASSERT(c, m) static_assert(c, m)
#else
#define ZEL_TEX_ASSERT(c, m) _Static_assert(c, m)
#endif
ZEL_TEX_ASSERT(sizeof(ZelTextureReference) == 112, "a texture reference is 112 bytes");
ZEL_TEX_ASSERT(offsetof(ZelTextureReference, recordSize) == 2, "recordSize at 2");
ZEL_TEX_ASSERT(offsetof(ZelTextureReference, attributes) == 6, "attributes at 6");
ZEL_TEX_ASSERT(offsetof(ZelTextureReference, serial) == 10, "serial at 10");
ZEL_TEX_ASSERT(offsetof(ZelTextureReference, reserved) == 14, "reserved at 14");
ZEL_TEX_ASSERT(offsetof(ZelTextureReference, path) == 48, "path at 48");
#undef ZEL_TEX_ASSERT

/* In: reference, the picture to load; format, 1 (packed YUVA) or 7 (planar
 * 4:2:0); flags, ignored.
 * Returns a new image of the picture's size (scaled down past the cap), pixel aspect 1000 and (format
 * 1) alpha from the file (opaque for JPEG), or null for a null reference,
 * another format, a refused path, or a file that cannot be read. */
ZEL_API HostImage* txGetOpImage(const ZelTextureReference* reference, int32_t format, int32_t flags);

/* Any JPEG or PNG file, by its file-system path, as a new format-1 image;
 * null when it cannot be read. For host programs, not for stored paths. */
ZEL_API HostImage* txLoadImageFile(const char* path);

/* Makes directory the pool root (it must be an existing directory), or with
 * null goes back to ZEL_IMAGEPOOL / the generated pool. Returns 0, or -1
 * (root unchanged) when directory is not a directory. */
ZEL_API int32_t zeltexSetPoolRoot(const char* directory);

/* The root in use; the text stays valid until the next zeltexSetPoolRoot. */
ZEL_API const char* zeltexGetPoolRoot(void);

/* ---- the texture requester ---------------------------------------------------------- */

/* A picker over the pool's pictures (JPEG and PNG files anywhere below the
 * root), shown as thumbnails in a modal requester of the toolkit:
 *
 *   request = txAllocRequest(0)
 *   txSetPrefs(request, &reference)        the picture chosen so far
 *   txSetTypes(request, 15)                kinds of picture offered
 *   if (txRequest(request, 0) == 0 && txGetStatus(request) == 1)
 *       txGetPrefs(request, &reference, sizeof reference)   the new choice
 *   txFreeRequest(request)
 *
 * The reference keeps every field but its path, which names the chosen
 * picture. Without an open screen (zelpanel.h) txRequest fails. */
typedef struct ZelTexRequest ZelTexRequest;

ZEL_API ZelTexRequest* txAllocRequest(int32_t flags);
ZEL_API void txFreeRequest(ZelTexRequest* request);
/* Copies reference into the request (null is ignored). */
ZEL_API void txSetPrefs(ZelTexRequest* request, const ZelTextureReference* reference);
/* The kinds of picture offered (bits; 15: all). */
ZEL_API void txSetTypes(ZelTexRequest* request, int32_t types);
/* Shows the requester until the user chooses a picture or cancels. Returns
 * 0, or -1 when it cannot be shown. */
ZEL_API int32_t txRequest(ZelTexRequest* request, int32_t flags);
/* 1 when the last txRequest ended with a choice, else 0. */
ZEL_API int32_t txGetStatus(const ZelTexRequest* request);
/* Copies the request's reference (at most size bytes) to reference. */
ZEL_API void txGetPrefs(const ZelTexRequest* request, ZelTextureReference* reference, int32_t size);

/* Host side: requests allocated and not yet freed (for leak checks). */
ZEL_API int32_t zeltexOpenRequests(void);

ZEL_EXTERN_C_END

#endif
