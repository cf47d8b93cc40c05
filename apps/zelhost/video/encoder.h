// encoder.h: the video encoder of an output: which one (--codec, else
// libx264, else ffv1, else the container's own) and how it is opened for the
// run's format, timing and colour description, with --crf and --preset and
// the defaults that stand in for them (crf 18 and preset fast for libx264, a
// constant quantiser for the MPEG family, sliced FFV1). Its pixel format is
// choosePixelFormat()'s (outputformat.h), given here. With --alpha and no
// --codec, the container's encoder of video with alpha: prores_ks for .mov,
// libvpx-vp9 for .webm, ffv1 for .mkv.
#pragma once

#include "media.h"

namespace zh {
struct OutputSettings;
}

namespace zh::video {

// Throws UsageError for a --codec that is no video encoder or that the
// container cannot hold, and when no encoder fits the container.
// titleAlone: without --codec, the container's encoder of video with alpha;
// alpha: the output must hold alpha (UsageError naming those that can when
// it cannot).
const AVCodec* chooseEncoder(const OutputSettings& s, const AVOutputFormat* container,
                             bool titleAlone = false, bool alpha = false);

// The encoder opened for the output. Throws UsageError for --crf or
// --preset where the encoder has none, and for an encoder that will not
// start with these settings; RunError when out of memory.
CodecPtr openEncoder(const AVCodec* codec, const OutputSettings& s, const AVOutputFormat* container,
                     AVPixelFormat pixelFormat);

}  // namespace zh::video
