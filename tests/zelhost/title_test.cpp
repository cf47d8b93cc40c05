// title_test.cpp: zelhost render with the real title plug-in over black
// clips: the title's pixels follow the fly-in field by field in the
// input's field order and stand still at rest, and settings saved in either
// form render the same frames. Skipped while the plug-in is not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/clips.h"

using namespace zhtest;
namespace fs = std::filesystem;

namespace {

const std::string kOps = VX_OPS_DIR;

class RealTitle : public ::testing::Test {
  protected:
    void SetUp() override {
        // The build makes the plug-in and the library before this suite.
        ASSERT_TRUE(fs::exists(kOps + "/quillon.so")) << "the title plug-in is missing from " << kOps;
        ASSERT_TRUE(fs::exists(kOps + "/longterm/vexelgl.so")) << "the rendering library is missing";
    }
    ScratchDir dir;
};

// One field's luma rows, in the order the field was shown.
struct FieldPixels {
    int width = 0, height = 0;
    std::vector<uint8_t> y;
};

std::vector<FieldPixels> fieldsInTimeOrder(const Decoded& d, const ClipShape& shape) {
    std::vector<FieldPixels> out;
    const int fields = fieldsPerFrame(shape);
    for (const Picture& p : d.frames) {
        for (int t = 0; t < fields; ++t) {
            const int parity = rowParity(shape, t);
            FieldPixels f{p.width, p.height / fields, {}};
            for (int r = 0; r < f.height; ++r) {
                const int row = parity < 0 ? r : 2 * r + parity;
                f.y.insert(f.y.end(), p.y.begin() + ptrdiff_t(row) * p.width,
                           p.y.begin() + ptrdiff_t(row + 1) * p.width);
            }
            out.push_back(std::move(f));
        }
    }
    return out;
}

// Where the title is: pixels clearly brighter than the black background.
struct Extent {
    long count = 0;
    int maxX = -1;
    double centroidX = 0;
};

Extent titleExtent(const FieldPixels& f) {
    Extent e;
    double sum = 0;
    for (int r = 0; r < f.height; ++r) {
        for (int x = 0; x < f.width; ++x) {
            if (f.y[size_t(r) * size_t(f.width) + size_t(x)] > 40) {
                ++e.count;
                sum += x;
                e.maxX = std::max(e.maxX, x);
            }
        }
    }
    if (e.count) e.centroidX = sum / double(e.count);
    return e;
}

struct FlyCase {
    const char* name;
    ClipShape shape;
    int flyInFields;
};

void PrintTo(const FlyCase& c, std::ostream* os) {
    *os << c.name;
}

class TitleMotion : public RealTitle, public ::testing::WithParamInterface<FlyCase> {};

// A fly-in from the left: the title moves right by an even step per field
// (in each field's own moment, so a swapped pair of fields shows as a step
// back), then stands exactly still.
TEST_P(TitleMotion, FlyInMovesFieldByFieldThenRests) {
    const FlyCase& c = GetParam();
    const std::string in = dir.path("black.mkv"), out = dir.path("out.mkv");
    writeClip(in, c.shape, paintBlack);
    const RunResult r =
        runZelhost({"render", "--in", in, "--out", out, "--codec", "ffv1", "--ops", kOps, "--quiet",
                    "--fly-in", "from-left", "--fly-in-duration", std::to_string(c.flyInFields) + "fields"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = decodeFile(out);
    ASSERT_EQ(int(d.frames.size()), c.shape.frames);
    const std::vector<FieldPixels> fields = fieldsInTimeOrder(d, c.shape);
    std::vector<Extent> extents;
    for (const FieldPixels& f : fields) extents.push_back(titleExtent(f));

    const auto F = size_t(c.flyInFields);
    ASSERT_GT(extents[F].count, 100) << "no title at rest";
    std::vector<int> steps;
    for (size_t n = 0; n < F; ++n) {
        if (extents[n].count == 0) continue;  // still outside the picture
        EXPECT_LT(extents[n].centroidX, extents[n + 1].centroidX) << "field " << n << " to " << n + 1;
        steps.push_back(extents[n + 1].maxX - extents[n].maxX);
    }
    ASSERT_GE(steps.size(), F / 2);
    std::vector<int> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const int median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 2);
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(steps[i], median, 3) << "step " << i;
    for (size_t n = F + 1; n < fields.size(); ++n)
        EXPECT_EQ(fields[n].y, fields[F].y) << "field " << n << " moved at rest";
}

INSTANTIATE_TEST_SUITE_P(Scans, TitleMotion,
                         ::testing::Values(FlyCase{"tff", {352, 288, {25, 1}, Scan::TopFirst, 8}, 10},
                                           FlyCase{"bff", {352, 288, {25, 1}, Scan::BottomFirst, 8}, 10},
                                           FlyCase{
                                               "progressive", {352, 288, {25, 1}, Scan::Progressive, 10}, 6}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RealTitle, SavedSettingsRenderTheSameFrames) {
    const std::vector<std::string> pattern{"render",  "--format", "352x288@25i", "--duration", "6f",
                                           "--codec", "ffv1",     "--ops",       kOps,         "--quiet"};
    auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = pattern;
        args.insert(args.end(), {"--out", dir.path(out)});
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = runZelhost(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return decodeFile(dir.path(out));
    };
    const Decoded given = render(
        "given.mkv", {"--title", "Saved\\nTwice", "--size", "200", "--fly-in", "from-top",
                      "--fly-in-duration", "6f", "--spin", "z", "--fade-in", "4fields", "--save-settings",
                      dir.path("s.bin"), "--save-settings-json", dir.path("s.json")});
    EXPECT_EQ(fs::file_size(dir.path("s.bin")), 2524u);
    const Decoded stored = render("stored.mkv", {"--settings", dir.path("s.bin")});
    const Decoded json = render("json.mkv", {"--settings-json", dir.path("s.json")});
    const Decoded plain = render("plain.mkv", {});
    ASSERT_EQ(given.frames.size(), 6u);
    ASSERT_EQ(stored.frames.size(), 6u);
    ASSERT_EQ(json.frames.size(), 6u);
    ASSERT_EQ(plain.frames.size(), 6u);
    bool differsFromDefaults = false;
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(stored.frames[k].y, given.frames[k].y) << "frame " << k;
        EXPECT_EQ(stored.frames[k].u, given.frames[k].u) << "frame " << k;
        EXPECT_EQ(json.frames[k].y, given.frames[k].y) << "frame " << k;
        EXPECT_EQ(json.frames[k].v, given.frames[k].v) << "frame " << k;
        differsFromDefaults = differsFromDefaults || plain.frames[k].y != given.frames[k].y;
    }
    EXPECT_TRUE(differsFromDefaults) << "the settings changed nothing";
}

}  // namespace
