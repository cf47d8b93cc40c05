// host_test.cpp: the 3D Title source in OBS's core: it appears when the
// scene goes live, flies in over its stated time, stands without work,
// plays out on its hotkey and leaves the scene transparent; its box and
// colours over the colour source beneath match zelhost render of the same
// settings over black; bad settings give the default title (or nothing)
// with one line in OBS's log.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "obshost.h"

namespace {

namespace fs = std::filesystem;
using obshost::Box;
using obshost::FrameSummary;
using obshost::Host;
using obshost::Picture;

constexpr int kWidth = 640, kHeight = 360, kFps = 30;

Host* host = nullptr;
fs::path workDir;

class ObsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        workDir = fs::temp_directory_path() / ("obs_host_tests_" + std::to_string(getpid()));
        fs::create_directories(workDir);
        host = new Host;
        std::string why;
        ok_ = host->start(kWidth, kHeight, kFps, why);
        if (!ok_) std::fprintf(stderr, "obs host: %s\n", why.c_str());
    }
    void TearDown() override {
        host->stop();
        delete host;
        host = nullptr;
        std::error_code ec;
        fs::remove_all(workDir, ec);
    }
    static bool ok_;
};
bool ObsEnvironment::ok_ = false;
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ObsEnvironment);

// The settings of the title the tests play: the plug-in's default title
// with the given text, flying in upwards over 1 s and out upwards over 0.5 s.
obs_data_t* titleSettings(const char* text = "Live") {
    obs_data_t* s = obs_data_create();
    obs_data_set_string(s, "text", text);
    obs_data_set_string(s, "motion", "here");
    obs_data_set_string(s, "fly_in", "up");
    obs_data_set_double(s, "fly_in_duration", 1.0);
    obs_data_set_string(s, "fly_out", "up");
    obs_data_set_double(s, "fly_out_duration", 0.5);
    obs_data_set_double(s, "fade_in", 0);
    obs_data_set_double(s, "fade_out", 0);
    obs_data_set_string(s, "spin", "none");
    return s;
}
const char* const kZelhostOptions =
    " --title Live --fly-in up --fly-in-duration 1s --fly-out up --fly-out-duration 0.5s --fade-in 0"
    " --fade-out 0 --spin none --spin-speed normal --spin-reverse=no";

// For a look at a frame: OBSHOST_DUMP=DIR writes it there as NAME.png.
void dump(const Picture& p, const char* name) {
    const char* dir = std::getenv("OBSHOST_DUMP");
    if (!dir || p.rgba.empty()) return;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(p.width);
    img.height = png_uint_32(p.height);
    img.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&img, (fs::path(dir) / (std::string(name) + ".png")).c_str(), 0, p.rgba.data(), 0,
                            nullptr);
}

// zelhost render of the same title over 3 s of black (full-range BT.709,
// the convention the source renders in): the luma of its frames (exactly
// what the plug-in rendered; the chroma went through 4:2:0), as grey
// pictures.
const std::vector<Picture>& reference() {
    static const std::vector<Picture> frames = [] {
        std::vector<Picture> out;
        const fs::path black = workDir / "black.mkv", video = workDir / "reference.mkv",
                       luma = workDir / "luma";
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        const std::string make =
            "ffmpeg -loglevel error -y -f lavfi -i color=black:s=" + size + ":r=" + std::to_string(kFps) +
            " -t 3 -vf scale=out_range=full -pix_fmt yuv420p -color_range pc -colorspace bt709"
            " -color_primaries bt709 -color_trc bt709 -c:v ffv1 " +
            black.string();
        const std::string render = std::string(OBS_ZELHOST) + " render --quiet --in " + black.string() +
                                   " --field-order progressive --codec ffv1 --no-audio --out " +
                                   video.string() + kZelhostOptions;
        const std::string planes = "ffmpeg -loglevel error -y -i " + video.string() +
                                   " -vf extractplanes=y -f rawvideo " + luma.string();
        for (const std::string& command : {make, render, planes})
            if (std::system(command.c_str()) != 0) return out;
        std::ifstream in(luma, std::ios::binary);
        std::vector<char> y(size_t(kWidth) * size_t(kHeight));
        while (in.read(y.data(), std::streamsize(y.size()))) {
            Picture p;
            p.width = kWidth;
            p.height = kHeight;
            p.rgba.resize(y.size() * 4);
            for (size_t i = 0; i < y.size(); ++i) {
                const auto v = uint8_t(y[i]);
                p.rgba[i * 4] = p.rgba[i * 4 + 1] = p.rgba[i * 4 + 2] = v;
                p.rgba[i * 4 + 3] = 255;
            }
            out.push_back(std::move(p));
        }
        return out;
    }();
    return frames;
}

