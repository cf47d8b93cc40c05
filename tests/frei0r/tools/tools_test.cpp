// tools_test.cpp: the built filter run by the real tools (ffmpeg -vf
// frei0r, also over separated fields; melt -filter frei0r.quillon with one
// and with four worker threads; gst-launch-1.0 frei0r-filter-quillon) over
// two short interlaced clips, the moving test pattern and colour bars (sharp
// chroma edges), with a fly-in title, compared with zelhost render of the
// same clip and settings.
//
// The hosts are given RGBA frames losslessly (FFV1 BGRA) and write RGBA
// losslessly, and zelhost is given those frames as the filter converts
// them (the host's conversion, each field's 2 x 2 chroma blocks), so both
// render the same title over the same background. Then, frame by frame:
//   - every pixel the filter changed is within 2 code values of zelhost's
//     frame (its PNG, decoded in the video's convention);
//   - every pixel where zelhost's frame shows no title (equal to its frame
//     of the same clip under an empty title) is the host's input pixel,
//     byte for byte, alpha included;
//   - the title is there, flies in from the left and comes to rest.
// Also: empty ffmpeg parameters keep their defaults; ffmpeg passes frames
// unchanged, with one message, for a missing settings file; GStreamer
// changes the title of a playing element.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rgbaframes.h"
#include "zel/zelcolour.h"
#include "zel/zelimg.h"

namespace fs = std::filesystem;

namespace {

using namespace toolstest;

constexpr int kFlyInFrames = 25;  // 1 s

Frames rawFile(const fs::path& file) {
    return readRgba("cat '" + file.string() + "'");
}

// zelhost's PNG frames, as RGBA.
Frames pngFrames(const fs::path& dir) {
    return readRgba("ffmpeg -nostdin -v error -i '" + (dir / "frame_%06d.png").string() +
                    "' -f rawvideo -pix_fmt rgba -");
}

// An interlaced 4:2:0 frame made of each field's conversion as the filter
// makes it (zelRgbaToImage on the field's rows): Y rows alternate fields,
// and so do chroma rows.
std::vector<uint8_t> wovenPlanar(const std::vector<uint8_t>& rgba) {
    const int fh = kHeight / 2;
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3 / 2);
    uint8_t* y = frame.data();
    uint8_t* u = y + size_t(kWidth) * kHeight;
    uint8_t* v = u + size_t(kWidth) * kHeight / 4;
    std::vector<uint8_t> field(size_t(kWidth) * fh * 3 / 2);
    for (int parity = 0; parity < 2; ++parity) {
        HostImage img{};
        img.width = kWidth;
        img.height = fh;
        img.format = ZEL_FORMAT_YUV420;
        img.plane0 = field.data();
        img.plane1 = field.data() + size_t(kWidth) * fh;
        img.plane2 = static_cast<uint8_t*>(img.plane1) + size_t(kWidth) * fh / 4;
        zelRgbaToImage(rgba.data() + size_t(parity) * kWidth * 4, kWidth * 8, &img,
                       {ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED});
        for (int r = 0; r < fh; ++r)
            std::memcpy(y + size_t(2 * r + parity) * kWidth, field.data() + size_t(r) * kWidth, kWidth);
        for (int r = 0; r < fh / 2; ++r) {
            std::memcpy(u + size_t(2 * r + parity) * kWidth / 2,
                        static_cast<uint8_t*>(img.plane1) + size_t(r) * kWidth / 2, kWidth / 2);
            std::memcpy(v + size_t(2 * r + parity) * kWidth / 2,
                        static_cast<uint8_t*>(img.plane2) + size_t(r) * kWidth / 2, kWidth / 2);
        }
    }
    return frame;
}

// One clip and what zelhost makes of it.
struct Clip {
    Frames source;               // what the hosts are given (and zelhost, converted)
    Frames zelhost;              // zelhost render, with the title
    std::vector<bool> untitled;  // per pixel of every frame: zelhost shows no title there
    fs::path hostInput;          // FFV1 BGRA of source
};

