// preview_blit_test.cpp: the preview's copy into screen memory: centred,
// clipped to the screen whatever the picture's size, and never inside the
// panel's rectangle.
#include <gtest/gtest.h>

#include <vector>

#include "preview.h"

namespace {

// Neither filler value can be mistaken for picture data. The highest picture pixel in the cases
// below is 89 * 4096 + 40 = 364584, far below both constants, so a stray write always changes a
// guard or screen word.
constexpr uint32_t kGuard = 0xDEADBEEF;
constexpr uint32_t kScreen = 0x11111111;
// 64 words is one full row of the 64-pixel screens used below, so a copy running one row too far
// still lands in the guards.
constexpr size_t kGuardWords = 64;

struct BlitCase {
    const char* name;
    int pw, ph;     // picture
    int sw, sh;     // screen
    bool excluded;  // with the exclusion rectangle below
    UiRect16 rect;
};

// Picture pixel (x, y) holds y * 4096 + x + 1: where each lands is known.
uint32_t picturePixel(int x, int y) {
    // The + 1 keeps pixel (0, 0) from being zero, and rows stay distinct while x is below 4095.
    return uint32_t(y) * 4096 + uint32_t(x) + 1;
}

class Blit : public ::testing::TestWithParam<BlitCase> {};

TEST_P(Blit, CentredClippedAndKeepsOut) {
    const BlitCase& c = GetParam();
    std::vector<uint32_t> picture(size_t(c.pw) * c.ph);
    for (int y = 0; y < c.ph; ++y)
        for (int x = 0; x < c.pw; ++x) picture[size_t(y) * c.pw + x] = picturePixel(x, y);
    // The screen with guard words before and after it.
    std::vector<uint32_t> memory(kGuardWords + size_t(c.sw) * c.sh + kGuardWords, kGuard);
    uint32_t* screen = memory.data() + kGuardWords;
    std::fill_n(screen, size_t(c.sw) * c.sh, kScreen);
    quillon::blitPicture(picture.data(), c.pw, c.ph, screen, c.sw, c.sh, c.excluded ? &c.rect : nullptr);

    for (size_t i = 0; i < kGuardWords; ++i) {
        ASSERT_EQ(memory[i], kGuard) << "written before the screen";
        ASSERT_EQ(memory[kGuardWords + size_t(c.sw) * c.sh + i], kGuard) << "written after the screen";
    }
    // Division truncates toward zero, and the blit has to round the same way. For a picture 101
    // wide on a screen 64 wide, x0 is -37 / 2 = -18, so screen column 0 shows picture column 18.
    const int x0 = (c.sw - c.pw) / 2, y0 = (c.sh - c.ph) / 2;
    for (int y = 0; y < c.sh; ++y)
        for (int x = 0; x < c.sw; ++x) {
            const bool onPicture = x >= x0 && x < x0 + c.pw && y >= y0 && y < y0 + c.ph;
            const bool inside = c.excluded && x >= c.rect.x && x < c.rect.x + c.rect.width && y >= c.rect.y &&
                                y < c.rect.y + c.rect.height;
            const uint32_t expected = onPicture && !inside ? picturePixel(x - x0, y - y0) : kScreen;
            ASSERT_EQ(screen[size_t(y) * c.sw + x], expected) << c.name << " at " << x << "," << y;
        }
}

// The panel at (-8, -4) sized 30 by 20 hides only screen columns 0 to 21 and rows 0 to 15.
const BlitCase kBlits[] = {
    {"Fits", 40, 20, 64, 48, false, {}},
    {"WiderThanTheScreen", 100, 20, 64, 48, false, {}},
    {"TallerThanTheScreen", 40, 90, 64, 48, false, {}},
    {"LargerBothWays", 101, 77, 64, 48, false, {}},
    {"AroundAPanel", 60, 40, 64, 48, true, {10, 30, 40, 10}},
    {"PanelPartlyOffTheScreen", 80, 60, 64, 48, true, {-8, -4, 30, 20}},
    {"PanelCoveringTheWidth", 64, 48, 64, 48, true, {0, 20, 64, 8}},
};

INSTANTIATE_TEST_SUITE_P(Preview, Blit, ::testing::ValuesIn(kBlits),
                         [](const ::testing::TestParamInfo<BlitCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
