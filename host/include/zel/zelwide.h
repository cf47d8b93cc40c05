/* zelwide.h: the host's 16-bit character strings.
 *
 * A 16-bit text is a zero-terminated array of char16_t; one code unit is one
 * character for every caller of this module. The functions behave like the C
 * library's wide-string functions of the same shape (wcslen, wcsncpy, wcscpy),
 * with one addition: a null string reads as empty and a null destination is
 * left alone, so a missing text never crashes the host.
 *
 * Does not: allocate, check that a destination is large enough, or interpret
 * surrogate pairs. */
#ifndef ZEL_ZELWIDE_H
#define ZEL_ZELWIDE_H

#include <stddef.h>
#include <stdint.h>

#include "zelapi.h"

#ifndef __cplusplus
#include <uchar.h>
#endif

ZEL_EXTERN_C_BEGIN

/* Number of code units before the terminator; 0 for null. */
ZEL_API size_t xcslen(const char16_t* text);

/* Number of code units before the terminator, reading at most max units
 * (returns max when none of them is the terminator); 0 for null. Use it for
 * texts in stored records, which may lack their terminator. */
ZEL_API size_t xcsnlen(const char16_t* text, size_t max);

/* Copies at most count units of source into destination. A source shorter
 * than count is followed by zeros up to count units; a longer one is cut at
 * count units and the destination is then NOT terminated (as strncpy).
 * Source and destination must not overlap. Returns destination. */
ZEL_API char16_t* xcsncpy(char16_t* destination, const char16_t* source, size_t count);

/* Copies source with its terminator into destination, which must have room
 * for xcslen(source) + 1 units. Returns destination. */
ZEL_API char16_t* xcscpy(char16_t* destination, const char16_t* source);

ZEL_EXTERN_C_END

#endif
