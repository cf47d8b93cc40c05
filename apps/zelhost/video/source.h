// source.h: where the fields a run puts the title over come from: a
// video file decoded with FFmpeg's libraries, or the built-in moving test
// pattern.
//
// A source is opened on the main thread (which learns the format and the
// frame count from it) and then read on a thread of its own: run() makes,
// in field order, one planar 4:2:0 host image (format 7) per field of the
// frames asked for, each the size the plug-in renders (width x field
// height; a progressive frame is one "field" of full height), and hands the
// audio packets in that stretch of time on unchanged.
//
// Frames of a file are shown as players show them: turned and mirrored as
// its display matrix says (a phone clip filmed upright comes out upright).
// Their timing is one of two:
//   - by index (a regular file): the run's frames are the file's frames in
//     time order, counted in an index pass over a second opening of the
//     file. A file whose frames keep a constant rate is written at that
//     rate; one whose frames do not ("variable frame rate") keeps each
//     frame's own time (timing().ownTimes).
//   - on a constant rate (--frame-rate, and always for a pipe or standard
//     input, which are opened once and never indexed): frame k of the run
//     is the input frame on screen at t0 + k / rate, counted to the nearest
//     frame time, so frames repeat or drop where the input's rate differs.
//
// The stages: filesource.cpp reads a file or pipe, orientation.h turns its
// frames as shown, fields.h cuts frames into fields; pattern.cpp draws the
// test pattern.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common.h"
#include "values.h"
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
    // With own times: the frame's time from frame 0 of the input (also in a range), and
    // how long it stays, in timing().timeBase.
    int64_t time = 0, duration = 0;
    // keepFrames(true): the frame as shown, in its own format, with
    // the first field of each frame (image is then null); whoever holds it
    // frees it.
    AVFrame* frame = nullptr;
};

// How frames are timed in the output.
struct FrameTiming {
    bool ownTimes = false;  // frames carry their own times; else they follow the format's rate
    AVRational timeBase{1, 25};
};

// Smallest field, largest frame the host takes (pixels).
inline constexpr int kMinFieldSide = 2;
inline constexpr int kMaxFrameSide = 16384;
// Audio packets a pipe may bring before its first picture.
inline constexpr size_t kMaxAudioBeforeVideo = 4096;

// How an input file is read.
struct InputOptions {
    std::optional<Scan> scan;             // overrides the scan the file states
    bool allowPlaylists = false;          // open playlists and lists of files
    std::optional<AVRational> frameRate;  // put the frames on this constant rate
    // The length of an input that is a pipe or standard input (frames of the
    // rate are counted from it); a stream's stated length otherwise.
    std::optional<Duration> length;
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
    const FrameTiming& timing() const { return timing_; }
    // The pixel format of the frames as shown (the first frame's; 8-bit
    // 4:2:0 for the test pattern and for turned frames).
    AVPixelFormat pixelFormat() const { return pixelFormat_; }
    // Before run(): hand on each frame as decoded (FieldPicture::frame)
    // instead of making fields of it, for a host that composes the title
    // itself. Only a file source has such frames; the test pattern makes
    // fields whatever this says.
    void keepFrames(bool keep) { keepFrames_ = keep; }
    // From the start of the first frame to the end of the last.
    double seconds() const {
        return seconds_ > 0 ? seconds_ : double(frameCount_) / format_.framesPerSecond();
    }
    // The audio stream copied to the output; null without one.
    virtual const AVCodecParameters* audioParameters() const { return nullptr; }
    virtual AVRational audioTimeBase() const { return {1, 1}; }

    // Reads frames [first, end) and emits their fields in order; audio
    // packets (timed from frame 0, in audioTimeBase) go to emitAudio,
    // which takes them over. An emit returning false, or stop, ends the run
    // early. Throws RunError on a read failure.
    virtual void run(int64_t first, int64_t end, const std::function<bool(FieldPicture)>& emitField,
                     const std::function<bool(AVPacket*)>& emitAudio, const std::atomic<bool>& stop) = 0;

    // Frames of the range that could not be decoded and were filled with the
    // frame before them (read after run()).
    int64_t repeatedFrames() const { return repeated_; }
    // Frames of the range the input ended before (read after run()).
    int64_t missingAtEnd() const { return missingAtEnd_; }
    // The input went on past the length it was given (read after run()).
    bool ranOn() const { return ranOn_; }
    // The first frame of the range whose size differs from the run's, and
    // that size (read after run()); such frames are scaled to fit keeping
    // their shape (fields.h).
    struct SizeChange {
        int64_t frame = 0;
        int width = 0, height = 0;
    };
    const std::optional<SizeChange>& sizeChange() const { return sizeChange_; }

  protected:
    VideoFormat format_;
    int64_t frameCount_ = 0;
    AVRational sampleAspect_{1, 1};
    ColourInfo colour_;
    FrameTiming timing_;
    AVPixelFormat pixelFormat_ = AV_PIX_FMT_YUV420P;
    bool keepFrames_ = false;
    double seconds_ = 0;  // when frames keep their own times
    int64_t repeated_ = 0;
    int64_t missingAtEnd_ = 0;
    bool ranOn_ = false;
    std::optional<SizeChange> sizeChange_;
};

// Opens a video file, a named pipe, or standard input ("-"). Throws
// UsageError for options that do not fit the input, RunError for an input
// that is neither a regular file nor a pipe, an unreadable one, one without
// video, a pipe of unknown length, or a frame size the plug-in cannot take
// (fields smaller than kMinFieldSide or odd, frames over kMaxFrameSide).
std::unique_ptr<VideoSource> openVideoFile(const std::string& path, const InputOptions& options);

// The moving test pattern: colour bars, a grey ramp and a white block that
// moves sideways by a fixed step per field, so every field shows its own
// moment.
std::unique_ptr<VideoSource> makeTestPattern(const VideoFormat& format, int64_t frames);

}  // namespace zh
