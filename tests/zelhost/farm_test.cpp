// farm_test.cpp: the logic of a split render without running one: the
// plan's pieces cover every frame once and move to key frames only within
// reach, and the join's coverage check names the first gap, overlap or
// piece past the end. (The pieces themselves, rendered, joined and compared
// on a real Slurm, are the farm suite: tests/farm/farm_test.sh.)
#include "farm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zh::FrameSpan;

// Spans are half-open: each piece's end is the first frame of the next. With 10 frames in 3
// pieces, the ideal cuts 3.33 and 6.67 go to the nearest frames, 3 and 7, so the pieces hold 3, 4
// and 3 frames.
struct PlanCase {
    const char* name;
    // The piece count is a request, not a promise: 3 frames asked for in 8 pieces give three
    // pieces of one frame.
    int64_t frames, pieces;
    // Key frame numbers in ascending order; with none listed, the cuts stay even.
    std::vector<int64_t> keys;
    std::vector<FrameSpan> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type.
void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, CoversEveryFrameOnceWithCutsWhereExpected) {
    const PlanCase& c = GetParam();
    const std::vector<FrameSpan> spans = zh::planPieces(c.frames, c.pieces, c.keys);
    EXPECT_EQ(spans, c.expected);
    // Stops the test here, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().first, 0);
    EXPECT_EQ(spans.back().end, c.frames);
    for (size_t k = 0; k < spans.size(); ++k) {
        // The adjacency check below would let an empty piece through, as in 0:3, 3:3, 3:7.
        EXPECT_LT(spans[k].first, spans[k].end) << "piece " << k << " is empty";
        if (k > 0) {
            EXPECT_EQ(spans[k].first, spans[k - 1].end) << "piece " << k;
        }
    }
}

// In nearest_key_wins the even cut is 500 and the reach 500 / 16 = 31, so both keys qualify; 505
// is 5 frames away and 490 is 10, so 505 is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, Plan,
    ::testing::Values(
        PlanCase{"even_without_keys", 500, 4, {}, {{0, 125}, {125, 250}, {250, 375}, {375, 500}}},
        PlanCase{"uneven_length", 10, 3, {}, {{0, 3}, {3, 7}, {7, 10}}},
        // Reach is a sixteenth of a piece (250 / 16 = 15 frames).
        PlanCase{"keys_within_reach",
                 1000,
                 4,
                 {0, 240, 512, 760},
                 {{0, 240}, {240, 512}, {512, 760}, {760, 1000}}},
        PlanCase{"keys_out_of_reach",
                 1000,
                 4,
                 {0, 200, 300, 600},
                 {{0, 250}, {250, 500}, {500, 750}, {750, 1000}}},
        PlanCase{"nearest_key_wins", 1000, 2, {0, 490, 505}, {{0, 505}, {505, 1000}}},
        PlanCase{"tie_takes_the_earlier", 1000, 2, {0, 495, 505}, {{0, 495}, {495, 1000}}},
        // Every frame a key frame (intra-only input): the even cuts.
        PlanCase{"all_keys", 9, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {{0, 3}, {3, 6}, {6, 9}}},
        PlanCase{"more_pieces_than_frames", 3, 8, {}, {{0, 1}, {1, 2}, {2, 3}}},
        PlanCase{"one_piece", 42, 1, {0, 10}, {{0, 42}}}),
    [](const auto& p) { return std::string(p.param.name); });

struct CoverageCase {
    const char* name;
    std::vector<zh::PieceSpan> sorted;
    // The length the last piece's end is held against: with 30, an end at 20 leaves 20:30 missing,
    // and an end at 35 puts 30:35 past the input.
    int64_t inputFrames;
    std::string expected;  // "" when the pieces join
};

void PrintTo(const CoverageCase& c, std::ostream* os) {
    *os << c.name;
}

class Coverage : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(Coverage, NamesTheFirstProblem) {
    // The whole message is compared, so any change to its wording must be made in the table too.
    EXPECT_EQ(zh::coverageProblem(GetParam().sorted, GetParam().inputFrames), GetParam().expected);
}

// An overlap is reported up to the smaller of the two ends: 0:12 with 10:30 gives 10:12, but 0:20
// with 5:8 gives 5:8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Coverage,
    ::testing::Values(
        CoverageCase{"exact", {{"a", {0, 10}}, {"b", {10, 25}}, {"c", {25, 30}}}, 30, ""},
        CoverageCase{
            "gap",
            {{"a", {0, 10}}, {"b", {12, 30}}},
            30,
            "frames 10:12 are in no piece (a gap between a, which ends at 10, and b, which starts at 12)"},
        CoverageCase{"gap_at_start",
                     {{"a", {5, 30}}},
                     30,
                     "frames 0:5 are in no piece (a gap before a, which starts at 5)"},
        CoverageCase{"overlap",
                     {{"a", {0, 12}}, {"b", {10, 30}}},
                     30,
                     "frames 10:12 are in two pieces (a holds 0:12, b 10:30)"},
        CoverageCase{"piece_inside_another",
                     {{"a", {0, 20}}, {"b", {5, 8}}, {"c", {20, 30}}},
                     30,
                     "frames 5:8 are in two pieces (a holds 0:20, b 5:8)"},
        CoverageCase{"past_the_end",
                     {{"a", {0, 20}}, {"b", {20, 35}}},
                     30,
                     "frames 30:35 of b are past the end of the input (30 frames)"},
        CoverageCase{"missing_end",
                     {{"a", {0, 20}}},
                     30,
                     "frames 20:30 are in no piece (the last, a, ends at 20 of the input's 30)"},
        CoverageCase{"no_pieces", {}, 30, "no pieces to join"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