// Waits until the title's box has stayed the same (and not empty) for
// `still` seconds; the frames seen on the way are appended to seen.
bool waitStanding(double seconds, double still, std::vector<FrameSummary>& seen) {
    const int frames = int(still * kFps);
    for (int i = 0; i < int(seconds * 20); ++i) {
        obshost::sleepSeconds(0.05);
        for (const FrameSummary& s : host->takeSummaries()) seen.push_back(s);
        if (int(seen.size()) < frames) continue;
        const FrameSummary& last = seen.back();
        if (last.box.empty()) continue;
        if (std::all_of(seen.end() - frames, seen.end(), [&](const FrameSummary& s) {
                return s.box.distance(last.box) == 0 && s.checksum == last.checksum;
            }))
            return true;
    }
    return false;
}

bool waitEmpty(double seconds, double still, std::vector<FrameSummary>& seen) {
    const int frames = int(still * kFps);
    for (int i = 0; i < int(seconds * 20); ++i) {
        obshost::sleepSeconds(0.05);
        for (const FrameSummary& s : host->takeSummaries()) seen.push_back(s);
        if (int(seen.size()) >= frames &&
            std::all_of(seen.end() - frames, seen.end(), [](const FrameSummary& s) { return s.box.empty(); }))
            return true;
    }
    return false;
}

class ObsTitle : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ObsEnvironment::ok_) GTEST_SKIP() << "libobs could not start";
        host->removeTitle();
        host->setBackdrop(0x203040);
        obshost::sleepSeconds(0.2);
        host->takeSummaries();
    }
    void TearDown() override {
        if (host) host->removeTitle();
    }
};

