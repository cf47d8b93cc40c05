// glcontext.h: the hidden OpenGL context the library draws with.
//
// The rest of the library needs only this: while an instance lives, one
// OpenGL 3.3 context (RGBA 8/8/8/8, depth 24, stencil 8) with GLEW's entry
// points loaded is current on the calling thread, and its default
// framebuffer is never drawn to. Each platform implements these two calls
// in a file of its own (egl.cpp on Linux).
#pragma once

#include <memory>

namespace vx::platform {

class HiddenContext {
  public:
    virtual ~HiddenContext() = default;  // releases everything it made, in reverse order
    virtual const char* renderer() const = 0;
    virtual const char* version() const = 0;
};

// Creates the context, makes it current and loads the GL entry points.
// Every failing step is logged and undoes what was made; null on failure.
std::unique_ptr<HiddenContext> createHiddenContext();

}  // namespace vx::platform
