// framebuffer.h: the render targets shared by all instances of the context:
// a multisampled colour + depth target every frame is drawn into, a
// single-sampled resolve target the read-back blits into, and the shadow
// map (a depth texture of the output size); made with the first layered
// frame, the layer targets (colour of 16 bits a channel with alpha); and
// what a layered frame keeps besides (compose.h).
#pragma once

#include <GL/glew.h>

#include "gpu/glname.h"
#include "pixels/compose.h"

namespace vx {

// A framebuffer drawing into one texture.
struct TextureTarget {
    GlFramebufferName framebuffer;  // declared first: deleted after its texture
    GlTextureName texture;
};

// The layer a layered frame draws into: multisampled colour and alpha of
// 16 bits a channel (a multisampled texture, with the multisampled target's
// depth), and a texture its rectangle's samples are copied into side by
// side (pixel x's samples at 4x .. 4x + 3 for 4 samples), rows from the
// top, to be read back. 16 bits keep the premultiplied colour exact; the
// samples let the composition blend each of them as an 8-bit target would.
struct LayerTargets {
    GlTextureName colour;  // declared first: deleted after the framebuffer
    GlFramebufferName framebuffer;
    GlTextureName samples;  // grown to the largest rectangle
    GlFramebufferName samplesFramebuffer;
    int32_t samplesWidth = 0, samplesHeight = 0;
    GlProgramName unpack;  // copies the samples
    GLint unpackRect = -1;
    // Where the driver puts the layer's samples in a pixel (x, y pairs from
    // its lower left, GL_SAMPLE_POSITION); count 0 when it did not say.
    float samplePositions[32] = {};
    int32_t samplePositionCount = 0;
    // The driver rasterises on the CPU (llvmpipe, softpipe), where a
    // layer's triangle test pays (render.cpp, coverage.h).
    bool cpuRasteriser = false;
};

// Members are deleted in reverse order: the frame contents, the layer
// targets, shadow texture, shadow framebuffer, resolve texture, resolve
// framebuffer, multisampled framebuffer, renderbuffers.
struct Framebuffers {
    GlRenderbufferName renderbuffers[2];  // colour, depth of the multisampled target
    GlFramebufferName multisampled;
    TextureTarget resolve;
    TextureTarget shadow;
    LayerTargets layer;
    bool layerTried = false;  // made, or failed to be made (then frames are drawn in full)
    int32_t width = 0, height = 0, samples = 0;
    FrameContents contents;
};

// Creates the three targets at width x height with the given sample count
// into an empty fb. Returns 0, or -1 after logging, with nothing made.
int createFramebuffers(Framebuffers& fb, int width, int height, int samples);
// Deletes what exists, in the order above.
void releaseFramebuffers(Framebuffers& fb);
// Makes the layer targets once; true when they exist. A driver without
// them (noted on the debug channel) leaves every frame to the full path.
bool ensureLayerTargets(Framebuffers& fb);
// Copies the samples of the layer rectangle (x, rows from the top) into
// `out`, the samples of a pixel side by side, rows from the top: 4 x samples
// 16-bit values a pixel. False when the copy target cannot grow to it.
bool readLayerSamples(Framebuffers& fb, int32_t x, int32_t y, int32_t width, int32_t height, uint16_t* out);

}  // namespace vx
