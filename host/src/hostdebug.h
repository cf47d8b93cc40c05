// hostdebug.h: the host modules' developer channel.
//
// The host modules report failures through their return values; why a call
// failed (a file that would not open, a decoder's message) goes here, to
// stderr, when the environment variable ZEL_HOST_DEBUG is set to anything
// but "" or "0". The log service (logger.h) is kept for the deliverables'
// own reports, which tests count. The channel itself (what switches it on,
// what a line looks like) is zel/debugchannel.h.
#pragma once

namespace zel {

void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zel
