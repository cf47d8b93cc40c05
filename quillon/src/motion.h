// motion.h: the title's motion plan: fades, fly-in, fly-out and spin, all
// linear in the field number.
//
// The plan is computed once per scene from the settings, the title's
// bounding box, the frame aspect and the frame rate; each field then
// evaluates it for its number n with a few multiplications and keeps
// nothing. Time counts fields (n from 0, length L); positions are scene
// units (camera at the origin looking down -Z); angles are degrees.
//
// The title enters from just outside the picture: the visible area is
// taken as 5.5 units to either side and 6 / A above and below (A = frame
// aspect); "far" depth modes (entry from z -50, exit to z -50) multiply
// those edges by 5.5 (horizontal) and 6.5 (vertical).
//
// Every input may come from a project file; no combination of values reads
// out of bounds or hits undefined behaviour (durations are compared as
// unsigned words, floats stay floats).
#pragma once

#include <array>
#include <cstdint>

#include "quillon.h"

namespace quillon {

using Vec3 = std::array<float, 3>;

// The title's extent as the library reports it for the model.
struct TitleBox {
    float minX = 0.0f, maxX = 0.0f;
    float minY = 0.0f, maxY = 0.0f;
    float minZ = 0.0f, maxZ = 0.0f;
};

struct MotionPlan {
    int32_t flyInFields = 0;  // copies of the settings' durations
    int32_t flyOutFields = 0;
    int32_t fadeInFields = 0;  // 0: no fade
    int32_t fadeOutFields = 0;
    float fadeInStep = 0.0f;  // 1 / fadeInFields; kept when that is 0
    float fadeOutStep = 0.0f;
    Vec3 startPosition{};   // position at field 0 of the entry
    Vec3 flyInVelocity{};   // change per field during the entry
    Vec3 flyOutVelocity{};  // change per field during the exit
    Vec3 startRotation{};   // local rotation at field 0 of the entry
    Vec3 spinIn{};          // degrees per field about x, y, z
    Vec3 spinOut{};         // the same values as spinIn
};

// Position and local rotation of the title for one field.
struct TitlePose {
    Vec3 position{};
    Vec3 rotation{};
};

// Frame aspect of a field size: width / (2 * fieldHeight), both read as
// signed 16-bit values and divided as floats.
float frameAspect(int32_t width, int32_t fieldHeight);

// Degrees per field of the spin: 360 / (2 * fps) * 0.5, halved for
// spinSpeed 0, doubled for 2, negated for spinReverse 1. A frame rate of 0
// or less gives 0 (no spin).
float spinRate(const TitleSettings& settings, int32_t framesPerSecond);

// Copies the fade durations and computes their steps; a zero duration
// leaves its step as it was.
void planFades(MotionPlan& plan, const TitleSettings& settings);

// Plans entry, exit and spin (everything but the fades). Directions 1 to 8
// run clockwise from upwards; any other direction, depth mode or spinAxes
// value behaves like 0.
void planMovement(MotionPlan& plan, const TitleSettings& settings, const TitleBox& box, float aspect,
                  int32_t framesPerSecond);

// True when a fade is planned, so the field step sets the textures' alpha.
bool fadesActive(const MotionPlan& plan);

// Alpha of field n of an effect of length fields: rises from 0 over the
// fade-in, falls to 1 / fadeOutFields at the last field of the fade-out,
// 1 between. Meaningful only when fadesActive(plan).
float fadeAlpha(const MotionPlan& plan, uint32_t n, uint32_t length);

// Position and rotation of field n: the entry for n < flyInFields, the exit
// for n > length - flyOutFields (its last field one step short of the end
// point), the settings' rest pose between.
TitlePose titlePose(const MotionPlan& plan, const TitleSettings& settings, uint32_t n, uint32_t length);

}  // namespace quillon
