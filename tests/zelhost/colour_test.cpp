// colour_test.cpp: colours through zelhost as a viewer sees them. A picture
// of colour patches is the face texture of a large flat title over SD and
// HD clips, and the test pattern's bars are rendered alone; what zelhost
// wrote is decoded to RGB by the ffmpeg program's standard conversion. The
// title shows the picture's colours, white reaches video white and not
// above, the output is flagged with the convention the host used, and the
// video around the title keeps its levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/clips.h"

using namespace zhtest;
namespace fs = std::filesystem;

namespace {

const std::string kOps = VX_OPS_DIR;

struct Rgb {
    int r, g, b;
};

// The first frame of a video as RGB: the ffmpeg program's conversion, which
// follows the matrix and range the stream is flagged with.
struct RgbFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb at(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
};

RgbFrame decodeRgb(const std::string& path, int width, int height) {
    RgbFrame f{width, height,
               capture("ffmpeg -v error -i " + quoted(path) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -")};
    EXPECT_EQ(f.rgb.size(), size_t(width) * size_t(height) * 3) << path;
    f.rgb.resize(size_t(width) * size_t(height) * 3);
    return f;
}

// The Y plane of the first frame, as stored (no conversion).
std::vector<uint8_t> lumaPlane(const std::string& path, const std::string& pixelFormat, int width,
                               int height) {
    std::vector<uint8_t> raw = capture("ffmpeg -v error -i " + quoted(path) +
                                       " -frames:v 1 -f rawvideo -pix_fmt " + pixelFormat + " -");
    EXPECT_GE(raw.size(), size_t(width) * size_t(height)) << path;
    raw.resize(size_t(width) * size_t(height));
    return raw;
}

// "color_range=tv color_space=bt709" of the video stream.
std::string colourFlags(const std::string& path) {
    std::string text = captureText(
        "ffprobe -v error -select_streams v:0 -show_entries stream=color_range,color_space "
        "-of default=noprint_wrappers=1 " +
        quoted(path));
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Keeps a frame for looking at when VX_TEST_PNG_DIR is set.
void keepPicture(const std::string& video, const std::string& name) {
    if (const char* dir = std::getenv("VX_TEST_PNG_DIR")) {
        capture("ffmpeg -v error -y -i " + quoted(video) + " -frames:v 1 " +
                quoted(std::string(dir) + "/" + name + ".png"));
    }
}

// [SECTION] The title's picture

struct Patch {
    const char* name;
    Rgb rgb;
};

// Four rows of four, as the picture shows them.
constexpr std::array<Patch, 16> kPatches = {{{"black", {0, 0, 0}},
                                             {"white", {255, 255, 255}},
                                             {"grey25", {64, 64, 64}},
                                             {"grey50", {128, 128, 128}},
                                             {"grey75", {191, 191, 191}},
                                             {"red75", {191, 0, 0}},
                                             {"green75", {0, 191, 0}},
                                             {"blue75", {0, 0, 191}},
                                             {"yellow75", {191, 191, 0}},
                                             {"cyan75", {0, 191, 191}},
                                             {"magenta75", {191, 0, 191}},
                                             {"skin", {224, 172, 138}},
                                             {"orange", {255, 128, 0}},
                                             {"user orange", {200, 100, 50}},
                                             {"white", {255, 255, 255}},
                                             {"grey50", {128, 128, 128}}}};
constexpr int kPatchSide = 64;

// The patches as a PNG picture (written by the ffmpeg program from raw RGB,
// which the PNG encoder stores as it is).
void writePatchPicture(const std::string& path) {
    const int side = 4 * kPatchSide;
    std::vector<uint8_t> rgb(size_t(side) * side * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const Rgb c = kPatches[size_t((y / kPatchSide) * 4 + x / kPatchSide)].rgb;
            uint8_t* p = &rgb[(size_t(y) * side + size_t(x)) * 3];
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b);
        }
    const std::string raw = path + ".rgb";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    capture("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(side) + "x" +
            std::to_string(side) + " -i " + quoted(raw) + " " + quoted(path));
    ASSERT_TRUE(fs::exists(path));
}

struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
};

// Where the title is: pixels far from the background's colour (the frame's
// corner).
Box titleBox(const RgbFrame& f) {
    const Rgb bg = f.at(0, 0);
    Box b{f.width, f.height, -1, -1};
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const Rgb p = f.at(x, y);
            if (std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) < 60) continue;
            b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        }
    return b;
}

