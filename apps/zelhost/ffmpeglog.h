// ffmpeglog.h: FFmpeg's own messages as records of the host log.
//
// While a FfmpegLogRoute lives, every message of FFmpeg's libraries becomes a
// record of the host log (zel/logger.h) with the source "ffmpeg\<part>" (the
// demuxer, decoder or encoder that spoke) and the module kFfmpegLogModule;
// the log prints records at or above ZEL_LOG_LEVEL, and --verbose lowers that
// level to kVerboseLogLevel. Nothing of FFmpeg reaches stderr otherwise, so
// a failure stays one line. FFmpeg levels map to the host's: error and worse
// 4, warning 3, info 2, verbose 1, debug 0; trace is dropped.
//
// The host log is kept by one thread: messages of other threads (decoding,
// encoding) wait in a queue of at most kMaxQueuedFfmpegMessages until the
// main thread hands them over with deliverFfmpegLog().
#pragma once

#include <cstddef>
#include <cstdint>

namespace zh {

inline constexpr uint32_t kFfmpegLogModule = 0x0FF0000;
inline constexpr int kVerboseLogLevel = 2;
inline constexpr size_t kMaxQueuedFfmpegMessages = 256;

class FfmpegLogRoute {
  public:
    // verbose: print records from kVerboseLogLevel up, whatever
    // ZEL_LOG_LEVEL says (unless it asks for more). Construct it before the
    // first record is logged and before other threads start.
    explicit FfmpegLogRoute(bool verbose);
    ~FfmpegLogRoute();
    FfmpegLogRoute(const FfmpegLogRoute&) = delete;
    FfmpegLogRoute& operator=(const FfmpegLogRoute&) = delete;
};

// On the main thread: logs the queued messages of other threads.
void deliverFfmpegLog();

}  // namespace zh
