// instance.h: one frei0r instance: its parameter values, its place on the
// host's clock and the frames it is given.
//
// Constructing is cheap (no GL, no files): hosts make instances to read
// defaults or at every registry scan. Values may be set from one thread
// while another renders (GStreamer's property changes), so they are guarded;
// each frame is rendered from its own time and the values it found, never
// from an earlier frame's state, so instances on several threads seeing
// times out of order (MLT) give the frames a single instance would.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "frames.h"
#include "matte.h"
#include "parameters.h"
#include "plan.h"

namespace f0r {

class FilterInstance {
  public:
    FilterInstance(unsigned width, unsigned height);

    // value is the host's f0r_param_t for parameter index: a double* for a
    // number, a string argument (see readHostString) for a text. Out of
    // range indexes and unreadable values are ignored (with a message).
    void setParam(int index, const void* value);
    // Writes a double, or a const char* valid until the next change.
    void getParam(int index, void* value);

    // Titles in (RGBA, width x height) into out; a frame that is not titled
    // (bad values, outside the effect, a failing title) is copied unchanged.
    void update(double time, const uint32_t* in, uint32_t* out);

    // Live instances in the process.
    static int liveCount();
    ~FilterInstance();
    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

  private:
    std::shared_ptr<const Plan> plan();
    void render(const std::shared_ptr<const Plan>& plan, int64_t picture, const uint8_t* in, uint8_t* out);

    const int width_, height_;
    std::mutex mutex_;  // guards values_ and plan_
    ParamValues values_;
    std::shared_ptr<const Plan> plan_;  // of values_; made again after a change
    int64_t counted_ = 0;               // frames given so far
    // The fields' input as the plug-in was given it, kept from frame to
    // frame (its storage is reused).
    PlanarPicture inputs_[2];
    TransparentMask masks_[2];  // where the fields' rows of the frame are transparent
};

}  // namespace f0r
