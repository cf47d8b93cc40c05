// text_bench.cpp: building extruded text models against FTGL's FTExtrudeFont.
//
// Times in one run, interleaved, median of RUNS (default 9) first builds
// (nothing is kept from one build to the next):
//   - vx3dAdd3DModelExtrudedFont2 (flags 1, centred, line spacing 80, size
//     0.65, depth 0.2275: the plug-in's default title) into a 720x576
//     instance, of the two-line title "Solvane" / "Quillon" (14 characters)
//     and of a 1000-character paragraph in lines of at most 60 characters;
//     the model is removed after the timing;
//   - the same builds typeset by the shaper (flags 3: bit 1 added), of the
//     same texts;
//   - the same unshaped builds bevelled (vx3dSetTextEdges: round, 4
//     segments, width kBevel, about 3% of the size), and bevelled with an
//     outline band of kOutline; the bevelled build of the paragraph may
//     take at most twice the plain one;
//   - a fresh FTExtrudeFont per build on the same characters (line breaks as
//     spaces) at our nominal glyph size (100 pt at 300 dpi) with a depth of
//     the same ratio to the capital M's height; BBox of the text makes it
//     build the geometry of every glyph (outline, front and back meshes and
//     walls, compiled into its display lists; FTGL builds each distinct
//     character once, we build every character: each is a sub-model of its
//     own).
// Each timing ends with glFinish. The font is named by its path, so no
// fontconfig lookup is timed; the font service is warmed up first anyway.
//
// Then fallback faces, the same way (interleaved, medians, one untimed
// build first, which is also the first of the process for its font: the
// fallback list sorted, every character looked up; its time is printed):
//   - a 1000-character mixed-script title (Latin, Greek, Arabic, Hebrew,
//     digits) in DejaVu Serif, which lacks Arabic and Hebrew (those letters
//     come from fallback faces), beside the same title in FreeSerif, which
//     has every character; plain and shaped;
//   - a hostile title: 300 private-use characters (one per face of the
//     tests' generated configuration, make_fallback_fonts.py; run with
//     FONTCONFIG_FILE pointing at it to time 300 fallback faces) and 700
//     code points spread over the code space, each of another script or
//     unassigned.
// Usage: text_bench [font file]   (default DejaVu Sans)
#include <FTGL/ftgl.h>
#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "vexelgl.h"
#include "zel/zelfonts.h"

namespace {

using vxbench::kLineBreak;
constexpr float kSize = 0.65f;
constexpr float kDepth = 0.2275f;
constexpr float kBevel = 0.02f;
constexpr float kOutline = 0.012f;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A lorem-like paragraph of exactly `length` units, broken into lines of at
// most 60 characters at word boundaries.
std::u16string paragraph(size_t length) {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> out;
        std::istringstream in(
            "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor Quillon Solvane "
            "incididunt ut labore et dolore magna aliqua Enim ad minim veniam quis nostrud exercitation "
            "ullamco laboris nisi aliquip ex ea commodo consequat. Duis aute irure in reprehenderit "
            "voluptate velit esse,");
        for (std::string w; in >> w;) out.push_back(w);
        return out;
    }();
    return vxbench::wordText(words, length, 60);
}

// The same characters for FTGL, which knows no line breaks.
std::string forFtgl(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c == kLineBreak ? ' ' : char(c);
    return out;
}

// Height of the capital M at our nominal size, in FreeType pixels: FTGL's
// units at the same face size.
double capitalHeight(const std::string& path) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    double h = 0;
    if (FT_Init_FreeType(&lib) == 0 && FT_New_Face(lib, path.c_str(), 0, &face) == 0 &&
        FT_Set_Char_Size(face, 6400, 6400, 300, 300) == 0 && FT_Load_Char(face, 'M', FT_LOAD_NO_BITMAP) == 0)
        h = double(face->glyph->metrics.height) / 64.0;
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
    return h;
}

struct Sample {
    std::vector<double> ours, shaped, ftgl, bevelled, outlined;
};

// Words of four scripts and digits in lines of at most 60 characters,
// exactly `length` units.
std::u16string mixedScripts(size_t length) {
    const std::u16string words[] = {u"Solvane",
                                    u"Quillon",
                                    u"\x03A9\x03BC\x03AD\x03B3\x03B1",
                                    u"\x0645\x0631\x062D\x0628\x0627",
                                    u"2026",
                                    u"\x05E9\x05DC\x05D5\x05DD",
                                    u"\x0628\x0627\x0644\x0639\x0627\x0644\x0645",
                                    u"title",
                                    u"\x05E2\x05D5\x05DC\x05DD",
                                    u"\x03BB\x03CC\x03B3\x03BF\x03C2"};
    std::u16string text;
    size_t lineLength = 0;
    for (size_t w = 0; text.size() < length; ++w) {
        const std::u16string& word = words[(w * 7 + w / 5) % std::size(words)];
        if (lineLength > 0) {
            const bool wrap = lineLength + 1 + word.size() > 60;
            text += wrap ? kLineBreak : u' ';
            lineLength = wrap ? 0 : lineLength + 1;
        }
        text += word;
        lineLength += word.size();
    }
    text.resize(length);
    if (text.back() == kLineBreak) text.back() = u'.';
    return text;
}

