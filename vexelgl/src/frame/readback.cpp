// readback.cpp: the last frame read back as a packed YUVA host image, by one
// of two paths (see readback.h): composed from a layered frame's pieces, or
// resolved, read and converted from the full frame's target.
#include "frame/readback.h"

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

#include "3dlib.h"
#include "pixels/compose.h"
#include "pixels/pixelconvert.h"

namespace {
constexpr const char* kLogSource = "src\\render";
}  // namespace

namespace vx {

HostImage* readBack() {
    LibraryContext& ctx = context();
    const Framebuffers& fb = ctx.framebuffers;
    const int w = ctx.width, h = ctx.height;
    if (fb.contents.layered) {
        HostImage* out = opAllocImageNoFill(w, h, ZEL_FORMAT_YUVA, 0);  // written whole below
        if (!out) return VX_FAIL(nullptr);
        composeFrame(fb.contents.background, fb.contents.layer, static_cast<uint32_t*>(out->plane0));
        return out;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb.multisampled.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb.resolve.framebuffer.get());
    // Source rows swapped: the first row read back is the top of the scene.
    glBlitFramebuffer(0, h, w, 0, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb.resolve.framebuffer.get());
    HostImage* out = opAllocImageNoFill(w, h, ZEL_FORMAT_YUVA, 0);  // written whole below
    if (!out) return VX_FAIL(nullptr);
    const size_t pixels = size_t(w) * size_t(h);
    ctx.readbackScratch.resize(pixels * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, ctx.readbackScratch.data());
    convertRgbaToYuva(ctx.readbackScratch.data(), static_cast<uint32_t*>(out->plane0), pixels);
    return out;
}

}  // namespace vx
