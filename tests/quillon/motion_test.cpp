// motion_test.cpp: planning and evaluating fades, fly-in, fly-out and spin.
#include "motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace {

using quillon::MotionPlan;
using quillon::TitleBox;
using quillon::TitlePose;

// A field has half the lines of a frame, so the aspect is 720 / (2 x 288) = 1.25.
constexpr float kAspect = 1.25f;  // 720 x 288 fields
constexpr int32_t kFps = 25;

// A title centred on its origin, 4 wide and 1 high.
constexpr TitleBox kCentredBox{-2.0f, 2.0f, -0.5f, 0.5f, -0.1f, 0.1f};

// The record is zeroed first, so a test that sets nothing more has no entry, no exit, no fades and
// no turning axes. spinSpeed needs its own value because 0 is a real speed, half the rate of 1.
TitleSettings restingAt(float x, float y, float z) {
    TitleSettings s{};
    s.restPosition[0] = x;
    s.restPosition[1] = y;
    s.restPosition[2] = z;
    s.spinSpeed = 1;
    return s;
}

// Fills one plan through both set-up calls. Aspect and frame rate are fixed here, so the numbers
// expected from it hold for 1.25 and 25 frames a second; tests of other values call planMovement
// themselves.
MotionPlan planFor(const TitleSettings& s, const TitleBox& box = kCentredBox) {
    MotionPlan plan;
    quillon::planFades(plan, s);
    quillon::planMovement(plan, s, box, kAspect, kFps);
    return plan;
}

TEST(Motion, FrameAspectOfAFieldSize) {
    EXPECT_FLOAT_EQ(quillon::frameAspect(720, 288), 1.25f);
    EXPECT_FLOAT_EQ(quillon::frameAspect(0x10000 + 720, 288), 1.25f);  // low 16 bits only
}

// The entry is linear: the velocity is the way from start to rest divided by flyInFields, and
// field n stands n steps from the start until the entry is over.
TEST(Motion, FlyInFromTheLeft) {
    TitleSettings s = restingAt(0.0f, 0.0f, -15.0f);
    s.flyInDirection = 3;
    s.flyInFields = 50;
    const MotionPlan plan = planFor(s);

    EXPECT_FLOAT_EQ(plan.startPosition[0], -6.5f);  // -5.5 - (maxX - 1)
    // The way from -6.5 to 0 in 50 fields: 6.5 / 50 = 0.13.
    EXPECT_FLOAT_EQ(plan.flyInVelocity[0], 0.13f);
    EXPECT_EQ(plan.flyInVelocity[1], 0.0f);
    EXPECT_EQ(plan.flyInVelocity[2], 0.0f);

    const TitlePose first = quillon::titlePose(plan, s, 0, 100);
    EXPECT_FLOAT_EQ(first.position[0], -6.5f);
    EXPECT_EQ(first.position[2], -15.0f);
    // 49 steps cover 6.37, which leaves -6.5 + 6.37 = -0.13, one step before rest. The product
    // carries rounding, hence the tolerance.
    EXPECT_NEAR(quillon::titlePose(plan, s, 49, 100).position[0], -0.13f, 1e-5f);
    // From field 50 the pose must be the rest position itself, so the checks are exact: a
    // remainder of the stepping would leave the title standing slightly off.
    const TitlePose arrived = quillon::titlePose(plan, s, 50, 100);
    EXPECT_EQ(arrived.position[0], 0.0f);
    EXPECT_EQ(arrived.position[1], 0.0f);
    EXPECT_EQ(arrived.position[2], -15.0f);
}

TEST(Motion, FarEntryWidensTheEdgesAndStartsDeep) {
    TitleSettings s = restingAt(0.0f, 0.0f, -15.0f);
    s.flyInDirection = 3;
    s.flyInDepth = 2;
    s.flyInFields = 50;
    const MotionPlan plan = planFor(s);
    // A far entry multiplies the edge by 5.5: -6.5 x 5.5 = -35.75.
    EXPECT_FLOAT_EQ(plan.startPosition[0], -35.75f);
    EXPECT_EQ(plan.startPosition[2], -50.0f);
    EXPECT_FLOAT_EQ(plan.flyInVelocity[2], 0.7f);  // (-15 + 50) / 50

    TitleSettings near = s;
    near.flyInDepth = 1;  // from the camera plane, edges as they are
    const MotionPlan nearPlan = planFor(near);
    EXPECT_FLOAT_EQ(nearPlan.startPosition[0], -6.5f);
    EXPECT_EQ(nearPlan.startPosition[2], 0.0f);
    // From z 0 to -15 in 50 fields is -15 / 50 = -0.3.
    EXPECT_FLOAT_EQ(nearPlan.flyInVelocity[2], -0.3f);
}

