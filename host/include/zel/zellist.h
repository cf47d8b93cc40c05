/* zellist.h: the host's intrusive doubly linked lists.
 *
 * A listed record starts with a ZelNode; the ZelList head is embedded in its
 * owner. Lists never own their nodes: the caller allocates a record, appends
 * it, later unlinks it and frees it. Searches walk from listFirst through
 * listNext, so the first match is the earliest appended node. */
#ifndef ZEL_ZELLIST_H
#define ZEL_ZELLIST_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

typedef struct ZelNode {
    struct ZelNode* next;
    struct ZelNode* prev;
} ZelNode;

typedef struct ZelList {
    ZelNode* head;
    ZelNode* tail;
    int32_t count;
} ZelList;

/* Makes an empty list. */
ZEL_API void listInit(ZelList* list);
/* Appends node as the last element. */
ZEL_API void listAppend(ZelList* list, ZelNode* node);
/* Removes node from list; the node's memory is not touched beyond its links. */
ZEL_API void listUnlink(ZelList* list, ZelNode* node);
/* First / last node, or null when the list is empty. */
ZEL_API ZelNode* listFirst(const ZelList* list);
ZEL_API ZelNode* listLast(const ZelList* list);
/* Following node, or null at the end. */
ZEL_API ZelNode* listNext(const ZelNode* node);
/* The n-th node counting from 1, or null when there are fewer (or n < 1). */
ZEL_API ZelNode* listNth(const ZelList* list, int32_t n);
/* Number of nodes. */
ZEL_API int32_t listCount(const ZelList* list);

ZEL_EXTERN_C_END

#endif
