// ffmpeglog.cpp: FFmpeg's messages into the host log (see ffmpeglog.h).
#include "ffmpeglog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "zel/logger.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zh {

namespace {

// Turns FFmpeg's log callbacks into host log records. The route object's constructor notes the
// main thread, derives FFmpeg's level from ZEL_LOG_LEVEL and installs the callback. Messages from
// that thread are logged at once; those from other threads wait in the shared, mutex-guarded queue
// until deliverFfmpegLog() or the destructor logs them.
struct Message {
    int32_t level;
    std::string source, text;
};

struct Route {
    std::thread::id mainThread;
    std::mutex mutex;
    std::deque<Message> queue;
    size_t dropped = 0;
};

Route route;

// FFmpeg's numbers fall as severity rises, so the tests run from worst to mildest; a fatal message
// (8) passes the first one and gives 4.
int32_t hostLevel(int ffmpegLevel) {
    if (ffmpegLevel <= AV_LOG_ERROR) return 4;
    if (ffmpegLevel <= AV_LOG_WARNING) return 3;
    if (ffmpegLevel <= AV_LOG_INFO) return 2;
    if (ffmpegLevel <= AV_LOG_VERBOSE) return 1;
    return 0;
}

// The FFmpeg level that holds every message the host log would print.
int ffmpegLevelFor(int hostPrintLevel) {
    if (hostPrintLevel > 4) return AV_LOG_QUIET;
    if (hostPrintLevel == 4) return AV_LOG_ERROR;
    if (hostPrintLevel == 3) return AV_LOG_WARNING;
    if (hostPrintLevel == 2) return AV_LOG_INFO;
    if (hostPrintLevel == 1) return AV_LOG_VERBOSE;
    return AV_LOG_DEBUG;
}

void logRecord(const Message& m) {
    loggerMessage(m.level, 0, m.source.c_str(), kFfmpegLogModule, m.text.c_str());
}

extern "C" void onFfmpegLog(void* object, int level, const char* format, va_list args) {
    // FFmpeg calls a custom callback for every message, whatever the level set, so the filter has
    // to be here.
    if (level > av_log_get_level()) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    if (n == 0) return;
    Message m{hostLevel(level), "ffmpeg", text};
    if (object) {
        // An FFmpeg context that can log starts with a pointer to its AVClass, hence the double
        // indirection.
        const AVClass* cls = *static_cast<AVClass* const*>(object);
        if (cls && cls->item_name) m.source += std::string("\\") + cls->item_name(object);
    }
    if (std::this_thread::get_id() == route.mainThread) {
        logRecord(m);
        return;
    }
    std::lock_guard lock(route.mutex);
    // A full queue keeps its oldest messages and only counts the newer ones.
    if (route.queue.size() >= kMaxQueuedFfmpegMessages) {
        ++route.dropped;
        return;
    }
    route.queue.push_back(std::move(m));
}

}  // namespace

FfmpegLogRoute::FfmpegLogRoute(bool verbose) {
    route.mainThread = std::this_thread::get_id();
    const char* env = std::getenv("ZEL_LOG_LEVEL");
    // Unset or empty gives 1000, which ffmpegLevelFor() turns into AV_LOG_QUIET; with verbose it
    // becomes 2, so AV_LOG_INFO.
    int print = env && *env ? std::atoi(env) : 1000;
    if (verbose && print > kVerboseLogLevel) {
        // The host log reads its level once, at its first record, which has
        // not been written yet.
        print = kVerboseLogLevel;
        setenv("ZEL_LOG_LEVEL", std::to_string(print).c_str(), 1);
    }
    av_log_set_level(ffmpegLevelFor(print));
    av_log_set_callback(onFfmpegLog);
}

FfmpegLogRoute::~FfmpegLogRoute() {
    deliverFfmpegLog();
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(av_log_default_callback);
}

void deliverFfmpegLog() {
    std::unique_lock lock(route.mutex);
    if (route.queue.empty() && route.dropped == 0) return;  // the common case, once per field
    std::deque<Message> taken;
    size_t dropped = 0;
    {
        // Swapping empties the queue in one step, so other threads don't wait on the lock while
        // records are written.
        taken.swap(route.queue);
        std::swap(dropped, route.dropped);
        lock.unlock();
    }
    for (const Message& m : taken) logRecord(m);
    if (dropped) logRecord({3, "ffmpeg", std::to_string(dropped) + " more messages were dropped"});
}

}  // namespace zh
