// motion.cpp: planning and evaluating the title's motion (documented in
// motion.h).
#include "motion.h"

#include <algorithm>

namespace quillon {

namespace {

// These index Vec3 components and the settings' three-element arrays alike.
constexpr int kX = 0, kY = 1, kZ = 2;

constexpr float kHalfWidth = 5.5f;   // visible half-extent along x
constexpr float kHalfHeight = 6.0f;  // along y, divided by the frame aspect
// In the far depth modes the planners multiply an edge by these, so a side edge of -7.5 becomes
// -41.25.
constexpr float kFarFactorX = 5.5f;
constexpr float kFarFactorY = 6.5f;
constexpr float kFarZ = -50.0f;

// Screen-edge positions of a title with the given box.
struct Edges {
    // The In values are where an entry starts, the Out values where an exit ends. Each is a
    // position for the title's origin, already shifted by the box, and is named after the side of
    // the picture it lies on.
    float leftIn, rightIn, bottomIn, topIn;
    float rightOut, leftOut, topOut, bottomOut;
};

// The vertical extent shrinks as the picture gets wider: an aspect of 1.25 gives a half height of
// 4.8. With maxX 3, leftIn is -5.5 - 2 = -7.5, which puts the title's right side at -4.5.
Edges edgesFor(const TitleBox& box, float aspect) {
    const float halfHeight = kHalfHeight / aspect;
    Edges e{};
    e.leftIn = -kHalfWidth - (box.maxX - 1.0f);
    e.rightIn = kHalfWidth + (-box.minX - 1.0f);
    e.bottomIn = -halfHeight - (box.maxY - 1.0f);
    e.topIn = halfHeight + (-box.minY - 1.0f);
    e.rightOut = kHalfWidth - (box.minX + 1.0f);
    e.leftOut = -kHalfWidth - (box.maxX - 1.0f);
    // The exit uses maxY upwards and minY downwards, unlike the entry; for a
    // title centred on its origin both give the same distance.
    e.topOut = halfHeight + (box.maxY - 1.0f);
    e.bottomOut = -halfHeight - (-box.minY - 1.0f);
    return e;
}

// Horizontal and vertical sense of a direction: -1, 0 or +1 each (x to the
// right, y upwards). Unknown directions do not move.
struct Sense {
    int x, y;
};

// A zero component tells the planners to leave that axis alone, so the title keeps its rest
// coordinate there. Odd directions move along one axis and even ones along both.
Sense senseOf(int32_t direction) {
    switch (direction) {
        case 1:
            return {0, 1};
        case 2:
            return {1, 1};
        case 3:
            return {1, 0};
        case 4:
            return {1, -1};
        case 5:
            return {0, -1};
        case 6:
            return {-1, -1};
        case 7:
            return {-1, 0};
        case 8:
            return {-1, 1};
        default:
            return {0, 0};
    }
}

// Axes turned by a spinAxes value (x, y, z).
std::array<bool, 3> spinAxesOf(int32_t axes) {
    switch (axes) {
        case 1:
            return {true, true, true};
        case 2:
            return {true, false, false};
        case 3:
            return {false, true, false};
        case 4:
            return {false, false, true};
        case 5:
            return {true, true, false};
        case 6:
            return {false, true, true};
        case 7:
            return {true, false, true};
        default:
            return {false, false, false};
    }
}

// k * velocity + base per component, in float.
Vec3 advance(const Vec3& base, const Vec3& velocity, float k) {
    // Each field is computed from the base instead of from the field before it, so rounding does
    // not build up and fields can be asked for in any order.
    return {k * velocity[kX] + base[kX], k * velocity[kY] + base[kY], k * velocity[kZ] + base[kZ]};
}

Vec3 toVec3(const float (&v)[3]) {
    return {v[0], v[1], v[2]};
}

// Writes only the axes that move. The caller must first set startPosition to the rest position and
// the velocities to zero, and must not call this with flyInFields at 0, because every velocity is
// divided by it.
void planEntry(MotionPlan& plan, const TitleSettings& s, const Edges& edges) {
    const float fields = static_cast<float>(plan.flyInFields);
    const Vec3 rest = toVec3(s.restPosition);
    const bool far = s.flyInDepth == 2;

    // Depth 1 starts in the camera's plane, depth 2 far behind the rest position. With a rest z of
    // -5 and 50 fields, depth 1 gives -0.1 per field and depth 2 gives 45 / 50 = 0.9.
    if (s.flyInDepth == 1) {
        plan.startPosition[kZ] = 0.0f;
        plan.flyInVelocity[kZ] = (rest[kZ] - 0.0f) / fields;
    } else if (far) {
        plan.startPosition[kZ] = kFarZ;
        plan.flyInVelocity[kZ] = (rest[kZ] - kFarZ) / fields;
    }

    // Moving right means entering from the left edge, and so on.
    const Sense sense = senseOf(s.flyInDirection);
    if (sense.x != 0) {
        const float edge = sense.x > 0 ? edges.leftIn : edges.rightIn;
        // The velocity below is taken from the scaled start, so the title still arrives at the
        // rest position after exactly flyInFields steps.
        plan.startPosition[kX] = far ? edge * kFarFactorX : edge;
        plan.flyInVelocity[kX] = (rest[kX] - plan.startPosition[kX]) / fields;
    }
    if (sense.y != 0) {
        const float edge = sense.y > 0 ? edges.bottomIn : edges.topIn;
        plan.startPosition[kY] = far ? edge * kFarFactorY : edge;
        plan.flyInVelocity[kY] = (rest[kY] - plan.startPosition[kY]) / fields;
    }
}

// Only velocities are stored, since titlePose starts the exit from the rest position. As with the
// entry, flyOutFields must not be 0.
void planExit(MotionPlan& plan, const TitleSettings& s, const Edges& edges) {
    const float fields = static_cast<float>(plan.flyOutFields);
    const Vec3 rest = toVec3(s.restPosition);
    // The depth numbers mean the opposite end here: 1 is far for the exit, while 2 is far for the
    // entry. With a rest z between -50 and 0, 1 moves the title away from the camera in both
    // phases and 2 moves it closer.
    const bool far = s.flyOutDepth == 1;

    if (far) {
        plan.flyOutVelocity[kZ] = (kFarZ - rest[kZ]) / fields;
    } else if (s.flyOutDepth == 2) {
        plan.flyOutVelocity[kZ] = (0.0f - rest[kZ]) / fields;
    }

    const Sense sense = senseOf(s.flyOutDirection);
    if (sense.x != 0) {
        const float edge = sense.x > 0 ? edges.rightOut : edges.leftOut;
        const float end = far ? edge * kFarFactorX : edge;
        plan.flyOutVelocity[kX] = (end - rest[kX]) / fields;
    }
    if (sense.y != 0) {
        const float edge = sense.y > 0 ? edges.topOut : edges.bottomOut;
        const float end = far ? edge * kFarFactorY : edge;
        plan.flyOutVelocity[kY] = (end - rest[kY]) / fields;
    }
}

}  // namespace

// A field holds half the lines of a frame, hence the doubled height: 720 by 288 gives 720 / 576 =
// 1.25.
float frameAspect(int32_t width, int32_t fieldHeight) {
    const auto w = static_cast<float>(static_cast<int16_t>(width));
    const auto h = static_cast<float>(static_cast<int16_t>(fieldHeight));
    return w / (2.0f * h);
}

float spinRate(const TitleSettings& settings, int32_t framesPerSecond) {
    // Also keeps the division below from dividing by zero.
    if (framesPerSecond <= 0) return 0.0f;
    // At 25 frames per second this is 3.6 degrees per field, or half a turn per second. Speed 0
    // makes it 1.8 and speed 2 makes it 7.2; any other value keeps 3.6.
    double rate = 360.0 / (2.0 * framesPerSecond) * 0.5;
    if (settings.spinSpeed == 0) rate *= 0.5;
    if (settings.spinSpeed == 2) rate *= 2.0;
    if (settings.spinReverse == 1) rate = -rate;
    return static_cast<float>(rate);
}

void planFades(MotionPlan& plan, const TitleSettings& settings) {
    plan.fadeInFields = settings.fadeInFields;
    plan.fadeOutFields = settings.fadeOutFields;
    // The counts are read as unsigned words, as the field step compares them.
    if (plan.fadeInFields != 0)
        plan.fadeInStep = 1.0f / static_cast<float>(static_cast<uint32_t>(plan.fadeInFields));
    // Read as unsigned, a negative count gives a tiny positive step, never a negative one.
    if (plan.fadeOutFields != 0)
        plan.fadeOutStep = 1.0f / static_cast<float>(static_cast<uint32_t>(plan.fadeOutFields));
}

void planMovement(MotionPlan& plan, const TitleSettings& settings, const TitleBox& box, float aspect,
                  int32_t framesPerSecond) {
    // Zero durations are copied too; titlePose then finds no field inside that phase.
    plan.flyInFields = settings.flyInFields;
    plan.flyOutFields = settings.flyOutFields;

    const float rate = spinRate(settings, framesPerSecond);
    const std::array<bool, 3> axes = spinAxesOf(settings.spinAxes);
    for (int i = 0; i < 3; ++i) plan.spinIn[i] = axes[i] ? rate : 0.0f;
    plan.spinOut = plan.spinIn;

    // The entry's spin starts far enough back to arrive at the rest rotation.
    plan.startRotation = toVec3(settings.restRotation);
    // With a rest angle of 0, 50 fields and 3.6 degrees per field, the start is -180, and field 50
    // is back at 0.
    if (plan.flyInFields != 0) {
        const float fields = static_cast<float>(plan.flyInFields);
        for (int i = 0; i < 3; ++i) {
            if (plan.spinIn[i] != 0.0f)
                plan.startRotation[i] = settings.restRotation[i] - fields * plan.spinIn[i];
        }
    }

    // These defaults must be in place before planEntry and planExit run, because those leave the
    // axes without movement untouched.
    plan.startPosition = toVec3(settings.restPosition);
    plan.flyInVelocity = {};
    plan.flyOutVelocity = {};
    const Edges edges = edgesFor(box, aspect);
    // The tests for zero protect the divisions inside the planners.
    if (plan.flyInFields != 0) planEntry(plan, settings, edges);
    if (plan.flyOutFields != 0) planExit(plan, settings, edges);
}

bool fadesActive(const MotionPlan& plan) {
    return plan.fadeInFields != 0 || plan.fadeOutFields != 0;
}

// The fade-in is tested first, so it wins where the two fades overlap. With length 100 and a
// 25-field fade-out, field 75 is still 1, field 76 is 0.96 and field 99 is 0.04. The fade-out must
// not be longer than the length, because the subtraction is unsigned.
float fadeAlpha(const MotionPlan& plan, uint32_t n, uint32_t length) {
    const auto fadeIn = static_cast<uint32_t>(plan.fadeInFields);
    const auto fadeOut = static_cast<uint32_t>(plan.fadeOutFields);
    if (n < fadeIn) return static_cast<float>(n) * plan.fadeInStep;
    // A field past the end (a host asking beyond the length) stays faded out
    // instead of wrapping to a huge alpha.
    if (n > length - fadeOut) return static_cast<float>(length - std::min(n, length)) * plan.fadeOutStep;
    return 1.0f;
}

TitlePose titlePose(const MotionPlan& plan, const TitleSettings& settings, uint32_t n, uint32_t length) {
    const auto flyIn = static_cast<uint32_t>(plan.flyInFields);
    const auto flyOut = static_cast<uint32_t>(plan.flyOutFields);
    const Vec3 restPosition = toVec3(settings.restPosition);
    const Vec3 restRotation = toVec3(settings.restRotation);
    // Field flyIn itself is no longer part of the entry and gets the exact rest pose, free of
    // rounding from the steps. Where entry and exit overlap, the entry wins.
    if (n < flyIn) {
        const auto k = static_cast<float>(n);
        return {advance(plan.startPosition, plan.flyInVelocity, k),
                advance(plan.startRotation, plan.spinIn, k)};
    }
    // Unsigned as well, so flyOutFields must not exceed the length. With length 100 and 25 exit
    // fields, field 75 is at rest, field 76 is one step out and field 99 is 24 steps out.
    const uint32_t exitStart = length - flyOut;
    if (n > exitStart) {
        const auto k = static_cast<float>(n - exitStart);
        return {advance(restPosition, plan.flyOutVelocity, k), advance(restRotation, plan.spinOut, k)};
    }
    return {restPosition, restRotation};
}

}  // namespace quillon
