// zelqueue.cpp: fixed-size message queues (documented in zel/zelqueue.h).
#include "zel/zelqueue.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_set>
#include <vector>

// Holds bounded first-in, first-out queues of fixed-size messages. msgQCreate enters each new
// queue in the live() set and msgQDelete takes it out; calls that are given a queue look its
// pointer up there before using it. Sending copies the message into a slot of its own, and
// receiving copies the oldest slot out and drops it.
struct ZelMsgQueue {
    int32_t capacity = 0;
    int32_t messageSize = 0;
    std::deque<std::vector<unsigned char>> messages;
};

namespace {

constexpr int32_t kMaxMessageSize = 65536;
constexpr int32_t kMaxMessages = 1 << 20;

std::unordered_set<const ZelMsgQueue*>& live() {
    static std::unordered_set<const ZelMsgQueue*> set;
    return set;
}

bool known(const ZelMsgQueue* q) {
    return q && live().count(q) != 0;
}

}  // namespace

extern "C" ZelMsgQueue* msgQCreate(int32_t maxMessages, int32_t messageSize, int32_t) {
    if (maxMessages < 1 || maxMessages > kMaxMessages || messageSize < 1 || messageSize > kMaxMessageSize)
        return nullptr;
    auto* q = new (std::nothrow) ZelMsgQueue;
    if (!q) return nullptr;
    q->capacity = maxMessages;
    q->messageSize = messageSize;
    try {
        // An unregistered queue would be turned away by the other calls, so a failed insert frees
        // it.
        live().insert(q);
    } catch (...) {
        delete q;
        return nullptr;
    }
    return q;
}

extern "C" void msgQDelete(ZelMsgQueue* q) {
    if (!known(q)) return;
    live().erase(q);
    delete q;
}

extern "C" int32_t msgQSend(ZelMsgQueue* q, const void* message, int32_t size) {
    if (!known(q) || !message || size < 0 || size > q->messageSize) return -1;
    if (int32_t(q->messages.size()) >= q->capacity) return -1;
    try {
        // Short messages are padded with zeros: at messageSize 16, a 10-byte message leaves 6 zero
        // bytes. msgQReceive can therefore copy a full slot whatever size was sent.
        std::vector<unsigned char> slot(size_t(q->messageSize), 0);
        std::memcpy(slot.data(), message, size_t(size));
        q->messages.push_back(std::move(slot));
    } catch (...) {
        return -1;
    }
    return 0;
}

// The buffer needs room for messageSize bytes, however short the message sent. An empty queue
// gives 0.
extern "C" int32_t msgQReceive(ZelMsgQueue* q, void* buffer, int32_t) {
    if (!known(q) || !buffer || q->messages.empty()) return 0;
    std::memcpy(buffer, q->messages.front().data(), size_t(q->messageSize));
    q->messages.pop_front();
    return q->messageSize;
}

// An unknown queue gives -1, which keeps it apart from an empty one.
extern "C" int32_t msgQCount(const ZelMsgQueue* q) {
    return known(q) ? int32_t(q->messages.size()) : -1;
}

extern "C" int32_t msgQMessageSize(const ZelMsgQueue* q) {
    return known(q) ? q->messageSize : 0;
}

extern "C" int32_t zelqueueOpenCount(void) {
    return int32_t(live().size());
}
