// hostdebug.cpp: the host modules' developer channel (documented in hostdebug.h).
#include "hostdebug.h"

#include <cstdarg>

#include "zel/debugchannel.h"

namespace zel {

void debugLog(const char* format, ...) {
    static const DebugChannel channel("ZEL_HOST_DEBUG", "zelhost", DebugChannel::Switch::notEmptyOrZero);
    std::va_list args;
    va_start(args, format);
    channel.print(format, args);
    va_end(args);
}

}  // namespace zel