struct Agreement {
    long filterTitle = 0;   // pixels the filter changed
    long zelhostTitle = 0;  // pixels where zelhost's frame shows the title
    int worstUnderTitle = 0;
    long changedElsewhere = 0;
};

// Where the title is in a frame: the pixels the filter changed.
struct Title {
    long pixels = 0;
    double meanX = 0;
};

Title titleIn(const std::vector<uint8_t>& out, const std::vector<uint8_t>& in) {
    Title t;
    double sum = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
        if (std::memcmp(&out[i], &in[i], 4) != 0) {
            ++t.pixels;
            sum += double(i / 4 % kWidth);
        }
    }
    if (t.pixels) t.meanX = sum / double(t.pixels);
    return t;
}

class Tools : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char templ[] = "/tmp/frei0r-tools-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // The tools find the filter here; GStreamer keeps its registry of
        // this run apart from the user's.
        setenv("FREI0R_PATH", F0R_FILTER_DIR, 1);
        setenv("GST_REGISTRY", (dir / "gst-registry.bin").c_str(), 1);
        unsetenv("ZEL_LOG_LEVEL");
        run(std::string(F0R_ZELHOST) +
            " settings --fly-in from-left --fly-in-duration 1s --save-settings-json '" + path("title.json") +
            "'");
        makeClip("pattern", "testsrc2=size=720x576:rate=25");
        makeClip("bars", "smptebars=size=720x576:rate=25");
    }
    static void TearDownTestSuite() {
        clips.clear();
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    static std::string path(const std::string& name) { return (dir / name).string(); }

    static void makeClip(const std::string& name, const std::string& source) {
        Clip& c = clips[name];
        const std::string raw = path(name + ".rgba");
        run("ffmpeg -nostdin -v error -f lavfi -i " + source + " -frames:v " + std::to_string(kFrames) +
            " -pix_fmt rgba -f rawvideo '" + raw + "'");
        c.source = rawFile(raw);
        ASSERT_EQ(c.source.size(), size_t(kFrames));
        c.hostInput = dir / (name + ".mkv");
        run("ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s 720x576 -r 25 -i '" + raw +
            "' -vf setfield=tff -c:v ffv1 -pix_fmt bgra -field_order tt '" + c.hostInput.string() + "'");
        // zelhost's input: the same frames as the filter converts them.
        {
            FILE* f = std::fopen(path(name + ".yuv").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            for (const auto& frame : c.source) {
                const std::vector<uint8_t> planar = wovenPlanar(frame);
                std::fwrite(planar.data(), 1, planar.size(), f);
            }
            std::fclose(f);
        }
        const std::string yuv = path(name + "-yuv.mkv");
        run("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s 720x576 -r 25 -i '" +
            path(name + ".yuv") + "' -vf setfield=tff -c:v ffv1 -field_order tt '" + yuv + "'");
        for (const char* title : {"titled", "untitled"}) {
            const std::string out = path(name + "-" + title);
            run(std::string(F0R_ZELHOST) + " render --in '" + yuv + "' --field-order tff --settings-json '" +
                path("title.json") + "'" + (std::strcmp(title, "untitled") == 0 ? " --title ' '" : "") +
                " --null --quiet --png '" + out + "'");
        }
        c.zelhost = pngFrames(dir / (name + "-titled"));
        const Frames blank = pngFrames(dir / (name + "-untitled"));
        ASSERT_EQ(c.zelhost.size(), size_t(kFrames));
        ASSERT_EQ(blank.size(), size_t(kFrames));
        c.untitled.resize(size_t(kFrames) * kWidth * kHeight);
        for (size_t f = 0; f < size_t(kFrames); ++f)
            for (size_t i = 0; i < kFrameBytes; i += 4)
                c.untitled[f * kWidth * kHeight + i / 4] =
                    std::memcmp(&c.zelhost[f][i], &blank[f][i], 3) == 0;
    }

    static Agreement agreement(const Clip& c, const Frames& got) {
        Agreement a;
        for (size_t f = 0; f < got.size() && f < c.source.size(); ++f) {
            const auto &out = got[f], &in = c.source[f], &ref = c.zelhost[f];
            for (size_t i = 0; i < kFrameBytes; i += 4) {
                const bool untitled = c.untitled[f * kWidth * kHeight + i / 4];
                const bool changed = std::memcmp(&out[i], &in[i], 4) != 0;
                a.zelhostTitle += !untitled;
                if (!changed) continue;
                ++a.filterTitle;
                if (untitled) ++a.changedElsewhere;
                for (int k = 0; k < 3; ++k)
                    a.worstUnderTitle =
                        std::max(a.worstUnderTitle, std::abs(int(out[i + k]) - int(ref[i + k])));
            }
        }
        return a;
    }

    // The result draws zelhost's title and leaves the rest of every frame
    // as it was.
    static void expectTheTitle(const std::string& clip, const Frames& got) {
        SCOPED_TRACE(clip);
        const Clip& c = clips.at(clip);
        ASSERT_EQ(got.size(), size_t(kFrames));
        double lastX = -1;
        for (int f = 4; f < kFlyInFrames; f += 5) {
            const Title t = titleIn(got[size_t(f)], c.source[size_t(f)]);
            EXPECT_GT(t.pixels, 500) << "frame " << f << ": no title";
            EXPECT_GT(t.meanX, lastX + 10) << "frame " << f << ": the title does not move right";
            lastX = t.meanX;
        }
        const Title rest = titleIn(got[kFrames - 1], c.source[kFrames - 1]);
        EXPECT_NEAR(rest.meanX, kWidth / 2.0, 40) << "the title does not come to rest in the middle";
        const Agreement a = agreement(c, got);
        EXPECT_LE(a.worstUnderTitle, 2) << "the filter's title differs from zelhost's";
        EXPECT_EQ(a.changedElsewhere, 0) << "pixels changed where zelhost shows no title";
        // zelhost's title also spreads its chroma over the 2 x 2 blocks it
        // touches; the filter's own pixels are most of it.
        EXPECT_GT(a.filterTitle * 2, a.zelhostTitle) << a.filterTitle << " of " << a.zelhostTitle;
    }

    static std::string ffmpegFilter(const std::string& clip, const std::string& filter) {
        return "ffmpeg -nostdin -v error -i '" + clips.at(clip).hostInput.string() + "' -vf \"" + filter +
               "\" -f rawvideo -pix_fmt rgba -";
    }
    // frei0r's positional parameters for ffmpeg: settings, time-unit (ms),
    // start, length, frame rate, field order.
    static std::string ffmpegParams(const char* order) {
        return "frei0r=filter_name=quillon:filter_params=" + path("title.json") + "|0.001|0|" +
               std::to_string(kFrames) + "f|25|" + order;
    }
    static std::string meltCommand(const std::string& clip, int threads) {
        const std::string out = path(clip + "-melt" + std::to_string(threads) + ".rgba");
        return "melt -silent -quiet '" + clips.at(clip).hostInput.string() +
               "' -filter frei0r.quillon settings='" + path("title.json") +
               "' length=" + std::to_string(kFrames) + "f field-order=tff -consumer avformat:'" + out +
               "' f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 progressive=0 top_field_first=1 real_time=-" +
               std::to_string(threads) + " >/dev/null 2>&1";
    }

    static fs::path dir;
    static std::map<std::string, Clip> clips;
};

fs::path Tools::dir;
std::map<std::string, Clip> Tools::clips;

const char* const kClips[] = {"pattern", "bars"};

TEST_F(Tools, FfmpegTitlesWovenFramesLikeZelhost) {
    // 720 pixels: ffmpeg passes a time it never set, so the filter counts.
    for (const char* clip : kClips) expectTheTitle(clip, readRgba(ffmpegFilter(clip, ffmpegParams("tff"))));
}

TEST_F(Tools, FfmpegKeepsTheDefaultsOfEmptyParameters) {
    // ffmpeg turns an empty number into 0; the filter has none: title, font
    // and size left empty draw what leaving them out draws.
    const Frames plain = readRgba(ffmpegFilter("bars", ffmpegParams("tff")));
    const Frames empties = readRgba(ffmpegFilter("bars", ffmpegParams("tff") + "|||"));
    ASSERT_EQ(plain.size(), size_t(kFrames));
    EXPECT_TRUE(empties == plain);
}

TEST_F(Tools, FfmpegTitlesSeparatedFieldsLikeZelhost) {
    for (const char* clip : kClips) {
        expectTheTitle(clip, readRgba(ffmpegFilter(clip, "separatefields," + ffmpegParams("fields") +
                                                             ",weave=first_field=top")));
    }
}

TEST_F(Tools, FfmpegGetsFramesBackUnchangedWithOneMessageForAMissingSettingsFile) {
    const std::string cmd =
        ffmpegFilter("bars",
                     "frei0r=filter_name=quillon:filter_params=" + path("none.json") + "|0.001|0|2|25|tff") +
        " 2>'" + path("missing.txt") + "'";
    const Frames got = readRgba(cmd);
    ASSERT_EQ(got.size(), size_t(kFrames));
    for (size_t f = 0; f < got.size(); ++f)
        EXPECT_TRUE(got[f] == clips.at("bars").source[f]) << "frame " << f;
    FILE* messages = std::fopen(path("missing.txt").c_str(), "r");
    ASSERT_NE(messages, nullptr);
    int lines = 0, named = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, messages)) {
        lines += std::strstr(line, "frei0r quillon: ") != nullptr;
        named += std::strstr(line, "none.json") != nullptr;
    }
    std::fclose(messages);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(named, 1);
}

