// zeltex_scale_test.cpp: pictures past the picture cap are decoded scaled
// down by whole factors into block means, and never held at full size.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "zel/zelimg.h"
#include "zel/zelpanel.h"
#include "zel/zelproject.h"
#include "zel/zeltex.h"

namespace {

struct ImageDeleter {
    void operator()(HostImage* image) const { opFreeImage(image); }
};
using Image = std::unique_ptr<HostImage, ImageDeleter>;

const std::string kPictures = std::string(VX_BINARY_DIR) + "/tests/pictures/";

Image load(const std::string& name) {
    return Image(txLoadImageFile((kPictures + name).c_str()));
}

// Sets the project for one scope; its frame's larger side widens the cap.
class ProjectScope {
  public:
    explicit ProjectScope(int32_t fieldWidth) {
        zelProjectGet(&saved_);
        ZelProject p = saved_;
        p.fieldWidth = fieldWidth;
        zelProjectSet(&p);
    }
    ~ProjectScope() { zelProjectSet(&saved_); }
    ProjectScope(const ProjectScope&) = delete;
    ProjectScope& operator=(const ProjectScope&) = delete;

  private:
    ZelProject saved_{};
};

uint32_t byteOf(uint32_t word, int k) {
    return (word >> (24 - 8 * k)) & 0xFF;
}

// A scaled picture is, pixel by pixel, the block means of the picture decoded
// whole (when a project wide enough lifts the cap): for every layout of PNG
// the row reader gives what the simplified reader gives, and for JPEG the
// decoder's scaling and the block means agree with the whole decode.
TEST(ZelTexScale, PicturesPastTheCapAreBlockMeansOfTheWholePicture) {
    struct Case {
        const char* name;
        int factor;
    };
    const Case cases[] = {
        {"vx_wide_palette.png", 3}, {"vx_wide_grey.png", 2},   {"vx_wide_greyalpha.png", 2},
        {"vx_wide_grey16.png", 2},  {"vx_wide_rgba16.png", 3}, {"vx_wide_rgb.png", 4},
        {"vx_wide_2.jpg", 2},       {"vx_wide_3.jpg", 3},      {"vx_wide_4.jpg", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image whole;
        {
            const ProjectScope wide(16384);
            whole = load(c.name);
        }
        Image scaled = load(c.name);
        ASSERT_TRUE(whole);
        ASSERT_TRUE(scaled);
        ASSERT_GT(std::max(int(whole->width), int(whole->height)), ZEL_MAX_PICTURE_SIDE);
        const int f = c.factor;
        ASSERT_EQ(scaled->width, (whole->width + f - 1) / f);
        ASSERT_EQ(scaled->height, (whole->height + f - 1) / f);
        ASSERT_LE(std::max(int(scaled->width), int(scaled->height)), ZEL_MAX_PICTURE_SIDE);
        const auto* full = static_cast<const uint32_t*>(whole->plane0);
        const auto* small = static_cast<const uint32_t*>(scaled->plane0);
        int worst = 0;
        for (int oy = 0; oy < scaled->height; ++oy)
            for (int ox = 0; ox < scaled->width; ++ox) {
                // Means of Y, U, V and alpha; the decoder averages RGBA, so
                // the two differ by conversion rounding only.
                double sum[4] = {};
                int n = 0;
                for (int y = oy * f; y < std::min(int(whole->height), oy * f + f); ++y)
                    for (int x = ox * f; x < std::min(int(whole->width), ox * f + f); ++x, ++n)
                        for (int k = 0; k < 4; ++k)
                            sum[k] += byteOf(full[size_t(y) * size_t(whole->width) + size_t(x)], k);
                const uint32_t got = small[size_t(oy) * size_t(scaled->width) + size_t(ox)];
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::abs(int(byteOf(got, k)) - int(sum[k] / n + 0.5)));
            }
        EXPECT_LE(worst, 2) << "largest difference from the block means";
    }
}

TEST(ZelTexScale, InterlacedPngPastTheCapIsRefused) {
    EXPECT_FALSE(load("vx_wide_interlaced.png"));
    const ProjectScope wide(8192);
    Image whole = load("vx_wide_interlaced.png");
    ASSERT_TRUE(whole) << "within a wider cap it decodes whole";
    EXPECT_EQ(whole->width, 4100);
}

TEST(ZelTexScale, CapFollowsTheProjectsFrame) {
    {
        const ProjectScope wide(5000);  // cap 5000: factor 2 for 8192
        Image image = load("vx_hostile_8192.png");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 4096);
    }
    const ProjectScope wider(8192);
    Image image = load("vx_wide_grey.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 4097) << "within the cap: full size";
}

long residentKilobytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The hostile pictures claim 8192 x 8192 pixels (256 MB decoded) in files of
// 18 KB and a few MB. They load as 4096 x 4096 images of the mean colour
// of their red and blue, and loading one raises the peak resident set by
// little more than the 64 MB of the image it returns.
TEST(ZelTexScale, HostilePicturesLoadSmallWithTheirMeanColour) {
    for (const char* name : {"vx_hostile_8192.png", "vx_hostile_8192.jpg"}) {
        SCOPED_TRACE(name);
        // Writing 5 to clear_refs resets the peak resident set to the
        // current one, so ru_maxrss then tells this load's peak.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;
        if (!clear) GTEST_SKIP() << "cannot reset the peak resident set here";
        const long before = residentKilobytes();
        Image image = load(name);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 4096);
        EXPECT_EQ(image->height, 4096);
        const long grownMb = (usage.ru_maxrss - before) / 1024;
        EXPECT_LT(grownMb, 128) << "peak resident set grew by " << grownMb << " MB";
        RecordProperty(std::string(name) + " peak growth MB", std::to_string(grownMb));

        double r = 0, g = 0, b = 0;
        const auto* words = static_cast<const uint32_t*>(image->plane0);
        const size_t n = size_t(image->width) * size_t(image->height);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t c = uiYUV2RGB(words[i]);
            r += c >> 24;
            g += (c >> 16) & 255;
            b += (c >> 8) & 255;
        }
        // Red (200, 40, 40) and blue (40, 40, 200) in equal parts.
        EXPECT_NEAR(r / double(n), 120, 4);
        EXPECT_NEAR(g / double(n), 40, 4);
        EXPECT_NEAR(b / double(n), 120, 4);
    }
}

