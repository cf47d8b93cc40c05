// plan.h: what one set of parameter values means for frames of one size:
// the material's timing and scan, the effect's place on the host's clock,
// and the title settings to build. Made once per change of the values (MLT
// sets them before every frame, mostly unchanged) and shared, immutable,
// between an instance and the render thread.
//
// Time. A frame renders from its own time alone: picture p of the effect
// (p = 0 at "start") is the one whose host time t, in seconds, is nearest
// to start + p / picturesPerSecond. An interlaced frame holds fields 2p and
// 2p + 1; a progressive frame or a single field (field-order "fields") is
// field p. A time that is not finite or negative (ffmpeg passes such when
// it had to copy a frame whose row length is not a multiple of 64 bytes,
// 720 pixels among them) is replaced by counting: the instance's n-th frame
// stands at n / picturesPerSecond. time-unit 0 always counts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common.h"
#include "parameters.h"
#include "titlefields.h"

namespace f0r {

enum class FieldOrder { TopFirst, BottomFirst, Progressive, Fields };

// An effect without a length runs on; this is its length in fields.
constexpr uint32_t kOpenLength = 0x7FFFFFFF;

// Frame sizes the filter renders (outside: the frame passes unchanged).
constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;

struct Plan {
    ParamValues values;
    int width = 0, height = 0;  // of the host's frames

    // Timing.
    double timeUnit = 1;  // seconds per unit of host time; 0: count frames
    double startSeconds = 0;
    double picturesPerSecond = 25;
    FieldOrder order = FieldOrder::Progressive;
    uint32_t length = kOpenLength;  // of the effect, in fields

    // The material as zelhost describes a run: frame size, rate, scan.
    zh::VideoFormat format;

    // The title: a settings file, then the options over it.
    std::string settingsFile;
    zh::TitleOptions overrides;
    double sizeScale = 0.5;  // 0.5 keeps the settings' size

    // Not empty: nothing is drawn, and this says why.
    std::string problem;

    bool woven() const { return order == FieldOrder::TopFirst || order == FieldOrder::BottomFirst; }
    int fieldsPerPicture() const { return woven() ? 2 : 1; }
    // The pictures the plug-in renders: a field of a woven frame, else the
    // whole picture.
    int renderHeight() const { return woven() ? height / 2 : height; }
    // The frame row where the first row of field k (0: first in time) of a
    // woven frame lies; 0 otherwise.
    int firstRowOfField(int k) const {
        if (!woven()) return 0;
        const int topFirst = order == FieldOrder::TopFirst ? 0 : 1;
        return (k + topFirst) % 2;
    }
    int rowStep() const { return woven() ? 2 : 1; }
};

// Reads the values for frames of width x height. Never throws for bad
// values: they become the plan's problem.
std::shared_ptr<const Plan> makePlan(const ParamValues& values, int width, int height);

// The effect's picture number (0 at its start; negative before it) for a
// frame at hostTime, where counted is the number of frames this instance
// was given before.
int64_t pictureAt(const Plan& plan, double hostTime, int64_t counted);

// Field number of field k of picture p, or nothing when that field lies
// outside the effect.
std::optional<uint32_t> fieldNumber(const Plan& plan, int64_t picture, int k);

}  // namespace f0r
