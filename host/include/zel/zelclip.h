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
#include "zelimg.h"

ZEL_EXTERN_C_BEGIN

typedef struct ZelClipService ZelClipService;

/* project 0 is the current project; others have no clip service (null).
 * flags and reserved are not read. */
ZEL_API ZelClipService* cmOpen(int32_t project, int32_t flags);
ZEL_API ZelClipService* cmOpen2(int32_t project, int32_t flags, int32_t reserved);

/* The project's integer frame rate (frames, not fields, per second); 0 for a
 * handle that is not the clip service. flags is not read. */
ZEL_API int32_t cmGetFramesPerSecond(ZelClipService* clip, int32_t flags);

/* ---- clip pictures ---------------------------------------------------------- */

/* Fetch modes of cmGetField. */
enum {
    ZEL_FETCH_FRAME = 0, /* the whole frame the field belongs to (both fields, woven) */
    ZEL_FETCH_FIELD = 2  /* that field alone */
};

/* Fills image (format 1 or 7, any size) with the clip's picture at position
 * (fields: frame k at 2k and 2k + 1) in fetch mode mode, scaled to the
 * image's size. Returns 0, or -1 for a handle that is not the clip service,
 * a null image, an unknown mode, or a position the clip does not have. */
ZEL_API int32_t cmGetField(ZelClipService* clip, HostImage* image, int32_t mode, int32_t position);

/* Host side: where the clip's frames come from. The source returns frame
 * number frame of the clip as a frame-sized image (format 1 or 7) that stays
 * the source's and valid until its next call, or null when the clip has no
 * such frame. Null removes it (every cmGetField then fails). */
typedef const HostImage* (*ZelClipFrameSource)(void* user, int32_t frame);
ZEL_API void zelclipSetFrameSource(ZelClipFrameSource source, void* user);

ZEL_EXTERN_C_END

#endif
