/* zelassets.h: the host's resources: numbered strings of a resource set.
 *
 * Each operator has a resource set named after it; the set "op_quillon"
 * holds the English wording of the title effect's panel and messages.
 *
 *   table = resLoadStrings("op_quillon")   -> table, or null
 *   resGetString(table, 10)                -> a 16-bit text
 *   resFreeStrings(table)                  exactly once per table
 *
 * A string stays valid until its table is freed. A number the set does not
 * hold gives the empty text, so a label without wording shows nothing
 * rather than crashing. Does not: load images, or other languages. */
#ifndef ZEL_ZELASSETS_H
#define ZEL_ZELASSETS_H

#include <stdint.h>

#include "zelapi.h"

#ifndef __cplusplus
#include <uchar.h>
#endif

ZEL_EXTERN_C_BEGIN

typedef struct ZelStringTable ZelStringTable;

/* The strings of the named set; null for an unknown set or a null name, or
 * while zelassetsSetAvailable(0) is in force. */
ZEL_API ZelStringTable* resLoadStrings(const char* setName);

/* String number of table: a zero-terminated 16-bit text, never null (the
 * empty text for an unknown number, a null or an unknown table). */
ZEL_API const char16_t* resGetString(const ZelStringTable* table, int32_t number);

/* Frees a table from resLoadStrings; null and unknown tables are ignored. */
ZEL_API void resFreeStrings(ZelStringTable* table);

/* Host side: tables loaded and not yet freed (for leak checks). */
ZEL_API int32_t zelassetsOpenStringTables(void);
/* Host side: with 0, every resLoadStrings fails as if the resources were
 * missing; 1 (the start) makes them available again. */
ZEL_API void zelassetsSetAvailable(int32_t available);

ZEL_EXTERN_C_END

#endif