// 300 private-use characters, one from each generated face, then 700 code
// points 251 apart from U+0370 (past the surrogates), as surrogate pairs
// beyond the BMP.
std::u16string hostileScripts() {
    std::u16string text;
    for (uint32_t k = 0; k < 300; ++k) text += char16_t(0xE100 + 4 * k + k % 4);
    for (uint32_t k = 0; text.size() < 1000; ++k) {
        uint32_t c = 0x0370 + k * 251;
        if (c >= 0xD800 && c < 0xE000) c += 0x800;
        if (c == 0xE00E) ++c;
        if (c < 0x10000) {
            text += char16_t(c);
        } else if (text.size() < 999) {
            c = 0x10000 + (c * 7) % 0x20000;
            text += char16_t(0xD800 + ((c - 0x10000) >> 10));
            text += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return text;
}

// Median build times of titles in fonts, interleaved; false when a build fails.
struct FallbackCase {
    const char* name;
    std::u16string font;
    const std::u16string* text;
    int32_t flags;
    std::vector<double> times;
    double first = 0;
    int subModels = 0;
};

bool timeFallback(LibraryInstance* inst, std::vector<FallbackCase>& cases, int runs) {
    for (int r = -1; r < runs; ++r)
        for (FallbackCase& c : cases) {
            const double t0 = nowMs();
            const int32_t id = vx3dAdd3DModelExtrudedFont2(inst, c.font.c_str(), kSize, kDepth,
                                                           c.text->c_str(), c.flags, 1, 80);
            glFinish();
            const double ms = nowMs() - t0;
            if (id == 0) {
                std::fprintf(stderr, "text_bench: %s failed\n", c.name);
                return false;
            }
            if (r < 0)
                c.first = ms;
            else
                c.times.push_back(ms);
            c.subModels = vx3DGet3DModelSubModelCount(inst, id);
            vx3dRemove3DModel(inst, id);
        }
    return true;
}

// The family of the fallback face a font's list gives for c.
std::string fallbackFamily(const std::u16string& font, uint32_t c) {
    FT_Face face = nullptr;
    const int32_t at = ftspFindFallbackFace(font.c_str(), c, 0);
    if (at <= 0 || ftspObtainFallbackFace(font.c_str(), at, &face) != 0) return "(none)";
    std::string family = face->family_name ? face->family_name : "?";
    ftspReleaseFace(face);
    return family;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 9;
    const double mHeight = capitalHeight(path);
    if (!(mHeight > 0)) {
        std::fprintf(stderr, "text_bench: %s gives no capital M\n", path.c_str());
        return 1;
    }
    const float ftglDepth = float(mHeight * double(kDepth) / double(kSize));

    LibraryInstance* inst = vx3dInit(720, 576, 1000, 0);
    if (!inst) {
        std::fprintf(stderr, "text_bench: vx3dInit failed\n");
        return 1;
    }
    // The first fontconfig lookup of the process costs several milliseconds.
    FT_Face warm = nullptr;
    if (ftspObtainFace(u"Standard", &warm) == 0) ftspReleaseFace(warm);

    const std::u16string font(path.begin(), path.end());
    struct Text {
        const char* name;
        std::u16string ours;
        std::string ftgl;
        Sample times;
        int subModels = 0, shapedSubModels = 0;
        int lists = 0;
    } texts[] = {{"two-line title (14 characters)", u"Solvane\xE00EQuillon", "", {}},
                 {"paragraph (1000 characters)", paragraph(1000), "", {}}};
    for (Text& t : texts) t.ftgl = forFtgl(t.ours);

    // One untimed build of each first: code and file pages in memory.
    for (int r = -1; r < runs; ++r) {
        for (Text& t : texts) {
            // 1, 3: plain and shaped; 11 bevelled, 21 bevelled and outlined
            // (flags 1 for the library).
            for (int32_t kind : {1, 3, 11, 21}) {
                const int32_t flags = kind % 10;
                vx3dSetTextEdges(inst, kind > 10 ? kBevel : 0, 4, kind > 20 ? kOutline : 0);
                const double t0 = nowMs();
                const int32_t id = vx3dAdd3DModelExtrudedFont2(inst, font.c_str(), kSize, kDepth,
                                                               t.ours.c_str(), flags, 1, 80);
                glFinish();
                const double ms = nowMs() - t0;
                if (id == 0) {
                    std::fprintf(stderr, "text_bench: vx3dAdd3DModelExtrudedFont2 (flags %d) failed\n",
                                 flags);
                    return 1;
                }
                std::vector<double>* into[] = {&t.times.ours, &t.times.shaped, &t.times.bevelled,
                                               &t.times.outlined};
                if (r >= 0) into[kind == 1 ? 0 : kind == 3 ? 1 : kind == 11 ? 2 : 3]->push_back(ms);
                if (kind < 10)
                    (flags == 1 ? t.subModels : t.shapedSubModels) = vx3DGet3DModelSubModelCount(inst, id);
                vx3dRemove3DModel(inst, id);
            }
            {
                const double t0 = nowMs();
                auto* ftgl = new FTExtrudeFont(path.c_str());
                if (ftgl->Error() != 0 || !ftgl->FaceSize(100, 300)) {
                    std::fprintf(stderr, "text_bench: FTGL cannot open %s\n", path.c_str());
                    return 1;
                }
                ftgl->Depth(ftglDepth);
                const FTBBox box = ftgl->BBox(t.ftgl.c_str());
                glFinish();
                const double ms = nowMs() - t0;
                if (r >= 0) t.times.ftgl.push_back(ms);
                if (box.Upper().X() <= box.Lower().X()) {
                    std::fprintf(stderr, "text_bench: FTGL built nothing\n");
                    return 1;
                }
                // The display lists FTGL compiled: proof that the geometry was made.
                t.lists = 0;
                for (GLuint list = 1; list < 100000; ++list) t.lists += glIsList(list) ? 1 : 0;
                delete ftgl;
            }
        }
    }

    const std::u16string mixed = mixedScripts(1000), hostile = hostileScripts();
    const std::string serifPath = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    const std::string freeSerifPath = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
    const std::u16string serif(serifPath.begin(), serifPath.end()),
        freeSerif(freeSerifPath.begin(), freeSerifPath.end());
    std::vector<FallbackCase> fallback = {
        {"mixed, DejaVu Serif + fallback", serif, &mixed, 1, {}},
        {"mixed, FreeSerif (one face)", freeSerif, &mixed, 1, {}},
        {"mixed, DejaVu Serif + fallback, shaped", serif, &mixed, 3, {}},
        {"mixed, FreeSerif (one face), shaped", freeSerif, &mixed, 3, {}},
        {"hostile, DejaVu Serif + fallback", serif, &hostile, 1, {}},
        {"hostile, DejaVu Serif + fallback, shaped", serif, &hostile, 3, {}},
    };
    if (!timeFallback(inst, fallback, runs)) return 1;
    vx3dExit(inst);

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf(
        "font %s; size %.2f, depth %.4f (FTGL: 100 pt at 300 dpi, depth %.1f px of M height %.1f px)\n",
        path.c_str(), double(kSize), double(kDepth), double(ftglDepth), mHeight);
    std::printf("LP_NUM_THREADS=%s, picture 720x576, median of %d first builds each\n",
                threads ? threads : "(unset)", runs);
    for (const Text& t : texts) {
        std::set<char> distinct(t.ftgl.begin(), t.ftgl.end());
        const double ours = median(t.times.ours), shaped = median(t.times.shaped),
                     ftgl = median(t.times.ftgl);
        std::printf("%s: %d sub-models (shaped %d); FTGL %zu distinct glyphs, %d display lists\n", t.name,
                    t.subModels, t.shapedSubModels, distinct.size(), t.lists);
        std::printf("  %-44s %9.2f ms (first timed %.2f)\n", "vx3dAdd3DModelExtrudedFont2", ours,
                    t.times.ours[0]);
        std::printf("  %-44s %9.2f ms (first timed %.2f)\n", "  shaped (flags 3)", shaped, t.times.shaped[0]);
        std::printf("  %-44s %9.2f ms (first timed %.2f)\n", "FTGL FTExtrudeFont, new font + BBox", ftgl,
                    t.times.ftgl[0]);
        std::printf("  ratio ours / FTGL: %.2f, shaped / FTGL: %.2f, shaped / unshaped: %.2f\n", ours / ftgl,
                    shaped / ftgl, shaped / ours);
        const double bevelled = median(t.times.bevelled), outlined = median(t.times.outlined);
        std::printf("  %-44s %9.2f ms (first timed %.2f)\n", "  bevelled, round 4 segments", bevelled,
                    t.times.bevelled[0]);
        std::printf("  %-44s %9.2f ms (first timed %.2f)\n", "  bevelled and outlined", outlined,
                    t.times.outlined[0]);
        std::printf("  ratio bevelled / plain: %.2f (at most 2), bevelled and outlined / plain: %.2f\n",
                    bevelled / ours, outlined / ours);
    }
    std::printf("(below 1: ours is faster)\n");

    const char* fcFile = std::getenv("FONTCONFIG_FILE");
    std::printf("\nfallback faces (FONTCONFIG_FILE=%s): DejaVu Serif takes Arabic from %s, Hebrew from %s\n",
                fcFile ? fcFile : "(unset)", fallbackFamily(serif, 0x0645).c_str(),
                fallbackFamily(serif, 0x05E9).c_str());
    for (const FallbackCase& c : fallback)
        std::printf("  %-44s %9.2f ms (first build of the process %.2f), %d sub-models\n", c.name,
                    median(c.times), c.first, c.subModels);
    std::printf("  ratio fallback / one face: plain %.2f, shaped %.2f (at most 1.3 holds the goal)\n",
                median(fallback[0].times) / median(fallback[1].times),
                median(fallback[2].times) / median(fallback[3].times));
    return 0;
}
