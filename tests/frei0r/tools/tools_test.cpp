// tools_test.cpp: the built filter run by the real tools (ffmpeg -vf
// frei0r, melt -filter frei0r.quillon, gst-launch-1.0 frei0r-filter-quillon)
// over a short interlaced clip with a fly-in title. Decoded, each result
// shows the title, moving the right way, and matches what zelhost render
// makes of the same clip and settings within a small tolerance (the tools'
// own RGBA conversions differ a little); melt with several worker threads
// gives the frames of melt with one; ffmpeg passes a frame unchanged, with
// one message, for a missing settings file; GStreamer changes the title of a
// playing element.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 720, kHeight = 576, kFrames = 50;  // 2 s at 25 frames/s, top field first
constexpr int kFlyInFrames = 25;                          // 1 s

// One decoded frame, Y'CbCr 4:2:0.
struct Picture {
    std::vector<uint8_t> y, u, v;
};

std::vector<Picture> decode(const fs::path& file) {
    const std::string cmd =
        "ffmpeg -nostdin -v error -i '" + file.string() + "' -f rawvideo -pix_fmt yuv420p -";
    std::vector<Picture> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    const size_t ySize = size_t(kWidth) * kHeight, cSize = ySize / 4;
    for (;;) {
        Picture pic{std::vector<uint8_t>(ySize), std::vector<uint8_t>(cSize), std::vector<uint8_t>(cSize)};
        if (std::fread(pic.y.data(), 1, ySize, p) != ySize ||
            std::fread(pic.u.data(), 1, cSize, p) != cSize || std::fread(pic.v.data(), 1, cSize, p) != cSize)
            break;
        out.push_back(std::move(pic));
    }
    pclose(p);
    return out;
}

// How far a result is from the reference over every frame.
struct Difference {
    double meanLuma = 0;
    double lumaOver8 = 0;     // share of luma samples off by more than 8
    double chromaOver16 = 0;  // share of chroma samples off by more than 16
    int maxLuma = 0;
};

Difference difference(const std::vector<Picture>& a, const std::vector<Picture>& b) {
    Difference d;
    double sum = 0;
    long over = 0, chromaOver = 0, n = 0, cn = 0;
    for (size_t f = 0; f < a.size() && f < b.size(); ++f) {
        for (size_t i = 0; i < a[f].y.size(); ++i) {
            const int e = std::abs(int(a[f].y[i]) - int(b[f].y[i]));
            sum += e;
            over += e > 8;
            d.maxLuma = std::max(d.maxLuma, e);
            ++n;
        }
        for (size_t i = 0; i < a[f].u.size(); ++i) {
            chromaOver += std::abs(int(a[f].u[i]) - int(b[f].u[i])) > 16;
            chromaOver += std::abs(int(a[f].v[i]) - int(b[f].v[i])) > 16;
            cn += 2;
        }
    }
    d.meanLuma = n ? sum / double(n) : 0;
    d.lumaOver8 = n ? double(over) / double(n) : 0;
    d.chromaOver16 = cn ? double(chromaOver) / double(cn) : 0;
    return d;
}

// Where the title is in a frame: the luma samples it changed clearly.
struct Title {
    long pixels = 0;
    double meanX = 0;
};

