// alpha_test.cpp: the title as a clip an editor composites, and the video's
// own format kept. With the real plug-in over short SD interlaced and HD
// progressive clips made by the ffmpeg program:
//   - every output with alpha, put over the clip by ffmpeg's overlay filter,
//     gives what zelhost renders over that clip: within 2 code values where
//     the title covers, exactly elsewhere (interlaced material field by
//     field; a premultiplied output is first unpremultiplied by ffmpeg's
//     own filter);
//   - a fill and its key, joined by alphamerge, are the output with alpha;
//     the key is limited-range luma;
//   - over 4:2:2 10-bit, 4:4:4 and 4:2:0 input the output keeps the format
//     and every sample the title does not cover;
//   - what cannot hold alpha or a key is refused with one line and nothing
//     written; a format the encoder cannot take is named in a notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/clips.h"

using namespace zhtest;
namespace fs = std::filesystem;

namespace {

const std::string kOps = VX_OPS_DIR;
// A fade over the first frames gives every alpha from 0 to 1, besides the
// title's soft edges.
const std::vector<std::string> kTitle = {"--fade-in", "3f", "--ops", kOps, "--quiet"};

void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "key=value|key=value" of the first video stream.
std::string probe(const std::string& path, const std::string& entries) {
    std::string t = captureText("ffprobe -v error -select_streams v:0 -show_entries " + entries +
                                " -of compact=p=0:nk=1 " + quoted(path));
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

struct Scene {
    const char* name;
    int width, height;
    bool interlaced;
    int frames;
    const char* matrix;  // the convention the host takes from the frame size
};

const Scene kSd{"sd_interlaced", 720, 576, true, 4, "bt601"};
const Scene kHd{"hd_progressive", 1920, 1080, false, 3, "bt709"};

// A moving picture of the scene in a planar format, lossless.
void makeClip(const std::string& path, const Scene& s, const std::string& pixFmt,
              const std::string& codec = "ffv1") {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
        std::to_string(s.frames) + " -vf " + (s.interlaced ? "setfield=tff," : "") + "format=" + pixFmt +
        (s.interlaced ? " -flags +ildct+ilme -field_order tt" : "") + " -c:v " + codec + " " + quoted(path));
}

// Planar pictures, frame after frame (interlaced: field after field).
struct Planes {
    int width = 0, height = 0, cw = 0, ch = 0;  // luma size; chroma shifts
    int bytes = 1;                              // per sample
    std::vector<uint8_t> data;
    size_t lumaSize() const { return size_t(width) * size_t(height); }
    size_t chromaSize() const { return size_t(width >> cw) * size_t(height >> ch); }
    size_t pictureSize() const { return (lumaSize() + 2 * chromaSize()) * size_t(bytes); }
    size_t pictures() const { return data.size() / pictureSize(); }
    int at(size_t picture, int plane, size_t i) const {
        const size_t off = picture * (lumaSize() + 2 * chromaSize()) +
                           (plane == 0 ? 0 : lumaSize() + size_t(plane - 1) * chromaSize());
        const size_t k = (off + i) * size_t(bytes);
        return bytes == 2 ? data[k] | data[k + 1] << 8 : data[k];
    }
};

// The video through filters (after separatefields for interlaced scenes)
// as raw pictures of pixFmt.
Planes decode(const std::string& inputs, const std::string& filter, const std::string& pixFmt, const Scene& s,
              int cw, int ch, int bytes) {
    Planes p;
    p.width = s.width;
    p.height = s.interlaced ? s.height / 2 : s.height;
    p.cw = cw, p.ch = ch, p.bytes = bytes;
    p.data = capture("ffmpeg -v error " + inputs + " -filter_complex " + quoted(filter) +
                     " -f rawvideo -pix_fmt " + pixFmt + " -");
    return p;
}

// The alpha of an output, 16 bits, one plane of pictures.
std::vector<uint16_t> alphaOf(const std::string& inputs, const Scene& s) {
    const std::vector<uint8_t> b =
        capture("ffmpeg -v error " + inputs + " -vf " + (s.interlaced ? "setfield=tff,separatefields," : "") +
                "alphaextract,format=gray16le -f rawvideo -");
    std::vector<uint16_t> a(b.size() / 2);
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint16_t(b[2 * i] | b[2 * i + 1] << 8);
    return a;
}

struct Comparison {
    long covered = 0, coveredOff = 0, bareOff = 0;
    int worst = 0;
};

// Compares got with want sample by sample: a sample is covered when any
// pixel of its block has alpha; covered samples may be tolerance off, the
// others none.
Comparison compare(const Planes& want, const Planes& got, const std::vector<uint16_t>& alpha, int tolerance,
                   int chromaTolerance = -1) {
    if (chromaTolerance < 0) chromaTolerance = tolerance;
    Comparison c;
    const size_t pictures = std::min(want.pictures(), got.pictures());
    EXPECT_EQ(want.pictures(), got.pictures());
    EXPECT_GE(alpha.size(), pictures * want.lumaSize());
    if (alpha.size() < pictures * want.lumaSize()) return c;
    for (size_t f = 0; f < pictures; ++f) {
        const uint16_t* a = alpha.data() + f * want.lumaSize();
        for (int plane = 0; plane < 3; ++plane) {
            const int cw = plane ? want.cw : 0, ch = plane ? want.ch : 0;
            const int w = want.width >> cw, h = want.height >> ch;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    bool covered = false;
                    for (int dy = 0; dy < 1 << ch; ++dy)
                        for (int dx = 0; dx < 1 << cw; ++dx)
                            covered |=
                                a[size_t((y << ch) + dy) * size_t(want.width) + size_t((x << cw) + dx)] != 0;
                    const size_t i = size_t(y) * size_t(w) + size_t(x);
                    const int d = std::abs(want.at(f, plane, i) - got.at(f, plane, i));
                    if (covered) {
                        ++c.covered;
                        c.worst = std::max(c.worst, d);
                        if (d > (plane ? chromaTolerance : tolerance)) ++c.coveredOff;
                    } else if (d != 0) {
                        ++c.bareOff;
                    }
                }
        }
    }
    return c;
}

