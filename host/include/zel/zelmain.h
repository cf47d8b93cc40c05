/* zelmain.h: the host editor's main module, as far as operators call it. */
#ifndef ZEL_ZELMAIN_H
#define ZEL_ZELMAIN_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

/* An operator's panel closed without changing anything: the effect already
 * rendered for this use stays valid and is not rendered again. Each call is
 * counted. */
ZEL_API void mainDontInvalidateOperatorAfterOpactionGadgetupWithButton(void);

/* Host side: number of such calls since the process started. */
ZEL_API int64_t zelmainKeepValidCount(void);

/* The scene sample the editor has active (zelboard.h), or null. which is
 * not read. */
typedef struct ZelSample ZelSample;
ZEL_API ZelSample* mainGetActSceneSample(int32_t which);
/* Host side: makes sample the active one (null: none). */
ZEL_API void zelmainSetActiveSample(ZelSample* sample);

ZEL_EXTERN_C_END

#endif
