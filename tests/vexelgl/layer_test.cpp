// layer_test.cpp: frames drawn as a layer over the background picture
// against the same frames drawn in full; the layer's composition; reuse of
// a static layer; runs of parts drawn in one call against parts alone;
// sub-models drawn at an alpha of their own.
#include <GL/glew.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "3dlib.h"
#include "frame/render.h"
#include "pixels/compose.h"
#include "pixels/pixelconvert.h"
#include "vxtest.h"
#include "zel/zeldraw.h"
#include "zel/zelpng.h"

namespace {

using vxtest::pixelAt;
using vxtest::Yuva;

constexpr int kW = 320;
constexpr int kH = 128;

uint32_t yuva(int y, int u, int v, int a = 255) {
    return uint32_t(y) << 24 | uint32_t(u) << 16 | uint32_t(v) << 8 | uint32_t(a);
}

// What the background texture's bilinear sampler gives at the centre of
// output pixel (x, row) of a plane of cw x ch samples covering the picture
// one to one: weights in 256ths, each step rounded, horizontal first,
// wrapping as the texture repeats.
int sampled(const uint8_t* plane, int cw, int ch, int x, int row) {
    auto lerp = [](int a, int b, int w) { return a + (((b - a) * w + 128) >> 8); };
    auto at = [&](int i, int j) { return int(plane[size_t((j + ch) % ch) * cw + size_t((i + cw) % cw)]); };
    // The pixel's centre in sample units, from the first sample's centre.
    const double sx = (x + 0.5) / 2.0 - 0.5, sy = (row + 0.5) / 2.0 - 0.5;
    const int i = int(std::floor(sx)), j = int(std::floor(sy));
    const int fx = int(std::lround((sx - i) * 256)), fy = int(std::lround((sy - j) * 256));
    return lerp(lerp(at(i, j), at(i + 1, j), fx), lerp(at(i, j + 1), at(i + 1, j + 1), fx), fy);
}

// The picture a planar background gives where nothing covers it.
Yuva backgroundAt(const HostImage* video, int x, int row) {
    const int cw = video->width / 2, ch = video->height / 2;
    return {static_cast<const uint8_t*>(video->plane0)[size_t(row) * video->width + x],
            sampled(static_cast<const uint8_t*>(video->plane1), cw, ch, x, row),
            sampled(static_cast<const uint8_t*>(video->plane2), cw, ch, x, row), 255};
}

class LayerTest : public vxtest::LibraryTest {
  protected:
    void TearDown() override {
        vx::testing::setLayeredFrames(true);
        vx::testing::setMergedRuns(true);
        vx::testing::setLayerReuse(true);
        vx::testing::setOpaqueAtFullAlpha(true);
        vx::testing::setLayerCulling(vx::testing::LayerCulling::Adaptive);
        vxtest::LibraryTest::TearDown();
    }

  public:  // for the scene builders of the tests' tables
    // A smooth planar picture inside the RGB cube (so the full path's RGB
    // round trip keeps it within a step), shifted by `phase`.
    HostImage* video(int w, int h, int phase = 0) {
        HostImage* img = keep(opAllocImage(w, h, ZEL_FORMAT_YUV420, 0));
        auto* y = static_cast<uint8_t*>(img->plane0);
        auto* u = static_cast<uint8_t*>(img->plane1);
        auto* v = static_cast<uint8_t*>(img->plane2);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                y[size_t(r) * w + c] = uint8_t(60 + (c * 130 / w + r * 40 / h + phase) % 140);
        for (int r = 0; r < h / 2; ++r)
            for (int c = 0; c < w / 2; ++c) {
                u[size_t(r) * (w / 2) + c] = uint8_t(108 + (c * 40 / w + phase) % 20);
                v[size_t(r) * (w / 2) + c] = uint8_t(140 - (r * 40 / h + c * 10 / w) % 20);
            }
        return img;
    }
    // A packed picture of colour bands with the given alpha pattern.
    HostImage* bands(int size, uint32_t seed, bool holes = false) {
        HostImage* img = keep(opAllocImage(size, size, ZEL_FORMAT_YUVA, 0));
        auto* px = static_cast<uint32_t*>(img->plane0);
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) {
                const int band = (c / 8 + r / 8 + int(seed)) % 4;
                const int a = holes && ((c / 4 + r / 4) % 2) ? 40 : 255;
                px[size_t(r) * size + c] =
                    yuva(70 + 40 * band + int(seed % 8) * 3, 80 + 30 * band, 200 - 35 * band, a);
            }
        return img;
    }
    struct Scene {
        LibraryInstance* inst = nullptr;
        int32_t videoTexture = 0, cap = 0, side = 0;
        HostImage* picture = nullptr;
    };
    // An instance of kW x kH with the video as its background, and two
    // packed title textures (flags 4: global alpha, as the title plug-in).
    Scene scene(int shadows = 0, int textureFlags = 4) {
        Scene s;
        s.inst = make(kW, kH, 1000, shadows);
        if (!s.inst) return s;
        s.picture = video(kW, kH);
        s.videoTexture = vx3dAddTexture(s.inst, kW, kH, 1, 0);
        vx3dUpdateTexture(s.inst, s.videoTexture, s.picture);
        vx3dSetBackground(s.inst, 2, 0x108080FF, s.videoTexture);
        s.cap = vx3dAddTexture(s.inst, 64, 64, 2, textureFlags);
        s.side = vx3dAddTexture(s.inst, 64, 64, 2, textureFlags);
        vx3dUpdateTexture(s.inst, s.cap, bands(64, 0, textureFlags & 2));
        vx3dUpdateTexture(s.inst, s.side, bands(64, 2));
        return s;
    }
    int32_t title(const Scene& s, const char16_t* text, float x, float y, float z, float size = 0.45f) {
        const int32_t m =
            vx3dAdd3DModelExtrudedFont2(s.inst, u"Standard", size, size * 0.35f, text, 1, 1, 80);
        const int32_t n = vx3DGet3DModelSubModelCount(s.inst, m);
        for (int32_t i = 1; i <= n; ++i) {
            vx3dSet3DModelTexture(s.inst, m, i, s.cap, 1);
            vx3dSet3DModelTexture(s.inst, m, i, s.side, 2);
        }
        vx3dSet3DModelPos(s.inst, m, x, y, z);
        return m;
    }
    int32_t quad(const Scene& s, float half) {
        const float p[] = {-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0};
        const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
        const float n[] = {0, 0, 1};
        const int32_t f[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1};
        const int32_t q = vx3dAddSimple3DModel(s.inst, p, sizeof p, uv, sizeof uv, n, sizeof n, f, sizeof f);
        vx3dSet3DModelTexture(s.inst, q, 1, s.cap, 1);
        return q;
    }

