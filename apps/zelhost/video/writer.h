// writer.h: the rendered fields woven back into frames and written out:
// the encoded video (with the input's audio copied), and on request every
// frame as PNG and one contact sheet.
//
// Nothing is ever written under a final name before it is complete: the
// video goes to a hidden partial file beside the target, the PNG frames to
// a hidden directory inside the PNG directory, the contact sheet to a
// partial file; finish() syncs them to the disk and renames them into place
// (syncing their directories), and a writer destroyed without finish()
// removes them. Everything made is also on the run's leftover list
// (interrupt.h), which a signal clears at once.
//
// One thread (the writing thread) calls everything after the constructor.
//
// The stages beside it: encoder.h (which encoder, opened how),
// outputformat.h (the table of output pixel formats: what the fields are
// woven into for each encoder format), weave.h, stills.h (PNG frames, the
// contact sheet) and partialfiles.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common.h"
#include "video/outputformat.h"
#include "video/source.h"
#include "zel/zelimg.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zh {

struct OutputSettings {
    std::string path;  // the video; empty writes none
    std::optional<std::string> codec;
    std::optional<int> crf;
    std::optional<std::string> preset;
    VideoFormat format;
    AVRational sampleAspect{1, 1};
    ColourInfo colour;
    FrameTiming timing;                        // frames at the format's rate, or with times of their own
    const AVCodecParameters* audio = nullptr;  // copied when not null
    AVRational audioTimeBase{1, 1};
    std::optional<std::string> pngDir;
    std::optional<std::string> contactSheet;
    int64_t firstFrame = 0, endFrame = 0;  // the frames of the run
    // Plain: the plug-in's fields are the picture. OverField: each field
    // rendered once over the input's field, which comes with it.
    // OverVideo: each frame
    // comes with the video's frame, and the title is composed over it from
    // the fields rendered over black and over white (matte.h). Title: the
    // title alone from those fields, with alpha (unless a key holds it).
    video::OutputKind kind = video::OutputKind::Plain;
    bool premultiplied = false;                        // Title: premultiplied colour
    std::optional<std::string> keyPath;                // the key beside the video
    AVPixelFormat pixFmt = AV_PIX_FMT_NONE;            // --pix-fmt
    AVPixelFormat videoPixelFormat = AV_PIX_FMT_NONE;  // OverVideo: the input's frames
    std::string inputPath;                             // the input (absolute; empty for the test pattern) ...
    int64_t inputFrames = 0;                           // ... and its length, recorded for zelhost join
};

// Over a video (kind OverVideo): whether the output the settings ask for
// is 8-bit 4:2:0 without a key, which one render over each input field
// makes (kind OverField). Throws UsageError as the writer would for an
// encoder or container that does not fit.
bool rendersOnceOverVideo(const OutputSettings& settings);

// title.mp4 when libx264 is there, else title.mkv; for the title alone with
// alpha, title.mov (ProRes 4444).
std::string defaultOutputName(bool alpha = false);

class VideoWriter {
  public:
    // Opens the encoder, the container and the partial files. Throws
    // UsageError for an encoder or container that does not fit, RunError for
    // a file that cannot be made.
    explicit VideoWriter(const OutputSettings& settings);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // A rendered field (format 1), in field order; taken over. time and
    // duration: of its frame, used with own times (OutputSettings::timing).
    // With a matte (kinds OverVideo and Title), field is the render over
    // black and overWhite the same over white; video (OverVideo, with the
    // first field of each frame) the frame to compose over. Rendered once
    // over the input (OverField), under is the planar input field the
    // field was rendered over. All taken over.
    void addField(HostImage* field, uint32_t number, int64_t time = 0, int64_t duration = 0,
                  HostImage* overWhite = nullptr, AVFrame* video = nullptr, HostImage* under = nullptr);
    // The same for pictures the caller keeps: read during the call only.
    void addFieldView(const HostImage& field, uint32_t number, int64_t time = 0, int64_t duration = 0,
                      const HostImage* overWhite = nullptr, const AVFrame* video = nullptr,
                      const HostImage* under = nullptr);
    // An audio packet timed from frame 0 of the input; taken over.
    void addAudio(AVPacket* packet);
    // Flushes the encoder and puts every file in place. Throws RunError.
    void finish();

    std::string encoderName() const;
    std::string pixelFormatName() const;
    int64_t framesWritten() const;
    // A line about the video's format not kept (lossNotice of
    // choosePixelFormat), or "".
    std::string notice() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace zh
