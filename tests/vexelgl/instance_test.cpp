// Library instances over one shared hidden context: creation, size checks,
// handle validation, forced failures of context creation, and clean-up.
#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "3dlib.h"
#include "gpu/glname.h"
#include "gpu/shader.h"
#include "testseams.h"
#include "vxtest.h"

namespace {

using vxtest::countLogs;

// Inherits make, exit, keep and renderAndRead from the library fixture; exit here takes an
// instance and is not the C library's exit.
class InstanceTest : public vxtest::LibraryTest {};

// GL names the library holds, by kind.
using GlNameCounts = std::array<int64_t, vx::kGlKindCount>;
// The counts come back as one array, so a single comparison covers every kind, and a mismatch
// shows at the index of its kind.
GlNameCounts liveGlNames() {
    GlNameCounts n{};
    for (int k = 0; k < vx::kGlKindCount; ++k) n[size_t(k)] = vx::liveGlNames(static_cast<vx::GlKind>(k));
    return n;
}

// A one-triangle caller mesh.
int32_t addTriangle(LibraryInstance* inst) {
    // Each corner is three 1-based indices: position, texture coordinate, normal. Only the first
    // runs to 3, because the three corners share one texture coordinate and one normal. Sizes are
    // passed in bytes, so the nine floats of p count as 36.
    const float p[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float uv[] = {0, 0};
    const float n[] = {0, 0, 1};
    const int32_t f[] = {1, 1, 1, 2, 1, 1, 3, 1, 1};
    return vx3dAddSimple3DModel(inst, p, sizeof p, uv, sizeof uv, n, sizeof n, f, sizeof f);
}

TEST_F(InstanceTest, SameArgumentsShareOneContext) {
    LibraryInstance* a = make(320, 240, 1000, 0);
    LibraryInstance* b = make(320, 240, 1000, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(vx::context().instanceCount, 2);
    // The instance that made the context goes first, so this shows that the context belongs to the
    // count of instances and not to its creator.
    exit(a);
    EXPECT_EQ(vx::context().instanceCount, 1);
    // The survivor still renders.
    ASSERT_EQ(vx3dSetBackground(b, 1, 0xEB8080FF, 0), 0);
    HostImage* frame = renderAndRead(b);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 240);
}

TEST_F(InstanceTest, MismatchedSizeOrAspectIsRefusedAndLeavesTheFirstIntact) {
    LibraryInstance* first = make(320, 240, 1000, 0);
    ASSERT_NE(first, nullptr);
    // Each case differs from the first instance in a single argument, so a refusal can be traced
    // to that argument.
    const struct {
        int w, h, aspect;
    } cases[] = {{321, 240, 1000}, {320, 241, 1000}, {320, 240, 2000}, {320, 240, 999}};
    for (const auto& c : cases) {
        // The log is emptied on each pass so that the exact count of 1 below belongs to this
        // refusal alone.
        loggerClear();
        EXPECT_EQ(make(c.w, c.h, c.aspect, 0), nullptr) << c.w << "x" << c.h << "/" << c.aspect;
        EXPECT_EQ(countLogs(4, "src\\3dlib"), 1);
        EXPECT_EQ(vx::context().instanceCount, 1);
    }
    EXPECT_EQ(vx3dSetBackground(first, 1, 0x108080FF, 0), 0);
    EXPECT_NE(renderAndRead(first), nullptr);
}

TEST_F(InstanceTest, AnAspectCodeGivingTheSameRatioIsAccepted) {
    ASSERT_NE(make(320, 240, 1000, 0), nullptr);
    // Only the low 16 bits count: 1000 + 65536 is the same code.
    EXPECT_NE(make(320, 240, 1000 + 65536, 0), nullptr);
}

TEST_F(InstanceTest, AfterTheLastExitANewSizeIsUsed) {
    LibraryInstance* a = make(320, 240, 1000, 0);
    ASSERT_NE(a, nullptr);
    exit(a);
    // With the count at 0 no size is held any longer. While an instance lives, a make of 200x100
    // would be refused as a mismatch.
    EXPECT_EQ(vx::context().instanceCount, 0);
    LibraryInstance* b = make(200, 100, 1000, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(vx3dSetBackground(b, 1, 0x108080FF, 0), 0);
    HostImage* frame = renderAndRead(b);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 200);
    EXPECT_EQ(frame->height, 100);
}

TEST_F(InstanceTest, UnusableSizesAndAspectCodesAreRefused) {
    // The low 16 bits of -1000, read as a signed number, are still -1000, so the negative code
    // stays negative after the cut to 16 bits.
    const struct {
        int w, h, aspect;
    } cases[] = {{320, 240, 0}, {320, 240, -1000}, {0, 240, 1000}, {320, 0, 1000}, {-5, 240, 1000}};
    for (const auto& c : cases) {
        loggerClear();
        EXPECT_EQ(make(c.w, c.h, c.aspect, 0), nullptr) << c.w << "x" << c.h << "/" << c.aspect;
        EXPECT_EQ(countLogs(4, "src\\3dlib"), 1);
        // No other instance holds the context here, so a refused creation must leave neither a
        // count nor a context, unlike a mismatch beside a living instance.
        EXPECT_EQ(vx::context().instanceCount, 0);
        EXPECT_FALSE(vx::context().gl);
    }
}

TEST_F(InstanceTest, InvalidAndDestroyedHandlesOnlyLog) {
    LibraryInstance* a = make(320, 240, 1000, 0);
    LibraryInstance* b = make(320, 240, 1000, 0);
    ASSERT_TRUE(a && b);
    // b stays alive, so the calls below fail because of the handle and not for want of a context.
    exit(a);
    loggerClear();
    vx3dExit(nullptr);
    vx3dExit(a);
    EXPECT_EQ(countLogs(4, "src\\3dlib"), 2);
    EXPECT_EQ(vx::context().instanceCount, 1);

    // Every kind of export answers a destroyed handle with its failure value.
    float v[3] = {7, 7, 7};
    // The 7s are markers: a getter that refuses its handle must leave the caller's output
    // untouched, which the last two checks confirm.
    uint32_t packed = 7;
    // The failure value follows the return type: 0 for ids and counts, since ids start at 1, -1
    // for status results, and null for an image.
    EXPECT_EQ(vx3dAddTexture(a, 16, 16, 2, 0), 0);
    EXPECT_EQ(addTriangle(a), 0);
    EXPECT_EQ(vx3dSetLightPos(a, 1, 2, 3), -1);
    EXPECT_EQ(vx3dGetLightPos(a, v), -1);
    EXPECT_EQ(vx3dGetLightAmbientColor(a, &packed), -1);
    // Model 1 is the background plane that a fresh instance already has, so a living instance
    // would know this id and only the handle can be at fault.
    EXPECT_EQ(vx3dSet3DModelPos(a, 1, 0, 0, 0), -1);
    EXPECT_EQ(vx3DGet3DModelSubModelCount(a, 1), 0);
    EXPECT_EQ(vx3dRenderFrame(a), -1);
    EXPECT_EQ(vx3dGetRenderFrame(a), nullptr);
    EXPECT_EQ(vx3dRemove3DModel(a, 1), -1);
    EXPECT_EQ(v[0], 7.0f);
    EXPECT_EQ(packed, 7u);
}

TEST_F(InstanceTest, FreshInstanceDefaults) {
    LibraryInstance* inst = make(320, 240, 1000, 0);
    ASSERT_NE(inst, nullptr);
    LibraryInstance* rec = vx::findInstance(inst);
    ASSERT_NE(rec, nullptr);
    EXPECT_FLOAT_EQ(rec->zNear, 0.1f);
    // Seen from the origin, the plane at z -10 lies between the near and far distances, with 1
    // unit to spare before 11.
    EXPECT_FLOAT_EQ(rec->zFar, 11.0f);
    EXPECT_FLOAT_EQ(rec->backgroundZ, -10.0f);
    // The background takes the first model and the first texture. The two kinds are numbered
    // separately, which is why the next texture and the next model both get id 2.
    EXPECT_EQ(listCount(&rec->models), 1);
    EXPECT_EQ(listCount(&rec->textures), 1);
    EXPECT_EQ(rec->backgroundTextureId, 1);
    EXPECT_EQ(rec->backgroundColor, 0x108080FFu);
    EXPECT_EQ(rec->shadowsEnabled, 0);
    // The next ids are 2.
    EXPECT_EQ(vx3dAddTexture(inst, 8, 8, 2, 0), 2);
    EXPECT_EQ(addTriangle(inst), 2);
    // Before vx3dSetBackground the plane has no texture: frames fail.
    loggerClear();
    EXPECT_EQ(vx3dRenderFrame(inst), -1);
    EXPECT_GE(countLogs(4, "src\\render"), 1);
}

TEST_F(InstanceTest, OnlyFlagBitZeroSwitchesShadowsOn) {
    // In -2 every bit but bit 0 is set, so it must leave shadows off; 3 has bit 0 set beside
    // another and must turn them on.
    const struct {
        int flags;
        uint8_t shadows;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {-2, 0}};
    for (const auto& c : cases) {
        LibraryInstance* inst = make(64, 64, 1000, c.flags);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(vx::findInstance(inst)->shadowsEnabled, c.shadows) << c.flags;
        exit(inst);
    }
}

TEST_F(InstanceTest, ContextHasCompleteMultisampledTargetsOfTheOutputSize) {
    ASSERT_NE(make(720, 576, 1000, 1), nullptr);
    const vx::Framebuffers& fb = vx::context().framebuffers;
    // The test calls GL directly, which relies on make having left the library's context current
    // on this thread.
    glBindFramebuffer(GL_FRAMEBUFFER, fb.multisampled.get());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLint samples = 0, w = 0, h = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, fb.renderbuffers[0].get());
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    // GL may allocate more samples than were asked for; the test demands exactly 4. A complete
    // framebuffer has the same sample count on all its attachments.
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    for (GLuint f : {fb.resolve.framebuffer.get(), fb.shadow.framebuffer.get()}) {
        glBindFramebuffer(GL_FRAMEBUFFER, f);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    glBindTexture(GL_TEXTURE_2D, fb.shadow.texture.get());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Context creation failures release exactly what they made: afterwards no
// context is left and a normal creation succeeds.
TEST_F(InstanceTest, ForcedFailuresOfContextCreationReleaseEverything) {
    // A sample count of 0 and a null source mean no override. Stage 0 is the vertex shader and 1
    // the fragment shader.
    struct Case {
        const char* what;
        int samples;
        vx::ProgramKind kind;
        int stage;
        const char* source;
        const char* warningSource;
    };
    // The depth shader is valid GLSL but defines main2 in place of main, so it gets past
    // compilation and fails at the link, a different path from the two broken sources.
    const Case cases[] = {
        {"unsupported sample count", 64, vx::ProgramKind::Lighting, 0, nullptr, "src\\framebuffer"},
        {"broken lighting vertex shader", 0, vx::ProgramKind::Lighting, 0, "#version 330\nvoid main() { x }",
         "src\\shader"},
        {"broken shadow fragment shader", 0, vx::ProgramKind::ShadowedLighting, 1, "#version 330\nnonsense",
         "src\\shader"},
        {"depth program fails to link", 0, vx::ProgramKind::Depth, 1,
         "#version 330\nuniform float q;\nout float FragmentDepth;\nvoid main2() { FragmentDepth = q; }",
         "src\\shader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loggerClear();
        vx::testing::overrideSampleCount(c.samples);
        if (c.source) vx::testing::overrideShaderSource(c.kind, c.stage, c.source);
        EXPECT_EQ(make(64, 64, 1000, 0), nullptr);
        // The overrides outlive the call, so both are undone before the second make below. Nothing
        // between setting and clearing them can leave the test early.
        vx::testing::overrideSampleCount(0);
        if (c.source) vx::testing::overrideShaderSource(c.kind, c.stage, nullptr);
        // The step that failed logs one level 3 record under its own source; the refused creation
        // then logs at level 4.
        EXPECT_EQ(countLogs(3, c.warningSource), 1);
        EXPECT_GE(countLogs(4, "src\\3dlib"), 1);
        EXPECT_EQ(vx::context().instanceCount, 0);
        EXPECT_FALSE(vx::context().gl);
        EXPECT_FALSE(vx::context().programs.lighting);
        EXPECT_FALSE(vx::context().framebuffers.multisampled);
        EXPECT_EQ(liveGlNames(), (GlNameCounts{})) << "GL names left behind";
        LibraryInstance* ok = make(64, 64, 1000, 0);
        EXPECT_NE(ok, nullptr);
        // The context must go before the next case: with an instance alive, the next make would
        // share its context and never reach the forced failure.
        if (ok) exit(ok);
    }
}

// Returns the resident set in kB, or -1 if the file can't be opened or has no such entry. Each
// round reads a line's first word as the key and skips the rest of the line.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// Many init/exit cycles leave no memory behind: the resident set after the
// cycles stays near its value after a warm-up. An anchor instance keeps the
// context alive, so the cycles exercise everything an instance owns
// (textures, sets, models, images) rather than the driver's context set-up.
TEST_F(InstanceTest, RepeatedInitAndExitLeakNothing) {
    LibraryInstance* anchor = make(64, 48, 1000, 0);
    ASSERT_NE(anchor, nullptr);
    HostImage* picture = keep(opAllocImage(32, 32, ZEL_FORMAT_YUVA, 0));
    // A failed ASSERT returns from this lambda only, so the test goes on to its later checks.
    auto cycle = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // The flag alternates between 0 and 1, so instances with and without shadows both
            // share the anchor's context.
            LibraryInstance* inst = vx3dInit(64, 48, 1000, i & 1);
            ASSERT_NE(inst, nullptr);
            const int32_t tex = vx3dAddTexture(inst, 32, 32, 2, 0);
            ASSERT_EQ(vx3dUpdateTexture(inst, tex, picture), 0);
            const int32_t model = addTriangle(inst);
            ASSERT_EQ(vx3dSet3DModelTexture(inst, model, 1, tex, 1), 0);
            // Without a background the plane has no texture and the render below would return -1.
            ASSERT_EQ(vx3dSetBackground(inst, 1, 0x508080FF, 0), 0);
            ASSERT_EQ(vx3dRenderFrame(inst), 0);
            // The frame returned belongs to the caller, so each cycle frees its own.
            opFreeImage(vx3dGetRenderFrame(inst));
            vx3dExit(inst);
        }
    };
    cycle(50);
    const long before = residentKilobytes();
    // Only the anchor is alive at both counts, so GL names must match exactly, while memory gets a
    // margin.
    const GlNameCounts namesBefore = liveGlNames();
    // Over 1000 cycles the 2048 kB limit allows about 2 kB each. A single 32x32 image of 4 bytes
    // per pixel lost per cycle would add 4 kB each time, some 4000 kB in all.
    cycle(1000);
    const long after = residentKilobytes();
    EXPECT_EQ(vx::context().instanceCount, 1);
    EXPECT_EQ(liveGlNames(), namesBefore) << "GL names left behind by the cycles";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine keeps freed memory resident; its leak
    // check at exit covers this build instead.
    (void)before;
    (void)after;
#else
    // One texture, buffer or image left per cycle would cost far more.
    EXPECT_LT(after - before, 2 * 1024) << "RSS grew from " << before << " kB to " << after << " kB";
#endif
}

}  // namespace
