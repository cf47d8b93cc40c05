// report.h: how the plug-in reports failures to the host log.
//
// Every report is loggerMessage(4, line, "src\quillon", 0x5790000, " "): one
// source name and module code for the whole plug-in, the line of the report
// site, a text of one blank. Report with QL_ERROR() so each site carries its
// own line. Details that help a developer (loader messages) go to debugLog
// instead, which prints to stderr when QUILLON_DEBUG is set.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "zel/debugchannel.h"
#include "zel/logger.h"

namespace quillon {

constexpr const char* kLogSource = "src\\quillon";
constexpr uint32_t kModuleCode = 0x5790000;
constexpr int32_t kLevelError = 4;

inline void report(int line) {
    loggerMessage(kLevelError, line, kLogSource, kModuleCode, " ");
}

__attribute__((format(printf, 1, 2))) inline void debugLog(const char* format, ...) {
    static const zel::DebugChannel channel("QUILLON_DEBUG", "quillon");
    std::va_list args;
    va_start(args, format);
    channel.print(format, args);
    va_end(args);
}

}  // namespace quillon

#define QL_ERROR() ::quillon::report(__LINE__)
