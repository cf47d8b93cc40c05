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
    std::string inputPath;                 // the input (absolute; empty for the test pattern) ...
    int64_t inputFrames = 0;               // ... and its length, recorded for zelhost join
};

// title.mp4 when libx264 is there, else title.mkv.
std::string defaultOutputName();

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
    void addField(HostImage* field, uint32_t number, int64_t time = 0, int64_t duration = 0);
    // The same for a field the caller keeps: read during the call only.
    void addFieldView(const HostImage& field, uint32_t number, int64_t time = 0, int64_t duration = 0);
    // An audio packet timed from frame 0 of the input; taken over.
    void addAudio(AVPacket* packet);
    // Flushes the encoder and puts every file in place. Throws RunError.
    void finish();

    std::string encoderName() const;
    int64_t framesWritten() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace zh
