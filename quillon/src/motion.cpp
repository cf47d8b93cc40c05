// motion.cpp: planning and evaluating the title's motion (documented in
// motion.h).
#include "motion.h"

#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillon {

namespace {

// These index Vec3 values, and toVec3 copies the settings' float[3] fields in the same order.
constexpr int kX = 0, kY = 1, kZ = 2;

constexpr float kHalfWidth = 5.5f;   // visible half-extent along x
constexpr float kHalfHeight = 6.0f;  // along y, divided by the frame aspect
// These scale the edge positions of a flight that starts or ends at kFarZ, so that its sideways
// way grows with the depth.
constexpr float kFarFactorX = 5.5f;
constexpr float kFarFactorY = 6.5f;
constexpr float kFarZ = -50.0f;

// Screen-edge positions of a title with the given box.
struct Edges {
    // The In values are where an entry starts and the Out values where an exit ends. They are
    // named after the side of the picture, not the direction of travel: a title moving right uses
    // leftIn and then rightOut.
    float leftIn, rightIn, bottomIn, topIn;
    float rightOut, leftOut, topOut, bottomOut;
};

Edges edgesFor(const TitleBox& box, float aspect) {
    // With an aspect of 1.25 the half-height is 6.0 / 1.25 = 4.8. The aspect is a divisor here and
    // must not be zero.
    const float halfHeight = kHalfHeight / aspect;
    Edges e{};
    // Each edge is a position for the title's origin, so the box extent is added to the
    // half-extent and shortened by one unit. A box from -2 to 2 gives leftIn = -5.5 - (2 - 1) =
    // -6.5 and rightIn = 6.5.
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

Sense senseOf(int32_t direction) {
    // The codes run clockwise from 1, which is straight up, to 8, which is up and to the left.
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
    return {k * velocity[kX] + base[kX], k * velocity[kY] + base[kY], k * velocity[kZ] + base[kZ]};
}

Vec3 toVec3(const float (&v)[3]) {
    return {v[0], v[1], v[2]};
}

// Needs flyInFields other than zero, because it divides by it, and a plan whose start already
// equals the rest position with zero velocities. Only the axes that move are written here; an axis
// without depth or direction keeps its rest value for the whole entry.
void planEntry(MotionPlan& plan, const TitleSettings& s, const Edges& edges) {
    const float fields = static_cast<float>(plan.flyInFields);
    const Vec3 rest = toVec3(s.restPosition);
    const bool far = s.flyInDepth == 2;

    // Depth 1 starts at z 0 and depth 2 at kFarZ; with other values z does not move. planExit
    // reads its own setting with the two codes the other way round.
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
        plan.startPosition[kX] = far ? edge * kFarFactorX : edge;
        // The velocity is the whole way divided by the field count, so field flyInFields would
        // land exactly on the rest position, where titlePose takes over. From -6.5 to 0 in 50
        // fields is 0.13 per field.
        plan.flyInVelocity[kX] = (rest[kX] - plan.startPosition[kX]) / fields;
    }
    if (sense.y != 0) {
        const float edge = sense.y > 0 ? edges.bottomIn : edges.topIn;
        plan.startPosition[kY] = far ? edge * kFarFactorY : edge;
        plan.flyInVelocity[kY] = (rest[kY] - plan.startPosition[kY]) / fields;
    }
}

// Needs flyOutFields other than zero and velocities cleared beforehand. An exit has no start
// position of its own: titlePose advances from the rest position, so only velocities are stored.
void planExit(MotionPlan& plan, const TitleSettings& s, const Edges& edges) {
    const float fields = static_cast<float>(plan.flyOutFields);
    const Vec3 rest = toVec3(s.restPosition);
    const bool far = s.flyOutDepth == 1;

    // Depth 1 leaves towards kFarZ and depth 2 towards z 0, the reverse of the entry's codes.
    if (far) {
        plan.flyOutVelocity[kZ] = (kFarZ - rest[kZ]) / fields;
    } else if (s.flyOutDepth == 2) {
        plan.flyOutVelocity[kZ] = (0.0f - rest[kZ]) / fields;
    }

    const Sense sense = senseOf(s.flyOutDirection);
    if (sense.x != 0) {
        const float edge = sense.x > 0 ? edges.rightOut : edges.leftOut;
        const float end = far ? edge * kFarFactorX : edge;
        // The end is reached when titlePose is asked for field n == length; at length - 1 the
        // title is still one step short of it.
        plan.flyOutVelocity[kX] = (end - rest[kX]) / fields;
    }
    if (sense.y != 0) {
        const float edge = sense.y > 0 ? edges.topOut : edges.bottomOut;
        const float end = far ? edge * kFarFactorY : edge;
        plan.flyOutVelocity[kY] = (end - rest[kY]) / fields;
    }
}

}  // namespace

