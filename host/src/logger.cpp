// logger.cpp: the host log service; keeps every record and prints those at or
// above the level named by ZEL_LOG_LEVEL.
#include "zel/logger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<LoggerRecord>& records() {
    static std::vector<LoggerRecord> list;
    return list;
}

int printLevel() {
    static const int level = [] {
        const char* s = std::getenv("ZEL_LOG_LEVEL");
        return (s && *s) ? std::atoi(s) : 1000;
    }();
    return level;
}

void copyBounded(char* dst, size_t size, const char* src) {
    if (!src) src = "";
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

}  // namespace

extern "C" int32_t loggerMessage(int32_t level, int32_t line, const char* source, uint32_t module,
                                 const char* text) {
    LoggerRecord r{};
    r.level = level;
    r.line = line;
    r.module = module;
    copyBounded(r.source, sizeof r.source, source);
    copyBounded(r.text, sizeof r.text, text);
    try {
        records().push_back(r);
    } catch (...) {
        // A log service that cannot keep a record still prints it.
    }
    if (level >= printLevel())
        std::fprintf(stderr, "[log %d] %s:%d module 0x%X \"%s\"\n", level, r.source, line, module, r.text);
    return 0;
}

extern "C" int32_t loggerRecordCount(void) {
    return static_cast<int32_t>(records().size());
}

extern "C" int32_t loggerRecordAt(int32_t i, LoggerRecord* out) {
    if (!out || i < 0 || static_cast<size_t>(i) >= records().size()) return -1;
    *out = records()[static_cast<size_t>(i)];
    return 0;
}

extern "C" void loggerClear(void) {
    records().clear();
}