TEST_F(ObsTitle, FliesInOnTimeStandsAndPlaysOutLikeZelhostsRender) {
    const std::vector<Picture>& ref = reference();
    ASSERT_GE(ref.size(), 60u) << "zelhost render made no reference frames";
    std::vector<Box> refBoxes;
    for (const Picture& p : ref) refBoxes.push_back(obshost::boxOf(p, 0x000000));
    const int flyIn = kFps;  // 1 s
    ASSERT_FALSE(refBoxes[flyIn].empty());

    obs_data_t* s = titleSettings();
    ASSERT_TRUE(host->addTitle(s));
    obs_data_release(s);
    std::vector<FrameSummary> seen;
    ASSERT_TRUE(waitStanding(30, 1.0, seen)) << "the title never came to stand";
    dump(host->latest(), "standing");
    dump(ref[45], "reference");

    // Each frame with the title is one of the reference's frames: its box
    // within a few pixels, shown at the time of that frame within one frame.
    struct Shown {
        double t;
        int k;
    };
    std::vector<Shown> moving;
    int firstAtRest = -1;
    for (const FrameSummary& f : seen) {
        if (f.box.empty()) continue;
        int best = 0;
        for (int k = 1; k <= flyIn; ++k)
            if (f.box.distance(refBoxes[k]) < f.box.distance(refBoxes[best])) best = k;
        ASSERT_LE(f.box.distance(refBoxes[best]), 3) << "a frame's box matches no frame of zelhost's render";
        const double t = double(f.timestamp) * 1e-9;
        if (best < flyIn) {
            if (firstAtRest < 0) moving.push_back({t, best});
        } else if (firstAtRest < 0) {
            firstAtRest = int(moving.size());
            moving.push_back({t, best});
        }
    }
    ASSERT_GE(firstAtRest, 10) << "too few frames of the fly-in were seen";
    std::vector<double> starts;
    for (const Shown& m : moving) starts.push_back(m.t - m.k / double(kFps));
    std::sort(starts.begin(), starts.end());
    const double start = starts[starts.size() / 2];
    for (const Shown& m : moving)
        EXPECT_NEAR(m.t - start, m.k / double(kFps), 1.0 / kFps + 1e-3) << "frame of field " << m.k;
    std::printf("fly-in: %zu frames seen, at rest %.3f s after its start (stated 1.000 s)\n", moving.size(),
                moving.back().t - start);

    // Standing: nothing rendered for a second.
    const long long shown = host->counters().framesShown;
    obshost::sleepSeconds(1.0);
    EXPECT_EQ(host->counters().framesShown, shown) << "a standing title renders frames";

    // The standing picture over two colours gives its alpha; over black it is
    // zelhost's standing frame.
    const uint32_t k1 = 0x203040, k2 = 0xE0C0A0;
    const Picture f1 = host->latest();
    host->setBackdrop(k2);
    ASSERT_TRUE(host->waitFor(5, [&](const FrameSummary&) {
        const Picture p = host->latest();
        const uint8_t* px = p.at(0, 0);
        return px[0] == 0xE0 && px[1] == 0xC0 && px[2] == 0xA0;
    }));
    const Picture f2 = host->latest();
    const Picture& z = ref[45];
    const Box box = refBoxes[45];
    // OBS blends the source's straight alpha in linear light (the frames say
    // so): over colour K a pixel is srgb(a lin(C) + (1 - a) lin(K)). Two
    // colours beneath give 1 - a and the title's colour C, and a C is what a
    // render over black holds: zelhost's luma where the title is.
    const auto lin = [](double v) {
        v /= 255;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const auto srgb = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return 255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
    };
    int compared = 0, off = 0, transparentOff = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t *a = f1.at(x, y), *b = f2.at(x, y), *r = z.at(x, y);
            const bool inside = x >= box.x0 - 2 && x < box.x1 + 2 && y >= box.y0 - 2 && y < box.y1 + 2;
            if (!inside) {
                transparentOff += std::abs(a[0] - 0x20) > 1 || std::abs(b[0] - 0xE0) > 1;
                continue;
            }
            // Red has the largest difference between the two colours.
            const double through = std::clamp((lin(a[0]) - lin(b[0])) / (lin(0x20) - lin(0xE0)), 0.0, 1.0);
            const double alpha = 1 - through;
            // zelhost's frames are luma only (BT.709 weights, the source's
            // convention).
            double premultiplied[3];
            for (int c = 0; c < 3; ++c) {
                const int bg1 = int(k1 >> (16 - 8 * c) & 0xFF);
                premultiplied[c] = alpha > 0.01 ? alpha * srgb((lin(a[c]) - through * lin(bg1)) / alpha) : 0;
            }
            const auto luma = [](auto v0, auto v1, auto v2) {
                return 0.2126 * v0 + 0.7152 * v1 + 0.0722 * v2;
            };
            const double got = luma(premultiplied[0], premultiplied[1], premultiplied[2]);
            const double want = r[0];
            off += std::abs(got - want) > 8;
            ++compared;
        }
    }
    EXPECT_EQ(transparentOff, 0) << "pixels away from the title are not the colour beneath";
    EXPECT_LE(off, compared / 50) << "over black the source differs from zelhost's frame in " << off << " of "
                                  << compared << " pixels";

    // Play out on the hotkey: the exit's 0.5 s, then transparent.
    seen.clear();
    host->takeSummaries();
    ASSERT_TRUE(host->pressHotkey("vexel3d_title.play_out"));
    ASSERT_TRUE(waitEmpty(10, 0.5, seen)) << "the title did not leave";
    int exitFrames = 0;
    for (const FrameSummary& f : seen) exitFrames += !f.box.empty() && f.box.distance(box) > 0;
    EXPECT_GE(exitFrames, kFps / 2 - 3) << "the exit was not played";
    const Picture gone = host->latest();
    int notBackdrop = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) notBackdrop += std::abs(gone.at(x, y)[0] - 0xE0) > 1;
    EXPECT_EQ(notBackdrop, 0) << "after play out the source is not transparent";

    // Restart plays it again.
    seen.clear();
    ASSERT_TRUE(host->pressHotkey("vexel3d_title.restart"));
    EXPECT_TRUE(waitStanding(30, 0.5, seen));
    EXPECT_LE(seen.back().box.distance(box), 2);  // the box is now taken against the light colour
}