// The depth codes differ between entry and exit: flyOutDepth 1 ends at z -50, while flyInDepth 1
// starts at z 0.
TEST(Motion, FarExitToTheLeft) {
    TitleSettings s = restingAt(0.0f, 0.0f, -15.0f);
    s.flyOutDirection = 7;
    s.flyOutDepth = 1;
    s.flyOutFields = 20;
    const MotionPlan plan = planFor(s);
    EXPECT_FLOAT_EQ(plan.flyOutVelocity[2], -1.75f);             // (-50 + 15) / 20
    EXPECT_FLOAT_EQ(plan.flyOutVelocity[0], -6.5f * 5.5f / 20);  // towards leftOut x 5.5
    EXPECT_EQ(plan.flyOutVelocity[1], 0.0f);

    // The exit takes the last 20 of 100 fields and counts its steps from field 80, so field 80 is
    // zero steps along and field 81 is one.
    EXPECT_EQ(quillon::titlePose(plan, s, 80, 100).position[2], -15.0f);  // still at rest
    const TitlePose step = quillon::titlePose(plan, s, 81, 100);
    EXPECT_FLOAT_EQ(step.position[2], -16.75f);
    // One step from x 0: -35.75 / 20 = -1.7875. By field 99 there have been 19 steps, so z is -15
    // - 19 x 1.75 = -48.25.
    EXPECT_FLOAT_EQ(step.position[0], -1.7875f);
    // The last field is one step short of the end point.
    EXPECT_FLOAT_EQ(quillon::titlePose(plan, s, 99, 100).position[2], -48.25f);
}

// One code serves as entry and exit direction in the same case, so a row holds both end points.
struct DirectionCase {
    int32_t direction;
    float entryX, entryY;  // where the entry starts
    float exitX, exitY;    // where the exit ends
};

TEST(Motion, DirectionsPickTheirEdges) {
    // Rest (1, -1); an off-centre box so that every edge differs:
    // leftIn -6.5, rightIn 7.5, bottomIn -4.3, topIn 5.3,
    // rightOut 7.5, leftOut -6.5, topOut 4.3, bottomOut -5.3.
    const TitleBox box{-3.0f, 2.0f, -1.5f, 0.5f, 0.0f, 0.0f};
    // A code names the direction of travel, so entry and exit use opposite edges: 1 comes in at
    // the bottom and leaves at the top, 3 runs from left to right. Codes outside 1 to 8 give no
    // movement. The negative ones, down to the smallest int32_t, catch a code used as an index
    // without a range check.
    const DirectionCase cases[] = {
        {0, 1.0f, -1.0f, 1.0f, -1.0f},  {1, 1.0f, -4.3f, 1.0f, 4.3f},
        {2, -6.5f, -4.3f, 7.5f, 4.3f},  {3, -6.5f, -1.0f, 7.5f, -1.0f},
        {4, -6.5f, 5.3f, 7.5f, -5.3f},  {5, 1.0f, 5.3f, 1.0f, -5.3f},
        {6, 7.5f, 5.3f, -6.5f, -5.3f},  {7, 7.5f, -1.0f, -6.5f, -1.0f},
        {8, 7.5f, -4.3f, -6.5f, 4.3f},  {9, 1.0f, -1.0f, 1.0f, -1.0f},
        {-1, 1.0f, -1.0f, 1.0f, -1.0f}, {std::numeric_limits<int32_t>::min(), 1.0f, -1.0f, 1.0f, -1.0f},
    };
    for (const DirectionCase& c : cases) {
        SCOPED_TRACE(c.direction);
        TitleSettings s = restingAt(1.0f, -1.0f, -15.0f);
        s.flyInDirection = c.direction;
        s.flyOutDirection = c.direction;
        s.flyInFields = 40;
        s.flyOutFields = 40;
        const MotionPlan plan = planFor(s, box);
        EXPECT_NEAR(plan.startPosition[0], c.entryX, 1e-5f);
        EXPECT_NEAR(plan.startPosition[1], c.entryY, 1e-5f);
        // The plan holds no exit end point, so it is rebuilt as rest + fields x velocity. For code
        // 2, x moves (7.5 - 1) / 40 = 0.1625 a field, and 1 + 40 x 0.1625 = 7.5.
        EXPECT_NEAR(1.0f + 40 * plan.flyOutVelocity[0], c.exitX, 1e-4f);
        EXPECT_NEAR(-1.0f + 40 * plan.flyOutVelocity[1], c.exitY, 1e-4f);
        // A component that stays at rest does not move.
        if (c.entryX == 1.0f) {
            EXPECT_EQ(plan.flyInVelocity[0], 0.0f);
        }
        if (c.entryY == -1.0f) {
            EXPECT_EQ(plan.flyInVelocity[1], 0.0f);
        }
        if (c.exitX == 1.0f) {
            EXPECT_EQ(plan.flyOutVelocity[0], 0.0f);
        }
        if (c.exitY == -1.0f) {
            EXPECT_EQ(plan.flyOutVelocity[1], 0.0f);
        }
        // Both depth codes are 0 here, which keeps the title at its resting z throughout.
        EXPECT_EQ(plan.flyInVelocity[2], 0.0f);
        EXPECT_EQ(plan.flyOutVelocity[2], 0.0f);
    }
}

