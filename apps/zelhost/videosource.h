// videosource.h: where the fields a run puts the title over come from: a
// video file decoded with FFmpeg's libraries, or the built-in moving test
// pattern.
//
// A source is opened on the main thread (which learns the format and the
// frame count from it) and then read on a thread of its own: run() makes,
// in field order, one planar 4:2:0 host image (format 7) per field of the
// frames asked for, each the size the plug-in renders (width x field
// height; a progressive frame is one "field" of full height), and hands the
// audio packets in that stretch of time on unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common.h"
#include "zel/zelcolour.h"
#include "zel/zelimg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace zh {

// One field for the plug-in, numbered from the start of the effect.
struct FieldPicture {
    HostImage* image = nullptr;  // format 7; whoever holds it frees it
    uint32_t field = 0;
};

// Colour description carried from the input to the output, and the
// Y'CbCr convention of the video that the host converts pictures and
// colours with. A source states the convention's matrix in space where the
// input leaves it open, so the output is flagged with what the host used.
struct ColourInfo {
    ZelColourConvention convention{ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
    AVColorRange range = AVCOL_RANGE_MPEG;
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
};

class VideoSource {
  public:
    virtual ~VideoSource() = default;

    const VideoFormat& format() const { return format_; }
    int64_t frameCount() const { return frameCount_; }
    AVRational sampleAspect() const { return sampleAspect_; }
    const ColourInfo& colour() const { return colour_; }
    // The audio stream copied to the output; null without one.
    virtual const AVCodecParameters* audioParameters() const { return nullptr; }
    virtual AVRational audioTimeBase() const { return {1, 1}; }

    // Reads frames [first, end) and emits their fields in order; audio
    // packets (timed from frame first, in audioTimeBase) go to emitAudio,
    // which takes them over. An emit returning false, or stop, ends the run
    // early. Throws RunError on a read failure.
    virtual void run(int64_t first, int64_t end, const std::function<bool(FieldPicture)>& emitField,
                     const std::function<bool(AVPacket*)>& emitAudio, const std::atomic<bool>& stop) = 0;

    // Frames of the range that could not be decoded and were filled with the
    // frame before them (read after run()).
    int64_t repeatedFrames() const { return repeated_; }
    // Frames of the range the input ended before (read after run()).
    int64_t missingAtEnd() const { return missingAtEnd_; }

  protected:
    VideoFormat format_;
    int64_t frameCount_ = 0;
    AVRational sampleAspect_{1, 1};
    ColourInfo colour_;
    int64_t repeated_ = 0;
    int64_t missingAtEnd_ = 0;
};

// Opens a video file. scan, when given, overrides the scan the file states.
// Throws RunError for an unreadable file, one without video, or a frame size
// the plug-in cannot take.
std::unique_ptr<VideoSource> openVideoFile(const std::string& path, std::optional<Scan> scan);

// The moving test pattern: colour bars, a grey ramp and a white block that
// moves sideways by a fixed step per field, so every field shows its own
// moment.
std::unique_ptr<VideoSource> makeTestPattern(const VideoFormat& format, int64_t frames);

}  // namespace zh