// A frame has twice the lines of a field, hence the doubled height: 720 by 288 gives 720 / 576 =
// 1.25. Both arguments are narrowed to signed 16 bits first, and the height must not be zero.
float frameAspect(int32_t width, int32_t fieldHeight) {
    const auto w = static_cast<float>(static_cast<int16_t>(width));
    const auto h = static_cast<float>(static_cast<int16_t>(fieldHeight));
    return w / (2.0f * h);
}

// Gives degrees per field, with two fields to a frame. At 25 frames per second the middle speed is
// 360 / 50 * 0.5 = 3.6 degrees, a full turn in 100 fields; speed 0 halves that to 1.8 and speed 2
// doubles it to 7.2. A frame rate of zero or less gives no spin instead of a division by zero.
float spinRate(const TitleSettings& settings, int32_t framesPerSecond) {
    if (framesPerSecond <= 0) return 0.0f;
    double rate = 360.0 / (2.0 * framesPerSecond) * 0.5;
    if (settings.spinSpeed == 0) rate *= 0.5;
    if (settings.spinSpeed == 2) rate *= 2.0;
    if (settings.spinReverse == 1) rate = -rate;
    return static_cast<float>(rate);
}

// Each step is the alpha change per field, so 25 fields give 0.04. A count of zero leaves its step
// as it was.
void planFades(MotionPlan& plan, const TitleSettings& settings) {
    plan.fadeInFields = settings.fadeInFields;
    plan.fadeOutFields = settings.fadeOutFields;
    // The counts are read as unsigned words, as the field step compares them.
    if (plan.fadeInFields != 0)
        plan.fadeInStep = 1.0f / static_cast<float>(static_cast<uint32_t>(plan.fadeInFields));
    if (plan.fadeOutFields != 0)
        plan.fadeOutStep = 1.0f / static_cast<float>(static_cast<uint32_t>(plan.fadeOutFields));
}

// Fills every movement member from the settings, in an order that matters: rest values and zero
// velocities go in first, because planEntry and planExit write only the axes that move and would
// otherwise leave values from an earlier plan behind.
void planMovement(MotionPlan& plan, const TitleSettings& settings, const TitleBox& box, float aspect,
                  int32_t framesPerSecond) {
    plan.flyInFields = settings.flyInFields;
    plan.flyOutFields = settings.flyOutFields;

    const float rate = spinRate(settings, framesPerSecond);
    const std::array<bool, 3> axes = spinAxesOf(settings.spinAxes);
    for (int i = 0; i < 3; ++i) plan.spinIn[i] = axes[i] ? rate : 0.0f;
    plan.spinOut = plan.spinIn;

    // The entry's spin starts far enough back to arrive at the rest rotation.
    plan.startRotation = toVec3(settings.restRotation);
    // With 50 fields at 3.6 degrees per field the start lies 180 degrees before the rest rotation.
    // Without an entry the start rotation stays at rest.
    if (plan.flyInFields != 0) {
        const float fields = static_cast<float>(plan.flyInFields);
        for (int i = 0; i < 3; ++i) {
            if (plan.spinIn[i] != 0.0f)
                plan.startRotation[i] = settings.restRotation[i] - fields * plan.spinIn[i];
        }
    }

    plan.startPosition = toVec3(settings.restPosition);
    plan.flyInVelocity = {};
    plan.flyOutVelocity = {};
    const Edges edges = edgesFor(box, aspect);
    // The zero checks guard the divisions by the field count inside both planners.
    if (plan.flyInFields != 0) planEntry(plan, settings, edges);
    if (plan.flyOutFields != 0) planExit(plan, settings, edges);
}

// Any count other than zero is active, a negative one too, in keeping with the unsigned reading in
// planFades.
bool fadesActive(const MotionPlan& plan) {
    return plan.fadeInFields != 0 || plan.fadeOutFields != 0;
}

