/* zelclip.h: the host's clip service: the current project's video timing.
 *
 * cmOpen / cmOpen2 hand out the clip service of the current project
 * (zelproject.h); the handle is the same on every call and is never closed.
 * Frame rates are read from the project at each call, so a host program
 * that changes its project is seen at once. */
#ifndef ZEL_ZELCLIP_H
#define ZEL_ZELCLIP_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

typedef struct ZelClipService ZelClipService;

/* project 0 is the current project; others have no clip service (null).
 * flags and reserved are not read. */
ZEL_API ZelClipService* cmOpen(int32_t project, int32_t flags);
ZEL_API ZelClipService* cmOpen2(int32_t project, int32_t flags, int32_t reserved);

/* The project's integer frame rate (frames, not fields, per second); 0 for a
 * handle that is not the clip service. flags is not read. */
ZEL_API int32_t cmGetFramesPerSecond(ZelClipService* clip, int32_t flags);

ZEL_EXTERN_C_END

#endif
