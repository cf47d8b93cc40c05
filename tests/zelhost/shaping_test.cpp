// shaping_test.cpp: the --shaping option end to end: zelhost settings
// prints it, the plug-in typesets the title when the record's text options
// say so (a kerned title is narrower), and the record keeps the choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/clips.h"

using namespace zhtest;
namespace fs = std::filesystem;

namespace {

const std::string kOps = VX_OPS_DIR;

TEST(ShapingOption, SettingsPrintsIt) {
    for (const auto& [given, printed] :
         {std::pair<std::vector<std::string>, const char*>{{}, "\"shaping\": false,"},
          {{"--shaping", "on"}, "\"shaping\": true,"},
          {{"--shaping", "on", "--shaping", "off"}, "\"shaping\": false,"}}) {
        std::vector<std::string> args{"settings", "--ops", kOps};
        args.insert(args.end(), given.begin(), given.end());
        const RunResult r = runZelhost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(printed), std::string::npos) << r.out;
    }
    const RunResult bad = runZelhost({"settings", "--shaping", "sometimes"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad value 'sometimes' for --shaping: expected on or off"), std::string::npos)
        << bad.err;
}

class ShapedTitle : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kOps + "/quillon.so")) << "the title plug-in is missing from " << kOps;
        ASSERT_TRUE(fs::exists(kOps + "/longterm/vexelgl.so")) << "the rendering library is missing";
    }
    // One frame of the title standing over black.
    Picture render(const std::string& name, const std::vector<std::string>& extra) {
        const std::string in = dir.path("black.mkv");
        if (!fs::exists(in)) writeClip(in, {352, 288, {25, 1}, Scan::Progressive, 1}, paintBlack);
        std::vector<std::string> args{"render", "--in", in,        "--codec",     "ffv1",
                                      "--ops",  kOps,   "--quiet", "--title",     "AVATAR To",
                                      "--size", "300",  "--out",   dir.path(name)};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = runZelhost(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const Decoded d = decodeFile(dir.path(name));
        EXPECT_EQ(d.frames.size(), 1u);
        return d.frames.empty() ? Picture{} : d.frames[0];
    }
    ScratchDir dir;
};

// The title's width in pixels: from its leftmost to its rightmost bright one.
int titleWidth(const Picture& p) {
    int lo = p.width, hi = -1;
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x)
            if (p.lumaAt(x, row) > 40) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return hi - lo;
}

// Kerning closes "AV", "VA", "TA" and "To": the typeset title is clearly
// narrower. A record saved with shaping on renders typeset again; the
// option turns it off over the stored record.
TEST_F(ShapedTitle, RecordTypesetsTheTitle) {
    const Picture plain = render("plain.mkv", {});
    const Picture shaped = render("shaped.mkv", {"--shaping", "on", "--save-settings", dir.path("s.bin")});
    ASSERT_FALSE(plain.y.empty());
    ASSERT_FALSE(shaped.y.empty());
    EXPECT_GT(titleWidth(plain), 100);
    EXPECT_LT(titleWidth(shaped), titleWidth(plain) * 95 / 100);

    const Picture stored = render("stored.mkv", {"--settings", dir.path("s.bin")});
    EXPECT_EQ(stored.y, shaped.y);
    const Picture storedOff = render("off.mkv", {"--settings", dir.path("s.bin"), "--shaping", "off"});
    EXPECT_EQ(storedOff.y, plain.y);
}

}  // namespace