// [SECTION] Outputs with alpha over a video

struct AlphaOutput {
    const char* name;
    const char* file;  // in the scratch directory; a directory for --png
    std::vector<std::string> args;
    bool rgb, subsampled, premultiplied, vp9, pngDir;
    const char* alphaTag;  // what the container states, "" for nothing to check
};

struct CompositeCase {
    Scene scene;
    AlphaOutput output;
};

void PrintTo(const CompositeCase& c, std::ostream* os) {
    *os << c.scene.name << "/" << c.output.name;
}

class Composite : public ::testing::TestWithParam<CompositeCase> {
  protected:
    ScratchDir dir;
};

TEST_P(Composite, OverlayOfTheAlphaOutputIsTheRenderOverTheVideo) {
    const Scene& s = GetParam().scene;
    const AlphaOutput& o = GetParam().output;
    const std::string pix = o.subsampled ? "yuv420p" : "yuv444p";
    const std::string bg = dir.path("bg.mkv"), ref = dir.path("ref.mkv"), out = dir.path(o.file);
    makeClip(bg, s, pix);
    // The render over the video composed by the host, as the alpha output is
    // (an 8-bit 4:2:0 render over a video is otherwise made in one render,
    // where the library blends a pixel the title partly covers with its own
    // sampling of the video's chroma; --key asks for the composed form).
    std::vector<std::string> refArgs = {"render", "--in", bg, "--codec", "ffv1", "--out", ref};
    if (o.subsampled) refArgs.insert(refArgs.end(), {"--key", dir.path("refkey.mkv")});
    RunResult r = runZelhost(with(refArgs, kTitle));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> args = {"render", "--in", bg, "--alpha"};
    if (o.pngDir) {
        args.insert(args.end(), {"--null", "--png", out});
    } else {
        args.insert(args.end(), {"--out", out});
    }
    args.insert(args.end(), o.args.begin(), o.args.end());
    if (o.premultiplied) args.emplace_back("--premultiplied");
    r = runZelhost(with(args, kTitle));
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string input = o.pngDir ? "-framerate 25 -i " + quoted(out + "/frame_%06d.png")
                                       : std::string(o.vp9 ? "-c:v libvpx-vp9 " : "") + "-i " + quoted(out);
    // The field order where the container states one (WebM has none).
    if (!o.pngDir && !o.vp9) {
        EXPECT_EQ(probe(out, "stream=field_order"), s.interlaced ? "tt" : "progressive");
    }
    if (*o.alphaTag) {
        EXPECT_EQ(probe(out, std::string("stream_tags=") + o.alphaTag), "1") << "the container states alpha";
    }
    // Fields in the order the clip shows them, whatever a decoder flags.
    const std::string fields = s.interlaced ? "setfield=tff,separatefields," : "";
    std::string title = "[1:v]" + fields + (o.premultiplied ? "unpremultiply=inplace=1," : "");
    if (o.rgb) title += std::string("scale=out_color_matrix=") + s.matrix + ":out_range=tv,";
    title += std::string("format=") + (o.subsampled ? "yuva420p" : "yuva444p") + "[t]";
    const std::string filter = title + ";[0:v]" + fields + "null[v];[v][t]overlay=eof_action=pass:format=" +
                               (o.subsampled ? "yuv420" : "yuv444");
    const int cs = o.subsampled ? 1 : 0;
    const Planes composite = decode("-i " + quoted(bg) + " " + input, filter, pix, s, cs, cs, 1);
    const Planes rendered = decode("-i " + quoted(ref), "[0:v]" + fields + "null", pix, s, cs, cs, 1);
    const std::vector<uint16_t> alpha = alphaOf(input, s);
    ASSERT_EQ(composite.pictures(), size_t(s.frames * (s.interlaced ? 2 : 1)));
    // Premultiplied 4:2:0 chroma has one alpha per block, which ffmpeg's
    // unpremultiply takes from one pixel of it: at the title's edges only
    // luma is held to 2 there.
    const bool blockAlpha = o.premultiplied && o.subsampled;
    const Comparison c = compare(rendered, composite, alpha, 2, blockAlpha ? 255 : 2);
    EXPECT_GT(c.covered, 5000) << "the title covers too little to tell";
    EXPECT_EQ(c.coveredOff, 0) << "samples under the title more than 2 off (worst " << c.worst << " of "
                               << c.covered << ")";
    EXPECT_EQ(c.bareOff, 0) << "samples the title does not cover changed";
}