    struct Frames {
        const HostImage* layered = nullptr;
        const HostImage* full = nullptr;
        vx::testing::FrameReport report;
        vx::PreparedLayer layer;  // the layer the layered frame was composed from
        // 0 where no sample of the pixel is covered, 2 where all are opaque, else 1.
        int coverage(int x, int row) const {
            const vx::PixelRect& r = layer.rect;
            if (x < r.x || x >= r.x + r.width || row < r.y || row >= r.y + r.height) return 0;
            switch (layer.kinds[size_t(row - r.y) * size_t(r.width) + size_t(x - r.x)]) {
                case vx::PreparedLayer::kBare:
                    return 0;
                case vx::PreparedLayer::kOpaque:
                    return 2;
                case vx::PreparedLayer::kBlended:
                    return 1;
            }
            return 0;
        }
        int32_t layeredResult = 0, fullResult = 0;
        int layeredLogs = 0, fullLogs = 0;
    };
    // The frame with layers allowed, then with every frame taken in full.
    Frames both(LibraryInstance* inst) {
        Frames f;
        loggerClear();
        f.layeredResult = vx3dRenderFrame(inst);
        f.report = vx::testing::lastFrame();
        f.layeredLogs = loggerRecordCount();
        const vx::FrameContents& fc = vx::context().framebuffers.contents;
        f.layer = fc.layer;
        f.layered = keep(vx3dGetRenderFrame(inst));
        vx::testing::setLayeredFrames(false);
        loggerClear();
        f.fullResult = vx3dRenderFrame(inst);
        f.fullLogs = loggerRecordCount();
        f.full = keep(vx3dGetRenderFrame(inst));
        vx::testing::setLayeredFrames(true);
        return f;
    }
    void save(const HostImage* frame, const std::string& name) {
        if (const char* dir = std::getenv("VX_TEST_PNG_DIR"))
            zelWritePng(frame, (std::string(dir) + "/" + name + ".png").c_str());
    }
};

int worstDifference(const Yuva& a, const Yuva& b) {
    return std::max({std::abs(a.y - b.y), std::abs(a.u - b.u), std::abs(a.v - b.v), std::abs(a.a - b.a)});
}

