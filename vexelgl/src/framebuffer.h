// framebuffer.h: the render targets shared by all instances of the context:
// a multisampled colour + depth target every frame is drawn into, a
// single-sampled resolve target the read-back blits into, and the shadow
// map (a depth texture of the output size).
#pragma once

#include <GL/glew.h>

#include "glname.h"

namespace vx {

// A framebuffer drawing into one texture.
struct TextureTarget {
    GlFramebufferName framebuffer;  // declared first: deleted after its texture
    GlTextureName texture;
};

// Members are deleted in reverse order: shadow texture, shadow framebuffer,
// resolve texture, resolve framebuffer, multisampled framebuffer,
// renderbuffers.
struct Framebuffers {
    GlRenderbufferName renderbuffers[2];  // colour, depth of the multisampled target
    GlFramebufferName multisampled;
    TextureTarget resolve;
    TextureTarget shadow;
};

// Creates the three targets at width x height with the given sample count
// into an empty fb. Returns 0, or -1 after logging, with nothing made.
int createFramebuffers(Framebuffers& fb, int width, int height, int samples);
// Deletes what exists, in the order above.
void releaseFramebuffers(Framebuffers& fb);

}  // namespace vx
