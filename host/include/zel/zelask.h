/* zelask.h: the host's requesters; for now the message requester.
 *
 * askTextRequest shows a message to the user and returns when it has been
 * dismissed. This host has no dialogs: it prints the message to stderr and
 * keeps a copy that a test (or a scripted host) reads back with
 * zelaskMessageCount / zelaskMessageTitle / zelaskMessageText. */
#ifndef ZEL_ZELASK_H
#define ZEL_ZELASK_H

#include <stdint.h>

#include "zelapi.h"

#ifndef __cplusplus
#include <uchar.h>
#endif

ZEL_EXTERN_C_BEGIN

/* The message requester's record: pointer-sized words, so that a 32-bit
 * build has the host's 4-byte words. Callers fill title and text, and set
 * word2 0, word5 1 and word6 0; words 3 and 4 are left as they are. Only
 * title and text are read here. */
typedef struct AskTextRecord {
    const char16_t* title; /* word 0: zero-terminated 16-bit text */
    const char16_t* text;  /* word 1: zero-terminated 16-bit text */
    uintptr_t word2;
    uintptr_t word3;
    uintptr_t word4;
    uintptr_t word5;
    uintptr_t word6;
} AskTextRecord;

/* Shows the message of record (texts are read up to 4096 units each; a
 * null text reads as empty). Returns 0 once dismissed, -1 for a null record. */
ZEL_API int32_t askTextRequest(const AskTextRecord* record);

/* Host side: the messages shown since the last zelaskClearMessages, oldest
 * first. Title and text of message i, or null when i is out of range; they
 * stay valid until the next zelaskClearMessages. */
ZEL_API int32_t zelaskMessageCount(void);
ZEL_API const char16_t* zelaskMessageTitle(int32_t i);
ZEL_API const char16_t* zelaskMessageText(int32_t i);
ZEL_API void zelaskClearMessages(void);

ZEL_EXTERN_C_END

#endif