// Each scene renders with layers allowed and in full. A layered frame keeps
// the full frame's pixels within a step wherever its layer covers, and the
// background texture's samples exactly everywhere else, where the full
// frame shows the background too (within its RGB round trip); scenes a
// layer cannot show come out of the full path unchanged.
TEST_F(LayerTest, ScenesAgreeWithTheFullFrame) {
    struct Case {
        const char* name;
        int shadows;
        int textureFlags;
        bool layered;
        bool covers;          // the models show
        int chromaTolerance;  // where the layer covers; luma is within 1
        std::function<void(LayerTest&, const Scene&)> build;
    };
    const Case cases[] = {
        {"title", 0, 4, true, true, 1,
         [](LayerTest& t, const Scene& s) { t.title(s, u"Solvane\xE00EQuillon", 0, 0, -4); }},
        {"title fading", 0, 4, true, true, 1,
         [](LayerTest& t, const Scene& s) {
             t.title(s, u"Solvane\xE00EQuillon", 0, 0, -4);
             vx3dSetTextureGlobalAlpha(s.inst, s.cap, 0.45f);
             vx3dSetTextureGlobalAlpha(s.inst, s.side, 0.45f);
         }},
        {"overlapping glyphs at global alpha", 0, 4, true, true, 2,
         [](LayerTest& t, const Scene& s) {
             t.title(s, u"WAVE", -0.1f, 0, -4, 0.6f);
             const int32_t m = t.title(s, u"MOVE", 0.12f, 0.05f, -4.2f, 0.6f);
             vx3dSet3DModelLocalRot(s.inst, m, 0, 35, 0);
             vx3dSetTextureGlobalAlpha(s.inst, s.cap, 0.6f);
             vx3dSetTextureGlobalAlpha(s.inst, s.side, 0.7f);
         }},
        {"hard alpha", 0, 3, true, true, 1,
         [](LayerTest& t, const Scene& s) { t.title(s, u"Quillon", 0, 0, -4, 0.6f); }},
        {"spin", 0, 4, true, true, 1,
         [](LayerTest& t, const Scene& s) {
             const int32_t m = t.title(s, u"Solvane", 0, 0, -4, 0.6f);
             vx3dSet3DModelLocalRot(s.inst, m, 25, 140, 10);
         }},
        {"model behind the plane", 0, 4, true, true, 1,
         [](LayerTest& t, const Scene& s) {
             const int32_t q = t.quad(s, 2.0f);
             vx3dSet3DModelPos(s.inst, q, 0, 0, -10);
             vx3dSet3DModelLocalRot(s.inst, q, 0, 60, 0);
         }},
        {"nothing but the background", 0, 4, true, false, 1, [](LayerTest&, const Scene&) {}},
        {"title out of view", 0, 4, true, false, 1,
         [](LayerTest& t, const Scene& s) { t.title(s, u"Solvane", 40, 0, -4); }},
        {"plane moved sideways", 0, 4, false, true, 1,
         [](LayerTest& t, const Scene& s) {
             t.title(s, u"Solvane", 0, 0, -4);
             vx3dSet3DModelPos(s.inst, 1, 0.25f, 0, -10);
         }},
        {"plane turned", 0, 4, false, true, 1,
         [](LayerTest& t, const Scene& s) {
             t.title(s, u"Solvane", 0, 0, -4);
             vx3dSet3DModelLocalRot(s.inst, 1, 0, 0, 3);
         }},
        {"plane moved in depth, not fitted", 0, 4, false, true, 1,
         [](LayerTest& t, const Scene& s) {
             t.title(s, u"Solvane", 0, 0, -4);
             vx3dSet3DModelPos(s.inst, 1, 0, 0, -9);
         }},
        {"plane lit", 0, 4, false, true, 1,
         [](LayerTest& t, const Scene& s) {
             t.title(s, u"Solvane", 0, 0, -4);
             vx3dSetBackgroundFullAmbientLight(s.inst, 0);
         }},
        {"shadows on", 1, 4, false, true, 1,
         [](LayerTest& t, const Scene& s) { t.title(s, u"Solvane", 0, 0, -4); }},
        {"background smaller than the output", 0, 4, false, true, 1,
         [](LayerTest& t, const Scene& s) {
             t.title(s, u"Solvane", 0, 0, -4);
             const int32_t small = vx3dAddTexture(s.inst, kW / 2, kH / 2, 1, 0);
             vx3dUpdateTexture(s.inst, small, t.video(kW / 2, kH / 2));
             vx3dSetBackground(s.inst, 2, 0x108080FF, small);
         }},
        {"a part without texture stops both", 0, 4, true, true, 1,
         [](LayerTest& t, const Scene& s) {
             const int32_t m = t.title(s, u"Solvane", 0, 0, -4);
             const int32_t lost = vx3dAddTexture(s.inst, 8, 8, 2, 0);
             vx3dSet3DModelTexture(s.inst, m, 4, lost, 1);
             vx3dRemoveTexture(s.inst, lost);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = scene(c.shadows, c.textureFlags);
        ASSERT_NE(s.inst, nullptr);
        c.build(*this, s);
        const Frames f = both(s.inst);
        ASSERT_TRUE(f.layered && f.full);
        EXPECT_EQ(f.report.layered, c.layered);
        EXPECT_EQ(f.layeredResult, f.fullResult);
        EXPECT_EQ(f.layeredLogs, f.fullLogs);
        save(f.layered, std::string("layer_") + c.name);
        save(f.full, std::string("full_") + c.name);
        if (!c.layered) {
            EXPECT_EQ(std::memcmp(f.layered->plane0, f.full->plane0, size_t(kW) * kH * 4), 0);
            continue;
        }
        int covered = 0, badCovered = 0, badUncovered = 0, fullShowsMore = 0, chromaTwo = 0;
        for (int row = 0; row < kH; ++row)
            for (int x = 0; x < kW; ++x) {
                const Yuva l = pixelAt(f.layered, x, row), full = pixelAt(f.full, x, row);
                if (f.coverage(x, row) > 0) {
                    ++covered;
                    const int chroma = std::max(std::abs(l.u - full.u), std::abs(l.v - full.v));
                    chromaTwo += chroma == 2;
                    if ((std::abs(l.y - full.y) > 1 || chroma > c.chromaTolerance || l.a != 255) &&
                        badCovered++ < 3)
                        ADD_FAILURE()
                            << "covered (" << x << ", " << row << ") layer Y" << l.y << " U" << l.u << " V"
                            << l.v << ", full Y" << full.y << " U" << full.u << " V" << full.v;
                    continue;
                }
                const Yuva bg = backgroundAt(s.picture, x, row);
                if (worstDifference(l, bg) != 0 && badUncovered++ < 3)
                    ADD_FAILURE() << "uncovered (" << x << ", " << row << ") Y" << l.y << " U" << l.u << " V"
                                  << l.v << ", background Y" << bg.y << " U" << bg.u << " V" << bg.v;
                if (worstDifference(full, bg) > 2) ++fullShowsMore;
            }
        EXPECT_EQ(badCovered, 0);
        EXPECT_EQ(badUncovered, 0);
        EXPECT_EQ(fullShowsMore, 0) << "the full frame shows models where the layer has none";
        // Where blended parts lie over each other the full frame rounds each
        // blend to 8 bits; the layer keeps their sum exact.
        if (c.chromaTolerance > 1) {
            EXPECT_LT(chromaTwo * 20, covered) << chromaTwo << " of " << covered;
        }
        if (c.covers) {
            EXPECT_GT(covered, 300);
        } else {
            EXPECT_EQ(covered, 0);
        }
    }
}

// A model behind the plane is hidden by the plane's depth in the layer too:
// the rotated quad crosses the plane, and only its near half shows.
TEST_F(LayerTest, PlaneDepthHidesWhatLiesBehindIt) {
    const Scene s = scene();
    ASSERT_NE(s.inst, nullptr);
    const int32_t q = quad(s, 2.0f);
    vx3dSet3DModelPos(s.inst, q, 0, 0, -10);
    vx3dSet3DModelLocalRot(s.inst, q, 0, 60, 0);
    const Frames f = both(s.inst);
    ASSERT_TRUE(f.layered);
    EXPECT_TRUE(f.report.planeDepth);
    // The quad's right half (turned away, behind the plane) is hidden: the
    // background shows there, the quad's bands on the left.
    const int row = kH / 2;
    int leftCovered = 0, rightCovered = 0;
    for (int x = 0; x < kW; ++x)
        if (f.coverage(x, row) > 0) ++(x < kW / 2 ? leftCovered : rightCovered);
    EXPECT_GT(leftCovered, 10);
    EXPECT_EQ(rightCovered, 0);
}

// Luma outside the layer is the picture's own; chroma is what the GL
// sampler returns for the planes at each pixel's centre, checked against a
// draw of the same planes here (the test's reference above describes it).
TEST_F(LayerTest, UncoveredPixelsAreTheTextureSamples) {
    constexpr int w = 96, h = 48;
    LibraryInstance* inst = make(w, h, 1000, 0);
    ASSERT_NE(inst, nullptr);
    HostImage* pic = keep(opAllocImage(w, h, ZEL_FORMAT_YUV420, 0));
    std::mt19937 rng(7);
    for (uint8_t* plane : {static_cast<uint8_t*>(pic->plane0), static_cast<uint8_t*>(pic->plane1),
                           static_cast<uint8_t*>(pic->plane2)}) {
        const size_t n = plane == pic->plane0 ? size_t(w) * h : size_t(w / 2) * (h / 2);
        for (size_t i = 0; i < n; ++i) plane[i] = uint8_t(rng());
    }
    const int32_t tex = vx3dAddTexture(inst, w, h, 1, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst, tex, pic), 0);
    ASSERT_EQ(vx3dSetBackground(inst, 2, 0x108080FF, tex), 0);
    ASSERT_EQ(vx3dRenderFrame(inst), 0);
    ASSERT_TRUE(vx::testing::lastFrame().layered);
    const HostImage* frame = keep(vx3dGetRenderFrame(inst));
    ASSERT_NE(frame, nullptr);

    // The sampler's own answer: each chroma plane as an R8 texture with the
    // background's filtering, sampled at every pixel centre into floats.
    auto samplerPlane = [&](const void* plane) {
        GLuint t = 0, target = 0, fbo = 0, vao = 0;
        glGenTextures(1, &t);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, w / 2, h / 2);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w / 2, h / 2, GL_RED, GL_UNSIGNED_BYTE, plane);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_R32F, w, h);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        const char* vs =
            "#version 330\nvoid main() { vec2 p[3] = vec2[3](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));\n"
            "gl_Position = vec4(p[gl_VertexID], 0, 1); }\n";
        const char* fs =
            "#version 330\nuniform sampler2D t; uniform vec2 size; out vec4 o;\n"
            "void main() { o = vec4(texture(t, gl_FragCoord.xy / size).r); }\n";
        GLuint prog = glCreateProgram();
        for (auto [kind, src] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint sh = glCreateShader(GLenum(kind));
            glShaderSource(sh, 1, &src, nullptr);
            glCompileShader(sh);
            glAttachShader(prog, sh);
            glDeleteShader(sh);
        }
        glLinkProgram(prog);
        glUseProgram(prog);
        glUniform1i(glGetUniformLocation(prog, "t"), 0);
        glUniform2f(glGetUniformLocation(prog, "size"), float(w), float(h));
        glBindTexture(GL_TEXTURE_2D, t);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glViewport(0, 0, w, h);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        std::vector<float> out(size_t(w) * h);
        glReadPixels(0, 0, w, h, GL_RED, GL_FLOAT, out.data());
        glBindVertexArray(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glUseProgram(0);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(prog);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &target);
        glDeleteTextures(1, &t);
        return out;
    };
    const std::vector<float> us = samplerPlane(pic->plane1), vs = samplerPlane(pic->plane2);
    int badY = 0, badChroma = 0, badReference = 0;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const Yuva p = pixelAt(frame, x, row);
            // Target row j samples texture row j, the picture's row j.
            const size_t at = size_t(row) * w + size_t(x);
            const int su = int(std::lround(us[at] * 255)), sv = int(std::lround(vs[at] * 255));
            badY += p.y != static_cast<const uint8_t*>(pic->plane0)[size_t(row) * w + x];
            badChroma += p.u != su || p.v != sv;
            const Yuva ref = backgroundAt(pic, x, row);
            badReference += ref.u != su || ref.v != sv;
            EXPECT_EQ(p.a, 255);
        }
    EXPECT_EQ(badY, 0);
    EXPECT_EQ(badChroma, 0);
    EXPECT_EQ(badReference, 0);
}

