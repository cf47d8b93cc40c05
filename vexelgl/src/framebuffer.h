// framebuffer.h: the render targets shared by all instances of the context:
// a multisampled colour + depth target every frame is drawn into, a
// single-sampled resolve target the read-back blits into, and the shadow
// map (a depth texture of the output size). Each GL object has its own
// created flag so that release deletes exactly what exists.
#pragma once

#include <GL/glew.h>

namespace vx {

struct Framebuffers {
    GLuint renderbuffers[2] = {0, 0};  // colour, depth of the multisampled target
    GLuint multisampled = 0;
    GLuint resolve = 0;
    GLuint resolveTexture = 0;
    GLuint shadow = 0;
    GLuint shadowTexture = 0;
    bool renderbuffersCreated = false;
    bool multisampledCreated = false;
    bool resolveCreated = false;
    bool resolveTextureCreated = false;
    bool shadowCreated = false;
    bool shadowTextureCreated = false;
};

// Creates the three targets at width x height with the given sample count.
// Returns 0, or -1 after logging and releasing whatever it made.
int createFramebuffers(Framebuffers& fb, int width, int height, int samples);
// Deletes what exists: shadow texture, shadow framebuffer, resolve texture,
// resolve framebuffer, multisampled framebuffer, renderbuffers.
void releaseFramebuffers(Framebuffers& fb);

}  // namespace vx
