// glyphbounds_bench.cpp: how long a title takes in fonts whose glyphs are
// past the bounds on a glyph's work, against the same title in an ordinary
// font.
//
// Median of RUNS (default 5) builds of vx3dAdd3DModelExtrudedFont2 (flags 1,
// centred, line spacing 80, size 0.65, depth 0.2275: the plug-in's default
// title) into a 720x576 instance, the model removed after each:
//   - "Solvane" / "Quillon" in DejaVu Sans;
//   - the same title in vx_hostile_notdef.ttf, whose only glyph (so every
//     character's) is a 1000-point star crossing itself 498000 times;
//   - "SRSRSRS" / "RSRSRSR" in vx_hostile_glyphs.ttf: S that star, R 40
//     random contours with about 78000 crossings.
// With --unbounded it also times, once, what extruding those two glyphs
// costs the tesselator when nothing bounds it (many seconds each).
// Usage: glyphbounds_bench [--unbounded]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text/glyphpolygons.h"
#include "text/polygontesselator.h"
#include "vexelgl.h"
#include "zel/zelfonts.h"

namespace {

constexpr char16_t kLineBreak = 0xE00E;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::u16string widen(const std::string& s) {
    return {s.begin(), s.end()};
}

std::u16string title(const char16_t* first, const char16_t* second) {
    return std::u16string(first) + kLineBreak + second;
}

double medianBuildMs(LibraryInstance* inst, const std::u16string& font, const std::u16string& text, int runs,
                     int32_t& subModels) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const double t0 = nowMs();
        const int32_t id =
            vx3dAdd3DModelExtrudedFont2(inst, font.c_str(), 0.65f, 0.2275f, text.c_str(), 1, 1, 80);
        times.push_back(nowMs() - t0);
        subModels = id ? vx3DGet3DModelSubModelCount(inst, id) : -1;
        if (id) vx3dRemove3DModel(inst, id);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Extrudes glyph `code` of the font with nothing bounding it.
double unboundedMs(const std::string& file, char16_t code) {
    FT_Face face = nullptr;
    const std::u16string name = widen(file);
    if (ftspObtainFace(name.c_str(), &face) != 0) return -1;
    double ms = -1;
    if (vx::setGlyphCharSize(face) == 0 && vx::loadGlyph(face, code) == 0) {
        vx::GlyphPolygons glyph;
        const vx::GlyphMetrics m = vx::glyphMetrics(*face->glyph);
        if (glyph.addOutline(&face->glyph->outline) == 0) {
            glyph.placeGlyph(m.horiBearingX, m.width, 0.001);
            vx::PolygonTesselator tess;
            const double t0 = nowMs();
            tess.extrude(glyph, 0, 0, 0, 0, 0, 0, 0.2);
            ms = nowMs() - t0;
        }
    }
    ftspReleaseFace(face);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const bool unbounded = argc > 1 && std::strcmp(argv[1], "--unbounded") == 0;
    const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 5;
    const std::string dir = VX_TEST_FONT_DIR;
    LibraryInstance* inst = vx3dInit(720, 576, 1000, 0);
    if (!inst) {
        std::fprintf(stderr, "glyphbounds_bench: no library instance\n");
        return 1;
    }
    const struct {
        const char* what;
        std::u16string font, text;
    } cases[] = {
        {"DejaVu Sans, Solvane/Quillon", widen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
         title(u"Solvane", u"Quillon")},
        {"every glyph a 1000-point star, Solvane/Quillon", widen(dir + "/vx_hostile_notdef.ttf"),
         title(u"Solvane", u"Quillon")},
        {"stars and random contours, SRSRSRS/RSRSRSR", widen(dir + "/vx_hostile_glyphs.ttf"),
         title(u"SRSRSRS", u"RSRSRSR")},
    };
    std::printf("glyphbounds_bench: median of %d builds, 720x576 instance, LP_NUM_THREADS=%s\n", runs,
                std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "(unset)");
    for (const auto& c : cases) {
        int32_t subModels = 0;
        const double ms = medianBuildMs(inst, c.font, c.text, runs, subModels);
        std::printf("  %-50s %9.2f ms  (%d sub-models)\n", c.what, ms, subModels);
    }
    vx3dExit(inst);
    if (unbounded) {
        std::printf("  unbounded extrusion of the 1000-point star:      %9.0f ms\n",
                    unboundedMs(dir + "/vx_hostile_glyphs.ttf", u'S'));
        std::printf("  unbounded extrusion of the 40 random contours:   %9.0f ms\n",
                    unboundedMs(dir + "/vx_hostile_glyphs.ttf", u'R'));
    }
    return 0;
}