// The fade-in is tested first and wins where the two fades overlap. With length 100 and a fade-out
// of 25, field 75 is still at 1.0, field 76 is at 24 * 0.04 = 0.96 and field 99 at 0.04. The start
// of the fade-out is an unsigned subtraction, so fadeOut must not exceed length.
float fadeAlpha(const MotionPlan& plan, uint32_t n, uint32_t length) {
    const auto fadeIn = static_cast<uint32_t>(plan.fadeInFields);
    const auto fadeOut = static_cast<uint32_t>(plan.fadeOutFields);
    if (n < fadeIn) return static_cast<float>(n) * plan.fadeInStep;
    // A field past the end (a host asking beyond the length) stays faded out
    // instead of wrapping to a huge alpha.
    if (n > length - fadeOut) return static_cast<float>(length - std::min(n, length)) * plan.fadeOutStep;
    return 1.0f;
}

// Evaluates the plan without keeping state, so fields can be asked for in any order. The settings
// must be those the plan was made from, since the exit and the standing time read the rest pose
// from them and not from the plan.
TitlePose titlePose(const MotionPlan& plan, const TitleSettings& settings, uint32_t n, uint32_t length) {
    const auto flyIn = static_cast<uint32_t>(plan.flyInFields);
    const auto flyOut = static_cast<uint32_t>(plan.flyOutFields);
    const Vec3 restPosition = toVec3(settings.restPosition);
    const Vec3 restRotation = toVec3(settings.restRotation);
    if (n < flyIn) {
        const auto k = static_cast<float>(n);
        return {advance(plan.startPosition, plan.flyInVelocity, k),
                advance(plan.startRotation, plan.spinIn, k)};
    }
    // Field exitStart itself is still at rest. With length 100 and 20 exit fields it is 80, and
    // field 81 shows the first step. The subtraction is unsigned and needs flyOut to be no more
    // than length.
    const uint32_t exitStart = length - flyOut;
    if (n > exitStart) {
        const auto k = static_cast<float>(n - exitStart);
        return {advance(restPosition, plan.flyOutVelocity, k), advance(restRotation, plan.spinOut, k)};
    }
    return {restPosition, restRotation};
}

// ---- Letters ------------------------------------------------------------

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr float kTwoPi = 6.28318530717959f;
// Hidden letters stand this far behind the picture, past the far plane.
constexpr float kHiddenDepth = 1.0e5f;
// A textSize of 200 is therefore one scene unit.
constexpr float kTextUnit = 1.0f / 200.0f;  // textSize is in 1/200 scene units

Vec3 rotateX(float degrees, const Vec3& v) {
    const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    return {v[kX], c * v[kY] - s * v[kZ], s * v[kY] + c * v[kZ]};
}
Vec3 rotateY(float degrees, const Vec3& v) {
    const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    return {c * v[kX] + s * v[kZ], v[kY], -s * v[kX] + c * v[kZ]};
}
Vec3 rotateZ(float degrees, const Vec3& v) {
    const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    return {c * v[kX] - s * v[kY], s * v[kX] + c * v[kY], v[kZ]};
}

// A sub-model turns by its rotation in the library's order (y, then z,
// then x, applied to the letter last to first).
Vec3 turnLetter(const Vec3& r, const Vec3& v) {
    return rotateY(r[kY], rotateZ(r[kZ], rotateX(r[kX], v)));
}

