/* zeldraw.h: drawing into host images. */
#ifndef ZEL_ZELDRAW_H
#define ZEL_ZELDRAW_H

#include <stdint.h>

#include "zelapi.h"
#include "zelimg.h"

ZEL_EXTERN_C_BEGIN

/* Fills every pixel of a format-1 image with the YUVA colour. Returns 0, or
 * -1 for a null image or another format. */
ZEL_API int32_t gxSetImage(HostImage* image, uint32_t yuvaColor, int32_t flags);

ZEL_EXTERN_C_END

#endif
