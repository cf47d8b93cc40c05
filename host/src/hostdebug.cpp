// hostdebug.cpp: the host modules' developer channel (documented in hostdebug.h).
#include "hostdebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel {

namespace {
bool enabled() {
    static const bool on = [] {
        const char* s = std::getenv("ZEL_HOST_DEBUG");
        return s && *s && std::strcmp(s, "0") != 0;
    }();
    return on;
}
}  // namespace

void debugLog(const char* format, ...) {
    if (!enabled()) return;
    std::va_list args;
    va_start(args, format);
    std::fputs("[zelhost] ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

}  // namespace zel