// The matrix is stored row by row, as inverseModelTurn writes it.
Vec3 apply(const std::array<float, 9>& m, const Vec3& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// The model turns about the scene's axes, x then y then z; its inverse
// takes a scene offset into the model's frame.
std::array<float, 9> inverseModelTurn(const Vec3& r) {
    // Builds the matrix a column at a time by sending each unit vector through the undone turns, z
    // first because the model turned about z last. For a rest rotation of 90 degrees about z, the
    // scene offset (1, 0, 0) becomes (0, -1, 0) in the model.
    std::array<float, 9> m{};
    for (int column = 0; column < 3; ++column) {
        Vec3 unit{};
        unit[column] = 1.0f;
        const Vec3 v = rotateX(-r[kX], rotateY(-r[kY], rotateZ(-r[kZ], unit)));
        for (int row = 0; row < 3; ++row) m[size_t(row * 3 + column)] = v[row];
    }
    return m;
}

// The position that turns the letter about its pivot instead of its origin.
Vec3 aboutPivot(const Vec3& at, const Vec3& pivot, const Vec3& rotation) {
    // A letter point p lands at position + turn(p), so adding pivot - turn(pivot) keeps the pivot
    // at the same spot for any rotation. With pivot (1, 0, 0) and half a turn about y the turned
    // pivot is (-1, 0, 0) and the position moves by 2 along x. Without rotation the position is
    // unchanged.
    const Vec3 turned = turnLetter(rotation, pivot);
    return {at[kX] + pivot[kX] - turned[kX], at[kY] + pivot[kY] - turned[kY],
            at[kZ] + pivot[kZ] - turned[kZ]};
}

// The SplitMix64 generator. The state is advanced in place on each call and the arithmetic wraps,
// so equal seeds give equal sequences on every platform.
uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Used only to tell whether a line has anything to draw; a line made up of these characters alone
// counts as blank.
bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B);
}

}  // namespace

LetterMode letterModeOf(int32_t textOptions) {
    // The options are made unsigned before masking so that the shift brings in no sign bits. Mode
    // values without a case fall back to Whole.
    switch ((uint32_t(textOptions) & QUILLON_LETTER_MODE_MASK) >> QUILLON_LETTER_MODE_SHIFT) {
        case QUILLON_LETTERS_CASCADE:
            return LetterMode::Cascade;
        case QUILLON_LETTERS_TYPEWRITER:
            return LetterMode::Typewriter;
        case QUILLON_LETTERS_WAVE:
            return LetterMode::Wave;
        case QUILLON_LETTERS_WAVE_TURN:
            return LetterMode::WaveTurn;
        default:
            return LetterMode::Whole;
    }
}

// The number is passed on unchecked; letterSequence treats the ones it does not know as plain
// reading order.
int32_t letterOrderOf(int32_t textOptions) {
    return int32_t((uint32_t(textOptions) & QUILLON_LETTER_ORDER_MASK) >> QUILLON_LETTER_ORDER_SHIFT);
}

// Gives one flag per line that draws something. Blank lines get none, because they have no letters
// and linesOf does not count them either, so the index here matches its line numbers. The first
// strongly directional character decides a line; unshaped text is left to right throughout.
std::vector<bool> rightToLeftLines(const char16_t* text, std::size_t length, bool shaped) {
    std::vector<bool> out;
    bool drawn = false, decided = false, rtl = false;
    const auto endLine = [&] {
        if (drawn) out.push_back(rtl);
        drawn = decided = rtl = false;
    };
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c == QUILLON_LINE_BREAK) {
            endLine();
            continue;
        }
        // Joins a surrogate pair into one code point, as D83D DE00 becomes 1F600, and skips its
        // second half. An unpaired half goes on as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // Code points above FFFF are replaced by a letter for this test, since cutting them to 16
        // bits could make a space of them: 12000 would turn into 2000.
        if (!isSpace(char16_t(c <= 0xFFFF ? c : 0x41))) drawn = true;
        if (!shaped || decided) continue;
        const FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(c));
        if (FRIBIDI_IS_STRONG(type)) {
            decided = true;
            rtl = FRIBIDI_IS_RTL(type);
        }
    }
    // The last line has no break after it and is closed here.
    endLine();
    return out;
}

std::vector<uint32_t> linesOf(const std::vector<Vec3>& rests, float linePitch) {
    std::vector<uint32_t> lines(rests.size(), 0);
    uint32_t line = 0;
    float lineY = rests.empty() ? 0.0f : rests[0][kY];
    for (std::size_t i = 1; i < rests.size(); ++i) {
        if (rests[i][kY] < lineY - 0.5f * linePitch) {
            ++line;
            lineY = rests[i][kY];
        }
        lines[i] = line;
    }
    return lines;
}

