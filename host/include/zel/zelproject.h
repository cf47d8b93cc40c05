/* zelproject.h: the host's current project, as far as its services need it.
 * A host program (or a test) sets it; opAllocImage(-1, -1, ...) allocates
 * images of its field size. */
#ifndef ZEL_ZELPROJECT_H
#define ZEL_ZELPROJECT_H

#include <stdint.h>

#include "zelapi.h"
#include "zelcolour.h"

ZEL_EXTERN_C_BEGIN

typedef struct ZelProject {
    int32_t fieldWidth;      /* pixels */
    int32_t fieldHeight;     /* pixels of one field (half a frame when interlaced) */
    uint16_t pixelAspect;    /* field pixel height over width, thousandths */
    int32_t framesPerSecond; /* integer frame rate */
    int32_t progressive;     /* 1: one picture per frame, not two fields */
    int32_t colourMatrix;    /* of the video: ZEL_MATRIX_BT601 or ZEL_MATRIX_BT709 (zelcolour.h) */
    int32_t colourRange;     /* ZEL_RANGE_LIMITED or ZEL_RANGE_FULL */
} ZelProject;

/* Default: a PAL project, 720 x 288 fields, pixel aspect 2000 (square frame
 * pixels, fields twice as tall), 25 frames per second, interlaced, BT.601
 * limited range. */
ZEL_API void zelProjectGet(ZelProject* out);
ZEL_API void zelProjectSet(const ZelProject* project);

ZEL_EXTERN_C_END

#endif
