// framebuffer.cpp: creation and release of the shared render targets
// (documented in framebuffer.h).
#include "framebuffer.h"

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

bool glFailed() {
    bool failed = false;
    while (glGetError() != GL_NO_ERROR) failed = true;
    return failed;
}

}  // namespace

int createFramebuffers(Framebuffers& fb, int width, int height, int samples) {
    while (glGetError() != GL_NO_ERROR) {
    }
    // Multisampled target: colour and depth renderbuffers.
    glGenRenderbuffers(2, fb.renderbuffers);
    if (glFailed()) {
        VX_ERROR();
        return -1;
    }
    fb.renderbuffersCreated = true;
    glBindRenderbuffer(GL_RENDERBUFFER, fb.renderbuffers[0]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, fb.renderbuffers[1]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);

    glGenFramebuffers(1, &fb.multisampled);
    if (glFailed() && fb.multisampled == 0) {
        VX_ERROR();
        releaseFramebuffers(fb);
        return -1;
    }
    fb.multisampledCreated = true;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb.multisampled);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              fb.renderbuffers[0]);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fb.renderbuffers[1]);
    if (!complete(GL_DRAW_FRAMEBUFFER)) {
        VX_WARNING();
        releaseFramebuffers(fb);
        return -1;
    }

    // Resolve target: one RGB texture (no alpha, so read-back alpha is 255).
    glGenFramebuffers(1, &fb.resolve);
    glGenTextures(1, &fb.resolveTexture);
    if (glFailed() || fb.resolve == 0 || fb.resolveTexture == 0) {
        VX_ERROR();
        fb.resolveCreated = fb.resolve != 0;
        fb.resolveTextureCreated = fb.resolveTexture != 0;
        releaseFramebuffers(fb);
        return -1;
    }
    fb.resolveCreated = fb.resolveTextureCreated = true;
    glBindFramebuffer(GL_FRAMEBUFFER, fb.resolve);
    glBindTexture(GL_TEXTURE_2D, fb.resolveTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fb.resolveTexture, 0);
    if (!complete(GL_FRAMEBUFFER)) {
        VX_WARNING();
        releaseFramebuffers(fb);
        return -1;
    }

    // Shadow map: a depth texture, compared on lookup unless a draw turns
    // comparison off.
    glGenFramebuffers(1, &fb.shadow);
    glGenTextures(1, &fb.shadowTexture);
    if (glFailed() || fb.shadow == 0 || fb.shadowTexture == 0) {
        VX_ERROR();
        fb.shadowCreated = fb.shadow != 0;
        fb.shadowTextureCreated = fb.shadowTexture != 0;
        releaseFramebuffers(fb);
        return -1;
    }
    fb.shadowCreated = fb.shadowTextureCreated = true;
    glBindFramebuffer(GL_FRAMEBUFFER, fb.shadow);
    glBindTexture(GL_TEXTURE_2D, fb.shadowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, fb.shadowTexture, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (!complete(GL_FRAMEBUFFER)) {
        VX_WARNING();
        releaseFramebuffers(fb);
        return -1;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 0;
}

void releaseFramebuffers(Framebuffers& fb) {
    if (fb.shadowTextureCreated) glDeleteTextures(1, &fb.shadowTexture);
    if (fb.shadowCreated) glDeleteFramebuffers(1, &fb.shadow);
    if (fb.resolveTextureCreated) glDeleteTextures(1, &fb.resolveTexture);
    if (fb.resolveCreated) glDeleteFramebuffers(1, &fb.resolve);
    if (fb.multisampledCreated) glDeleteFramebuffers(1, &fb.multisampled);
    if (fb.renderbuffersCreated) glDeleteRenderbuffers(2, fb.renderbuffers);
    fb = Framebuffers{};
}

}  // namespace vx