// A progressive JPEG of the given size, every component sampled 1 x 1: one
// DC scan in which every block's difference is 0 (one bit each), so the
// picture is mid grey and the file small however many pixels it claims.
std::string progressiveJpeg(int width, int height, int components) {
    std::string f = "\xFF\xD8";
    const auto word = [&](int v) {
        f += char(v >> 8);
        f += char(v & 0xFF);
    };
    f += "\xFF\xDB";  // quantisation table 0: all ones
    word(67);
    f += char(0);
    f.append(64, char(1));
    f += "\xFF\xC2";  // progressive frame
    word(8 + 3 * components);
    f += char(8);
    word(height);
    word(width);
    f += char(components);
    for (int c = 1; c <= components; ++c) f += {char(c), char(0x11), char(0)};
    f += "\xFF\xC4";  // DC table 0: one code of one bit for difference category 0
    word(20);
    f += char(0);
    f += char(1);
    f.append(15, char(0));
    f += char(0);
    f += "\xFF\xDA";  // the DC scan of all components
    word(6 + 2 * components);
    f += char(components);
    for (int c = 1; c <= components; ++c) f += {char(c), char(0)};
    f += {char(0), char(0), char(0)};
    const uint64_t bits = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8) * uint64_t(components);
    f.append(size_t(bits / 8), char(0));
    if (bits % 8) f += char(0xFF >> (bits % 8));  // padded with one bits
    f += "\xFF\xD9";
    return f;
}

// libjpeg keeps a progressive picture's coefficients whole at any scale: past
// its memory bound the picture is refused before they are allocated, within
// it the picture is decoded scaled as any other. Neither raises the peak
// resident set by more than 128 MB.
TEST(ZelTexScale, ProgressiveJpegPastTheCapIsScaledWithinLibjpegsMemoryOrRefused) {
    struct Case {
        int width, height, components;
        int expectWidth;  // 0: refused
    };
    const Case cases[] = {
        {8192, 8192, 3, 0},     // 384 MB of coefficients
        {8192, 8192, 1, 0},     // 128 MB
        {8000, 1000, 3, 4000},  // 46 MB: decoded at 1/2
    };
    const std::string path = ::testing::TempDir() + "vx_progressive.jpg";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                     std::to_string(c.components) + " components");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << progressiveJpeg(c.width, c.height, c.components);
        }
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;
        if (!clear) GTEST_SKIP() << "cannot reset the peak resident set here";
        const long before = residentKilobytes();
        Image image(txLoadImageFile(path.c_str()));
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long grownMb = (usage.ru_maxrss - before) / 1024;
        EXPECT_LT(grownMb, 128) << "peak resident set grew by " << grownMb << " MB";
        if (c.expectWidth == 0) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.expectWidth);
        EXPECT_EQ(image->height, c.height / 2);
        const uint32_t rgb = uiYUV2RGB(static_cast<const uint32_t*>(image->plane0)[0]);
        EXPECT_NEAR(int(rgb >> 24), 128, 3) << "mid grey";
    }
    std::remove(path.c_str());
}

}  // namespace
