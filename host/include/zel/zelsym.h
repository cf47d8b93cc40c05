/* zelsym.h: run-time lookup of host functions by name, for operators that
 * use a host function only where the host has it.
 *
 * This host has "askKeyRequestExt" and "askKeyRequest" (zelask.h). A test
 * may hide a name to see an operator's way without it. */
#ifndef ZEL_ZELSYM_H
#define ZEL_ZELSYM_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

/* The address of the host function name, or null when the host has none by
 * that name (or it is hidden). module 0 is the host; others hold nothing. */
ZEL_API void* ldrSymFind(int32_t module, const char* name);

/* Host side: with hidden 1 ldrSymFind answers null for name, 0 shows it
 * again. Returns 0, or -1 for a name the host does not have. */
ZEL_API int32_t zelsymSetHidden(const char* name, int32_t hidden);

ZEL_EXTERN_C_END

#endif
