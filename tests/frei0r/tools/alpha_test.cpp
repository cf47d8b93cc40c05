// alpha_test.cpp: the filter over transparent frames, run by ffmpeg and
// melt: the title comes out with its own alpha, and composited over a video
// by the host's own compositing it is the filter's title over that video.
//
// Clips (720x576, top field first, a title flying in from the left) are
// made by ffmpeg as raw RGBA: transparent black, opaque black and white, and
// two videos (the moving test pattern, colour bars: sharp chroma edges).
// - Over transparent black, a pixel the title leaves as it is over both
//   opaque black and opaque white is transparent black, byte for byte;
//   under the title, alpha is the coverage those two show (W - B), and the
//   title's opaque pixels are its pixels over opaque black.
// - ffmpeg's overlay (straight alpha, RGB) of that over a video is the
//   filter's output over the video within 2 code values under the title,
//   and the video itself elsewhere (in 2 x 2 blocks of the field that have
//   one alpha: the filter's title takes its chroma per block over a video,
//   which per-pixel alpha cannot give where a block holds the title's
//   edge); melt's affine transition of a transparent colour clip with the
//   filter over a video track likewise, and its composite shows the title.
// - An opaque frame is titled as before: a transparent pixel away from the
//   title changes nothing else; with F0R_REFERENCE_FILTER_DIR naming a
//   directory with another build of the filter, both give the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rgbaframes.h"

namespace fs = std::filesystem;

namespace {

using namespace toolstest;

class Alpha : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char templ[] = "/tmp/frei0r-alpha-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        setenv("FREI0R_PATH", F0R_FILTER_DIR, 1);
        unsetenv("ZEL_LOG_LEVEL");
        run(std::string(F0R_ZELHOST) +
            " settings --fly-in from-left --fly-in-duration 1s --save-settings-json '" + path("title.json") +
            "'");
        for (const auto& [name, source] : kSources) {
            run("ffmpeg -nostdin -v error -f lavfi -i " + std::string(source) +
                "size=720x576:rate=25,format=rgba -frames:v " + std::to_string(kFrames) +
                " -f rawvideo -pix_fmt rgba '" + clip(name) + "'");
        }
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    static std::string path(const std::string& name) { return (dir / name).string(); }
    static std::string clip(const std::string& name) { return path(name + ".rgba"); }
    static Frames frames(const std::string& name) { return readRgba("cat '" + clip(name) + "'"); }

    static std::string rawInput(const std::string& file) {
        return "-f rawvideo -pix_fmt rgba -s 720x576 -r 25 -i '" + file + "'";
    }
    static std::string filterParams() {
        return "frei0r=filter_name=quillon:filter_params=" + path("title.json") + "|0.001|0|" +
               std::to_string(kFrames) + "f|25|tff";
    }
    // The filter (from filterDir) over a raw RGBA file, by ffmpeg.
    static Frames filtered(const std::string& file, const std::string& filterDir = F0R_FILTER_DIR) {
        return readRgba("FREI0R_PATH='" + filterDir + "' ffmpeg -nostdin -v error " + rawInput(file) +
                        " -vf \"" + filterParams() + "\" -f rawvideo -pix_fmt rgba -");
    }
    static Frames filtered(const Frames& in) {
        const std::string file = path("input.rgba");
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return {};
        for (const auto& frame : in) std::fwrite(frame.data(), 1, frame.size(), f);
        std::fclose(f);
        return filtered(file);
    }

    static Frames melted(const std::string& transition, bool titled);

    static constexpr std::pair<const char*, const char*> kSources[] = {
        {"clear", "color=c=black@0:"}, {"dark", "color=c=0x202020:"}, {"light", "color=c=0xE0E0E0:"},
        {"pattern", "testsrc2="},      {"bars", "smptebars="},
    };
    static fs::path dir;
};

fs::path Alpha::dir;

int worstRgb(const uint8_t* a, const uint8_t* b) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(a[k]) - int(b[k])));
    return worst;
}

// Whether the pixel at byte i of a woven frame lies in a 2 x 2 block of its
// field whose four pixels have one alpha: the title's chroma is a block's
// (the filter's rule over a video), and only such a block is the same
// over any video when composited with per-pixel alpha.
bool evenBlock(const std::vector<uint8_t>& frame, size_t i) {
    const int x = int(i / 4 % kWidth), y = int(i / 4 / kWidth);
    const int parity = y & 1, top = ((y >> 1) & ~1) * 2 + parity, left = x & ~1;
    const uint8_t a = frame[(size_t(top) * kWidth + size_t(left)) * 4 + 3];
    for (int r : {top, top + 2})
        for (int c : {left, left + 1})
            if (frame[(size_t(r) * kWidth + size_t(c)) * 4 + 3] != a) return false;
    return true;
}