std::vector<AlphaOutput> alphaOutputs() {
    return {
        {"prores4444", "a.mov", {}, false, false, false, false, false, ""},
        {"prores4444_premultiplied", "a.mov", {}, false, false, true, false, false, ""},
        {"qtrle", "a.mov", {"--codec", "qtrle"}, true, false, false, false, false, ""},
        {"qtrle_premultiplied", "a.mov", {"--codec", "qtrle"}, true, false, true, false, false, ""},
        {"png_mov", "a.mov", {"--codec", "png"}, true, false, false, false, false, ""},
        {"ffv1", "a.mkv", {}, false, false, false, false, false, "alpha_mode"},
        {"ffv1_premultiplied", "a.mkv", {}, false, false, true, false, false, "alpha_mode"},
        {"vp9_lossless", "a.webm", {"--crf", "0"}, false, true, false, true, false, "alpha_mode"},
        {"vp9_premultiplied", "a.webm", {"--crf", "0"}, false, true, true, true, false, "alpha_mode"},
        {"png_frames", "png", {}, true, false, false, false, true, ""},
    };
}

std::vector<CompositeCase> compositeCases() {
    std::vector<CompositeCase> cases;
    for (const Scene& s : {kSd, kHd})
        for (const AlphaOutput& o : alphaOutputs()) cases.push_back({s, o});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, Composite, ::testing::ValuesIn(compositeCases()), [](const auto& p) {
    return std::string(p.param.scene.name) + "_" + p.param.output.name;
});

// [SECTION] Fill and key