std::vector<uint32_t> letterSequence(int32_t order, const std::vector<Vec3>& rests,
                                     const std::vector<uint32_t>& lines, const std::vector<bool>& rightToLeft,
                                     uint64_t seed) {
    // Reading order: lines in turn (their letters are consecutive in the
    // model, left to right), a right-to-left line from its right end.
    std::vector<uint32_t> reading;
    reading.reserve(rests.size());
    for (std::size_t first = 0; first < rests.size();) {
        std::size_t end = first;
        while (end < rests.size() && lines[end] == lines[first]) ++end;
        // A line beyond the end of rightToLeft reads left to right. Letters 0 to 2 on a first line
        // and 3 to 5 on a right-to-left second line read 0, 1, 2, 5, 4, 3.
        const bool rtl = lines[first] < rightToLeft.size() && rightToLeft[lines[first]];
        for (std::size_t i = 0; i < end - first; ++i)
            reading.push_back(uint32_t(rtl ? end - 1 - i : first + i));
        first = end;
    }
    switch (order) {
        case QUILLON_ORDER_REVERSE:
            // Reverses the whole title, so the last line comes first, and not each line by itself.
            std::reverse(reading.begin(), reading.end());
            return reading;
        case QUILLON_ORDER_CENTRE_OUT: {
            // Distance of each origin from the middle of its line's origins;
            // equal distances keep reading order.
            std::vector<float> lo(rests.size(), 0.0f), hi(rests.size(), 0.0f);
            // The extremes are indexed by line number, and there are never more lines than
            // letters. The seen flags keep the initial zeros from being taken for a letter's
            // position.
            std::vector<bool> seen(rests.size(), false);
            for (std::size_t i = 0; i < rests.size(); ++i) {
                const uint32_t l = lines[i];
                lo[l] = seen[l] ? std::min(lo[l], rests[i][kX]) : rests[i][kX];
                hi[l] = seen[l] ? std::max(hi[l], rests[i][kX]) : rests[i][kX];
                seen[l] = true;
            }
            // Lines are ranked together, so the middle letters of all lines come before the outer
            // ones. Origins at 0, 1 and 2 have their middle at 1 and distances 1, 0, 1, which
            // gives the order 1, 0, 2.
            std::vector<float> distance(rests.size());
            for (std::size_t i = 0; i < rests.size(); ++i)
                distance[i] = std::fabs(rests[i][kX] - 0.5f * (lo[lines[i]] + hi[lines[i]]));
            // Distances within a thousandth of a unit count as equal (the
            // layout's floats rarely put two letters exactly alike).
            constexpr float kSame = 1.0e-3f;
            std::stable_sort(reading.begin(), reading.end(),
                             [&](uint32_t a, uint32_t b) { return distance[a] < distance[b] - kSame; });
            return reading;
        }
        case QUILLON_ORDER_SHUFFLED: {
            // A Fisher-Yates shuffle from the end. The order depends only on the seed and the
            // letter count, so planning the same title again gives the same order.
            uint64_t state = seed;
            for (std::size_t i = reading.size(); i > 1; --i) {
                const auto j = std::size_t(splitmix(state) % i);
                std::swap(reading[i - 1], reading[j]);
            }
            return reading;
        }
        default:
            return reading;
    }
}

// A 64-bit FNV-1a hash taken over whole UTF-16 units instead of bytes. It stops at the terminator
// or at capacity, so the text need not be terminated.
uint64_t shuffleSeed(const char16_t* text, std::size_t capacity) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        h ^= uint64_t(text[i]);
        h *= 0x100000001B3ull;
    }
    return h;
}