// The title over transparent black (alpha) composited by a host over a
// video, against the filter's output over that video.
struct Composite {
    long titled = 0;           // pixels of alpha above 0
    long even = 0;             // of them, in blocks of one alpha
    int worstEven = 0;         // RGB, there
    long offElsewhere = 0;     // pixels of alpha 0 that are not the video's
    long filterElsewhere = 0;  // pixels of alpha 0 the filter over the video changed
};

Composite compare(const Frames& alpha, const Frames& composite, const Frames& direct, const Frames& video) {
    Composite c;
    for (size_t f = 0; f < alpha.size(); ++f)
        for (size_t i = 0; i < kFrameBytes; i += 4) {
            if (alpha[f][i + 3] > 0) {
                ++c.titled;
                if (!evenBlock(alpha[f], i)) continue;
                ++c.even;
                c.worstEven = std::max(c.worstEven, worstRgb(&composite[f][i], &direct[f][i]));
                continue;
            }
            c.offElsewhere += std::memcmp(&composite[f][i], &video[f][i], 4) != 0;
            c.filterElsewhere += std::memcmp(&direct[f][i], &video[f][i], 4) != 0;
        }
    return c;
}

void expectTheVideoUnderTheTitle(const Composite& c) {
    EXPECT_GT(c.titled, 10000);
    EXPECT_GT(c.even * 3, c.titled) << c.even << " of " << c.titled;
    EXPECT_LE(c.worstEven, 2) << "the composite is not the filter's title over the video";
    EXPECT_EQ(c.offElsewhere, 0) << "the composite is not the video away from the title";
    EXPECT_EQ(c.filterElsewhere, 0);
}

TEST_F(Alpha, TheTitleOverTransparentFramesCarriesItsOwnAlpha) {
    // Over dark and light grey (RGB 32 and 224) the
    // title leaves (light - dark) / 192 of the picture under it.
    const Frames out = filtered(clip("clear"));
    const Frames overDark = filtered(clip("dark")), overLight = filtered(clip("light"));
    const Frames dark = frames("dark"), light = frames("light");
    ASSERT_EQ(out.size(), size_t(kFrames));
    ASSERT_EQ(overDark.size(), size_t(kFrames));
    ASSERT_EQ(overLight.size(), size_t(kFrames));
    long bare = 0, notClear = 0, opaque = 0, partial = 0;
    int worstAlpha = 0;
    for (size_t f = 0; f < out.size(); ++f)
        for (size_t i = 0; i < kFrameBytes; i += 4) {
            const uint8_t* o = &out[f][i];
            const uint8_t *d = &overDark[f][i], *l = &overLight[f][i];
            if (std::memcmp(d, &dark[f][i], 4) == 0 && std::memcmp(l, &light[f][i], 4) == 0) {
                ++bare;
                notClear += o[0] || o[1] || o[2] || o[3];
                continue;
            }
            // Of the channels neither picture clips, the one that moved most.
            int shows = -1;
            for (int k = 0; k < 3; ++k)
                if (d[k] > 0 && l[k] < 255) shows = std::max(shows, int(l[k]) - int(d[k]));
            if (shows >= 0) {
                const int expected = std::clamp(255 - (shows * 255 + 96) / 192, 0, 255);
                worstAlpha = std::max(worstAlpha, std::abs(int(o[3]) - expected));
            }
            opaque += o[3] == 255;
            partial += o[3] > 0 && o[3] < 255;
        }
    EXPECT_EQ(notClear, 0) << "pixels away from the title are not transparent black";
    EXPECT_GT(bare, long(kFrames) * kWidth * kHeight / 2);
    EXPECT_GT(opaque, 10000);
    EXPECT_GT(partial, 10000) << "no edges of partial alpha";
    // Each grey render rounds its luma (192 code values apart) by up to one
    // step: about 3 of alpha between them, and the filter's own 1 / 219.
    EXPECT_LE(worstAlpha, 6) << "alpha is not the title's coverage";
}

