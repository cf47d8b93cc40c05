// common.h: what every front end of the title shares: the two kinds of
// failure (a bad option or value, a failing run) and the video format of a
// run.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

namespace zh {

// A bad option or option value: reported as one line (zelhost: exit status 2).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Anything that stops a run once the command line is fine (unreadable input,
// no encoder, a plug-in failure, a full disk): one line (zelhost: exit status 1).
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Scan { Progressive, TopFieldFirst, BottomFieldFirst };

// The picture format of a run: frame size, frame rate, scan.
struct VideoFormat {
    int width = 720;
    int height = 576;
    AVRational rate{25, 1};
    Scan scan = Scan::TopFieldFirst;

    bool interlaced() const { return scan != Scan::Progressive; }
    // Pictures the plug-in sees per frame: two fields, or one progressive frame.
    int fieldsPerFrame() const { return interlaced() ? 2 : 1; }
    int fieldHeight() const { return interlaced() ? height / 2 : height; }
    double framesPerSecond() const { return av_q2d(rate); }
};

// "720x576@25i" and the like, for messages.
std::string describe(const VideoFormat& format);
const char* scanName(Scan scan);

}  // namespace zh
