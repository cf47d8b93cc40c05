// filter_test.cpp: whole filter instances with the real plug-in and
// library, fed frames the way hosts do: bad values and frames pass through
// unchanged with one message; the title appears and keeps the frame's alpha
// around it; instances on several threads given frames out of order render
// what one instance renders in order; woven fields are rendered in the
// given order; GStreamer's bare char* on a running instance changes the
// title; constructing starts nothing; frames outside the effect pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "instance.h"

using namespace f0r;
namespace fs = std::filesystem;

namespace {

using Frame = std::vector<uint32_t>;

// A frame with a horizontal ramp (so the background is not flat) and the
// given alpha.
Frame rampFrame(int w, int h, uint8_t alpha) {
    Frame f(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = uint8_t(60 + x * 100 / w);
            const uint8_t rgba[4] = {v, uint8_t(v / 2 + 40), uint8_t(140 - y * 40 / h), alpha};
            std::memcpy(&f[size_t(y) * size_t(w) + size_t(x)], rgba, 4);
        }
    return f;
}

uint8_t alphaOf(uint32_t px) {
    uint8_t rgba[4];
    std::memcpy(rgba, &px, 4);
    return rgba[3];
}

void setNumber(FilterInstance& f, Param p, double v) {
    f.setParam(int(p), &v);
}

void setText(FilterInstance& f, Param p, const std::string& text) {
    const char* s = text.c_str();
    f.setParam(int(p), &s);
}

Frame render(FilterInstance& f, const Frame& in, double time) {
    Frame out(in.size(), 0xDEADBEEF);
    f.update(time, in.data(), out.data());
    return out;
}

int linesOf(const std::string& text, const std::string& containing) {
    int n = 0;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        if (text.substr(from, nl - from).find(containing) != std::string::npos) ++n;
    return n;
}

struct ScratchDir {
    fs::path path;
    ScratchDir() {
        char templ[] = "/tmp/frei0r-test-XXXXXX";
        path = mkdtemp(templ);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
};

// ---- bad values and frames ---------------------------------------------------

struct BadCase {
    const char* name;
    int width, height;
    void (*setUp)(FilterInstance&, const ScratchDir&);
    const char* says;
};

class BadValues : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadValues, PassTheFrameUnchangedWithOneMessage) {
    const BadCase& c = GetParam();
    ScratchDir dir;
    FilterInstance f(unsigned(c.width), unsigned(c.height));
    c.setUp(f, dir);
    const Frame in = rampFrame(c.width, c.height, 200);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(render(f, in, 0.04 * i), in) << "frame " << i;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(linesOf(err, "frei0r quillon: "), 1) << err;
    EXPECT_EQ(linesOf(err, c.says), 1) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Filter, BadValues,
    ::testing::Values(BadCase{"missing_settings", 320, 240,
                              [](FilterInstance& f, const ScratchDir& d) {
                                  setText(f, Param::Settings, (d.path / "none.json").string());
                              },
                              "cannot read the settings file"},
                      BadCase{"settings_neither_record_nor_json", 320, 240,
                              [](FilterInstance& f, const ScratchDir& d) {
                                  setText(f, Param::Settings, d.write("junk.bin", std::string(100, '\x07')));
                              },
                              "neither a 2524-byte settings record nor JSON"},
                      BadCase{"settings_broken_json", 320, 240,
                              [](FilterInstance& f, const ScratchDir& d) {
                                  setText(f, Param::Settings, d.write("broken.json", "{\"title\": "));
                              },
                              "is not valid JSON"},
                      BadCase{"unknown_font", 320, 240,
                              [](FilterInstance& f, const ScratchDir&) {
                                  setText(f, Param::Font, "No Such Family Anywhere");
                              },
                              "is not installed"},
                      BadCase{"size_negative", 320, 240,
                              [](FilterInstance& f, const ScratchDir&) { setNumber(f, Param::Size, -1); },
                              "bad value '-1' for size"},
                      BadCase{"size_nan", 320, 240,
                              [](FilterInstance& f, const ScratchDir&) {
                                  setNumber(f, Param::Size, std::numeric_limits<double>::quiet_NaN());
                              },
                              "bad value 'nan' for size"},
                      // Over-long texts are bad values too, not texts left out.
                      BadCase{"title_of_100000_characters", 320, 240,
                              [](FilterInstance& f, const ScratchDir&) {
                                  setText(f, Param::Title, std::string(100000, 'W'));
                              },
                              "bad value for title: longer than 4095 bytes"},
                      BadCase{"settings_path_of_100000_characters", 320, 240,
                              [](FilterInstance& f, const ScratchDir&) {
                                  setText(f, Param::Settings, std::string(100000, '/'));
                              },
                              "bad value for settings: longer than"},
                      BadCase{"font_of_100000_characters", 320, 240,
                              [](FilterInstance& f, const ScratchDir&) {
                                  setText(f, Param::Font, std::string(100000, 'x'));
                              },
                              "bad value for font: longer than"},
                      BadCase{"frame_1x1", 1, 1, [](FilterInstance&, const ScratchDir&) {}, "a frame of 1x1"},
                      BadCase{"frame_7x7", 7, 7, [](FilterInstance&, const ScratchDir&) {},
                              "a frame of 7x7"}),
    [](const auto& c) { return std::string(c.param.name); });

// ---- rendering -------------------------------------------------------------------

// Pixels that differ between two frames, and their mean column.
struct Changed {
    long count = 0;
    double meanX = 0;
};

Changed changed(const Frame& a, const Frame& b, int w, int firstRow = 0, int rowStep = 1) {
    Changed c;
    double sum = 0;
    const int h = int(a.size() / size_t(w));
    for (int y = firstRow; y < h; y += rowStep)
        for (int x = 0; x < w; ++x)
            if (a[size_t(y) * size_t(w) + size_t(x)] != b[size_t(y) * size_t(w) + size_t(x)]) {
                ++c.count;
                sum += x;
            }
    if (c.count) c.meanX = sum / double(c.count);
    return c;
}

TEST(Rendering, TheTitleAppearsAndTheFrameKeepsItsAlphaAroundIt) {
    constexpr int w = 320, h = 240;
    FilterInstance f(w, h);
    const Frame in = rampFrame(w, h, 77);
    const Frame out = render(f, in, 0);
    const Changed c = changed(in, out, w);
    EXPECT_GT(c.count, w * h / 200) << "no title drawn";
    EXPECT_NEAR(c.meanX, w / 2.0, w / 10.0) << "the default title stands in the middle";
    // Away from the title the frame is untouched, alpha and all: its first
    // and last rows and columns (where the plane's chroma wraps) too.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y < 16 || y >= h - 16 || x < 16 || x >= w - 16) {
                ASSERT_EQ(out[size_t(y) * w + size_t(x)], in[size_t(y) * w + size_t(x)]) << x << "," << y;
            }
    // The title is opaque.
    long opaque = 0;
    for (size_t i = 0; i < in.size(); ++i) opaque += (out[i] != in[i] && alphaOf(out[i]) == 255);
    EXPECT_EQ(opaque, c.count);
}