TEST_F(Alpha, FfmpegOverlayOfTheTitleMatchesTheFilterOverTheVideo) {
    const Frames alpha = filtered(clip("clear"));
    ASSERT_EQ(alpha.size(), size_t(kFrames));
    for (const char* video : {"pattern", "bars"}) {
        SCOPED_TRACE(video);
        const Frames composite =
            readRgba("ffmpeg -nostdin -v error " + rawInput(clip(video)) + " " + rawInput(clip("clear")) +
                     " -filter_complex \"[1:v]" + filterParams() +
                     "[t];[0:v][t]overlay=format=rgb\" -f rawvideo -pix_fmt rgba -");
        const Frames direct = filtered(clip(video));
        ASSERT_EQ(composite.size(), size_t(kFrames));
        ASSERT_EQ(direct.size(), size_t(kFrames));
        expectTheVideoUnderTheTitle(compare(alpha, composite, direct, frames(video)));
    }
}

// melt: a transparent colour clip on a track above the video, with the
// filter (or none), composited by the given transition, as raw RGBA.
Frames Alpha::melted(const std::string& transition, bool titled) {
    const std::string video = path("pattern.mkv"), out = path("melt.rgba");
    if (!fs::exists(video))
        run("ffmpeg -nostdin -v error " + rawInput(clip("pattern")) +
            " -vf setfield=tff -c:v ffv1 -pix_fmt bgra -field_order tt '" + video + "'");
    const std::string last = std::to_string(kFrames - 1);
    const std::string filter = " -filter frei0r.quillon settings='" + path("title.json") +
                               "' length=" + std::to_string(kFrames) + "f field-order=tff";
    run("melt -silent -quiet '" + video + "' out=" + last + " -track color:#00000000 out=" + last +
        (titled ? filter : "") + " -transition " + transition + " a_track=0 b_track=1 out=" + last +
        " -consumer avformat:'" + out +
        "' f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 progressive=0 top_field_first=1 real_time=-1 "
        ">/dev/null 2>&1");
    return readRgba("cat '" + out + "'");
}

TEST_F(Alpha, MeltCompositesATransparentTitleClipOverTheVideoBelow) {
    const Frames alpha = filtered(clip("clear"));
    const Frames direct = filtered(clip("pattern"));
    ASSERT_EQ(alpha.size(), size_t(kFrames));
    // affine composes in RGBA: the filter's title over the video.
    const Frames affine = melted("affine", true);
    ASSERT_EQ(affine.size(), size_t(kFrames));
    expectTheVideoUnderTheTitle(compare(alpha, affine, direct, frames("pattern")));
    // composite composes in 4:2:2 Y'CbCr (the whole picture goes through
    // it, and the title's chroma spreads beside it): the title shows where
    // it is opaque.
    const Frames composite = melted("composite", true), bare = melted("composite", false);
    ASSERT_EQ(composite.size(), size_t(kFrames));
    ASSERT_EQ(bare.size(), size_t(kFrames));
    long opaque = 0, shown = 0;
    for (size_t f = 0; f < alpha.size(); ++f)
        for (size_t i = 0; i < kFrameBytes; i += 4) {
            if (alpha[f][i + 3] != 255) continue;
            ++opaque;
            shown += std::memcmp(&composite[f][i], &bare[f][i], 3) != 0;
        }
    EXPECT_GT(opaque, 10000);
    EXPECT_GT(shown * 10, opaque * 9) << shown << " of " << opaque << " opaque title pixels";
}

TEST_F(Alpha, OpaqueFramesAreTitledAsBefore) {
    const Frames pattern = frames("pattern");
    const Frames plain = filtered(clip("pattern"));
    ASSERT_EQ(plain.size(), size_t(kFrames));
    // A transparent pixel in two corners, far from the title: both fields
    // take the second render, those pixels stay as they were and no other
    // pixel changes.
    const size_t corners[] = {0, kFrameBytes - 4 * kWidth};
    Frames cornered = pattern;
    for (auto& f : cornered)
        for (size_t i : corners) f[i + 3] = 0;
    const Frames got = filtered(cornered);
    ASSERT_EQ(got.size(), size_t(kFrames));
    for (size_t f = 0; f < got.size(); ++f) {
        std::vector<uint8_t> expected = plain[f];
        for (size_t i : corners) std::memcpy(&expected[i], &cornered[f][i], 4);
        EXPECT_TRUE(got[f] == expected) << "frame " << f;
    }
    const char* reference = std::getenv("F0R_REFERENCE_FILTER_DIR");
    if (!reference) GTEST_SKIP() << "F0R_REFERENCE_FILTER_DIR not set: no other build to compare with";
    const Frames before = filtered(clip("pattern"), reference);
    ASSERT_EQ(before.size(), size_t(kFrames));
    for (size_t f = 0; f < before.size(); ++f) EXPECT_TRUE(before[f] == plain[f]) << "frame " << f;
}

}  // namespace