TEST_F(ObsTitle, APropertyChangeOnAirRebuildsInPlaceWhileOBSKeepsItsFrames) {
    obs_data_t* s = titleSettings("Before");
    ASSERT_TRUE(host->addTitle(s));
    std::vector<FrameSummary> seen;
    ASSERT_TRUE(waitStanding(30, 0.5, seen));
    const Box before = seen.back().box;
    const long long builds = host->counters().builds;
    seen.clear();
    obs_data_set_string(s, "text", "After the change");
    obs_source_update(host->title(), s);
    obs_data_release(s);
    ASSERT_TRUE(waitStanding(30, 0.5, seen));
    const Box after = seen.back().box;
    EXPECT_GT(after.distance(before), 10) << "the new text is not shown";
    // In place: every frame shows the old or the new standing title, none
    // of a fly-in.
    for (const FrameSummary& f : seen)
        EXPECT_TRUE(f.box.distance(before) == 0 || f.box.distance(after) == 0) << "it played again";
    const obshost::Counters c = host->counters();
    EXPECT_EQ(c.builds, builds + 1);
    // OBS's own frames kept coming while the title was rebuilt.
    uint64_t gap = 0;
    for (size_t i = 1; i < seen.size(); ++i) gap = std::max(gap, seen[i].timestamp - seen[i - 1].timestamp);
    EXPECT_LE(double(gap) * 1e-9, 2.5 / kFps) << "OBS's video stalled";
    std::printf("rebuild on a property change: %.1f ms (the last frame stays up meanwhile)\n", c.lastBuildMs);
}

struct BadInput {
    const char* what;
    void (*apply)(obs_data_t*);
    bool shows;           // the default title (or the rest of the settings) is shown
    const char* message;  // in the one log line
};

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

const BadInput kBadInputs[] = {
    {"missing settings file",
     [](obs_data_t* s) { obs_data_set_string(s, "settings_file", (workDir / "none.json").c_str()); }, true,
     "cannot read the settings file"},
    {"damaged JSON settings",
     [](obs_data_t* s) {
         writeFile(workDir / "damaged.json", "{\"title\": \"cut off");
         obs_data_set_string(s, "settings_file", (workDir / "damaged.json").c_str());
     },
     true, "damaged.json"},
    {"damaged settings record",
     [](obs_data_t* s) {
         writeFile(workDir / "damaged.rec", std::string(700, '\x7f'));
         obs_data_set_string(s, "settings_file", (workDir / "damaged.rec").c_str());
     },
     true, "neither"},
    {"font not installed", [](obs_data_t* s) { obs_data_set_string(s, "font", "No Such Family Anywhere"); },
     true, "standard font"},
    {"size out of range", [](obs_data_t* s) { obs_data_set_int(s, "size", 5000); }, true, "size"},
    {"negative duration", [](obs_data_t* s) { obs_data_set_double(s, "fly_in_duration", -3); }, true,
     "fly-in-duration"},
    {"frame too small",
     [](obs_data_t* s) {
         obs_data_set_bool(s, "custom_size", true);
         obs_data_set_int(s, "width", 7);
         obs_data_set_int(s, "height", 7);
     },
     false, "not titled"},
};

TEST_F(ObsTitle, BadInputShowsTheDefaultTitleOrNothingWithOneLogLine) {
    int n = 0;
    for (const BadInput& c : kBadInputs) {
        SCOPED_TRACE(c.what);
        const std::string name = "bad" + std::to_string(n++);
        const std::string prefix = "[3D Title] " + name + ":";
        obs_data_t* s = titleSettings();
        c.apply(s);
        host->takeSummaries();
        ASSERT_TRUE(host->addTitle(s, name.c_str()));
        obs_data_release(s);
        std::vector<FrameSummary> seen;
        if (c.shows) {
            EXPECT_TRUE(waitStanding(30, 0.3, seen)) << "no title shown";
        } else {
            EXPECT_TRUE(waitEmpty(5, 1.5, seen));
            EXPECT_GE(seen.size(), size_t(kFps)) << "OBS's video stalled";
        }
        EXPECT_EQ(host->logLinesWith(prefix), 1);
        bool named = false;
        for (const std::string& l : host->logLines())
            if (l.find(prefix) != std::string::npos && l.find(c.message) != std::string::npos) named = true;
        EXPECT_TRUE(named) << "the log line does not say '" << c.message << "'";
        host->removeTitle();
    }
    std::printf("OBS lagged frames over the suite so far: %u of %u\n", obs_get_lagged_frames(),
                obs_get_total_frames());
}

}  // namespace