struct ClipCase {
    const char* name;
    int width, height;
    bool interlaced;
    const char* codec;        // of the clip
    const char* inputFormat;  // its pixel format
    const char* colourArgs;   // what the clip states of its colour
    const char* outputFlags;  // what zelhost's output is to state
    // Limited range. In full range the library's read-back still keeps Y
    // within 16..235, so black and white come out as dark and light grey.
    bool limited;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

class TitleColours : public ::testing::TestWithParam<ClipCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kOps + "/quillon.so")) << "the title plug-in is missing from " << kOps;
    }
    ScratchDir dir;
};

// A two-frame clip of one dark blue, the colour of no patch.
std::string writeClip(const ScratchDir& dir, const ClipCase& c) {
    const std::string path = dir.path("clip.mkv");
    capture("ffmpeg -v error -y -f lavfi -i color=c=0x1E3C6E:s=" + std::to_string(c.width) + "x" +
            std::to_string(c.height) + ":r=25 -frames:v 2 -c:v " + c.codec + " -pix_fmt " + c.inputFormat +
            " " + (c.interlaced ? "-field_order tt " : "") + c.colourArgs + " " + quoted(path));
    return path;
}

TEST_P(TitleColours, FaceTextureKeepsItsColours) {
    const ClipCase& c = GetParam();
    const std::string clip = writeClip(dir, c);
    ASSERT_TRUE(fs::exists(clip));
    const std::string picture = dir.path("patches.png");
    writePatchPicture(picture);
    const std::string out = dir.path("out.mkv");
    const RunResult r = runZelhost(
        {"render",       "--in",   clip,  "--face-texture", picture, "--side-texture", picture, "--title",
         "\u2588\u2588", "--size", "500", "--depth",        "0",     "--shadows",      "off",   "--codec",
         "ffv1",         "--out",  out,   "--ops",          kOps,    "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    keepPicture(out, std::string("colour_") + c.name);
    EXPECT_EQ(colourFlags(out), c.outputFlags);

    const RgbFrame frame = decodeRgb(out, c.width, c.height);
    const Box box = titleBox(frame);
    ASSERT_GT(box.x1 - box.x0, 100) << "no large title in the frame";
    ASSERT_GT(box.y1 - box.y0, 100) << "no large title in the frame";
    // The output keeps the input's pixel format (its full-range JPEG twin as
    // the plain one with the range stated).
    const std::vector<uint8_t> luma = lumaPlane(out, c.inputFormat, c.width, c.height);
    const double cellW = (box.x1 + 1 - box.x0) / 4.0, cellH = (box.y1 + 1 - box.y0) / 4.0;
    for (size_t i = 0; i < kPatches.size(); ++i) {
        const Patch& patch = kPatches[i];
        SCOPED_TRACE(std::string(patch.name) + " (patch " + std::to_string(i) + ")");
        const Rgb want = patch.rgb;
        const int sum = want.r + want.g + want.b;
        // The middle half of the patch, away from its edges.
        const int cx0 = box.x0 + int(cellW * (double(i % 4) + 0.25)),
                  cx1 = box.x0 + int(cellW * (double(i % 4) + 0.75));
        const int cy0 = box.y0 + int(cellH * (double(i / 4) + 0.25)),
                  cy1 = box.y0 + int(cellH * (double(i / 4) + 0.75));
        double worst = 0, mean[3] = {0, 0, 0};
        int count = 0, lumaMin = 255, lumaMax = 0;
        for (int y = cy0; y < cy1; ++y)
            for (int x = cx0; x < cx1; ++x) {
                const Rgb p = frame.at(x, y);
                const int s = std::max(1, p.r + p.g + p.b);
                if (sum > 0) {
                    worst = std::max({worst, std::abs(double(p.r) / s - double(want.r) / sum),
                                      std::abs(double(p.g) / s - double(want.g) / sum),
                                      std::abs(double(p.b) / s - double(want.b) / sum)});
                }
                mean[0] += p.r, mean[1] += p.g, mean[2] += p.b;
                ++count;
                lumaMin = std::min<int>(lumaMin, luma[size_t(y) * size_t(c.width) + size_t(x)]);
                lumaMax = std::max<int>(lumaMax, luma[size_t(y) * size_t(c.width) + size_t(x)]);
            }
        ASSERT_GT(count, 100);
        EXPECT_LE(worst, 0.02) << "chromaticity";
        for (double& m : mean) m /= count;
        if (!c.limited && (sum == 0 || sum == 3 * 255)) continue;
        EXPECT_NEAR(mean[0], want.r, 8) << "mean red";
        EXPECT_NEAR(mean[1], want.g, 8) << "mean green";
        EXPECT_NEAR(mean[2], want.b, 8) << "mean blue";
        if (sum == 3 * 255) {
            EXPECT_GE(lumaMin, 234) << "white is video white";
            EXPECT_LE(lumaMax, 235) << "white is not above video white";
        }
    }

    // Around the title the video keeps its levels: a full-range clip is not
    // squeezed, nor a limited one stretched (which would move this dark
    // blue's Y by 7 or more): the host composes the title over the decoded
    // frame, so every sample it does not cover is the input's.
    const std::vector<uint8_t> in = lumaPlane(clip, c.inputFormat, c.width, c.height);
    long changed = 0;
    int clipSample = -1, outSample = -1;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            if (x >= box.x0 - 4 && x <= box.x1 + 4 && y >= box.y0 - 4 && y <= box.y1 + 4) continue;
            const size_t i = size_t(y) * size_t(c.width) + size_t(x);
            if (in[i] == luma[i]) continue;
            if (changed++ == 0) clipSample = in[i], outSample = luma[i];
        }
    EXPECT_EQ(changed, 0) << "luma samples of the video around the title changed their level, first from "
                          << clipSample << " to " << outSample;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, TitleColours,
    ::testing::Values(
        // What a clip does not state comes from its frame size.
        ClipCase{"sd", 720, 576, true, "ffv1", "yuv420p", "", "color_range=tv color_space=bt470bg", true},
        ClipCase{"hd", 1920, 1080, false, "ffv1", "yuv420p", "", "color_range=tv color_space=bt709", true},
        // What it states holds, whatever its size.
        ClipCase{"hd_stated_bt601", 1280, 720, false, "ffv1", "yuv420p", "-colorspace smpte170m",
                 "color_range=tv color_space=smpte170m", true},
        // Full range in 4:2:2, which the host resamples to 4:2:0 itself.
        ClipCase{"hd_full_range_422", 1280, 720, false, "ffv1", "yuv422p",
                 "-colorspace bt709 -color_range pc", "color_range=pc color_space=bt709", false},
        // JPEG's own full range (its encoder states BT.601 whatever it is told).
        ClipCase{"hd_full_range_jpeg", 1280, 720, false, "mjpeg", "yuvj422p", "-q:v 2",
                 "color_range=pc color_space=bt470bg", false}),
    [](const auto& p) { return std::string(p.param.name); });

// [SECTION] The test pattern

struct PatternCase {
    const char* name;
    const char* format;
    int width, height;
    const char* outputFlags;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.name;
}

class PatternColours : public ::testing::TestWithParam<PatternCase> {
  protected:
    ScratchDir dir;
};

// The bars are 75% colour bars in the convention the output is flagged
// with: BT.601 for SD, BT.709 for HD.
TEST_P(PatternColours, BarsAreSeventyFivePercentBars) {
    const PatternCase& c = GetParam();
    const std::string out = dir.path("pattern.mkv");
    const RunResult r = runZelhost(
        {"pattern", "--format", c.format, "--duration", "1f", "--codec", "ffv1", "--out", out, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    keepPicture(out, std::string("pattern_") + c.name);
    EXPECT_EQ(colourFlags(out), c.outputFlags);
    const RgbFrame frame = decodeRgb(out, c.width, c.height);
    constexpr Rgb kBars[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                              {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    for (int i = 0; i < 8; ++i) {
        const Rgb p = frame.at((2 * i + 1) * c.width / 16, c.height / 2);
        EXPECT_NEAR(p.r, kBars[i].r, 3) << "bar " << i;
        EXPECT_NEAR(p.g, kBars[i].g, 3) << "bar " << i;
        EXPECT_NEAR(p.b, kBars[i].b, 3) << "bar " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PatternColours,
    ::testing::Values(PatternCase{"sd", "pal", 720, 576, "color_range=tv color_space=bt470bg"},
                      PatternCase{"hd", "1920x1080@25p", 1920, 1080, "color_range=tv color_space=bt709"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
