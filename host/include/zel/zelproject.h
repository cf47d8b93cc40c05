/* zelproject.h: the host's current project, as far as its services need it.
 * A host program (or a test) sets it; opAllocImage(-1, -1, ...) allocates
 * images of its field size. */
#ifndef ZEL_ZELPROJECT_H
#define ZEL_ZELPROJECT_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

typedef struct ZelProject {
    int32_t fieldWidth;      /* pixels */
    int32_t fieldHeight;     /* pixels of one field (half a frame when interlaced) */
    uint16_t pixelAspect;    /* field pixel height over width, thousandths */
    int32_t framesPerSecond; /* integer frame rate */
    int32_t progressive;     /* 1: one picture per frame, not two fields */
} ZelProject;

/* Default: a PAL project, 720 x 288 fields, pixel aspect 2000 (square frame
 * pixels, fields twice as tall), 25 frames per second, interlaced. */
ZEL_API void zelProjectGet(ZelProject* out);
ZEL_API void zelProjectSet(const ZelProject* project);

ZEL_EXTERN_C_END

#endif
