/* zelqueue.h: the host's message queues: fixed-size messages, first in,
 * first out, a bounded number of them.
 *
 *   queue = msgQCreate(100, sizeof(UiMessage), 0)   -> queue, or null
 *   msgQSend(queue, &message, size)                   the toolkit posts
 *   msgQReceive(queue, &message, 0)                   -> size, or 0 when empty
 *   msgQDelete(queue)                                 exactly once
 *
 * A queue never blocks: receiving waits for nothing (the toolkit's
 * uiMsgQReceive pumps the event source while its queue is empty). One
 * thread: queues are used on the host's thread only. */
#ifndef ZEL_ZELQUEUE_H
#define ZEL_ZELQUEUE_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

typedef struct ZelMsgQueue ZelMsgQueue;

/* A queue of at most maxMessages messages of messageSize bytes (each 1 to
 * 65536); flags are not read. Null for a bad size or no memory. */
ZEL_API ZelMsgQueue* msgQCreate(int32_t maxMessages, int32_t messageSize, int32_t flags);
/* Frees the queue and what it still holds; null and unknown queues are
 * ignored. */
ZEL_API void msgQDelete(ZelMsgQueue* queue);
/* Appends a message of size bytes (at most the queue's message size; the
 * rest of the slot is zeroed). Returns 0, or -1 when the queue is full or
 * unknown. */
ZEL_API int32_t msgQSend(ZelMsgQueue* queue, const void* message, int32_t size);
/* Takes the oldest message into buffer (the queue's message size). Returns
 * that size, or 0 when the queue is empty or unknown. timeout is not read:
 * a queue never waits. */
ZEL_API int32_t msgQReceive(ZelMsgQueue* queue, void* buffer, int32_t timeout);
/* Messages waiting, or -1 for an unknown queue. */
ZEL_API int32_t msgQCount(const ZelMsgQueue* queue);
/* The queue's message size, or 0 for an unknown queue. */
ZEL_API int32_t msgQMessageSize(const ZelMsgQueue* queue);

/* Host side: queues created and not yet deleted (for leak checks). */
ZEL_API int32_t zelqueueOpenCount(void);

ZEL_EXTERN_C_END

#endif