TEST(FillAndKey, AlphamergeOfFillAndKeyIsTheAlphaOutput) {
    ScratchDir dir;
    const Scene& s = kSd;
    const std::string bg = dir.path("bg.mkv"), fill = dir.path("fill.mkv"), key = dir.path("key.mkv"),
                      alpha = dir.path("alpha.mkv");
    makeClip(bg, s, "yuv422p10le", "prores_ks");
    RunResult r = runZelhost(with({"render", "--in", bg, "--alpha", "--out", fill, "--key", key}, kTitle));
    ASSERT_EQ(r.status, 0) << r.err;
    r = runZelhost(with({"render", "--in", bg, "--alpha", "--out", alpha}, kTitle));
    ASSERT_EQ(r.status, 0) << r.err;
    // Both files: the same encoder, format without alpha, scan and frames.
    for (const std::string& f : {fill, key}) {
        EXPECT_EQ(probe(f, "stream=codec_name,pix_fmt,field_order,nb_read_frames -count_frames"),
                  "ffv1|yuv444p10le|tt|4")
            << f;
    }
    // The key: limited-range luma, neutral chroma; black and white both there.
    const Planes k =
        decode("-i " + quoted(key), "[0:v]null", "yuv444p10le", {"k", 720, 576, false, 4, ""}, 0, 0, 2);
    int lo = 1023, hi = 0;
    long offGrey = 0;
    for (size_t f = 0; f < k.pictures(); ++f)
        for (size_t i = 0; i < k.lumaSize(); ++i) {
            lo = std::min(lo, k.at(f, 0, i)), hi = std::max(hi, k.at(f, 0, i));
            offGrey += (k.at(f, 1, i) != 512) + (k.at(f, 2, i) != 512);
        }
    EXPECT_EQ(lo, 64) << "transparent is limited-range black";
    EXPECT_EQ(hi, 940) << "opaque is limited-range white";
    EXPECT_EQ(offGrey, 0) << "the key's chroma is neutral";

    // alphamerge (the key's luma from limited to full range as alpha).
    const Scene flat{"f", 720, 576, false, 4, ""};
    const Planes merged = decode("-i " + quoted(fill) + " -i " + quoted(key),
                                 "[1:v]scale=in_range=tv:out_range=pc,format=gray[k];[0:v]format=yuva444p[f];"
                                 "[f][k]alphamerge,format=yuva444p",
                                 "yuva444p", flat, 0, 0, 1);
    const Planes direct = decode("-i " + quoted(alpha), "[0:v]format=yuva444p", "yuva444p", flat, 0, 0, 1);
    ASSERT_EQ(merged.data.size(), direct.data.size());
    ASSERT_FALSE(merged.data.empty());
    const size_t n = merged.lumaSize(), picture = n * 4;
    long colourOff = 0, alphaOff = 0, covered = 0;
    for (size_t i = 0; i < merged.data.size(); ++i) {
        const int d = std::abs(int(merged.data[i]) - int(direct.data[i]));
        if (i % picture >= 3 * n) {
            alphaOff += d > 1;
            covered += direct.data[i] != 0;
        } else {
            colourOff += d != 0;
        }
    }
    EXPECT_GT(covered, 5000);
    EXPECT_EQ(colourOff, 0) << "the fill's colour is the alpha output's";
    EXPECT_EQ(alphaOff, 0) << "the key's alpha is more than 1 off the alpha output's";
}

// [SECTION] The video's own format kept

