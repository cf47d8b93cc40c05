// zellist.cpp: intrusive doubly linked lists.
#include "zel/zellist.h"

// Keeps a doubly linked list through the next and prev pointers inside the caller's nodes, so
// nothing is allocated or freed here. A list must be initialised before its first append. Head and
// tail are both null while it is empty, and count follows each append and unlink.
extern "C" void listInit(ZelList* list) {
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
}

extern "C" void listAppend(ZelList* list, ZelNode* node) {
    node->next = nullptr;
    node->prev = list->tail;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    ++list->count;
}

extern "C" void listUnlink(ZelList* list, ZelNode* node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    node->next = node->prev = nullptr;
    --list->count;
}

extern "C" ZelNode* listFirst(const ZelList* list) {
    return list->head;
}
extern "C" ZelNode* listLast(const ZelList* list) {
    return list->tail;
}
extern "C" ZelNode* listNext(const ZelNode* node) {
    return node->next;
}

// Positions start at 1: in a list of three, n = 3 takes two steps from head, while 0 and 4 give
// null.
extern "C" ZelNode* listNth(const ZelList* list, int32_t n) {
    if (n < 1 || n > list->count) return nullptr;
    ZelNode* node = list->head;
    while (--n > 0) node = node->next;
    return node;
}

extern "C" int32_t listCount(const ZelList* list) {
    return list->count;
}