TEST_F(Tools, MeltTitlesLikeZelhostWithOneOrSeveralThreads) {
    for (const char* clip : kClips) {
        SCOPED_TRACE(clip);
        run(meltCommand(clip, 1));
        run(meltCommand(clip, 4));
        const Frames one = rawFile(path(std::string(clip) + "-melt1.rgba"));
        expectTheTitle(clip, one);
        const Frames four = rawFile(path(std::string(clip) + "-melt4.rgba"));
        ASSERT_EQ(four.size(), one.size());
        for (size_t f = 0; f < one.size(); ++f)
            EXPECT_TRUE(four[f] == one[f]) << "frame " << f << " differs with four worker threads";
    }
}

TEST_F(Tools, GstreamerTitlesLikeZelhost) {
    for (const char* clip : kClips) {
        const std::string out = path(std::string(clip) + "-gst.rgba");
        run("gst-launch-1.0 -q filesrc location='" + clips.at(clip).hostInput.string() +
            "' ! matroskademux ! avdec_ffv1 ! videoconvert ! video/x-raw,format=RGBA ! frei0r-filter-quillon "
            "settings='" +
            path("title.json") + "' length=" + std::to_string(kFrames) +
            "f field-order=tff ! filesink location='" + out + "'");
        expectTheTitle(clip, rawFile(out));
    }
}

TEST_F(Tools, GstreamerChangesTheTitleOfAPlayingElement) {
    // The change reaches the filter as a bare char*; the frames after it
    // show the new, narrower title.
    const std::string cmd = "/usr/bin/python3 " + std::string(F0R_TOOLS_DIR) + "/gst_property_change.py";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    long before = -1, after = -1;
    const int read = std::fscanf(p, "%ld %ld", &before, &after);
    ASSERT_EQ(pclose(p), 0) << cmd;
    ASSERT_EQ(read, 2);
    EXPECT_GT(after, 0);
    EXPECT_LT(after * 4, before);
}

}  // namespace
