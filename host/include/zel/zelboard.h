/* zelboard.h: the host's storyboard: the scenes of the project in order,
 * each showing a stretch of the clip, some carrying a long effect (an
 * operator used over the scene); and scene samples, the stretches of clip
 * the editor plays when no storyboard position is meant.
 *
 * Frames count from 0. A clip position (for cmGetField, zelclip.h) counts
 * fields: frame k of the clip is at positions 2k and 2k + 1.
 *
 * Walking the board:
 *   cursor = nslSBAllocScene()
 *   for (ok = nslSBGetFirstScene(cursor); ok == 0; ok = nslSBGetNextScene(cursor, cursor))
 *       nslSBGetSceneInfo(cursor, &info) ... info.longEffect ...
 *   nslSBFreeScene(cursor)
 *
 * For a command-line host the board is usually one scene: the input clip,
 * whose long effect is the title. The host side builds it. One thread. */
#ifndef ZEL_ZELBOARD_H
#define ZEL_ZELBOARD_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

typedef struct ZelSceneCursor ZelSceneCursor;
typedef struct ZelLongEffect ZelLongEffect;
typedef struct ZelSample ZelSample;

/* What nslSBGetSceneInfo tells of a scene (the long effect at byte 20 of
 * a 32-bit build). */
typedef struct ZelSceneInfo {
    int32_t startFrame;        /* 0  absolute position of the scene */
    int32_t lengthFrames;      /* 4 */
    int32_t sourceFrame;       /* 8  clip frame shown at the scene's start */
    uint32_t word3;            /* 12 */
    uint32_t word4;            /* 16 */
    ZelLongEffect* longEffect; /* 20 null when the scene has none */
    uint32_t reserved[2];      /* 24 */
} ZelSceneInfo;

/* A cursor on the board, placed on no scene; null without memory. */
ZEL_API ZelSceneCursor* nslSBAllocScene(void);
/* Null and unknown cursors are ignored. */
ZEL_API void nslSBFreeScene(ZelSceneCursor* cursor);
/* Places the cursor on the first scene: 0, or -1 when the board is empty
 * (or the cursor unknown). */
ZEL_API int32_t nslSBGetFirstScene(ZelSceneCursor* cursor);
/* Places to on the scene after the one from is on (they may be the same
 * cursor): 0, or -1 at the end. */
ZEL_API int32_t nslSBGetNextScene(ZelSceneCursor* from, ZelSceneCursor* to);
/* The scene the cursor is on: 0, or -1 when it is on none. */
ZEL_API int32_t nslSBGetSceneInfo(ZelSceneCursor* cursor, ZelSceneInfo* info);

/* A long effect's operator handle (the one the host passes in its action
 * records), absolute position and length in frames; null or -1 for null. */
ZEL_API void* nslSBLongFXGetOperator(const ZelLongEffect* effect);
ZEL_API int32_t nslSBLongFXGetAbsolutePos(const ZelLongEffect* effect);
ZEL_API int32_t nslSBLongFXGetLength(const ZelLongEffect* effect);

/* The clip position (in fields) that absolute frame absoluteFrame of the
 * board shows, or -1 when no scene covers it. flags is not read. */
ZEL_API int32_t nslSBGetFinalFrame(int32_t absoluteFrame, int32_t flags);

/* A sample's length in frames after trimming, and the clip frame its frame
 * number frame shows (frame is not bounded); 0 and -1 for null. */
ZEL_API int32_t nslGetTrimmedAVRecordLength(const ZelSample* sample);
ZEL_API int32_t nslGetVideoFrameOffset(const ZelSample* sample, int32_t frame);

/* ---- host side -------------------------------------------------------------- */

/* One scene for zelboardAddScene. */
typedef struct ZelBoardScene {
    int32_t startFrame;     /* absolute position */
    int32_t lengthFrames;   /* at least 1 */
    int32_t sourceFrame;    /* clip frame at the scene's start */
    void* effectOperator;   /* operator handle of its long effect; null: none */
    int32_t effectPosition; /* absolute position of the effect (frames) */
    int32_t effectLength;   /* frames */
} ZelBoardScene;

/* Appends a scene. Returns 0, or -1 for a length below 1 or no memory. */
ZEL_API int32_t zelboardAddScene(const ZelBoardScene* scene);
/* Removes every scene. */
ZEL_API void zelboardClear(void);
/* Cursors allocated and not yet freed (for leak checks). */
ZEL_API int32_t zelboardOpenCursors(void);

/* A sample showing trimmedLength frames of the clip from sourceFrame; free
 * it with zelboardFreeSample. Null without memory. */
ZEL_API ZelSample* zelboardMakeSample(int32_t sourceFrame, int32_t trimmedLength);
ZEL_API void zelboardFreeSample(ZelSample* sample);

ZEL_EXTERN_C_END

#endif
