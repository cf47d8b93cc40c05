/* zelhw.h: the status of the host's video hardware.
 *
 * Bit 0 (ZEL_HW_FIELD_FETCH) says that the hardware hands out single fields,
 * so clip pictures are fetched with cmGetField mode 2 (zelclip.h). This host
 * has no video hardware: the status is 0 unless a test or a host program
 * sets it. */
#ifndef ZEL_ZELHW_H
#define ZEL_ZELHW_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

enum { ZEL_HW_FIELD_FETCH = 1 };

ZEL_API uint32_t hwtlGetHardwareStatus(void);
/* Host side. */
ZEL_API void zelhwSetStatus(uint32_t status);

ZEL_EXTERN_C_END

#endif
