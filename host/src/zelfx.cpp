// zelfx.cpp: effect services: abort poll and its inhibition, startup tags,
// input and output fields (documented in zel/zelfx.h).
#include "zel/zelfx.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

// Holds process-wide state that the zelfx setters fill and the op calls read back: the abort
// request, startup tags, field callbacks, preview handler and operator directory. An abort poll
// combines the request with a nesting inhibit count, both atomic, while the directory is copied
// under its own mutex. Tags and callbacks have no lock here, so set them before other threads use
// them.
std::atomic<int64_t> abortPolls{0};
std::atomic<int32_t> inhibitDepth{0};
std::atomic<bool> abortRequested{false};

std::map<std::pair<void*, uint32_t>, void*>& startupTags() {
    static std::map<std::pair<void*, uint32_t>, void*> table;
    return table;
}

struct FieldEnds {
    ZelFieldSource source = nullptr;
    void* sourceUser = nullptr;
    ZelFieldSink sink = nullptr;
    void* sinkUser = nullptr;
};

FieldEnds fields;

ZelPreviewHandler previewHandler = nullptr;
void* previewUser = nullptr;

struct OperatorDirectory {
    std::mutex mutex;
    std::string path;
};

OperatorDirectory& operatorDirectory() {
    static OperatorDirectory dir;
    return dir;
}

}  // namespace

extern "C" int32_t opGetOperatorDirectory(char* out, int32_t size) {
    OperatorDirectory& dir = operatorDirectory();
    std::lock_guard lock(dir.mutex);
    // The terminator needs room too: a path of 4 characters needs size 5, and size 4 returns -1
    // with out untouched.
    if (!out || size <= 0 || dir.path.size() >= size_t(size)) return -1;
    std::memcpy(out, dir.path.c_str(), dir.path.size() + 1);
    return int32_t(dir.path.size());
}

extern "C" void zelfxSetOperatorDirectory(const char* directory) {
    OperatorDirectory& dir = operatorDirectory();
    std::lock_guard lock(dir.mutex);
    dir.path = directory ? directory : "";
}

extern "C" int32_t opChkAbort(void) {
    // Counts each poll, even one that inhibition makes return 0.
    ++abortPolls;
    return (abortRequested.load() && inhibitDepth.load() == 0) ? 1 : 0;
}

extern "C" int64_t opChkAbortCount(void) {
    return abortPolls.load();
}

extern "C" void opInhibitChkAbort(void) {
    ++inhibitDepth;
}

extern "C" void opResumeChkAbort(void) {
    int32_t depth = inhibitDepth.load();
    // A failed exchange reloads depth, so the test runs again on the current value. An unmatched
    // resume leaves 0; a plain decrement could reach -1, and opChkAbort would then hide aborts.
    while (depth > 0 && !inhibitDepth.compare_exchange_weak(depth, depth - 1)) {
    }
}

extern "C" int32_t zelfxAbortInhibitDepth(void) {
    return inhibitDepth.load();
}

// The request stays set until cleared with 0, so one made during inhibition is reported once the
// depth is back to 0.
extern "C" void zelfxRequestAbort(int32_t requested) {
    abortRequested = requested != 0;
}

extern "C" int32_t opGetStartupTagValue(void* handle, uint32_t tag, void** value) {
    if (!value) return -1;
    const auto& table = startupTags();
    const auto it = table.find({handle, tag});
    if (it == table.end()) return -1;
    *value = it->second;
    return 0;
}

extern "C" void zelfxSetStartupTag(void* handle, uint32_t tag, void* value) {
    try {
        // Setting the same handle and tag again replaces the value. Only the pointer is stored.
        startupTags()[{handle, tag}] = value;
    } catch (...) {
        // Out of memory: the tag stays unknown, which opGetStartupTagValue reports.
    }
}

extern "C" void zelfxClearStartupTags(void) {
    startupTags().clear();
}

extern "C" HostImage* opGetField(int32_t source, uint32_t fieldNumber) {
    return fields.source ? fields.source(fields.sourceUser, source, fieldNumber) : nullptr;
}

extern "C" int32_t opPutField(HostImage* image) {
    if (!image) return -1;
    if (fields.sink) return fields.sink(fields.sinkUser, image);
    // With no sink the image is consumed here and counts as delivered.
    opFreeImage(image);
    return 0;
}

extern "C" void zelfxSetFieldSource(ZelFieldSource source, void* user) {
    fields.source = source;
    fields.sourceUser = source ? user : nullptr;
}

extern "C" void zelfxSetFieldSink(ZelFieldSink sink, void* user) {
    fields.sink = sink;
    fields.sinkUser = sink ? user : nullptr;
}

extern "C" int32_t opPreview(int32_t flags) {
    return previewHandler ? previewHandler(previewUser, flags) : -1;
}

extern "C" void zelfxSetPreviewHandler(ZelPreviewHandler handler, void* user) {
    previewHandler = handler;
    previewUser = handler ? user : nullptr;
}
