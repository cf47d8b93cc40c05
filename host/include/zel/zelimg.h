/* zelimg.h: host images.
 *
 * Format 1 (ZEL_FORMAT_YUVA): one 32-bit word per pixel, Y in bits 24..31,
 * U 16..23, V 8..15, alpha 0..7 (U and V offset by 128); rows of width * 4
 * bytes, top row first.
 * Format 7 (ZEL_FORMAT_YUV420): planar 4:2:0, an 8-bit Y plane of width x
 * height and U, V planes of (width / 2) x (height / 2), top row first.
 *
 * The fields up to plane2 stand in the host's order and types, so that a
 * 32-bit build has the host's byte offsets (plane0 0, width 4, height 6,
 * header words 8..14, format 16, pixel aspect 36, plane1 40, plane2 44).
 *
 * Memory: an image is one allocation (record and planes). A freed one is
 * kept for the next image of the same byte size, so a steady stream of
 * equal fields takes no new memory: at most ZEL_IMAGE_CACHE_BLOCKS_PER_SIZE
 * blocks of one size, ZEL_IMAGE_CACHE_SIZES sizes and ZEL_IMAGE_CACHE_BYTES
 * bytes in all (the least recently used size goes first). The kept blocks
 * are released when the project's field size changes (noticed at the next
 * image call) and when the library is unloaded or the process exits. A kept
 * block is not a live image (opLiveImageCount).
 *
 * THREADS: every call here may be made from any thread, and several threads
 * may allocate and free images at once (the command-line host decodes on one
 * thread, renders on another and encodes on a third). One image is used by
 * one thread at a time: hand it over through something that synchronises
 * (a locked queue). opAllocImage(-1, -1, ...) and the kept blocks follow the
 * project (zelproject.h), which is not locked: set it while no other thread
 * calls into this module. */
#ifndef ZEL_ZELIMG_H
#define ZEL_ZELIMG_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

enum { ZEL_FORMAT_YUVA = 1, ZEL_FORMAT_YUV420 = 7 };

typedef struct HostImage {
    void* plane0; /* packed words (format 1) or the Y plane (format 7) */
    int16_t width;
    int16_t height;
    uint16_t header[4]; /* four header words the host carries with a field */
    int32_t format;     /* 1 or 7 */
    uint32_t hostPrivate[4];
    uint16_t pixelAspect; /* pixel height over pixel width, in thousandths */
    uint16_t reserved;
    void* plane1; /* U plane of format 7 */
    void* plane2; /* V plane of format 7 */
    /* host-private from here on */
    void* block; /* the one allocation holding this record and every plane */
} HostImage;

/* A new image of width x height in format 1 or 7 with its planes, pixels
 * zeroed; width = height = -1 means the project's field size (zelproject.h).
 * Null for another format, a size below 1 or above 16384, or no memory.
 * The record's other fields are zero, the pixel aspect 1000 (or the
 * project's, for -1 x -1). */
ZEL_API HostImage* opAllocImage(int32_t width, int32_t height, int32_t format, int32_t flags);

/* As opAllocImage, but the pixels are left as they are: a reused block still
 * holds an earlier image's pixels, a new one whatever the system gave. For a
 * caller that writes every byte of every plane before anyone reads one (a
 * decoded field, a read-back frame), which saves a pass over the memory. */
ZEL_API HostImage* opAllocImageNoFill(int32_t width, int32_t height, int32_t format, int32_t flags);

/* The same picture in format 1 or 7. The service takes the input over: it
 * is freed (or returned itself when it already has that format). Null only
 * for a null input or an unknown format, in which case the input is kept. */
ZEL_API HostImage* opConvertImage(HostImage* image, int32_t format, int32_t flags);

/* Frees the image and its planes; null is ignored. An image with more than
 * one owner (opRetainImage) loses one owner instead, and is freed by the
 * last. */
ZEL_API void opFreeImage(HostImage* image);

/* Gives a live image one more owner, who frees it with opFreeImage like the
 * first: the picture then stays until every owner has freed it, with no
 * copy. While an image has several owners, none writes to it, and the
 * owners may free it from different threads at once. Returns the image;
 * null for null or an image that is not live. */
ZEL_API HostImage* opRetainImage(HostImage* image);

/* Number of images allocated and not yet freed (for leak checks). */
ZEL_API int32_t opLiveImageCount(void);

/* Limits of the blocks kept for reuse (see Memory above). */
enum { ZEL_IMAGE_CACHE_BLOCKS_PER_SIZE = 16, ZEL_IMAGE_CACHE_SIZES = 8, ZEL_IMAGE_CACHE_BYTES = 128 << 20 };

/* Blocks kept for reuse and their bytes (records included). */
ZEL_API int32_t opCachedImageCount(void);
ZEL_API int64_t opCachedImageBytes(void);

/* Frees every block kept for reuse (a host giving memory back; done by
 * itself when the field size changes and at exit). */
ZEL_API void opReleaseImageCache(void);

/* Asks the C library to keep freed heap memory for the next allocation
 * rather than hand it back to the system at once (glibc: up to
 * ZEL_KEPT_HEAP_BYTES of free memory at the top of a heap stay mapped).
 * Beside the images, the GL driver allocates and frees working memory for
 * every field; handed back, it is faulted in and zeroed by the system again
 * on the next field. The setting belongs to the process: a host that
 * renders streams of fields calls this once at start (the command-line host
 * and the plug-in benchmark do); the services never make it on their own.
 * 0, or -1 where the C library has no such setting. */
enum { ZEL_KEPT_HEAP_BYTES = 32 << 20 };
ZEL_API int32_t opKeepFreedMemory(void);

/* Scales source into destination's size (bilinear). Both images must have
 * the same format. Returns 0, or -1 on a mismatch. */
ZEL_API int32_t opScaleImage(const HostImage* source, HostImage* destination, int32_t flags);

/* ---- picture geometry ----------------------------------------------------------- */

/* The size at which a picture of *width x *height pixels of pixel aspect
 * pixelAspect (pixel height over width, thousandths) is shown in an area of
 * availableWidth x availableHeight pixels of pixel aspect areaAspect: mode
 * ZEL_DIMS_FIT scales it up or down to the largest size that fits keeping
 * its shape, mode ZEL_DIMS_NATURAL only converts the pixel aspect. Sizes are
 * rounded to whole pixels, at least 1. Returns 0 with *width and *height
 * rewritten, or -1 (nothing written) for a null pointer, a size, aspect or
 * area below 1, or another mode. */
enum { ZEL_DIMS_NATURAL = 0, ZEL_DIMS_FIT = 4 };
ZEL_API int32_t opCalcDims(int32_t* width, int32_t* height, int32_t pixelAspect, int32_t availableWidth,
                           int32_t availableHeight, int32_t areaAspect, int32_t mode);

/* De-interlaces a picture in place: every row of the second field (odd
 * rows) becomes the mean of the rows above and below it (the last one, with
 * nothing below, a copy of the row above), so that a frame woven from two
 * moments shows one without combing. Format 1 and 7 (all three planes).
 * flags and reserved are not read. Returns 0, or -1 for a null image or
 * another format. */
ZEL_API int32_t opDeInterlace(HostImage* image, int32_t flags, int32_t reserved);

ZEL_EXTERN_C_END

#endif
