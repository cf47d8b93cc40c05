// framebuffer.cpp: creation and release of the shared render targets
// (documented in framebuffer.h).
#include "framebuffer.h"

#include <utility>

#include "log.h"

namespace {
// Makes each group of GL objects in a local holder and moves it to the caller's Framebuffers only
// once it is complete, so a step that fails frees its names and hands over no targets.
// createFramebuffers has to come first: the layer targets take their size, sample count and depth
// renderbuffer from what it made. readLayerSamples in turn needs ensureLayerTargets to have
// returned true. These functions bind and unbind GL objects as they go, so a caller has to bind
// its own framebuffer before it draws again.
constexpr const char* kLogSource = "src\\framebuffer";
}  // namespace

namespace vx {

namespace {

// Judges whichever framebuffer is bound to `target`, so the caller binds and attaches first. The
// reason goes to the debug channel only; whether a failure is also a warning is left to the
// caller.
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
    // GL_FRAMEBUFFER binds for drawing and reading at once, which the glDrawBuffer and
    // glReadBuffer calls below both rely on.
    glBindFramebuffer(GL_FRAMEBUFFER, made.framebuffer.get());
    glBindTexture(GL_TEXTURE_2D, made.texture.get());
    // The colour target has no alpha, so read-back alpha is 255.
    if (depth)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (depth) {
        // Lookups outside 0..1 take the nearest edge texel; the default, GL_REPEAT, would fetch
        // depth from the opposite side of the map.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A lookup yields the outcome of "reference <= stored depth" instead of the depth itself.
        // With linear filtering, GL may blend the outcomes of neighbouring texels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           made.texture.get(), 0);
    // There is no colour attachment, and the default draw and read buffer would name one, which GL
    // may count as incomplete. This has to come before the check below.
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
    fb = std::move(made);
    return 0;
}

void releaseFramebuffers(Framebuffers& fb) {
    // The move leaves fb's names at 0, so a second call deletes none. Plain members are copied,
    // not cleared: fb keeps its old size, sample count and layerTried until createFramebuffers
    // fills it again.
    const Framebuffers gone = std::move(fb);  // its members go in reverse order
}

}  // namespace vx
