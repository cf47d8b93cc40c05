// timeline.cpp: the live title's clock (see timeline.h).
#include "timeline.h"

#include <algorithm>
#include <cmath>

namespace vxobs {

void Timeline::start(double now) {
    phase_ = Phase::Entering;
    origin_ = now;
    nextFrame_ = 0;
    standingShown_ = false;
}

// The frame count starts afresh, so the exit begins at the field after the standing one whichever
// field was up. While the title is already leaving, a second call takes the exit back to its first
// frame.
void Timeline::playOut(double now) {
    if (phase_ == Phase::Hidden) return;
    phase_ = Phase::Leaving;
    origin_ = now;
    nextFrame_ = 0;
}

uint64_t Timeline::frameAt(double now) const {
    // The small addend keeps rounding from losing a frame: a product of 2.9999999999 still counts
    // as frame 3.
    const double k = std::floor((now - origin_) * rate_ + 1e-9);
    // Written as a negated test so that NaN gives 0 too, like any time before the origin. The cap
    // below keeps the conversion to an integer in range.
    if (!(k > 0)) return 0;
    return k > 1e15 ? uint64_t(1e15) : uint64_t(k);
}

Timeline::Next Timeline::next(double now) const {
    Next n;
    const uint32_t stand = spans_.standingField();
    switch (phase_) {
        case Phase::Hidden:
            return n;
        case Phase::Entering: {
            // Frames past the standing one all show it: none is skipped.
            n.frame = std::max(nextFrame_, std::min<uint64_t>(frameAt(now), stand));
            n.skipped = n.frame - nextFrame_;
            // setSpans() can shorten the entry while it runs and leave nextFrame_ beyond it; the
            // cap then holds the field at the standing one.
            n.field = uint32_t(std::min<uint64_t>(n.frame, stand));
            n.due = origin_ + double(n.frame) / rate_;
            return n;
        }
        case Phase::Standing:
            n.field = stand;
            if (!standingShown_) n.due = now;
            return n;
        case Phase::Leaving: {
            n.frame = std::max(nextFrame_, std::min<uint64_t>(frameAt(now), spans_.out));
            n.skipped = n.frame - nextFrame_;
            // With in = 10 and out = 5, frames 0 to 4 show fields 11 to 15, the last of 16; frame
            // 5 has no field, which makes advance() hide the title.
            if (n.frame < spans_.out) n.field = stand + 1 + uint32_t(n.frame);
            n.due = origin_ + double(n.frame) / rate_;
            return n;
        }
    }
    return n;
}

void Timeline::advance(const Next& shown) {
    switch (phase_) {
        case Phase::Hidden:
            return;
        case Phase::Entering:
            nextFrame_ = shown.frame + 1;
            // The entry's last frame is itself the standing frame, so it counts as shown and
            // next() gives no further due time until redraw(). With in = 0 the first frame already
            // ends the entry.
            if (shown.field && *shown.field >= spans_.standingField()) {
                phase_ = Phase::Standing;
                standingShown_ = true;
            }
            return;
        case Phase::Standing:
            standingShown_ = true;
            return;
        case Phase::Leaving:
            nextFrame_ = shown.frame + 1;
            if (!shown.field) phase_ = Phase::Hidden;
            return;
    }
}

}  // namespace vxobs
