/* zelask.h: the host's requesters.
 *
 * - The full-screen requester (askCreateRequest / askDeleteRequest) is the
 *   ground an operator's panels stand on: it owns the message queue the
 *   panels' gadgets post to (zelpanel.h).
 * - The message requester (askTextRequest) shows a message and returns when
 *   it has been dismissed. While a screen is open (zelpanel.h) it is a modal
 *   box of the toolkit; otherwise the message goes to stderr. Either way a
 *   copy is kept that a test reads back with zelaskMessageCount /
 *   zelaskMessageTitle / zelaskMessageText.
 * - The text requester (askKeyRequest, askKeyRequestExt: the text shown in a
 *   given font) edits a text of several lines in place; the font requester
 *   (askFontRequestExt) offers the installed font families and a size.
 * Requesters other than the message need an open screen; without one they
 * return at once with the result 0 (cancelled). One thread: the host's. */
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

/* ---- the full-screen requester ------------------------------------------------- */

/* 60 bytes on a 32-bit build, zero-filled by the caller. */
enum { ASK_REQUEST_FLAGS = 0x20C0 };
typedef struct AskRequestRecord {
    void* requester;       /* 0  written by askCreateRequest: the panels' parent */
    uint32_t word1;        /* 4 */
    uint16_t screenWidth;  /* 8 */
    uint16_t screenHeight; /* 10 */
    void* queue;           /* 12 the ZelMsgQueue the panels post to */
    uint32_t flags;        /* 16 ASK_REQUEST_FLAGS */
    uint32_t reserved[10]; /* 20 */
} AskRequestRecord;

/* Opens the requester over the whole screen with the record's queue.
 * Returns 0 and writes record->requester, or -1 (no screen open, no queue,
 * null record). */
ZEL_API int32_t askCreateRequest(AskRequestRecord* record);
/* Closes it: its panels are removed. Unknown requesters are ignored. */
ZEL_API void askDeleteRequest(AskRequestRecord* record);
/* Host side: requesters open (for leak checks). */
ZEL_API int32_t zelaskOpenRequests(void);

/* ---- the text requester -------------------------------------------------------- */

/* result: 1 accepted, anything else cancelled. The buffer holds a
 * zero-terminated 16-bit text of at most maxChars characters (line breaks
 * are the code 0xE00E); it is edited in place and changed only when the
 * requester is accepted. */
typedef struct AskKeyRecord {
    uint32_t word0;    /* 0  0 */
    uint32_t word1;    /* 4  8 */
    char16_t* buffer;  /* 8 */
    uint16_t maxChars; /* 12 */
    uint16_t reserved; /* 14 */
    uint32_t result;   /* 16 */
} AskKeyRecord;
typedef struct AskKeyRecordExt {
    uint32_t word0;       /* 0  0 */
    uint32_t word1;       /* 4  8 */
    char16_t* buffer;     /* 8 */
    uint16_t maxChars;    /* 12 */
    uint16_t reserved;    /* 14 */
    const char16_t* font; /* 16 font designation (zelfonts.h) the text is shown in */
    uint32_t result;      /* 20 */
} AskKeyRecordExt;
/* Return 0, or -1 for a null record or buffer. */
ZEL_API int32_t askKeyRequest(AskKeyRecord* record);
ZEL_API int32_t askKeyRequestExt(AskKeyRecordExt* record);

/* ---- the font requester -------------------------------------------------------- */

/* In: size, current (the font chosen so far). Out on acceptance: result 1,
 * size (10 to 500), and the chosen family as a terminated text of at most
 * capacity - 1 characters in output ("Standard" for the default face). */
typedef struct AskFontRecord {
    uint32_t word0;          /* 0  0 */
    uint16_t size;           /* 4 */
    uint16_t reserved;       /* 6 */
    const char16_t* current; /* 8 */
    uint32_t result;         /* 12 */
    char16_t* output;        /* 16 */
    uint16_t capacity;       /* 20 characters of output */
    uint16_t reserved2;      /* 22 */
} AskFontRecord;
/* flags is not read. Returns 0, or -1 for a null record or output. */
ZEL_API int32_t askFontRequestExt(AskFontRecord* record, int32_t flags);

/* Host side: the messages shown since the last zelaskClearMessages, oldest
 * first. Title and text of message i, or null when i is out of range; they
 * stay valid until the next zelaskClearMessages. */
ZEL_API int32_t zelaskMessageCount(void);
ZEL_API const char16_t* zelaskMessageTitle(int32_t i);
ZEL_API const char16_t* zelaskMessageText(int32_t i);
ZEL_API void zelaskClearMessages(void);

ZEL_EXTERN_C_END

#endif