// A frame of the same scene uses its layer again whatever the video does;
// any change to what the layer shows draws it anew.
TEST_F(LayerTest, StaticTitleReusesItsLayer) {
    const Scene s = scene();
    ASSERT_NE(s.inst, nullptr);
    const int32_t m = title(s, u"Solvane\xE00EQuillon", 0, 0, -4);
    HostImage* capPicture = bands(64, 1);
    ASSERT_EQ(vx3dUpdateTexture(s.inst, s.cap, capPicture), 0);
    auto frameWith = [&](int phase) {
        HostImage* pic = video(kW, kH, phase);
        vx3dUpdateTexture(s.inst, s.videoTexture, pic);
        EXPECT_EQ(vx3dRenderFrame(s.inst), 0);
        const vx::testing::FrameReport r = vx::testing::lastFrame();
        const HostImage* out = keep(vx3dGetRenderFrame(s.inst));
        // The same frame with its layer drawn anew.
        vx::testing::setLayerReuse(false);
        vx3dRenderFrame(s.inst);
        const HostImage* fresh = keep(vx3dGetRenderFrame(s.inst));
        vx::testing::setLayerReuse(true);
        EXPECT_TRUE(out && fresh && std::memcmp(out->plane0, fresh->plane0, size_t(kW) * kH * 4) == 0);
        return r;
    };
    EXPECT_FALSE(frameWith(0).reused);
    const vx::testing::FrameReport again = frameWith(7);
    EXPECT_TRUE(again.reused);
    EXPECT_EQ(again.draws, 0);
    EXPECT_TRUE(frameWith(13).reused);

    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"position", [&] { vx3dSet3DModelPos(s.inst, m, 0.01f, 0, -4); }},
        {"rotation", [&] { vx3dSet3DModelLocalRot(s.inst, m, 0, 2, 0); }},
        {"global alpha", [&] { vx3dSetTextureGlobalAlpha(s.inst, s.side, 0.8f); }},
        {"texture pixels in place", [&] { static_cast<uint32_t*>(capPicture->plane0)[2000] ^= 0xFF000000u; }},
        {"another texture", [&] { vx3dSet3DModelTexture(s.inst, m, 3, s.side, 1); }},
        {"a model added", [&] { vx3dSet3DModelPos(s.inst, quad(s, 0.1f), -1, 0, -4); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_FALSE(frameWith(21).reused);
        EXPECT_TRUE(frameWith(22).reused);
    }
}

// The caller may let its field go as soon as the frame is rendered.
TEST_F(LayerTest, FrameReadsBackAfterTheFieldIsFreed) {
    const Scene s = scene();
    ASSERT_NE(s.inst, nullptr);
    title(s, u"Solvane", 0, 0, -4);
    const HostImage* kept = renderAndRead(s.inst);
    ASSERT_NE(kept, nullptr);
    HostImage* field = opAllocImage(kW, kH, ZEL_FORMAT_YUV420, 0);
    std::memcpy(field->plane0, s.picture->plane0, size_t(kW) * kH);
    std::memcpy(field->plane1, s.picture->plane1, size_t(kW / 2) * (kH / 2));
    std::memcpy(field->plane2, s.picture->plane2, size_t(kW / 2) * (kH / 2));
    ASSERT_EQ(vx3dUpdateTexture(s.inst, s.videoTexture, field), 0);
    ASSERT_EQ(vx3dRenderFrame(s.inst), 0);
    ASSERT_TRUE(vx::testing::lastFrame().layered);
    opFreeImage(field);
    const HostImage* later = keep(vx3dGetRenderFrame(s.inst));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(std::memcmp(kept->plane0, later->plane0, size_t(kW) * kH * 4), 0);
    vx3dUpdateTexture(s.inst, s.videoTexture, s.picture);
}

// Runs of parts drawn in one call each give the picture of every part drawn
// alone, also where blended glyphs overlap and in both passes of a shadowed
// frame, in a handful of draws.
TEST_F(LayerTest, RunsDrawWhatPartsAloneDraw) {
    for (const int shadows : {0, 1}) {
        SCOPED_TRACE(shadows ? "shadows" : "no shadows");
        const Scene s = scene(shadows);
        ASSERT_NE(s.inst, nullptr);
        const int32_t a = title(s, u"Solvane\xE00EQuillon", 0, 0, -4);
        const int32_t b = title(s, u"WAVE", 0.1f, 0.05f, -4.1f, 0.6f);
        vx3dSet3DModelLocalRot(s.inst, a, 10, 30, 0);
        vx3dSet3DModelLocalRot(s.inst, b, 0, -40, 5);
        vx3dSetTextureGlobalAlpha(s.inst, s.cap, 0.6f);
        vx3dSetTextureGlobalAlpha(s.inst, s.side, 0.75f);
        vx::testing::setLayeredFrames(false);
        const HostImage* merged = renderAndRead(s.inst);
        const int32_t mergedDraws = vx::testing::lastFrame().draws;
        vx::testing::setMergedRuns(false);
        const HostImage* alone = renderAndRead(s.inst);
        const int32_t aloneDraws = vx::testing::lastFrame().draws;
        vx::testing::setMergedRuns(true);
        vx::testing::setLayeredFrames(true);
        ASSERT_TRUE(merged && alone);
        EXPECT_EQ(std::memcmp(merged->plane0, alone->plane0, size_t(kW) * kH * 4), 0);
        const int passes = shadows ? 2 : 1;
        // Plane, and one run per text model.
        EXPECT_EQ(mergedDraws, 3 * passes);
        EXPECT_EQ(aloneDraws, (1 + 2 * 14 + 2 * 4) * passes);
    }
}

