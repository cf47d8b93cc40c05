// session.h: the input and the project of a run, shared by the commands
// that open a clip (render, probe, edit).
#pragma once

#include <cstdint>
#include <memory>

#include "options.h"
#include "video/source.h"
#include "zel/zelcolour.h"

namespace zh {

// The test pattern's format from --format and --field-order.
VideoFormat patternFormat(const Options& o);
// The test pattern's length in frames from --duration (default 10 s).
int64_t patternFrames(const Options& o, const VideoFormat& f);
// The input file (or pipe) of --in, else the test pattern.
std::unique_ptr<VideoSource> openSource(const Options& o);
// Sets the host's project for the clip: field size, frame rate, scan and
// the video's colour convention. An interlaced field's pixel aspect is
// interlacedPixelAspect (thousandths): the render sets it to 2000 for its
// field flag; the panel's preview sizes by the frame pixel, 1000.
void setProject(const VideoFormat& f, ZelColourConvention colour, uint16_t interlacedPixelAspect = 2000);

}  // namespace zh
