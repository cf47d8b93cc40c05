// plan_test.cpp: parameter values read into plans: which field of the
// effect a frame at a host's time shows (seconds, milliseconds, ffmpeg's
// garbage time, counting), the woven fields' rows, and the values that are
// refused with a message naming them.
#include "plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace f0r;

namespace {

// Builds a parameter set from pairs of parameter and text; parameters left out keep the defaults
// of ParamValues, and one named twice takes its last text. The unit is the number of seconds in
// one step of the host's time, so 0.001 means milliseconds, and 0 makes pictureAt count frames
// instead.
ParamValues values(std::initializer_list<std::pair<Param, const char*>> texts, double unit = 1.0) {
    ParamValues v;
    for (const auto& [p, t] : texts) v.text[size_t(p)] = t;
    v.number[size_t(Param::TimeUnit)] = unit;
    return v;
}

struct TimeCase {
    const char* name;
    ParamValues values;
    double hostTime;
    // Decides the picture only when hostTime and the unit give no usable time.
    int64_t counted;
    // Signed, because a frame shown before the effect starts gets a negative number.
    int64_t picture;
};

class PictureAt : public ::testing::TestWithParam<TimeCase> {};

TEST_P(PictureAt, FromTheHostsTimeOrByCounting) {
    const TimeCase& c = GetParam();
    const auto plan = makePlan(c.values, 720, 576);
    // A refused value would make the picture number meaningless, so the case stops here and prints
    // the message.
    ASSERT_TRUE(plan->problem.empty()) << plan->problem;
    EXPECT_EQ(pictureAt(*plan, c.hostTime, c.counted), c.picture);
}

// Serves as a host time, where counting takes over, and as a size, where it must be refused
// although NaN compares false with both ends of the range.
const double kNan = std::numeric_limits<double>::quiet_NaN();
// What ffmpeg passed for 720-pixel frames on Debian 12.
const double kFfmpegGarbage = -3.6893488147419103e+20;

// With the default 25 pictures a second, 0.44 s gives 0.44 * 25 = 11 and the count of 3 is
// ignored. A start is subtracted: (2.4 - 2) * 25 = 10, and 50 frames at 1 s give 25 - 50 = -25.
// When counting, a start of "1" is one second, so 30 - 25 = 5. Single fields come at 50 a second:
// 0.5 * 50 = 25. The garbage time is finite, so a check for finite numbers alone would let it
// through.
INSTANTIATE_TEST_SUITE_P(
    Hosts, PictureAt,
    ::testing::Values(TimeCase{"melt_seconds", values({}), 0.44, 3, 11},
                      TimeCase{"ffmpeg_milliseconds", values({}, 0.001), 440, 3, 11},
                      TimeCase{"ffmpeg_garbage_counts", values({}, 0.001), kFfmpegGarbage, 7, 7},
                      TimeCase{"not_finite_counts", values({}), kNan, 5, 5},
                      TimeCase{"unit_zero_counts", values({}, 0.0), 100.0, 4, 4},
                      TimeCase{"start_in_seconds", values({{Param::Start, "2s"}}), 2.4, 0, 10},
                      TimeCase{"start_in_frames", values({{Param::Start, "50f"}}), 1.0, 0, -25},
                      TimeCase{"counting_after_start", values({{Param::Start, "1"}}, 0.0), 0, 30, 5},
                      TimeCase{"ntsc_rate", values({{Param::FrameRate, "30000/1001"}}), 1.001, 0, 30},
                      TimeCase{"single_fields_at_twice_the_rate", values({{Param::FieldOrder, "fields"}}),
                               0.5, 0, 25},
                      TimeCase{"times_out_of_order_stand_alone", values({}), 0.08, 40, 2}),
    [](const auto& c) { return std::string(c.param.name); });

// A woven frame n holds fields 2n and 2n + 1, so frame 49 ends the effect with field 99. Frame 50
// would start at field 100, past the length, and frame -1 lies before the start; both give a
// result that tests false.
TEST(FieldNumber, WovenFramesHoldTwoFieldsInsideTheEffect) {
    const auto plan = makePlan(values({{Param::FieldOrder, "tff"}, {Param::Length, "2s"}}), 720, 576);
    ASSERT_TRUE(plan->problem.empty()) << plan->problem;
    EXPECT_EQ(plan->length, 100u);  // 50 frames of two fields
    EXPECT_EQ(fieldNumber(*plan, 0, 0), 0u);
    EXPECT_EQ(fieldNumber(*plan, 0, 1), 1u);
    EXPECT_EQ(fieldNumber(*plan, 49, 1), 99u);
    EXPECT_FALSE(fieldNumber(*plan, 50, 0));
    EXPECT_FALSE(fieldNumber(*plan, -1, 1));
}

TEST(FieldNumber, AnEffectWithoutLengthRunsOn) {
    const auto plan = makePlan(values({}), 720, 576);
    EXPECT_EQ(fieldNumber(*plan, 1000000, 0), 1000000u);
}

// Woven orders render half the rows, 576 / 2 = 288, and step over the other field's; the other two
// orders use every row, so both field indexes start at row 0.
TEST(FieldRows, TheFirstFieldInTimeLiesWhereTheOrderSays) {
    const struct {
        const char* order;
        int first, second, step, height;
    } cases[] = {{"tff", 0, 1, 2, 288},
                 {"bff", 1, 0, 2, 288},
                 {"progressive", 0, 0, 1, 576},
                 {"fields", 0, 0, 1, 576}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        const auto plan = makePlan(values({{Param::FieldOrder, c.order}}), 720, 576);
        ASSERT_TRUE(plan->problem.empty()) << plan->problem;
        EXPECT_EQ(plan->firstRowOfField(0), c.first);
        EXPECT_EQ(plan->firstRowOfField(1), c.second);
        EXPECT_EQ(plan->rowStep(), c.step);
        EXPECT_EQ(plan->renderHeight(), c.height);
    }
}

TEST(Plan, DurationsFollowTheMaterial) {
    // A single field of 25i material: its durations count fields of the
    // interlaced video, its pictures are fields.
    const auto fields = makePlan(values({{Param::FieldOrder, "fields"}, {Param::Length, "3s"}}), 720, 288);
    ASSERT_TRUE(fields->problem.empty()) << fields->problem;
    // 3 s at 50 fields a second are 150, and the format's height is that of the whole interlaced
    // video, 2 * 288 = 576.
    EXPECT_EQ(fields->length, 150u);
    EXPECT_EQ(fields->format.height, 576);
    const auto progressive = makePlan(values({{Param::Length, "75f"}}), 1280, 720);
    EXPECT_EQ(progressive->length, 75u);
}

struct ProblemCase {
    const char* name;
    ParamValues values;
    int width, height;
    const char* says;
};

class Problems : public ::testing::TestWithParam<ProblemCase> {};

// An accepted value fails here too: its problem is empty, so find returns npos.
TEST_P(Problems, AreRefusedWithAMessageNamingThem) {
    const ProblemCase& c = GetParam();
    const auto plan = makePlan(c.values, c.width, c.height);
    EXPECT_NE(plan->problem.find(c.says), std::string::npos) << plan->problem;
}

ParamValues withNumber(Param p, double v) {
    ParamValues values;
    values.number[size_t(p)] = v;
    return values;
}

// A text turned down before planning: only the reason is set, and the plan's problem has to carry
// it on.
ParamValues refused(Param p, const char* why) {
    ParamValues values;
    values.refused[size_t(p)] = why;
    return values;
}

// Height 574 is even, yet each woven field would have 287 rows, an odd number, hence the separate
// message about 4.
INSTANTIATE_TEST_SUITE_P(
    Values, Problems,
    ::testing::Values(
        ProblemCase{"size_negative", withNumber(Param::Size, -0.25), 720, 576, "for size"},
        ProblemCase{"size_over_one", withNumber(Param::Size, 1.5), 720, 576, "for size"},
        ProblemCase{"refused_text", refused(Param::Title, "bad value for title: too long"), 720, 576,
                    "bad value for title"},
        ProblemCase{"size_nan", withNumber(Param::Size, kNan), 720, 576, "for size"},
        ProblemCase{"time_unit_negative", withNumber(Param::TimeUnit, -1), 720, 576, "time-unit"},
        ProblemCase{"frame_1x1", ParamValues{}, 1, 1, "a frame of 1x1"},
        ProblemCase{"frame_7x7", ParamValues{}, 7, 7, "a frame of 7x7"},
        ProblemCase{"frame_odd", ParamValues{}, 721, 576, "even"},
        ProblemCase{"interlaced_odd_fields", values({{Param::FieldOrder, "tff"}}), 720, 574,
                    "divisible by 4"},
        ProblemCase{"field_order", values({{Param::FieldOrder, "upper"}}), 720, 576, "field-order"},
        ProblemCase{"frame_rate", values({{Param::FrameRate, "fast"}}), 720, 576, "frame-rate"},
        ProblemCase{"length_zero", values({{Param::Length, "0"}}), 720, 576, "length"},
        ProblemCase{"start", values({{Param::Start, "soon"}}), 720, 576, "start"},
        ProblemCase{"fly_in", values({{Param::FlyIn, "sideways"}}), 720, 576, "fly-in"},
        ProblemCase{"fade_out", values({{Param::FadeOut, "-1s"}}), 720, 576, "fade-out"}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
