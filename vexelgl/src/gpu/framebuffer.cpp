// framebuffer.cpp: creation and release of the shared render targets
// (documented in framebuffer.h).
#include "gpu/framebuffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "gpu/shader.h"
#include "log.h"

namespace {
constexpr const char* kLogSource = "src\\framebuffer";
}  // namespace

namespace vx {

namespace {

bool complete(GLenum target) {
    const GLenum status = glCheckFramebufferStatus(target);
    switch (status) {
        case GL_FRAMEBUFFER_COMPLETE:
            return true;
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
            debugLog("framebuffer: incomplete attachment");
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
            debugLog("framebuffer: missing attachment");
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
            debugLog("framebuffer: incomplete multisample");
            break;
        case GL_FRAMEBUFFER_UNSUPPORTED:
            debugLog("framebuffer: unsupported");
            break;
        default:
            debugLog("framebuffer: status 0x%x", status);
            break;
    }
    return false;
}

// What a texture target stores: the resolve target's colour, or the shadow
// map's depth, compared on lookup unless a draw turns comparison off.
enum class TargetKind { Colour, Depth };

// Makes a framebuffer with one single-level texture of width x height bound
// to it. False after a report (an error when a name cannot be made, a
// warning when the framebuffer is incomplete), with nothing made.
bool makeTextureTarget(TextureTarget& target, TargetKind kind, int width, int height) {
    TextureTarget made{GlFramebufferName::generate(), GlTextureName::generate()};
    if (!made.framebuffer || !made.texture) return VX_FAIL(false);
    const bool depth = kind == TargetKind::Depth;
    glBindFramebuffer(GL_FRAMEBUFFER, made.framebuffer.get());
    glBindTexture(GL_TEXTURE_2D, made.texture.get());
    // The colour target keeps alpha: the full frame marks there which
    // pixels show the background plane alone (see pixelconvert.h).
    if (depth)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (depth) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           made.texture.get(), 0);
    if (depth) {
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    if (!complete(GL_FRAMEBUFFER)) {
        VX_WARNING();
        return false;
    }
    target = std::move(made);
    return true;
}

}  // namespace

int createFramebuffers(Framebuffers& fb, int width, int height, int samples) {
    // Built aside and handed over whole: a failing step lets everything made
    // so far go, in reverse order.
    Framebuffers made;
    // Multisampled target: colour and depth renderbuffers.
    for (GlRenderbufferName& r : made.renderbuffers) {
        r = GlRenderbufferName::generate();
        if (!r) return VX_FAIL(-1);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, made.renderbuffers[0].get());
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, made.renderbuffers[1].get());
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
    // A sample count the driver cannot store is found incomplete below.
    made.multisampled = GlFramebufferName::generate();
    if (!made.multisampled) return VX_FAIL(-1);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, made.multisampled.get());
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              made.renderbuffers[0].get());
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              made.renderbuffers[1].get());
    if (!complete(GL_DRAW_FRAMEBUFFER)) {
        VX_WARNING();
        return -1;
    }

    if (!makeTextureTarget(made.resolve, TargetKind::Colour, width, height)) return -1;
    if (!makeTextureTarget(made.shadow, TargetKind::Depth, width, height)) return -1;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    made.width = width;
    made.height = height;
    made.samples = samples;
    fb = std::move(made);
    return 0;
}

namespace {

// The sample positions of the bound draw framebuffer (the layer's);
// none when the driver gives a count or a position out of range.
void querySamplePositions(LayerTargets& t) {
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    t.samplePositionCount = 0;
    if (samples < 1 || samples > GLint(std::size(t.samplePositions) / 2)) return;
    for (GLint k = 0; k < samples; ++k) {
        float* p = t.samplePositions + 2 * k;
        p[0] = p[1] = -1.0f;
        glGetMultisamplefv(GL_SAMPLE_POSITION, GLuint(k), p);
        if (!(p[0] >= 0.0f && p[0] <= 1.0f && p[1] >= 0.0f && p[1] <= 1.0f)) return;
    }
    if (glGetError() != GL_NO_ERROR) return;
    t.samplePositionCount = samples;
}

}  // namespace

bool ensureLayerTargets(Framebuffers& fb) {
    if (fb.layerTried) return bool(fb.layer.framebuffer);
    fb.layerTried = true;
    // The frame goes on in full without them: nothing to report.
    const MutedReports quiet;
    LayerTargets made;
    made.colour = GlTextureName::generate();
    made.framebuffer = GlFramebufferName::generate();
    made.samples = GlTextureName::generate();
    made.samplesFramebuffer = GlFramebufferName::generate();
    made.unpack = buildSampleCopy();
    bool ok = made.colour && made.framebuffer && made.samples && made.samplesFramebuffer && made.unpack;
    if (ok) {
        made.unpackRect = glGetUniformLocation(made.unpack.get(), "rect");
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, made.colour.get());
        // Fixed sample locations: the depth beside it is a renderbuffer.
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, fb.samples, GL_RGBA16, fb.width, fb.height,
                                GL_TRUE);
        GLint red = 0, alpha = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_RED_SIZE, &red);
        glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_ALPHA_SIZE, &alpha);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, made.framebuffer.get());
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE,
                               made.colour.get(), 0);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  fb.renderbuffers[1].get());
        ok = red >= 16 && alpha >= 16 && made.unpackRect >= 0 && complete(GL_DRAW_FRAMEBUFFER);
        if (ok) querySamplePositions(made);
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        made.cpuRasteriser =
            renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) {
        while (glGetError() != GL_NO_ERROR) {
        }
        debugLog("framebuffer: no layer targets; frames are drawn in full");
        return false;
    }
    fb.layer = std::move(made);
    return true;
}

bool readLayerSamples(Framebuffers& fb, int32_t x, int32_t y, int32_t width, int32_t height, uint16_t* out) {
    LayerTargets& t = fb.layer;
    const int32_t wide = width * fb.samples;
    if (wide > t.samplesWidth || height > t.samplesHeight) {
        // Grown in steps, so that a title moving about settles on one size.
        const int32_t w =
            std::max(wide, std::min(fb.width * fb.samples, t.samplesWidth + t.samplesWidth / 2));
        const int32_t h = std::max(height, std::min(fb.height, t.samplesHeight + t.samplesHeight / 2));
        glBindTexture(GL_TEXTURE_2D, t.samples.get());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, w, h, 0, GL_RGBA, GL_UNSIGNED_SHORT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, t.samplesFramebuffer.get());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.samples.get(), 0);
        const bool ok = complete(GL_FRAMEBUFFER);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!ok) {
            t.samplesWidth = t.samplesHeight = 0;
            return false;
        }
        t.samplesWidth = w;
        t.samplesHeight = h;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.samplesFramebuffer.get());
    glViewport(0, 0, wide, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(t.unpack.get());
    glUniform3i(t.unpackRect, x, fb.height - 1 - y, fb.samples);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, t.colour.get());
    glBindVertexArray(0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.samplesFramebuffer.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, wide, height, GL_RGBA, GL_UNSIGNED_SHORT, out);
    glViewport(0, 0, fb.width, fb.height);
    return true;
}

void releaseFramebuffers(Framebuffers& fb) {
    const Framebuffers gone = std::move(fb);  // its members go in reverse order
}

}  // namespace vx