// Parts whose global alpha is exactly 1 draw unblended: the same bytes as
// blended draws on every path (layer, full, shadowed), with texture alpha
// and hard alpha under the global one; a letter whose own alpha is below 1
// still blends.
TEST_F(LayerTest, FullGlobalAlphaDrawsAsBlendingWould) {
    struct Case {
        const char* name;
        int shadows;
        int textureFlags;
        bool layered;
        float letterAlpha;  // of the second letter of WAVE
    };
    const Case cases[] = {
        {"layer", 0, 4, true, 1.0f},
        {"full", 0, 4, false, 1.0f},
        {"shadowed", 1, 4, false, 1.0f},
        {"hard alpha, layer", 0, 7, true, 1.0f},
        {"hard alpha, full", 0, 7, false, 1.0f},
        {"a letter at half alpha, layer", 0, 4, true, 0.5f},
        {"a letter at half alpha, full", 0, 4, false, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = scene(c.shadows, c.textureFlags);
        ASSERT_NE(s.inst, nullptr);
        const int32_t a = title(s, u"Solvane\xE00EQuillon", 0, 0, -4);
        const int32_t b = title(s, u"WAVE", 0.1f, 0.05f, -4.1f, 0.6f);
        vx3dSet3DModelLocalRot(s.inst, a, 10, 30, 0);
        vx3dSet3DModelLocalRot(s.inst, b, 0, -40, 5);
        ASSERT_EQ(vx3dSet3DSubModelAlpha(s.inst, b, 2, c.letterAlpha), 0);
        vx3dSetTextureGlobalAlpha(s.inst, s.cap, 1.0f);
        vx3dSetTextureGlobalAlpha(s.inst, s.side, 1.0f);
        vx::testing::setLayeredFrames(c.layered);
        vx::testing::setLayerReuse(false);
        const HostImage* unblended = renderAndRead(s.inst);
        EXPECT_EQ(vx::testing::lastFrame().layered, c.layered);
        vx::testing::setOpaqueAtFullAlpha(false);
        const HostImage* blended = renderAndRead(s.inst);
        vx::testing::setOpaqueAtFullAlpha(true);
        ASSERT_TRUE(unblended && blended);
        save(unblended, std::string("full_alpha_") + c.name);
        EXPECT_EQ(std::memcmp(unblended->plane0, blended->plane0, size_t(kW) * kH * 4), 0);
    }
}

// A layer drawn with only the triangles that may cover one of its samples
// (coverage.h) holds the samples, byte for byte, of the layer drawn with
// every triangle: over many poses (turning a little, spinning about x, y, z
// and all three) of titles small and large, bevelled and outlined, drawn
// opaque, blended, at a letter's own alpha and with hard alpha holes. The
// test leaves triangles out in every case, so the two draws differ.
TEST_F(LayerTest, TrianglesLeftOutCoverNoSample) {
    struct Case {
        const char* name;
        const char16_t* text;
        float size, z;
        float bevel = -1, outline = -1;
        float globalAlpha = 1.0f, letterAlpha = 1.0f;
        int textureFlags = 4;
    };
    const Case cases[] = {
        {"title", u"Solvane\xE00EQuillon", 0.45f, -4},
        {"tiny text", u"Quillon minim veniam 0123456789 @&%", 0.06f, -6},
        {"large text", u"Q@g", 1.4f, -3.2f},
        {"bevelled and outlined", u"Solvane", 0.45f, -4, 0.02f, 0.012f},
        {"blended", u"WAVE aliqua", 0.3f, -4, -1, -1, 0.6f},
        {"a letter at half alpha", u"WAVE", 0.5f, -4, -1, -1, 1.0f, 0.5f},
        {"hard alpha holes", u"Solvane", 0.45f, -4, -1, -1, 1.0f, 1.0f, 7},
    };
    // Local rotations (degrees) of the poses.
    std::vector<std::array<float, 3>> poses;
    for (int k = 0; k < 12; ++k) {
        const float f = float(k);
        poses.push_back({0, 20 + 0.5f * f, 0});
        poses.push_back({f * 31, 0, 0});
        poses.push_back({0, f * 29 + 3, 0});
        poses.push_back({0, 0, f * 37});
        poses.push_back({f * 7, f * 11, f * 5});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = scene(0, c.textureFlags);
        ASSERT_NE(s.inst, nullptr);
        ASSERT_EQ(vx3dSetTextEdges(s.inst, c.bevel, 4, c.outline), 0);
        const int32_t m = title(s, c.text, 0, 0, c.z, c.size);
        ASSERT_NE(m, 0);
        if (c.outline > 0)
            for (int32_t i = 1; i <= vx3DGet3DModelSubModelCount(s.inst, m); ++i)
                vx3dSet3DModelTexture(s.inst, m, i, s.side, 3);
        vx3dSetTextureGlobalAlpha(s.inst, s.cap, c.globalAlpha);
        vx3dSetTextureGlobalAlpha(s.inst, s.side, c.globalAlpha);
        if (c.letterAlpha < 1.0f) {
            ASSERT_EQ(vx3dSet3DSubModelAlpha(s.inst, m, 2, c.letterAlpha), 0);
        }
        vx::testing::setLayerReuse(false);
        int64_t kept = 0, all = 0;
        int differing = 0;
        for (size_t k = 0; k < poses.size(); ++k) {
            vx3dSet3DModelLocalRot(s.inst, m, poses[k][0], poses[k][1], poses[k][2]);
            std::vector<uint16_t> samples[2];
            vx::PixelRect rects[2];
            const HostImage* frames[2] = {};
            for (const int culled : {1, 0}) {
                vx::testing::setLayerCulling(culled == 1 ? vx::testing::LayerCulling::Always
                                                         : vx::testing::LayerCulling::Off);
                ASSERT_EQ(vx3dRenderFrame(s.inst), 0);
                const vx::testing::FrameReport r = vx::testing::lastFrame();
                ASSERT_TRUE(r.layered);
                (culled ? kept : all) += r.triangles;
                samples[culled] = vx::context().framebuffers.contents.samples;
                rects[culled] = r.rect;
                frames[culled] = keep(vx3dGetRenderFrame(s.inst));
                ASSERT_NE(frames[culled], nullptr);
            }
            EXPECT_EQ(rects[0].x, rects[1].x);
            EXPECT_EQ(rects[0].width, rects[1].width);
            if (samples[0] != samples[1] ||
                std::memcmp(frames[0]->plane0, frames[1]->plane0, size_t(kW) * kH * 4) != 0) {
                ++differing;
                save(frames[1], std::string("culled_") + c.name + "_" + std::to_string(k));
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_LT(kept, all * 3 / 4);
    }
}

// By default a model whose test left out few triangles facing the view
// (large letters) draws every triangle for the next 15 layers, then is
// tested again; one whose test pays (small text) is tested every layer.
TEST_F(LayerTest, TriangleTestRestsWhereItDoesNotPay) {
    struct Case {
        const char* name;
        const char16_t* text;
        float size, z;
        bool rests;
    };
    const Case cases[] = {
        {"large letters", u"Q@g", 1.4f, -3.2f, true},
        {"small text", u"Quillon minim veniam 0123456789 @&%", 0.06f, -6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = scene();
        ASSERT_NE(s.inst, nullptr);
        const int32_t m = title(s, c.text, 0, 0, c.z, c.size);
        vx3dSet3DModelLocalRot(s.inst, m, 10, 25, 0);
        vx::testing::setLayerReuse(false);
        vx::testing::setLayerCulling(vx::testing::LayerCulling::Off);
        ASSERT_EQ(vx3dRenderFrame(s.inst), 0);
        const int64_t all = vx::testing::lastFrame().triangles;
        vx::testing::setLayerCulling(vx::testing::LayerCulling::Adaptive);
        std::string tested;  // per layer: t tested, a all drawn
        for (int k = 0; k < 17; ++k) {
            ASSERT_EQ(vx3dRenderFrame(s.inst), 0);
            tested += vx::testing::lastFrame().triangles < all ? 't' : 'a';
        }
        EXPECT_EQ(tested, c.rests ? "taaaaaaaaaaaaaaat" : "ttttttttttttttttt");
    }
}

// Textures of more pictures than a set keeps make later parts upload over
// pictures earlier parts drew from; those are drawn part by part again.
TEST_F(LayerTest, PicturesUploadedOverAreDrawnPartByPart) {
    const Scene s = scene();
    ASSERT_NE(s.inst, nullptr);
    vx::testing::setLayeredFrames(false);
    // Six textures of one size in one model, more than its set keeps.
    const int32_t m = title(s, u"ABCDEF", 0, 0, -4, 0.5f);
    for (int32_t i = 1; i <= 6; ++i) {
        const int32_t t = vx3dAddTexture(s.inst, 64, 64, 2, 0);
        vx3dUpdateTexture(s.inst, t, bands(64, uint32_t(i)));
        vx3dSet3DModelTexture(s.inst, m, i, t, 1);
        vx3dSet3DModelTexture(s.inst, m, i, t, 2);
    }
    const HostImage* merged = renderAndRead(s.inst);
    vx::testing::setMergedRuns(false);
    const HostImage* alone = renderAndRead(s.inst);
    ASSERT_TRUE(merged && alone);
    EXPECT_EQ(std::memcmp(merged->plane0, alone->plane0, size_t(kW) * kH * 4), 0);
}

// The picture's own levels show wherever nothing covers it, whichever
// path makes the frame: a video of Y 250 and Y 8 (outside 16..235) and a
// flat background colour of Y 250 come back as they are, layered, in full
// and with shadows; what a model draws over them is kept within 16..235 and
// 16..240 on every path.
TEST_F(LayerTest, PictureKeepsItsLevelsOnEveryPath) {
    constexpr int w = 64, h = 32;
    struct Path {
        const char* name;
        int shadows;
        bool layered;
    };
    const Path paths[] = {{"layered", 0, true}, {"full", 0, false}, {"shadows", 1, false}};
    struct Background {
        const char* name;
        uint32_t colour;  // flat colour; 0 for the video of two halves
    };
    const Background backgrounds[] = {{"video Y 250 | Y 8", 0}, {"colour FA8080FF", 0xFA8080FF}};
    for (const Path& path : paths)
        for (const Background& b : backgrounds) {
            SCOPED_TRACE(testing::Message() << path.name << ", " << b.name);
            vx::testing::setLayeredFrames(path.layered);
            LibraryInstance* inst = make(w, h, 1000, path.shadows);
            ASSERT_NE(inst, nullptr);
            HostImage* pic = keep(opAllocImage(w, h, ZEL_FORMAT_YUV420, 0));
            for (int row = 0; row < h; ++row)
                std::memset(static_cast<uint8_t*>(pic->plane0) + size_t(row) * w, 250, w / 2),
                    std::memset(static_cast<uint8_t*>(pic->plane0) + size_t(row) * w + w / 2, 8, w / 2);
            std::memset(pic->plane1, 128, size_t(w / 2) * (h / 2));
            std::memset(pic->plane2, 128, size_t(w / 2) * (h / 2));
            const int32_t tex = vx3dAddTexture(inst, w, h, 1, 0);
            ASSERT_EQ(vx3dUpdateTexture(inst, tex, pic), 0);
            ASSERT_EQ(b.colour ? vx3dSetBackground(inst, 1, b.colour, 0) : vx3dSetBackground(inst, 2, 0, tex),
                      0);
            auto want = [&](int x) { return b.colour ? 250 : x < w / 2 ? 250 : 8; };
            const HostImage* bare = renderAndRead(inst);
            ASSERT_NE(bare, nullptr);
            // A flat colour's picture is not of the output's size: always in full.
            EXPECT_EQ(vx::testing::lastFrame().layered, path.layered && !b.colour);
            int bad = 0;
            for (int row = 0; row < h; ++row)
                for (int x = 0; x < w; ++x) {
                    const Yuva p = pixelAt(bare, x, row);
                    if ((p.y != want(x) || std::abs(p.u - 128) > 1 || std::abs(p.v - 128) > 1) && bad++ < 3)
                        ADD_FAILURE()
                            << "(" << x << ", " << row << ") Y" << p.y << " U" << p.u << " V" << p.v;
                }
            EXPECT_EQ(bad, 0);

            // A square of the same light grey drawn over the middle: the
            // model's colour is kept within range, the rest is the picture's.
            HostImage* light = keep(opAllocImage(8, 8, ZEL_FORMAT_YUVA, 0));
            for (int i = 0; i < 64; ++i) static_cast<uint32_t*>(light->plane0)[i] = yuva(250, 128, 128);
            const int32_t lightTex = vx3dAddTexture(inst, 8, 8, 2, 0);
            ASSERT_EQ(vx3dUpdateTexture(inst, lightTex, light), 0);
            const float p[] = {-0.2f, -0.2f, 0, 0.2f, -0.2f, 0, 0.2f, 0.2f, 0, -0.2f, 0.2f, 0};
            const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
            const float n[] = {0, 0, 1};
            const int32_t f[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1};
            const int32_t q =
                vx3dAddSimple3DModel(inst, p, sizeof p, uv, sizeof uv, n, sizeof n, f, sizeof f);
            vx3dSet3DModelTexture(inst, q, 1, lightTex, 1);
            // Lit by white ambient light alone, it shows its texture's colour.
            vx3dSetLightAmbientColor(inst, 0xFFFFFFFF);
            vx3dSetLightDiffuseColor(inst, 0);
            vx3dSetLightSpecularColor(inst, 0);
            vx3dSet3DModelPos(inst, q, 0, 0, -4);
            const HostImage* covered = renderAndRead(inst);
            ASSERT_NE(covered, nullptr);
            EXPECT_EQ(pixelAt(covered, w / 2, h / 2).y, 235) << "the model's own light grey, clamped";
            EXPECT_EQ(pixelAt(covered, 1, 1).y, want(1));
            EXPECT_EQ(pixelAt(covered, w - 2, h - 2).y, want(w - 2));
            exit(inst);
        }
}

// A background of sharp chroma edges (every chroma sample of one of two
// colours inside the RGB cube, at random) with nothing over it: the full
// frame samples the plane as the layered one does, one texel to a pixel.
TEST_F(LayerTest, SharpChromaEdgesAgreeOnEitherPath) {
    const struct { int w, h; } sizes[] = {{96, 48}, {720, 576}, {1280, 720}, {1920, 1080}};
    for (const auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        LibraryInstance* inst = make(w, h, 1000, 0);
        ASSERT_NE(inst, nullptr);
        HostImage* pic = keep(opAllocImage(w, h, ZEL_FORMAT_YUV420, 0));
        std::mt19937 rng(3);
        std::memset(pic->plane0, 128, size_t(w) * h);
        for (size_t i = 0; i < size_t(w / 2) * (h / 2); ++i) {
            static_cast<uint8_t*>(pic->plane1)[i] = rng() % 2 ? 100 : 156;
            static_cast<uint8_t*>(pic->plane2)[i] = rng() % 2 ? 110 : 146;
        }
        const int32_t tex = vx3dAddTexture(inst, w, h, 1, 0);
        ASSERT_EQ(vx3dUpdateTexture(inst, tex, pic), 0);
        ASSERT_EQ(vx3dSetBackground(inst, 2, 0x108080FF, tex), 0);
        const Frames f = both(inst);
        ASSERT_TRUE(f.layered && f.full);
        ASSERT_TRUE(f.report.layered);
        int worst = 0;
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x)
                worst = std::max(worst, worstDifference(pixelAt(f.layered, x, row), pixelAt(f.full, x, row)));
        EXPECT_LE(worst, 1);
        exit(inst);
    }
}

// [SECTION] Sub-model alpha -------------------------------------------------------------

// A sub-model's alpha multiplies its textures' alpha: on a texture with a
// global alpha it is the same frame as that product set as the global
// alpha, byte for byte, on either path; at 1 (also clamped from above) it is
// the frame of a model that never had one; at 0 (also clamped from below)
// the sub-model leaves the frame as it is without it; over an opaque
// texture it blends half way at 0.5.
TEST_F(LayerTest, SubModelAlphaMultipliesTheTexturesAlpha) {
    auto frame = [&](bool layered, int flags, float global,
                     const std::function<void(const Scene&, int32_t)>& set) {
        const Scene s = scene(0, flags);
        const int32_t m = title(s, u"Solvane", 0, 0, -4, 0.6f);
        if (flags & 4) {
            vx3dSetTextureGlobalAlpha(s.inst, s.cap, global);
            vx3dSetTextureGlobalAlpha(s.inst, s.side, global);
        }
        set(s, m);
        vx::testing::setLayeredFrames(layered);
        const HostImage* out = renderAndRead(s.inst);
        EXPECT_EQ(vx::testing::lastFrame().layered, layered);
        vx::testing::setLayeredFrames(true);
        exit(s.inst);
        return out;
    };
    auto all = [](float a) {
        return [a](const Scene& s, int32_t m) {
            for (int32_t i = 1; i <= vx3DGet3DModelSubModelCount(s.inst, m); ++i)
                EXPECT_EQ(vx3dSet3DSubModelAlpha(s.inst, m, uint32_t(i), a), 0);
        };
    };
    auto none = [](const Scene&, int32_t) {};
    auto same = [](const HostImage* a, const HostImage* b) {
        return a && b && std::memcmp(a->plane0, b->plane0, size_t(kW) * kH * 4) == 0;
    };
    for (const bool layered : {true, false}) {
        SCOPED_TRACE(layered ? "layered" : "full");
        EXPECT_TRUE(same(frame(layered, 4, 0.8f, all(0.5f)), frame(layered, 4, 0.8f * 0.5f, none)))
            << "global alpha times the sub-model's";
        EXPECT_TRUE(same(frame(layered, 4, 0.8f, all(1.0f)), frame(layered, 4, 0.8f, none)));
        EXPECT_TRUE(same(frame(layered, 0, 1, all(7.0f)), frame(layered, 0, 1, none))) << "clamped to 1";
        // The first letter at 0 leaves what the title without it draws.
        const HostImage* gone = frame(layered, 4, 0.8f, [](const Scene& s, int32_t m) {
            EXPECT_EQ(vx3dSet3DSubModelAlpha(s.inst, m, 1, -3.0f), 0);
        });
        const HostImage* moved = frame(layered, 4, 0.8f, [](const Scene& s, int32_t m) {
            vx3dSet3DSubModelPos(s.inst, m, 1, 0, 0, 50);  // behind the camera
        });
        EXPECT_TRUE(same(gone, moved)) << "alpha 0 draws nothing";
        // An opaque texture at 0.5: half way between the background and the
        // letters, wherever a letter covers.
        const HostImage* opaque = frame(layered, 0, 1, none);
        const HostImage* half = frame(layered, 0, 1, all(0.5f));
        const Scene bare = scene(0, 0);
        const HostImage* background = renderAndRead(bare.inst);
        exit(bare.inst);
        ASSERT_TRUE(opaque && half && background);
        int covered = 0, off = 0;
        for (int row = 0; row < kH; ++row)
            for (int x = 0; x < kW; ++x) {
                const Yuva o = pixelAt(opaque, x, row), b = pixelAt(background, x, row);
                if (std::abs(o.y - b.y) < 40) continue;
                ++covered;
                off += std::abs(pixelAt(half, x, row).y - (o.y + b.y) / 2) > 3;
            }
        EXPECT_GT(covered, 300);
        EXPECT_LT(off * 50, covered) << off << " of " << covered;
    }
}

// Sub-models of equal alpha still draw in one run; one letter at an alpha of
// its own splits its model's run in three, and runs give the picture of
// parts drawn alone, also with shadows.
TEST_F(LayerTest, SubModelAlphaSplitsRunsOnlyWhereItChanges) {
    for (const int shadows : {0, 1}) {
        SCOPED_TRACE(shadows ? "shadows" : "no shadows");
        const Scene s = scene(shadows);
        ASSERT_NE(s.inst, nullptr);
        const int32_t m = title(s, u"Solvane", 0, 0, -4, 0.6f);
        vx::testing::setLayeredFrames(false);
        const int passes = shadows ? 2 : 1;
        for (int32_t i = 1; i <= 7; ++i) ASSERT_EQ(vx3dSet3DSubModelAlpha(s.inst, m, uint32_t(i), 0.6f), 0);
        ASSERT_NE(renderAndRead(s.inst), nullptr);
        EXPECT_EQ(vx::testing::lastFrame().draws, 2 * passes) << "the plane and one run";
        ASSERT_EQ(vx3dSet3DSubModelAlpha(s.inst, m, 4, 0.3f), 0);
        const HostImage* merged = renderAndRead(s.inst);
        EXPECT_EQ(vx::testing::lastFrame().draws, 4 * passes);
        vx::testing::setMergedRuns(false);
        const HostImage* alone = renderAndRead(s.inst);
        vx::testing::setMergedRuns(true);
        vx::testing::setLayeredFrames(true);
        ASSERT_TRUE(merged && alone);
        EXPECT_EQ(std::memcmp(merged->plane0, alone->plane0, size_t(kW) * kH * 4), 0);
        exit(s.inst);
    }
}

// A changed sub-model alpha draws the layer anew; NaN, a sub-model or model
// that does not exist are refused, reported, and change nothing.
TEST_F(LayerTest, SubModelAlphaIsCheckedAndSeenByTheLayer) {
    const Scene s = scene();
    ASSERT_NE(s.inst, nullptr);
    const int32_t m = title(s, u"Solvane", 0, 0, -4, 0.6f);
    const HostImage* before = renderAndRead(s.inst);
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(vx::testing::lastFrame().layered);
    const struct {
        const char* what;
        int32_t model;
        uint32_t subModel;
        float alpha;
    } refused[] = {{"NaN", m, 1, std::nanf("")},
                   {"sub-model 0", m, 0, 0.5f},
                   {"past the last", m, 8, 0.5f},
                   {"no such model", m + 5, 1, 0.5f}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        loggerClear();
        EXPECT_EQ(vx3dSet3DSubModelAlpha(s.inst, r.model, r.subModel, r.alpha), -1);
        EXPECT_GE(loggerRecordCount(), 1);
    }
    EXPECT_EQ(vx3dSet3DSubModelAlpha(nullptr, m, 1, 0.5f), -1);
    const HostImage* same = renderAndRead(s.inst);
    EXPECT_TRUE(vx::testing::lastFrame().reused);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(std::memcmp(before->plane0, same->plane0, size_t(kW) * kH * 4), 0);
    ASSERT_EQ(vx3dSet3DSubModelAlpha(s.inst, m, 2, 0.5f), 0);
    const HostImage* after = renderAndRead(s.inst);
    EXPECT_FALSE(vx::testing::lastFrame().reused);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(std::memcmp(before->plane0, after->plane0, size_t(kW) * kH * 4), 0);
}

// [SECTION] Composition, without GL ------------------------------------------------------

// The composition's rows, in blocks as it makes them, are the scalar
// definition's.
TEST(Compose, BackgroundRowsMatchTheDefinition) {
    std::mt19937 rng(11);
    for (const bool planar : {true, false})
        for (const int w : {2, 16, 34, 50, 96, 130}) {
            SCOPED_TRACE(testing::Message() << (planar ? "planar " : "packed ") << w);
            for (const int h : {2, 6, 8}) {
                vx::BackgroundPicture bg;
                bg.planar = planar;
                bg.width = w;
                bg.height = h;
                bg.pixels.resize(planar ? size_t(w) * h * 3 / 2 : size_t(w) * h * 4);
                for (uint8_t& b : bg.pixels) b = uint8_t(rng());
                std::vector<uint32_t> want(size_t(w) * h), got(want.size(), 0);
                for (int row = 0; row < h; ++row)
                    vx::backgroundRowScalar(bg, row, want.data() + size_t(row) * w);
                vx::backgroundRows(bg, 0, h, got.data());
                EXPECT_EQ(want, got) << "rows 0.." << h;
                // A block from the middle, as a task of the composition does.
                std::fill(got.begin(), got.end(), 0);
                vx::backgroundRows(bg, 1, h, got.data() + size_t(w));
                EXPECT_TRUE(std::equal(want.begin() + w, want.end(), got.begin() + w)) << "rows 1.." << h;
            }
        }
}

// The composition against its arithmetic written out plainly, for random
// pictures and layers of one and of four samples.
TEST(Compose, LayersComposeAsDocumented) {
    std::mt19937 rng(5);
    for (const int n : {1, 4})
        for (const bool planar : {true, false}) {
            SCOPED_TRACE(testing::Message() << n << " samples, " << (planar ? "planar" : "packed"));
            const int w = 38, h = 10;
            vx::BackgroundPicture bg;
            bg.planar = planar;
            bg.width = w;
            bg.height = h;
            bg.pixels.resize(planar ? size_t(w) * h * 3 / 2 : size_t(w) * h * 4);
            for (uint8_t& b : bg.pixels) b = uint8_t(rng());
            const vx::PixelRect rect{3, 2, 29, 7};
            std::vector<uint16_t> samples(size_t(rect.width) * rect.height * n * 4);
            for (size_t i = 0; i < samples.size(); i += 4) {
                const int kind = int(rng() % 4);
                const uint16_t a = kind == 0 ? 0 : kind == 1 ? 65535 : uint16_t(rng());
                for (size_t c = 0; c < 3; ++c) samples[i + c] = uint16_t(rng() % (a + 1u));
                samples[i + 3] = a;
            }
            vx::PreparedLayer layer;
            layer.prepare(rect, n, samples.data());
            std::vector<uint32_t> got(size_t(w) * h);
            vx::composeFrame(bg, layer, got.data());
            int bad = 0;
            for (int row = 0; row < h; ++row) {
                std::vector<uint32_t> want(static_cast<size_t>(w));
                vx::backgroundRowScalar(bg, row, want.data());
                for (int x = rect.x; row >= rect.y && row < rect.y + rect.height && x < rect.x + rect.width;
                     ++x) {
                    const uint16_t* px =
                        &samples[(size_t(row - rect.y) * rect.width + size_t(x - rect.x)) * n * 4];
                    bool covered = false;
                    for (int k = 0; k < n; ++k) covered |= px[4 * k + 3] != 0;
                    if (!covered) continue;
                    const uint32_t b = want[size_t(x)];
                    const int yb = int(b >> 24), ub = int((b >> 16) & 255), vb = int((b >> 8) & 255);
                    // The shaders' green, rounded half up: Yb + (105315 - 598 Vb - 228 Ub) / 1174.
                    const int g = int(std::floor((105902.0 - 598.0 * vb - 228.0 * ub) / 1174.0));
                    const int plane[3] = {std::clamp(yb + vb - 127, 0, 255), std::clamp(yb + g, 0, 255),
                                          std::clamp(yb + ub - 127, 0, 255)};
                    uint8_t rgba[4] = {0, 0, 0, 255};
                    for (int c = 0; c < 3; ++c) {
                        int sum = 0;
                        for (int k = 0; k < n; ++k) {
                            const int own = (2 * px[4 * k + c] + 257) / 514;
                            const int64_t rest = 65535 - px[4 * k + 3];
                            sum += std::min(own + int((2 * plane[c] * rest + 65535) / 131070), 255);
                        }
                        rgba[c] = uint8_t((2 * sum + n) / (2 * n));
                    }
                    vx::convertRgbaToYuvaScalar(rgba, &want[size_t(x)], 1);
                }
                for (int x = 0; x < w; ++x)
                    if (got[size_t(row) * w + size_t(x)] != want[size_t(x)] && bad++ < 3)
                        ADD_FAILURE() << "(" << x << ", " << row << ")";
            }
            EXPECT_EQ(bad, 0);
        }
}

// Per pixel of 4 samples: none covered keeps the background; all opaque is
// the read-back of their mean; half of them white at half alpha over a grey
// plane blends each covered sample as an 8-bit target would.
TEST(Compose, SamplesBlendAsTheTargetWould) {
    vx::BackgroundPicture bg;
    bg.planar = false;
    bg.width = 4;
    bg.height = 1;
    // Grey planes: R8 = G8 = B8 = Y + 1 (the shaders' half step).
    const uint32_t words[4] = {yuva(99, 128, 128), yuva(99, 128, 128), yuva(249, 128, 128),
                               yuva(16, 200, 60)};
    bg.pixels.resize(sizeof words);
    std::memcpy(bg.pixels.data(), words, sizeof words);
    const uint16_t halfWhite[4] = {32896, 32896, 32896, 32896}, none[4] = {0, 0, 0, 0};
    const uint16_t red[4] = {65535, 0, 0, 65535}, black[4] = {0, 0, 0, 65535};
    std::vector<uint16_t> samples;
    for (const uint16_t* s : {halfWhite, halfWhite, none, none,            // half covered
                              none, none, none, none,                      // bare
                              halfWhite, halfWhite, halfWhite, halfWhite,  // all half white over 250
                              red, red, black, black})                     // opaque: half red, half black
        samples.insert(samples.end(), s, s + 4);
    vx::PreparedLayer layer;
    layer.prepare({0, 0, 4, 1}, 4, samples.data());
    uint32_t out[4];
    vx::composeFrame(bg, layer, out);
    // Covered samples: 128 + round(100 x 32639 / 65535) = 128 + 50 = 178;
    // the mean of 178, 178, 100, 100 is 139; grey 139 reads back as Y 138.
    EXPECT_EQ(out[0], yuva(138, 128, 128));
    EXPECT_EQ(out[1], words[1]);
    EXPECT_EQ(out[2], yuva(235, 128, 128));  // 128 + 125 = 253, clamped
    uint32_t want = 0;
    const uint8_t halfRed[4] = {128, 0, 0, 255};  // (255 + 255 + 0 + 0 + 2) / 4
    vx::convertRgbaToYuvaScalar(halfRed, &want, 1);
    EXPECT_EQ(out[3], want);
}

}  // namespace