// Returns the delay, shortened where needed so that the last letter's turn still fits into the
// effect. The result can be 0, which lettersActive takes as no stagger for Cascade and Typewriter
// and planLetters replaces with a lag of its own for the waves.
int32_t fitLetterDelay(LetterMode mode, int32_t delay, uint32_t letters, uint32_t length,
                       const TitleSettings& s, bool ownFades) {
    // Fewer than two letters have no gap to shorten; leaving here also keeps gaps at 1 or more for
    // the divisions below.
    if (letters < 2 || delay <= 0) return delay;
    const int64_t gaps = int64_t(letters) - 1;
    const int64_t L = std::max<int64_t>(int32_t(length), 0);
    int64_t flyIn = std::max(s.flyInFields, 0), flyOut = std::max(s.flyOutFields, 0);
    // When cascading letters fade by themselves, a letter is busy for the longer of its flight and
    // its fade.
    if (ownFades && mode == LetterMode::Cascade) {
        flyIn = std::max<int64_t>(flyIn, std::max(s.fadeInFields, 0));
        flyOut = std::max<int64_t>(flyOut, std::max(s.fadeOutFields, 0));
    }
    int64_t most = delay;
    switch (mode) {
        case LetterMode::Whole:
            return delay;
        // With length 200, 25 fields each way and 11 letters, 149 spare fields over 2 * 10 gaps
        // allow a delay of 7. The last letter then arrives at field 95 and the first starts to
        // leave after field 105.
        case LetterMode::Cascade: {
            const int64_t phases = (flyIn > 0 ? 1 : 0) + (flyOut > 0 ? 1 : 0);
            if (phases == 0) return delay;  // nothing runs by the delay
            // The last letter arrives within the effect, before the first leaves.
            most = std::max<int64_t>(L - 1 - flyIn - flyOut, 0) / (phases * gaps);
            break;
        }
        // The last letter must appear before the exit begins: length 100, an exit of 20 and 11
        // letters leave 79 / 10 = 7.
        case LetterMode::Typewriter:
            most = std::max<int64_t>(L - 1 - flyOut, 0) / gaps;
            break;
        // Here the delay is the lag from letter to letter, and the last letter must start waving
        // while the title still stands.
        case LetterMode::Wave:
        case LetterMode::WaveTurn:
            most = std::max<int64_t>(L - flyIn - flyOut - 1, 0) / gaps;
            break;
    }
    return int32_t(std::min<int64_t>(delay, most));
}

// Cascade and Typewriter need a delay to differ from the whole title. The waves run without one,
// because planLetters then takes the lag from the period.
bool lettersActive(const LetterPlan& letters) {
    switch (letters.mode) {
        case LetterMode::Whole:
            return false;
        case LetterMode::Cascade:
        case LetterMode::Typewriter:
            return letters.count > 0 && letters.delay > 0;
        case LetterMode::Wave:
        case LetterMode::WaveTurn:
            return letters.count > 0;
    }
    return false;
}

// Expects lines and sequence to match rests letter for letter, and a delay already shortened by
// fitLetterDelay.
void planLetters(LetterPlan& letters, const TitleSettings& s, const std::vector<Vec3>& rests,
                 const std::vector<uint32_t>& lines, const std::vector<uint32_t>& sequence, uint32_t delay,
                 bool ownFades) {
    letters.mode = letterModeOf(s.textOptions);
    letters.delay = delay;
    const uint32_t fadeIn = uint32_t(std::max(s.fadeInFields, 0));
    letters.fades = ownFades && delay > 0 &&
                    ((letters.mode == LetterMode::Cascade && (s.fadeInFields != 0 || s.fadeOutFields != 0)) ||
                     (letters.mode == LetterMode::Typewriter && fadeIn > 0));
    // Capping the fade at the delay makes each typed letter fully visible before the next one
    // appears.
    letters.typeFade = letters.mode == LetterMode::Typewriter ? std::min(fadeIn, delay) : 0;
    letters.count = uint32_t(rests.size());
    letters.rest = rests;
    // Turns the sequence round: the sequence 2, 0, 1 gives the ranks 1, 2, 0 for letters 0, 1, 2.
    letters.rank.assign(rests.size(), 0);
    for (std::size_t i = 0; i < sequence.size() && i < rests.size(); ++i)
        letters.rank[sequence[i]] = uint32_t(i);

    const float size = float(s.textSize) * kTextUnit;
    // The 0.3 stands only for a letter alone on its line; the loop replaces it for the others. At
    // textSize 200 the pivot height is 0.5.
    letters.pivot.assign(rests.size(), Vec3{0.3f * size, 0.5f * size, 0.0f});
    for (std::size_t i = 0; i < rests.size(); ++i) {
        // Half the way to the next letter of the line (or from the one before).
        if (i + 1 < rests.size() && lines[i + 1] == lines[i])
            letters.pivot[i][kX] = 0.5f * std::fabs(rests[i + 1][kX] - rests[i][kX]);
        else if (i > 0 && lines[i - 1] == lines[i])
            letters.pivot[i][kX] = 0.5f * std::fabs(rests[i][kX] - rests[i - 1][kX]);
    }

    const uint32_t options = uint32_t(s.textOptions);
    uint32_t amplitude = (options >> QUILLON_WAVE_AMPLITUDE_SHIFT) & 0xFFu;
    uint32_t period = (options >> QUILLON_WAVE_PERIOD_SHIFT) & 0xFFu;
    // A stored 0 selects the default. For the period this also matters because letterPose divides
    // by it.
    if (amplitude == 0) amplitude = QUILLON_WAVE_AMPLITUDE_DEFAULT;
    if (period == 0) period = QUILLON_WAVE_PERIOD_DEFAULT;
    // For WaveTurn the amplitude is an angle in degrees, for Wave a percentage of the text size:
    // 25 at textSize 200 lifts a letter by 0.25 units.
    letters.amplitude =
        letters.mode == LetterMode::WaveTurn ? float(amplitude) : float(amplitude) / 100.0f * size;
    letters.period = float(period);
    // Without a delay neighbouring letters are a tenth of a period apart, 5 fields for a period of
    // 50.
    letters.lag = delay > 0 ? float(delay) : float(period) / 10.0f;
    // The matrix holds for the rest rotation only, which suffices because modelPose keeps a
    // cascading model at rest.
    letters.toModel = inverseModelTurn(toVec3(s.restRotation));
}

