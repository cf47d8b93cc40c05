// handover.h: a source's newest picture, from the render thread to OBS's
// graphics thread.
//
// The picture is a patch: the rectangle of the source's frame the title
// covers (matte.h's patchRect), its RGBA pixels with straight alpha and its
// place in the frame; outside it the source is transparent. An empty patch
// shows nothing.
//
// Three patches take turns, so that neither side copies or waits: the
// render thread fills its own (back()) and publishes it, which swaps it
// with the one waiting; the graphics thread takes the waiting one, when a
// new one came, by swapping it with the one it last drew. Each swap is a
// short lock; the pixels are written and uploaded outside it.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "matte.h"

namespace vxobs {

struct Patch {
    Rect rect;                  // in the source's frame; empty: nothing to draw
    std::vector<uint8_t> rgba;  // rect.width() x rect.height() pixels, rows of 4 x width bytes
};

class Handover {
  public:
    // Render thread: the patch to fill next (holding an older picture).
    Patch& back() { return back_; }
    // Render thread: back() becomes the newest picture.
    void publish() {
        std::lock_guard lock(mutex_);
        std::swap(back_, waiting_);
        fresh_ = true;
    }
    // Graphics thread: swaps the newest picture into drawn, when one came
    // since the last take; false (drawn untouched) when none did.
    bool take(Patch& drawn) {
        std::lock_guard lock(mutex_);
        if (!fresh_) return false;
        std::swap(drawn, waiting_);
        fresh_ = false;
        return true;
    }

  private:
    std::mutex mutex_;
    Patch waiting_;
    bool fresh_ = false;
    Patch back_;  // render thread only
};

}  // namespace vxobs