struct KeptCase {
    const char* name;
    Scene scene;
    const char* pixFmt;
    const char* codec;  // of the input
    int cw, ch, bytes;
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

class KeptFormat : public ::testing::TestWithParam<KeptCase> {
  protected:
    ScratchDir dir;
};

TEST_P(KeptFormat, EverySampleTheTitleLeavesIsTheInputs) {
    const KeptCase& c = GetParam();
    const Scene& s = c.scene;
    const std::string in = dir.path(std::string("in.") + (std::string(c.codec) == "ffv1" ? "mkv" : "mov")),
                      out = dir.path("out.mkv"), alpha = dir.path("alpha.mkv");
    makeClip(in, s, c.pixFmt, c.codec);
    RunResult r = runZelhost(with({"render", "--in", in, "--codec", "ffv1", "--out", out}, kTitle));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(probe(out, "stream=pix_fmt,field_order"),
              std::string(c.pixFmt) + "|" + (s.interlaced ? "tt" : "progressive"));
    r = runZelhost(with({"render", "--in", in, "--alpha", "--out", alpha}, kTitle));
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string fields = std::string("[0:v]") + (s.interlaced ? "setfield=tff,separatefields" : "null");
    const Planes input = decode("-i " + quoted(in), fields, c.pixFmt, s, c.cw, c.ch, c.bytes);
    const Planes output = decode("-i " + quoted(out), fields, c.pixFmt, s, c.cw, c.ch, c.bytes);
    ASSERT_EQ(input.pictures(), size_t(s.frames * (s.interlaced ? 2 : 1)));
    // Under the title anything goes (it is the title); elsewhere nothing.
    const Comparison cmp = compare(input, output, alphaOf("-i " + quoted(alpha), s), 1 << 16);
    EXPECT_GT(cmp.covered, 5000);
    EXPECT_GT(cmp.worst, 8) << "no title in the output";
    EXPECT_EQ(cmp.bareOff, 0) << "samples the title does not cover changed";
}

INSTANTIATE_TEST_SUITE_P(Inputs, KeptFormat,
                         ::testing::Values(KeptCase{"prores_422_10bit_interlaced", kSd, "yuv422p10le",
                                                    "prores_ks", 1, 0, 2},
                                           KeptCase{"ffv1_444_progressive", kHd, "yuv444p", "ffv1", 0, 0, 1},
                                           KeptCase{"ffv1_420_interlaced", kSd, "yuv420p", "ffv1", 1, 1, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// [SECTION] Refused, and noticed

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;  // after render --in CLIP
    const char* says;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedOutput : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOutput, OneLineAndNothingWritten) {
    ScratchDir dir, out;
    const std::string clip = dir.path("clip.mkv");
    makeClip(clip, {"small", 320, 240, false, 2, ""}, "yuv420p");
    std::vector<std::string> args = {"render", "--in", clip};
    for (const std::string& a : GetParam().args) args.push_back(a[0] == '@' ? out.path(a.substr(1)) : a);
    const RunResult r = runZelhost(with(args, {"--ops", kOps, "--quiet"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_TRUE(listDir(out.dir()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RefusedOutput,
    ::testing::Values(
        RefusedCase{"alpha_in_mp4", {"--alpha", "--out", "@a.mp4"}, "prores_ks (.mov), qtrle (.mov)"},
        RefusedCase{
            "alpha_of_h264", {"--alpha", "--codec", "libx264", "--out", "@a.mkv"}, "libvpx-vp9 (.webm)"},
        RefusedCase{
            "vp9_alpha_in_mp4", {"--alpha", "--codec", "libvpx-vp9", "--out", "@a.mp4"}, "ffv1 (.mkv)"},
        RefusedCase{"alpha_format_without_alpha",
                    {"--alpha", "--codec", "ffv1", "--pix-fmt", "yuv444p", "--out", "@a.mkv"},
                    "holds no alpha"},
        RefusedCase{"key_with_null", {"--key", "@k.mkv", "--null"}, "--null writes none"},
        RefusedCase{
            "key_with_image_sequence", {"--key", "@k.mkv", "--out", "@f_%04d.png"}, "image sequence"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Notice, FormatsBeyondTheEncoderGoToTheNearestWithOneLine) {
    ScratchDir dir;
    const Scene s{"sixteen", 320, 240, false, 2, ""};
    const std::string deep = dir.path("deep.mkv"), real = dir.path("float.mkv");
    makeClip(deep, s, "yuv444p16le");
    makeClip(real, s, "gbrpf32le", "exr");
    // written: the format the encoder is given (ProRes decodes to 12 bits
    // whatever it holds, so its file is not probed); probed: what the file
    // says, "" for not probed.
    struct Case {
        std::string in, codec, written, probed;
        bool notice;
    };
    for (const Case& c : {Case{deep, "prores_ks", "yuv444p10le", "", true},
                          Case{deep, "ffv1", "yuv444p16le", "yuv444p16le", false},
                          Case{real, "ffv1", "yuv444p16le", "yuv444p16le", true}}) {
        SCOPED_TRACE(c.in + " with " + c.codec);
        const std::string out = dir.path("out_" + c.codec + ".mkv");
        fs::remove(out);
        const RunResult r =
            runZelhost({"render", "--in", c.in, "--codec", c.codec, "--out", out, "--ops", kOps, "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        if (!c.probed.empty()) {
            EXPECT_EQ(probe(out, "stream=pix_fmt"), c.probed);
        }
        if (c.notice) {
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find("notice"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("written as " + c.written), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace
