// log.cpp: failure reports and the debug channel (documented in log.h).
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "zel/debugchannel.h"
#include "zel/logger.h"

namespace vx {

namespace {
// Kept per thread, so muting speculative work on one thread leaves the reports of the others
// alone.
thread_local bool muted = false;
}  // namespace

void report(const char* source, int line, int32_t level) {
    if (muted) return;
    loggerMessage(level, line, source, kModuleCode, " ");
}

bool reportsMuted() {
    return muted;
}

// The flag is saved as found, so guards nest: when an inner one ends, it puts back true and the
// outer one still mutes.
MutedReports::MutedReports() : wasMuted_(muted) {
    muted = true;
}

MutedReports::~MutedReports() {
    muted = wasMuted_;
}

void debugLog(const char* format, ...) {
    static const zel::DebugChannel channel("VEXELGL_DEBUG", "vexelgl");
    std::va_list args;
    va_start(args, format);
    channel.print(format, args);
    va_end(args);
}

}  // namespace vx