bool letterFadesActive(const LetterPlan& letters) {
    return letters.fades && lettersActive(letters);
}

// Gives the share of the fade that belongs to the whole title; letterAlpha has the rest. A cascade
// with its own fades leaves both to the letters, so the title stays opaque here.
float titleAlpha(const MotionPlan& plan, const LetterPlan& letters, uint32_t n, uint32_t length) {
    if (!letterFadesActive(letters)) return fadeAlpha(plan, n, length);
    if (letters.mode == LetterMode::Cascade) return 1.0f;
    // A typewriter: the fade-out stays the whole title's.
    const auto fadeOut = static_cast<uint32_t>(plan.fadeOutFields);
    // Without a fade-out a field past the end stays opaque here, whereas fadeAlpha would give 0.
    if (fadeOut != 0 && n > length - fadeOut)
        return static_cast<float>(length - std::min(n, length)) * plan.fadeOutStep;
    return 1.0f;
}

float letterAlpha(const MotionPlan& plan, const LetterPlan& letters, uint32_t k, uint32_t n,
                  uint32_t length) {
    // Rank and delay are widened so that their product cannot overflow 32 bits. The letter index k
    // must be below letters.count.
    const uint64_t rank = letters.rank[k], delay = letters.delay;
    const uint64_t start = rank * delay;
    const uint64_t since = uint64_t(n) > start ? uint64_t(n) - start : 0;
    switch (letters.mode) {
        case LetterMode::Cascade: {
            // Before its start the letter waits at the first field of its fade-in.
            const auto fadeIn = static_cast<uint32_t>(plan.fadeInFields);
            if (fadeIn != 0 && since < fadeIn) return static_cast<float>(since) * plan.fadeInStep;
            // Moves the clock ahead by the delays of the letters still to come, so the first
            // letter fades out first and the last one ends with the effect. With 11 letters, delay
            // 7, length 200 and a fade-out of 25, the first starts to fade at field 106 and the
            // last at 176. Capping at length keeps letters that are done at 0.
            const uint64_t later = (uint64_t(letters.count) - 1 - rank) * delay;
            return fadeAlpha(plan, uint32_t(std::min<uint64_t>(uint64_t(n) + later, length)), length);
        }
        case LetterMode::Typewriter:
            // A letter not yet typed reports full alpha, since letterPose is what hides it.
            // Counting from since + 1 makes it show in its very first field: a fade of 4 gives
            // 0.25, 0.5, 0.75 and 1.
            if (uint64_t(n) < start || letters.typeFade == 0 || since + 1 >= letters.typeFade) return 1.0f;
            return static_cast<float>(since + 1) / static_cast<float>(letters.typeFade);
        case LetterMode::Whole:
        case LetterMode::Wave:
        case LetterMode::WaveTurn:
            return 1.0f;
    }
    return 1.0f;
}

// In an active cascade the letters carry the flight and the spin, so the model must stand still or
// both would be applied twice.
TitlePose modelPose(const MotionPlan& plan, const LetterPlan& letters, const TitleSettings& s, uint32_t n,
                    uint32_t length) {
    if (letters.mode == LetterMode::Cascade && lettersActive(letters))
        return {toVec3(s.restPosition), toVec3(s.restRotation)};
    return titlePose(plan, s, n, length);
}