Title titleIn(const Picture& out, const Picture& in) {
    Title t;
    double sum = 0;
    for (size_t i = 0; i < out.y.size(); ++i) {
        if (std::abs(int(out.y[i]) - int(in.y[i])) > 40) {
            ++t.pixels;
            sum += double(i % kWidth);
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
        run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate=25 -t 2 -vf setfield=tff "
            "-c:v ffv1 -field_order tt '" +
            path("in.mkv") + "'");
        run(std::string(F0R_ZELHOST) +
            " settings --fly-in from-left --fly-in-duration 1s --save-settings-json '" + path("title.json") +
            "'");
        run(std::string(F0R_ZELHOST) + " render --in '" + path("in.mkv") +
            "' --field-order tff --settings-json '" + path("title.json") + "' --codec ffv1 --quiet --out '" +
            path("zelhost.mkv") + "'");
        input = decode(dir / "in.mkv");
        reference = decode(dir / "zelhost.mkv");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    static std::string path(const char* name) { return (dir / name).string(); }
    static void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
    // frei0r's positional parameters for ffmpeg: settings, time-unit (ms),
    // start, length, frame rate, field order.
    static std::string ffmpegParams(const char* order) {
        return path("title.json") + "|0.001|0|2|25|" + order;
    }

    // The result shows the title flying in from the left, then standing,
    // and matches zelhost's frames.
    static void expectTheTitle(const std::vector<Picture>& got) {
        ASSERT_EQ(input.size(), size_t(kFrames));
        ASSERT_EQ(reference.size(), size_t(kFrames));
        ASSERT_EQ(got.size(), size_t(kFrames));
        double lastX = -1;
        for (int f = 4; f < kFlyInFrames; f += 5) {
            const Title t = titleIn(got[size_t(f)], input[size_t(f)]);
            EXPECT_GT(t.pixels, 500) << "frame " << f << ": no title";
            EXPECT_GT(t.meanX, lastX + 10) << "frame " << f << ": the title does not move right";
            lastX = t.meanX;
        }
        const Title rest = titleIn(got[kFrames - 1], input[kFrames - 1]);
        EXPECT_NEAR(rest.meanX, kWidth / 2.0, 40) << "the title does not come to rest in the middle";
        const Difference d = difference(got, reference);
        EXPECT_LT(d.meanLuma, 3.0);
        EXPECT_LT(d.lumaOver8, 0.025);
        // zelhost keeps the clip's own chroma samples; the filter's picture
        // goes through the library's texture sampling, which softens the
        // clip's sharp chroma edges.
        EXPECT_LT(d.chromaOver16, 0.06);
        EXPECT_LT(d.maxLuma, 80);
    }

    static fs::path dir;
    static std::vector<Picture> input, reference;
};

fs::path Tools::dir;
std::vector<Picture> Tools::input, Tools::reference;

TEST_F(Tools, FfmpegTitlesWovenFramesLikeZelhost) {
    // 720 pixels: ffmpeg passes a time it never set, so the filter counts.
    run("ffmpeg -nostdin -v error -i '" + path("in.mkv") +
        "' -vf \"frei0r=filter_name=quillon:filter_params=" + ffmpegParams("tff") + "\" -c:v ffv1 '" +
        path("ffmpeg.mkv") + "'");
    expectTheTitle(decode(dir / "ffmpeg.mkv"));
}

TEST_F(Tools, FfmpegTitlesSeparatedFieldsLikeZelhost) {
    run("ffmpeg -nostdin -v error -i '" + path("in.mkv") +
        "' -vf \"separatefields,frei0r=filter_name=quillon:filter_params=" + ffmpegParams("fields") +
        ",weave=first_field=top\" -c:v ffv1 '" + path("fields.mkv") + "'");
    expectTheTitle(decode(dir / "fields.mkv"));
}

TEST_F(Tools, FfmpegGetsFramesBackUnchangedWithOneMessageForAMissingSettingsFile) {
    // The same RGBA round trip without the filter is the reference.
    run("ffmpeg -nostdin -v error -i '" + path("in.mkv") + "' -vf format=rgba,format=yuv420p -c:v ffv1 '" +
        path("plain.mkv") + "'");
    run("ffmpeg -nostdin -v error -i '" + path("in.mkv") +
        "' -vf \"frei0r=filter_name=quillon:filter_params=" + path("none.json") +
        "|0.001|0|2|25|tff\" -c:v ffv1 '" + path("missing.mkv") + "' 2>'" + path("missing.txt") + "'");
    const std::vector<Picture> plain = decode(dir / "plain.mkv"), got = decode(dir / "missing.mkv");
    ASSERT_EQ(got.size(), size_t(kFrames));
    for (size_t f = 0; f < got.size(); ++f) EXPECT_TRUE(got[f].y == plain[f].y) << "frame " << f;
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

std::string meltCommand(const std::string& in, const std::string& settings, const std::string& out,
                        int threads) {
    return "melt -silent -quiet '" + in + "' -filter frei0r.quillon settings='" + settings +
           "' length=2 field-order=tff -consumer avformat:'" + out +
           "' vcodec=ffv1 an=1 progressive=0 top_field_first=1 real_time=-" + std::to_string(threads) +
           " >/dev/null 2>&1";
}

TEST_F(Tools, MeltTitlesLikeZelhostWithOneOrSeveralThreads) {
    run(meltCommand(path("in.mkv"), path("title.json"), path("melt1.mkv"), 1));
    run(meltCommand(path("in.mkv"), path("title.json"), path("melt4.mkv"), 4));
    const std::vector<Picture> one = decode(dir / "melt1.mkv");
    expectTheTitle(one);
    const std::vector<Picture> four = decode(dir / "melt4.mkv");
    ASSERT_EQ(four.size(), one.size());
    for (size_t f = 0; f < one.size(); ++f) {
        EXPECT_TRUE(four[f].y == one[f].y && four[f].u == one[f].u && four[f].v == one[f].v)
            << "frame " << f << " differs with four worker threads";
    }
}

TEST_F(Tools, GstreamerTitlesLikeZelhost) {
    run("gst-launch-1.0 -q filesrc location='" + path("in.mkv") +
        "' ! matroskademux ! avdec_ffv1 ! videoconvert ! video/x-raw,format=RGBA ! frei0r-filter-quillon "
        "settings='" +
        path("title.json") +
        "' length=2 field-order=tff ! videoconvert ! avenc_ffv1 ! matroskamux ! filesink location='" +
        path("gst.mkv") + "'");
    expectTheTitle(decode(dir / "gst.mkv"));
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