struct SpinRateCase {
    int32_t fps, speed, reverse;
    float degreesPerField;
};

TEST(Motion, SpinRateFollowsFrameRateSpeedAndReverse) {
    // Speed 1 turns 90 / fps degrees a field: 3.6 at 25, 3.0 at 30. Speed 0 halves that, 2 doubles
    // it, and an unknown speed such as 7 counts as 1. Reverse changes the sign for exactly 1, not
    // for 2. A frame rate of zero or less gives no spin instead of a division by zero or a
    // backwards turn.
    const SpinRateCase cases[] = {
        {25, 1, 0, 3.6f}, {25, 0, 0, 1.8f}, {25, 2, 0, 7.2f}, {25, 1, 1, -3.6f}, {25, 0, 1, -1.8f},
        {25, 7, 0, 3.6f}, {25, 1, 2, 3.6f}, {30, 1, 0, 3.0f}, {0, 1, 0, 0.0f},   {-25, 2, 1, 0.0f},
    };
    for (const SpinRateCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps, speed " << c.speed << ", reverse " << c.reverse);
        TitleSettings s{};
        s.spinSpeed = c.speed;
        s.spinReverse = c.reverse;
        // Code 4 turns z alone, so the rate shows in element 2 of the plan's spin.
        s.spinAxes = 4;
        EXPECT_FLOAT_EQ(quillon::spinRate(s, c.fps), c.degreesPerField);
        MotionPlan plan;
        quillon::planMovement(plan, s, kCentredBox, kAspect, c.fps);
        EXPECT_FLOAT_EQ(plan.spinIn[2], c.degreesPerField);
        // Entry and exit spin alike, so the title keeps its sense of turning when it leaves.
        EXPECT_EQ(plan.spinOut, plan.spinIn);
    }
}

TEST(Motion, SpinAxesSelectTheTurningAxes) {
    // The index is the spinAxes code: none, all, x, y, z, x and y, y and z, x and z.
    const std::array<bool, 3> turning[] = {{false, false, false}, {true, true, true},   {true, false, false},
                                           {false, true, false},  {false, false, true}, {true, true, false},
                                           {false, true, true},   {true, false, true}};
    for (int32_t axes = -1; axes <= 9; ++axes) {
        SCOPED_TRACE(axes);
        TitleSettings s = restingAt(0.0f, 0.0f, -15.0f);
        s.spinAxes = axes;
        const MotionPlan plan = planFor(s);
        // The range test keeps codes -1, 8 and 9 from reading outside the table; they are expected
        // to turn nothing, like code 0.
        const std::array<bool, 3> want = axes >= 0 && axes <= 7 ? turning[axes] : turning[0];
        for (int i = 0; i < 3; ++i) EXPECT_EQ(plan.spinIn[i], want[i] ? 3.6f : 0.0f) << "axis " << i;
    }
}

