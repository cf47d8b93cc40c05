/* zelpng.h: writing host images as PNG files (for looking at frames). */
#ifndef ZEL_ZELPNG_H
#define ZEL_ZELPNG_H

#include <stdint.h>

#include "zelapi.h"
#include "zelimg.h"

ZEL_EXTERN_C_BEGIN

/* Writes a format-1 or format-7 image as an 8-bit RGB PNG (colours in the
 * project's convention, zelcolour.h). Returns 0, or -1 when the image or the file is unusable; a
 * failed write leaves no file behind. */
ZEL_API int32_t zelWritePng(const HostImage* image, const char* path);

/* Converts a format-1 or format-7 image to tightly packed RGB bytes
 * (width * height * 3) in the project's convention. Returns 0 or -1. */
ZEL_API int32_t zelImageToRgb(const HostImage* image, uint8_t* rgb);

ZEL_EXTERN_C_END

#endif