// Gives one letter's pose inside the model and goes together with modelPose for the same field. It
// does not check lettersActive: for a cascade without a delay modelPose already moves the title,
// and the offsets from here must not be added.
LetterPose letterPose(const MotionPlan& plan, const LetterPlan& letters, const TitleSettings& s, uint32_t k,
                      uint32_t n, uint32_t length) {
    LetterPose out;
    out.position = letters.rest[k];
    const uint64_t rank = letters.rank[k], delay = letters.delay;
    switch (letters.mode) {
        case LetterMode::Whole:
            return out;
        case LetterMode::Typewriter:
            // The letter shows from field rank * delay on, so the one with rank 0 is there from
            // the start.
            if (uint64_t(n) < rank * delay) {
                out.hidden = true;
                out.position[kZ] -= kHiddenDepth;
            }
            return out;
        case LetterMode::Cascade: {
            // The letter's own clock: its entry starts rank delays late, its
            // exit as many delays after the first letter's, so the last one
            // leaves at the effect's end.
            const uint64_t start = rank * delay;
            const uint64_t in = uint64_t(n) > start ? uint64_t(n) - start : 0;
            uint64_t clock = in;
            // Once its entry is over the letter changes to the exit clock. With 11 letters, delay
            // 7, length 200 and 25 fields each way, rank 3 enters from field 21 to 46 and moves
            // out from field 127, when 127 + 49 passes 175. The jump between the clocks does not
            // show, since a fitted delay puts both in the standing time.
            if (in >= uint64_t(uint32_t(plan.flyInFields))) {
                const uint64_t later = (uint64_t(letters.count) - 1 - rank) * delay;
                clock = std::min<uint64_t>(uint64_t(n) + later, length);
            }
            const TitlePose pose = titlePose(plan, s, uint32_t(clock), length);
            // The flight is planned in scene axes but a letter's position is in the model's, so
            // the offset from rest is turned into that frame first.
            const Vec3 offset = apply(letters.toModel, {pose.position[kX] - s.restPosition[kX],
                                                        pose.position[kY] - s.restPosition[kY],
                                                        pose.position[kZ] - s.restPosition[kZ]});
            out.rotation = {pose.rotation[kX] - s.restRotation[kX], pose.rotation[kY] - s.restRotation[kY],
                            pose.rotation[kZ] - s.restRotation[kZ]};
            const Vec3 moved{out.position[kX] + offset[kX], out.position[kY] + offset[kY],
                             out.position[kZ] + offset[kZ]};
            // The pivot correction comes after the flight offset and changes only the position;
            // the rotation is returned as it is.
            out.position = aboutPivot(moved, letters.pivot[k], out.rotation);
            return out;
        }
        case LetterMode::Wave:
        case LetterMode::WaveTurn: {
            const auto flyIn = uint32_t(plan.flyInFields), flyOut = uint32_t(plan.flyOutFields);
            // Signed, so that an exit longer than the effect gives a negative end and no wave
            // instead of a wrapped, huge one.
            const int64_t standEnd = int64_t(length) - int64_t(flyOut);
            const double t = double(n) - double(flyIn) - double(rank) * double(letters.lag);
            // The letter rests until the wave reaches it, and again from the field where the
            // standing time ends.
            if (t <= 0.0 || int64_t(n) >= standEnd) return out;
            // Lets the swing die away over the last period, so there is no jump when the exit
            // begins. With standEnd 180 and a period of 50 the factor is 1 at field 129, 0.5 at
            // 154 and 0 at 179.
            const double taper =
                std::clamp(double(standEnd - 1 - int64_t(n)) / double(letters.period), 0.0, 1.0);
            // The sine starts from 0 at t = 0, so the letter leaves its rest position smoothly.
            const auto wave = float(double(letters.amplitude) *
                                    std::sin(double(kTwoPi) * t / double(letters.period)) * taper);
            if (letters.mode == LetterMode::Wave) {
                out.position[kY] += wave;
            } else {
                // The swing is an angle about the vertical axis, and the pivot keeps the letter
                // turning on its middle rather than on its origin.
                out.rotation = {0.0f, wave, 0.0f};
                out.position = aboutPivot(out.position, letters.pivot[k], out.rotation);
            }
            return out;
        }
    }
    return out;
}

}  // namespace quillon
