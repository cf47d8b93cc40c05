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
 * rather than crashing. Does not: other languages. */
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

/* ---- images ---------------------------------------------------------------------- */

/* The numbered images of a resource set, as toolkit images (zelpanel.h): the
 * set "op_quillon" holds image 11 (reset). The host's GUI has its own
 * images, reached through uiGetGuiResource:
 *   20 move to the other edge, 21..28 the eight directions clockwise from
 *   up, 33 none, 43 collapse / restore.
 *
 *   table = resLoadImages("op_quillon")      -> table, or null
 *   image = resGetImage(table, 11)           -> an image owned by the table
 *   resFreeImages(table)                     exactly once per table
 *
 *   image = resGetImage(uiGetGuiResource(43, 0, 0), 43)   the GUI's image 43
 * The GUI's table lives as long as the process; its images are drawn once. */
typedef struct ZelImageTable ZelImageTable;
struct UiImage;

/* Null for an unknown set, a null name, or while zelassetsSetAvailable(0). */
ZEL_API ZelImageTable* resLoadImages(const char* setName);
/* Image number of table, or null (unknown number or table). */
ZEL_API const struct UiImage* resGetImage(const ZelImageTable* table, int32_t number);
ZEL_API void resFreeImages(ZelImageTable* table);
/* The table of the host GUI that holds image number; null when the GUI has
 * no such image. flags and reserved are not read. */
ZEL_API const ZelImageTable* uiGetGuiResource(int32_t number, int32_t flags, int32_t reserved);

/* Host side: image tables loaded and not yet freed (for leak checks; the
 * GUI's own table is not counted). */
ZEL_API int32_t zelassetsOpenImageTables(void);

ZEL_EXTERN_C_END

#endif