// Spin is planned backwards from the rest rotation, so the title arrives at its set angle however
// long the entry lasts. Axes that do not turn hold their rest angle from the start.
TEST(Motion, SpinArrivesAtTheRestRotation) {
    TitleSettings s = restingAt(0.0f, 0.0f, -15.0f);
    s.restRotation[0] = 10.0f;
    s.restRotation[1] = 20.0f;
    s.restRotation[2] = 30.0f;
    s.spinAxes = 2;  // x only
    s.flyInFields = 50;
    s.flyOutFields = 20;
    const MotionPlan plan = planFor(s);
    EXPECT_FLOAT_EQ(plan.startRotation[0], -170.0f);  // 10 - 50 x 3.6
    EXPECT_EQ(plan.startRotation[1], 20.0f);
    EXPECT_EQ(plan.startRotation[2], 30.0f);

    // -170 + 49 x 3.6 = 6.4, one step of 3.6 before the rest angle of 10.
    EXPECT_NEAR(quillon::titlePose(plan, s, 49, 100).rotation[0], 6.4f, 1e-4f);
    const TitlePose standing = quillon::titlePose(plan, s, 50, 100);
    EXPECT_EQ(standing.rotation[0], 10.0f);
    EXPECT_EQ(standing.rotation[1], 20.0f);
    // Field 81 is one step into an exit that starts at field 80: 10 + 3.6 = 13.6.
    EXPECT_FLOAT_EQ(quillon::titlePose(plan, s, 81, 100).rotation[0], 13.6f);
}

// The durations decide, not the codes: directions and spin axes are set, but with zero fields of
// entry and exit the title neither moves nor turns.
TEST(Motion, WithoutEntryOrExitEveryFieldRests) {
    TitleSettings s = restingAt(0.5f, -0.25f, -12.0f);
    s.restRotation[1] = 45.0f;
    s.spinAxes = 1;
    s.flyInDirection = 3;
    s.flyOutDirection = 5;
    const MotionPlan plan = planFor(s);
    for (uint32_t n = 0; n < 100; ++n) {
        const TitlePose pose = quillon::titlePose(plan, s, n, 100);
        ASSERT_EQ(pose.position, (quillon::Vec3{0.5f, -0.25f, -12.0f})) << n;
        ASSERT_EQ(pose.rotation, (quillon::Vec3{0.0f, 45.0f, 0.0f})) << n;
    }
}

struct AlphaCase {
    uint32_t n;
    float alpha;
};

TEST(Motion, FadesRiseAndFall) {
    TitleSettings s{};
    s.fadeInFields = 10;
    s.fadeOutFields = 10;
    MotionPlan plan;
    quillon::planFades(plan, s);
    ASSERT_TRUE(quillon::fadesActive(plan));
    // The rise is n / 10 and the fall (100 - n) / 10, so field 91 gives 0.9. Beyond field 100 an
    // unsigned 100 - n would wrap to a huge number and show the title again, which the last two
    // rows rule out.
    const AlphaCase cases[] = {{0, 0.0f},
                               {5, 0.5f},
                               {9, 0.9f},
                               {10, 1.0f},
                               {90, 1.0f},
                               {91, 0.9f},
                               {99, 0.1f},
                               {100, 0.0f},
                               // a field past the effect's end stays faded out
                               {101, 0.0f},
                               {4000000000u, 0.0f}};
    for (const AlphaCase& c : cases) {
        EXPECT_FLOAT_EQ(quillon::fadeAlpha(plan, c.n, 100), c.alpha) << "field " << c.n;
    }

    TitleSettings outOnly{};
    outOnly.fadeOutFields = 4;
    MotionPlan outPlan;
    quillon::planFades(outPlan, outOnly);
    EXPECT_TRUE(quillon::fadesActive(outPlan));
    // With no fade-in, field 0 is already at full alpha; the rise must not be worked out as 0 / 0.
    EXPECT_EQ(quillon::fadeAlpha(outPlan, 0, 100), 1.0f);

    MotionPlan none;
    quillon::planFades(none, TitleSettings{});
    EXPECT_FALSE(quillon::fadesActive(none));
}

