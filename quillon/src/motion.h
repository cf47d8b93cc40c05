// motion.h: the title's motion plan: fades, fly-in, fly-out and spin, all
// linear in the field number; and the letters' plan, by which each letter
// (a sub-model of the title) runs that motion at its own time, appears at
// its own time, or rides a wave (modes and the record's fields: quillon.h).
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
#include <cstddef>
#include <cstdint>
#include <vector>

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

// ---- Letters ------------------------------------------------------------

enum class LetterMode { Whole, Cascade, Typewriter, Wave, WaveTurn };

// The mode of bits 4-7 of textOptions; a value without a meaning is Whole.
LetterMode letterModeOf(int32_t textOptions);
// The order of bits 8-9 (QUILLON_ORDER_...).
int32_t letterOrderOf(int32_t textOptions);

// For each text line (split at the line break) whether it reads right to
// left: typeset titles take the paragraph direction of the line's first
// strong character, as the library's layout does; a title laid out plainly
// reads left to right.
std::vector<bool> rightToLeftLines(const char16_t* text, std::size_t length, bool shaped);

// Line of each letter (from 0, top first), from the letters' rest
// positions in model order: a letter more than half a line pitch below the
// first of its line starts the next line.
std::vector<uint32_t> linesOf(const std::vector<Vec3>& rests, float linePitch);

// The letters in the order they move: indices into rests. lines: from
// linesOf; rightToLeft: per line (missing entries read left to right);
// seed fixes the shuffled order.
std::vector<uint32_t> letterSequence(int32_t order, const std::vector<Vec3>& rests,
                                     const std::vector<uint32_t>& lines, const std::vector<bool>& rightToLeft,
                                     uint64_t seed);

// A seed for the shuffled order from the title's text (its characters
// before the terminator, at most capacity).
uint64_t shuffleSeed(const char16_t* text, std::size_t capacity);

// The longest letter delay (fields) with which letters letters fit an
// effect of length fields with the settings' durations: a cascade needs
// (letters - 1) x delay for each of its fly-in and fly-out plus both
// durations before the last field, so that the last letter arrives within
// the effect and before the first one leaves; a typewriter's last letter
// appears by field length - 1 - flyOutFields, a wave's last letter starts
// within the standing time. With ownFades (the letters fade on their own,
// LetterPlan::fades) a cascade's letter runs the longer of its flight and
// its fade on each side. Returns delay when it fits (or when nothing moves
// by it).
int32_t fitLetterDelay(LetterMode mode, int32_t delay, uint32_t letters, uint32_t length,
                       const TitleSettings& settings, bool ownFades = false);

struct LetterPlan {
    LetterMode mode = LetterMode::Whole;
    uint32_t delay = 0;          // fields, after the fit
    uint32_t count = 0;          // letters
    std::vector<uint32_t> rank;  // per letter: its place in the order
    std::vector<Vec3> rest;      // per letter: rest position in the model
    std::vector<Vec3> pivot;     // per letter: the point it turns about, from its origin
    float amplitude = 0.0f;      // wave: model units (rise) or degrees (turn)
    float period = 1.0f;         // wave: fields
    float lag = 0.0f;            // wave: fields from one letter to the next
    std::array<float, 9> toModel{1, 0, 0, 0, 1, 0, 0, 0, 1};  // scene offsets into the rest model frame
    // The letters fade on their own (letterAlpha): a cascade's run the
    // title's fade-in and fade-out on their own clocks, a typewriter's fade
    // in over typeFade fields from the field they appear. False: the title's
    // fades stay the whole title's.
    bool fades = false;
    uint32_t typeFade = 0;  // typewriter: min(fadeInFields, delay)
};

// True when the letters move on their own: a cascade or typewriter with a
// delay, or a wave, of a title with letters.
bool lettersActive(const LetterPlan& letters);

// Plans the letters: mode, the wave's amplitude (textSize scales a rise)
// and period, ranks from the sequence, pivots from neighbours on a line.
// delay is the fitted delay; ownFades: the library draws each letter at an
// alpha of its own, so a cascade with a fade or a typewriter with a
// fade-in fades letter by letter.
void planLetters(LetterPlan& letters, const TitleSettings& settings, const std::vector<Vec3>& rests,
                 const std::vector<uint32_t>& lines, const std::vector<uint32_t>& sequence, uint32_t delay,
                 bool ownFades = false);

// True when the letters fade on their own in this plan.
bool letterFadesActive(const LetterPlan& letters);

// The alpha of the title's textures in field n (meaningful when
// fadesActive(plan)): fadeAlpha, except where the letters fade on their
// own: 1 for a cascade, the fade-out alone for a typewriter.
float titleAlpha(const MotionPlan& plan, const LetterPlan& letters, uint32_t n, uint32_t length);

// The alpha of letter k in field n, multiplied into the textures' alpha
// (meaningful when letterFadesActive(letters)). A cascade's letter runs
// fadeAlpha on its own clocks: its fade-in starts rank x delay late (0
// before), its fade-out (count - 1 - rank) x delay early, so the last
// letter fades out with the effect's end. A typewriter's letter is 1 once
// typeFade fields have passed since it appeared, (fields since + 1) /
// typeFade before; a letter not yet typed is 1 (it is hidden by its pose).
float letterAlpha(const MotionPlan& plan, const LetterPlan& letters, uint32_t k, uint32_t n, uint32_t length);

// The title model's pose of field n: the whole title's, except in a
// cascade, whose model stands at rest while its letters move.
TitlePose modelPose(const MotionPlan& plan, const LetterPlan& letters, const TitleSettings& settings,
                    uint32_t n, uint32_t length);

// Sub-model pose of letter k in field n (model frame). hidden: a typewriter
// letter not yet typed (its pose is then far behind the picture).
struct LetterPose {
    Vec3 position{};
    Vec3 rotation{};
    bool hidden = false;
};
LetterPose letterPose(const MotionPlan& plan, const LetterPlan& letters, const TitleSettings& settings,
                      uint32_t k, uint32_t n, uint32_t length);

}  // namespace quillon
