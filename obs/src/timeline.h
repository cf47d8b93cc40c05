// timeline.h: which field of the title a live source shows, and when.
//
// The plug-in plays a title over an effect of a fixed length L: the entry
// (fly-in and fade-in) over its first fields, the exit (fly-out and
// fade-out) over its last ones, standing in between. A live title stands for
// as long as it is on air, so the source runs the plug-in on an effect just
// long enough to hold both, L = in + out + 1, and stops the clock at the
// standing field S = in: frame k after the start shows field min(k, S). On
// "play out" frame j after the request shows field S + j, and once the exit
// is over (j > out) the title is hidden. "in" and "out" are the longer of
// each pair of spans, in fields (= frames: the source is progressive).
//
// Frames are due at start + k / rate. A frame that comes late does not slow
// the title: the next frame is the one due now, so the motion keeps its
// stated time and frames are skipped instead.
//
// Pure logic, no clock of its own: times are seconds on a clock the caller
// owns.
#pragma once

#include <cstdint>
#include <optional>

namespace vxobs {

struct TitleSpans {
    uint32_t in = 0;   // fields of the entry: max(fly-in, fade-in)
    uint32_t out = 0;  // fields of the exit: max(fly-out, fade-out)

    uint32_t length() const { return in + out + 1; }
    uint32_t standingField() const { return in; }
    bool operator==(const TitleSpans&) const = default;
};

class Timeline {
  public:
    enum class Phase { Hidden, Entering, Standing, Leaving };

    // Starts the title from its first field at time now.
    void start(double now);
    // Starts the exit at time now (from wherever the title is); a hidden
    // title stays hidden.
    void playOut(double now);
    void hide() { phase_ = Phase::Hidden; }

    // The spans or the rate changed: a standing title keeps standing, an
    // entering or leaving one keeps its time.
    void setSpans(const TitleSpans& spans) { spans_ = spans; }
    void setRate(double framesPerSecond) { rate_ = framesPerSecond; }
    // The picture changed (a rebuilt title): a standing title shows its
    // standing frame once more.
    void redraw() { standingShown_ = false; }

    Phase phase() const { return phase_; }
    const TitleSpans& spans() const { return spans_; }

    // The next frame to show, at or after time now: its field (nothing:
    // the title is hidden now, the exit being over) and when it is due.
    // A standing title has no next frame once its standing frame was shown
    // (due = nothing). advance() marks the frame shown.
    struct Next {
        std::optional<uint32_t> field;  // nothing: hide
        std::optional<double> due;      // nothing: no frame to come
        uint64_t frame = 0;             // of the phase
        uint64_t skipped = 0;           // frames passed over to be on time
    };
    Next next(double now) const;
    void advance(const Next& shown);

  private:
    // Frame index due at or before now, counting from origin.
    uint64_t frameAt(double now) const;

    Phase phase_ = Phase::Hidden;
    TitleSpans spans_;
    double rate_ = 30;
    double origin_ = 0;       // time of frame 0 of the phase
    uint64_t nextFrame_ = 0;  // of the phase
    bool standingShown_ = false;
};

}  // namespace vxobs
