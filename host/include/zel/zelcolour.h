/* zelcolour.h: the one place where the host turns colours and pictures
 * between RGB and the video's Y'CbCr.
 *
 * A convention is a matrix (BT.601 for SD, BT.709 for HD) and a range
 * (limited: Y 16..235, Cb and Cr 16..240 around 128; full: 0..255). The
 * project carries the convention of its video (zelproject.h); pictures,
 * default textures and colours the host converts use it, so that a title's
 * pixels decode with the matrix the video is decoded with. Video fields pass
 * through untouched.
 *
 * Packed words have the format 1 layout of zelimg.h: Y in bits 24..31,
 * Cb 16..23, Cr 8..15, alpha 0..7. RGBA rows are bytes R, G, B, A. Alpha
 * passes through unchanged.
 *
 * ARITHMETIC: fixed point (RGB to Y'CbCr in 1/32768, Y'CbCr to RGB in
 * 1/8192), rounded to nearest and clamped to 0..255. Each result is within
 * one code value of the exact formula rounded to nearest, and nearly always
 * equal to it; greys keep Cb = Cr = 128 exactly, and limited black and white
 * (16, 235) are RGB 0 and 255 exactly. The word, row and picture calls
 * compute the same integers, on any path (the row and picture calls use the
 * CPU's vector unit where it has AVX2).
 *
 * THREADS: every call is a pure function of its arguments (zelProjectColour
 * reads the project, which the host sets before any worker starts). */
#ifndef ZEL_ZELCOLOUR_H
#define ZEL_ZELCOLOUR_H

#include <stdint.h>

#include "zelapi.h"
#include "zelimg.h"

ZEL_EXTERN_C_BEGIN

enum { ZEL_MATRIX_BT601 = 0, ZEL_MATRIX_BT709 = 1 };
enum { ZEL_RANGE_LIMITED = 0, ZEL_RANGE_FULL = 1 };

typedef struct ZelColourConvention {
    int32_t matrix; /* ZEL_MATRIX_* */
    int32_t range;  /* ZEL_RANGE_* */
} ZelColourConvention;

/* The current project's convention (an unknown matrix or range reads as
 * BT.601 or limited; so does one passed to any call below). */
ZEL_API ZelColourConvention zelProjectColour(void);
/* What a player assumes for a stream that states nothing: BT.709 from
 * 1280x720 up (either side), BT.601 below; limited range. */
ZEL_API ZelColourConvention zelColourForFrameSize(int32_t frameWidth, int32_t frameHeight);

/* One colour. */
ZEL_API uint32_t zelRgbaToYuvaWord(uint8_t r, uint8_t g, uint8_t b, uint8_t a, ZelColourConvention c);
ZEL_API void zelYuvaWordToRgba(uint32_t word, uint8_t rgba[4], ZelColourConvention c);

/* Rows of n pixels (nothing for n <= 0). The two buffers do not overlap. */
ZEL_API void zelRgbaRowToYuva(const uint8_t* rgba, uint32_t* yuva, int32_t n, ZelColourConvention c);
ZEL_API void zelYuvaRowToRgba(const uint32_t* yuva, uint8_t* rgba, int32_t n, ZelColourConvention c);

/* A whole picture of the image's size: RGBA rows `stride` bytes apart into
 * a format 1 image (alpha kept) or a format 7 image (chroma of each 2x2
 * block from the mean of its RGB; an odd last column or row has no chroma
 * sample of its own and adds only to Y). Returns 0, or -1 for a null
 * argument or plane, a stride below width * 4, or another format. */
ZEL_API int32_t zelRgbaToImage(const uint8_t* rgba, int32_t stride, HostImage* image, ZelColourConvention c);
/* The reverse: a format 1 image (alpha from its words) or a format 7 image
 * (alpha 255, chroma shared by each 2x2 block) into RGBA rows. Returns 0 or
 * -1, as above. */
ZEL_API int32_t zelImageToRgba(const HostImage* image, uint8_t* rgba, int32_t stride, ZelColourConvention c);

/* Y'CbCr planes anywhere in memory (a decoder's frame, one field of it
 * with doubled strides): a Y plane of width x height and Cb, Cr planes of
 * the same size (chromaShift 0, 4:4:4) or of (width / 2) x (height / 2)
 * rounded down (chromaShift 1, 4:2:0, each sample shared by a 2x2 block;
 * an odd last column or row takes the last sample, a picture without any
 * chroma sample is grey). */
typedef struct ZelPlanes {
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
    int32_t yStride; /* bytes from one row to the next */
    int32_t cStride; /* the same, of both chroma planes */
    int32_t width, height;
    int32_t chromaShift; /* 0 or 1 */
} ZelPlanes;

/* The planes into RGBA rows `stride` bytes apart (alpha 255). Returns 0, or
 * -1 for a null argument or plane, a size below 1, a stride too small for
 * its row, or another chroma shift. */
ZEL_API int32_t zelPlanesToRgba(const ZelPlanes* planes, uint8_t* rgba, int32_t stride,
                                ZelColourConvention c);

/* For tests and benchmarks: on 0, the row and picture calls take their
 * scalar paths; on 1, their vector paths where the CPU has them (the
 * default). Returns 1 when vector paths are in use after the call. */
ZEL_API int32_t zelColourUseVectorPaths(int32_t on);

ZEL_EXTERN_C_END

#endif