// The parameters of a short fly-in from the left over interlaced frames.
void flyIn(FilterInstance& f, const char* order) {
    setText(f, Param::FieldOrder, order);
    setText(f, Param::Length, "2s");
    setText(f, Param::FlyIn, "from-left");
    setText(f, Param::FlyInDuration, "1s");
}

TEST(Rendering, EmptyValuesKeepEachParametersDefault) {
    constexpr int w = 320, h = 240;
    const Frame in = rampFrame(w, h, 255);
    FilterInstance plain(w, h);
    const Frame expected = render(plain, in, 0.04);
    // As ffmpeg passes "|||": the texts empty, the size 0 (its number of an
    // empty value).
    FilterInstance empties(w, h);
    for (int i = 0; i < kParamCount; ++i) {
        if (i == int(Param::TimeUnit)) continue;  // 0 counts frames, as it says
        if (i == int(Param::Size)) {
            setNumber(empties, Param::Size, 0);
            continue;
        }
        const char* none = "";
        empties.setParam(i, &none);
    }
    EXPECT_EQ(render(empties, in, 0.04), expected);
    const char* rate = nullptr;
    empties.getParam(int(Param::FrameRate), &rate);
    EXPECT_STREQ(rate, "25");
}

TEST(Rendering, InstancesOnThreadsGivenFramesOutOfOrderRenderWhatOneRendersInOrder) {
    constexpr int w = 320, h = 240, frames = 12;
    const Frame in = rampFrame(w, h, 255);
    FilterInstance single(w, h);
    flyIn(single, "tff");
    std::vector<Frame> expected;
    for (int i = 0; i < frames; ++i) expected.push_back(render(single, in, 0.04 * i));
    EXPECT_NE(expected[0], expected[frames - 1]) << "the title does not move";

    // Two instances (MLT makes one per worker thread), each given every
    // other frame, from the last back to the first.
    std::vector<Frame> got(frames);
    auto worker = [&](int parity) {
        FilterInstance mine(w, h);
        flyIn(mine, "tff");
        for (int i = frames - 1 - parity; i >= 0; i -= 2) got[size_t(i)] = render(mine, in, 0.04 * i);
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    for (int i = 0; i < frames; ++i) EXPECT_EQ(got[size_t(i)], expected[size_t(i)]) << "frame " << i;
}

TEST(Rendering, WovenFieldsAreRenderedInTheGivenOrder) {
    constexpr int w = 320, h = 240;
    const Frame in = rampFrame(w, h, 255);
    for (const char* order : {"tff", "bff"}) {
        SCOPED_TRACE(order);
        FilterInstance f(w, h);
        flyIn(f, order);
        const Frame out = render(f, in, 0.2);  // frame 5 of the fly-in
        const Changed top = changed(in, out, w, 0, 2), bottom = changed(in, out, w, 1, 2);
        ASSERT_GT(top.count, 100);
        ASSERT_GT(bottom.count, 100);
        // Flying to the right, the field shown first is further left.
        const Changed& first = std::strcmp(order, "tff") == 0 ? top : bottom;
        const Changed& second = std::strcmp(order, "tff") == 0 ? bottom : top;
        EXPECT_LT(first.meanX, second.meanX - 1);
    }
}

TEST(Rendering, FramesOutsideTheEffectPassUnchanged) {
    constexpr int w = 320, h = 240;
    const Frame in = rampFrame(w, h, 255);
    FilterInstance f(w, h);
    setText(f, Param::Start, "1s");
    setText(f, Param::Length, "1s");
    EXPECT_EQ(render(f, in, 0.96), in);  // before the start
    EXPECT_NE(render(f, in, 1.0), in);   // its first frame
    EXPECT_NE(render(f, in, 1.96), in);  // its last
    EXPECT_EQ(render(f, in, 2.0), in);   // after it
}

TEST(Rendering, ABareCharPointerOnARunningInstanceChangesTheTitle) {
    constexpr int w = 320, h = 240;
    const Frame in = rampFrame(w, h, 255);
    FilterInstance f(w, h);
    setText(f, Param::Title, "WWWWWWWW");
    const Changed wide = changed(in, render(f, in, 0), w);
    // GStreamer passes the char* itself when a property changes while it
    // plays.
    char* narrow = strdup("I");
    f.setParam(int(Param::Title), narrow);
    const Changed thin = changed(in, render(f, in, 0.04), w);
    free(narrow);
    EXPECT_GT(thin.count, 0);
    EXPECT_LT(thin.count * 4, wide.count);
    const char* now = nullptr;
    f.getParam(int(Param::Title), &now);
    EXPECT_STREQ(now, "I");
}

long threadCount() {
    long n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST(Construction, StartsNoThreadAndReadsNoFile) {
    // GStreamer constructs a 640x480 instance at every registry scan.
    const long before = threadCount();
    for (int i = 0; i < 20; ++i) {
        FilterInstance f(640, 480);
        setText(f, Param::Settings, "/nonexistent/settings.json");
        double size = 0;
        f.getParam(int(Param::Size), &size);
        EXPECT_EQ(size, 0.5);
    }
    EXPECT_EQ(threadCount(), before);
}

}  // namespace