// Every set-up writes the whole movement plan, so a plan reused from an
// earlier scene gives the same fields as a fresh one, whatever the inputs.
TEST(Motion, PlanningOverAnOldPlanMatchesAFreshOne) {
    // The fixed seed gives the engine the same sequence of words in each run.
    std::mt19937 random(7);  // 32-bit words
    auto randomSettings = [&random] {
        TitleSettings s;
        auto* bytes = reinterpret_cast<unsigned char*>(&s);
        // Filling byte by byte reaches all members, so floats may be NaN or infinite and codes far
        // out of range.
        for (std::size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<unsigned char>(random());
        // Mostly known enum values and short durations, sometimes anything.
        if (random() % 4 != 0) {
            // The ranges run one past the known codes, 9 for directions and 8 for axes, and the
            // durations include 0.
            s.flyInDirection = static_cast<int32_t>(random() % 10);
            s.flyOutDirection = static_cast<int32_t>(random() % 10);
            s.flyInDepth = static_cast<int32_t>(random() % 3);
            s.flyOutDepth = static_cast<int32_t>(random() % 3);
            s.spinAxes = static_cast<int32_t>(random() % 9);
            s.flyInFields = static_cast<int32_t>(random() % 60);
            s.flyOutFields = static_cast<int32_t>(random() % 60);
        }
        return s;
    };
    auto randomBox = [&random] {
        std::uniform_real_distribution<float> extent(-20.0f, 20.0f);
        // The extents are drawn independently, so a minimum may lie above its maximum.
        TitleBox box{extent(random), extent(random), extent(random), extent(random), 0.0f, 0.0f};
        if (random() % 8 == 0) box.maxX = std::numeric_limits<float>::quiet_NaN();
        return box;
    };
    const float aspects[] = {1.25f, 0.0f, -1.0f, std::numeric_limits<float>::infinity()};
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        const TitleSettings s = randomSettings();
        const TitleBox box = randomBox();
        const float aspect = aspects[round % 4];
        // Four aspects against a zero rate in one round of five: all pairings come up within 20
        // rounds.
        const int32_t fps = round % 5 == 0 ? 0 : 25;

        MotionPlan fresh;
        quillon::planMovement(fresh, s, box, aspect, fps);
        MotionPlan reused;
        // Leaves the results of unrelated inputs in the plan; a member that the next call skipped
        // would keep them and differ from the fresh plan.
        quillon::planMovement(reused, randomSettings(), randomBox(), 1.0f, 30);
        quillon::planMovement(reused, s, box, aspect, fps);
        // Bytes are compared because NaN results are expected, and NaN never equals itself under
        // ==.
        ASSERT_EQ(std::memcmp(&fresh, &reused, sizeof fresh), 0);

        const auto length = static_cast<uint32_t>(random());
        // The length may be any 32-bit value; for 0, length - 1 wraps to the largest field number.
        for (uint32_t n : {0u, 1u, length / 2, length - 1, length, 0xFFFFFFFFu}) {
            const TitlePose a = quillon::titlePose(fresh, s, n, length);
            const TitlePose b = quillon::titlePose(fresh, s, n, length);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        }
    }
}

}  // namespace

