// logic_test.cpp: the source's matte and live clock, without OBS.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "matte.h"
#include "timeline.h"

namespace {

using vxobs::kBlackWord;
using vxobs::kWhiteWord;
using vxobs::Timeline;

constexpr ZelColourConvention kFull709{ZEL_MATRIX_BT709, ZEL_RANGE_FULL};

uint32_t word(int y, int cb, int cr) {
    return uint32_t(y) << 24 | uint32_t(cb) << 16 | uint32_t(cr) << 8 | 0xFF;
}

// A pixel of colour (y, cb, cr) with coverage a over black and over white,
// as the library composes it (the premultiplied colour plus (1 - a) of the
// background).
std::pair<uint32_t, uint32_t> composed(int y, int cb, int cr, double a) {
    const auto over = [&](int bgY) {
        return word(int(std::lround(y * a + bgY * (1 - a))), int(std::lround(128 + (cb - 128) * a)),
                    int(std::lround(128 + (cr - 128) * a)));
    };
    return {over(0), over(255)};
}

TEST(ObsMatte, PixelsTakeTheAlphaAndColourTheTwoRendersShow) {
    struct Case {
        const char* what;
        int y, cb, cr;
        double a;
    };
    const Case cases[] = {
        {"opaque grey", 180, 128, 128, 1.0},      {"opaque red", 76, 99, 255, 1.0},
        {"half covered blue", 41, 240, 110, 0.5}, {"faint white", 255, 128, 128, 0.1},
        {"opaque black", 0, 128, 128, 1.0},       {"nearly covered green", 150, 54, 34, 0.9},
    };
    for (const Case& c : cases) {
        const auto [b, w] = composed(c.y, c.cb, c.cr, c.a);
        uint8_t got[4], want[4];
        uint32_t scratch[1];
        EXPECT_TRUE(vxobs::matteRow(&b, &w, got, scratch, 1, kFull709)) << c.what;
        zelYuvaWordToRgba(word(c.y, c.cb, c.cr), want, kFull709);
        EXPECT_NEAR(got[3], c.a * 255, 1.5) << c.what;
        // Straight colour: the less coverage, the coarser its steps.
        const double tolerance = 2 + 1.0 / c.a;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << c.what << " channel " << k;
    }
}

TEST(ObsMatte, BareBackgroundsAreTransparentInRunsAroundTheTitle) {
    const auto [b, w] = composed(200, 100, 150, 1.0);
    const uint32_t black[5] = {kBlackWord, kBlackWord, b, kBlackWord, kBlackWord};
    const uint32_t white[5] = {kWhiteWord, kWhiteWord, w, kWhiteWord, kWhiteWord};
    uint8_t rgba[20];
    std::fill(std::begin(rgba), std::end(rgba), 0x55);
    uint32_t scratch[5];
    EXPECT_TRUE(vxobs::matteRow(black, white, rgba, scratch, 5, kFull709));
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(rgba[i * 4 + 3], 0) << i;
    EXPECT_EQ(rgba[2 * 4 + 3], 255);
    EXPECT_FALSE(vxobs::matteRow(black, white, rgba, scratch, 2, kFull709));
}

// Frames of 100 x 40 with covered pixels here and there: the box of what
// is covered (a pixel differing in either render counts), and the patch
// around it in steps of kPatchStep, inside the frame.
TEST(ObsMatte, ThePatchHoldsEveryCoveredPixelAndStaysInTheFrame) {
    using vxobs::Rect;
    constexpr int W = 100, H = 40;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> covered;  // x, y
        Rect box, patch;
    };
    const Case cases[] = {
        {"nothing covered", {}, {}, {}},
        {"one pixel: moved back in", {{40, 10}}, {40, 10, 41, 11}, {40, 8, 72, 40}},
        {"left and right edges on inner rows",
         {{0, 20}, {99, 5}, {50, 3}, {50, 30}},
         {0, 3, 100, 31},
         {0, 3, 100, 35}},
        {"a corner each", {{0, 0}, {99, 39}}, {0, 0, 100, 40}, {0, 0, 100, 40}},
        {"near the far corner: moved back in", {{90, 38}, {95, 39}}, {90, 38, 96, 40}, {68, 8, 100, 40}},
        {"a pixel left of the first row's", {{60, 2}, {10, 9}, {70, 9}}, {10, 2, 71, 10}, {10, 2, 74, 34}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> black(W * H, kBlackWord), white(W * H, kWhiteWord);
        bool inBlack = true;
        for (const auto& [x, y] : c.covered) {
            // Alternately a difference in one render only.
            (inBlack ? black : white)[size_t(y * W + x)] = 0x40808080u | 0xFF;
            inBlack = !inBlack;
        }
        const Rect box = vxobs::coveredRect(black.data(), white.data(), W, H);
        EXPECT_EQ(box, c.box) << c.what;
        const Rect patch = vxobs::patchRect(box, W, H);
        EXPECT_EQ(patch, c.patch) << c.what;
    }
}

// Fields shown by a timeline run at 10 frames a second with frames asked for
// at the given times.
TEST(ObsTimeline, EntersStandsAndLeavesOnTheClock) {
    Timeline t;
    t.setRate(10);
    t.setSpans({5, 3});  // 5 fields in, 3 out: effect of 9, standing at 5
    EXPECT_FALSE(t.next(0).due);
    t.start(100.0);
    std::vector<uint32_t> fields;
    double now = 100.0;
    while (t.phase() == Timeline::Phase::Entering) {
        const Timeline::Next n = t.next(now);
        ASSERT_TRUE(n.due && n.field);
        now = std::max(now, *n.due);
        fields.push_back(*n.field);
        t.advance(n);
    }
    EXPECT_EQ(fields, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_NEAR(now, 100.5, 1e-9);  // the standing field at the entry's end
    EXPECT_EQ(t.phase(), Timeline::Phase::Standing);
    EXPECT_FALSE(t.next(now + 60).due) << "a standing title asks for nothing";
    t.redraw();
    ASSERT_TRUE(t.next(now + 60).due) << "a rebuilt standing title shows its standing frame once";
    t.advance(t.next(now + 60));
    EXPECT_FALSE(t.next(now + 61).due);

    t.playOut(200.0);
    fields.clear();
    now = 200.0;
    for (;;) {
        const Timeline::Next n = t.next(now);
        ASSERT_TRUE(n.due);
        now = std::max(now, *n.due);
        t.advance(n);
        if (!n.field) break;
        fields.push_back(*n.field);
    }
    EXPECT_EQ(fields, (std::vector<uint32_t>{6, 7, 8}));
    EXPECT_NEAR(now, 200.3, 1e-9) << "hidden once the exit's fields are over";
    EXPECT_EQ(t.phase(), Timeline::Phase::Hidden);
    t.playOut(300.0);
    EXPECT_EQ(t.phase(), Timeline::Phase::Hidden) << "a hidden title has nothing to play out";
}

TEST(ObsTimeline, ALateFrameSkipsAheadInsteadOfSlowingTheTitle) {
    Timeline t;
    t.setRate(10);
    t.setSpans({20, 0});
    t.start(0);
    t.advance(t.next(0));  // field 0
    const Timeline::Next late = t.next(0.75);
    EXPECT_EQ(late.field, 7u);
    EXPECT_EQ(late.skipped, 6u);
    t.advance(late);
    // Past the entry's end, the standing frame is next and nothing is skipped
    // beyond the entry's fields.
    const Timeline::Next past = t.next(9.0);
    EXPECT_EQ(past.field, 20u);
    EXPECT_EQ(past.skipped, 12u);
    t.advance(past);
    EXPECT_EQ(t.phase(), Timeline::Phase::Standing);
}

TEST(ObsTimeline, WithoutMotionTheTitleStandsFromItsFirstFrameAndHidesAtOnce) {
    Timeline t;
    t.setSpans({0, 0});
    t.start(5);
    const Timeline::Next first = t.next(5);
    ASSERT_TRUE(first.field);
    EXPECT_EQ(*first.field, 0u);
    t.advance(first);
    EXPECT_EQ(t.phase(), Timeline::Phase::Standing);
    t.playOut(6);
    const Timeline::Next gone = t.next(6);
    ASSERT_TRUE(gone.due);
    EXPECT_FALSE(gone.field);
    t.advance(gone);
    EXPECT_EQ(t.phase(), Timeline::Phase::Hidden);
}

}  // namespace