namespace {

// Letters fade on their own only where the library draws each at an alpha
// of its own: without it a cascade's or typewriter's textures take the
// whole title's fade and the fit counts only the flights. With it a
// cascade's letter runs the fades on its own clocks (its fade-out as many
// delays early as it has letters after it), and a typewriter's letter fades
// in over at most one delay while the title keeps only its fade-out.
TEST(Motion, LettersFadeOnTheirOwnOnlyWithTheLibrarysAlpha) {
    TitleSettings s{};
    s.fadeInFields = 10;
    s.fadeOutFields = 10;
    MotionPlan plan;
    quillon::planFades(plan, s);
    const std::vector<quillon::Vec3> rests = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::vector<uint32_t> lines = {0, 0, 0}, sequence = {0, 1, 2};
    constexpr uint32_t kLength = 100, kDelay = 4;
    for (const int32_t mode : {QUILLON_LETTERS_CASCADE, QUILLON_LETTERS_TYPEWRITER}) {
        SCOPED_TRACE(mode);
        // The letter mode shares textOptions with other bits and is stored shifted; letterModeOf
        // takes it out again.
        s.textOptions = mode << QUILLON_LETTER_MODE_SHIFT;
        quillon::LetterPlan whole, own;
        quillon::planLetters(whole, s, rests, lines, sequence, kDelay, false);
        quillon::planLetters(own, s, rests, lines, sequence, kDelay, true);
        EXPECT_FALSE(quillon::letterFadesActive(whole));
        EXPECT_TRUE(quillon::letterFadesActive(own));
        for (uint32_t n = 0; n <= kLength; ++n)
            EXPECT_EQ(quillon::titleAlpha(plan, whole, n, kLength), quillon::fadeAlpha(plan, n, kLength))
                << n;
        EXPECT_EQ(quillon::fitLetterDelay(quillon::letterModeOf(s.textOptions), 40, 3, kLength, s, false), 40)
            << "no flight: nothing to fit without fades of its own";
    }
    s.textOptions = QUILLON_LETTERS_CASCADE << QUILLON_LETTER_MODE_SHIFT;
    // The last of three letters starts two delays late and the first ends two delays early, so
    // four delays and both 10-field fades must fit in 99 fields: 79 / 4 = 19.
    EXPECT_EQ(quillon::fitLetterDelay(quillon::LetterMode::Cascade, 40, 3, kLength, s, true), (99 - 20) / 4);
    quillon::LetterPlan cascade;
    quillon::planLetters(cascade, s, rests, lines, sequence, kDelay, true);
    // Letter k starts at field 4k and is gone at 100 - 4 x (2 - k). Letter 1 at field 9 is 5
    // fields into its rise, 0.5; it ends at 96, so field 88 gives 8 / 10 = 0.8. Letter 0 ends at
    // 92.
    const struct {
        uint32_t k, n;
        float alpha;
    } cascadeCases[] = {{0, 0, 0.0f},  {0, 5, 0.5f},  {1, 3, 0.0f},  {1, 9, 0.5f},  {2, 18, 1.0f},
                        {0, 92, 0.0f}, {0, 83, 0.9f}, {1, 88, 0.8f}, {2, 99, 0.1f}, {2, 90, 1.0f}};
    for (const auto& c : cascadeCases)
        EXPECT_NEAR(quillon::letterAlpha(plan, cascade, c.k, c.n, kLength), c.alpha, 1e-6f)
            << "letter " << c.k << " field " << c.n;
    // The title's factor stays at 1, or the fades would be applied twice.
    for (uint32_t n = 0; n <= kLength; ++n) EXPECT_EQ(quillon::titleAlpha(plan, cascade, n, kLength), 1.0f);

    s.textOptions = QUILLON_LETTERS_TYPEWRITER << QUILLON_LETTER_MODE_SHIFT;
    quillon::LetterPlan typed;
    quillon::planLetters(typed, s, rests, lines, sequence, kDelay, true);
    // The fade-in of 10 fields is longer than the delay, so it is cut to the delay of 4.
    EXPECT_EQ(typed.typeFade, kDelay);
    // Letter k is typed at field 4k and counts that field as its first step: letter 0 starts at 1
    // / 4, and letter 1 at field 5 is at 2 / 4.
    const struct {
        uint32_t k, n;
        float alpha;
    } typedCases[] = {{0, 0, 0.25f}, {0, 3, 1.0f}, {1, 5, 0.5f}, {2, 2, 1.0f} /* not typed: hidden */};
    for (const auto& c : typedCases)
        EXPECT_FLOAT_EQ(quillon::letterAlpha(plan, typed, c.k, c.n, kLength), c.alpha)
            << "letter " << c.k << " field " << c.n;
    EXPECT_EQ(quillon::titleAlpha(plan, typed, 0, kLength), 1.0f) << "the fade-in is the letters'";
    EXPECT_FLOAT_EQ(quillon::titleAlpha(plan, typed, 95, kLength), 0.5f) << "the fade-out the title's";
}

}  // namespace
