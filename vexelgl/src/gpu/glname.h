// glname.h: one owner per GL object.
//
// A GlName<Kind> holds one GL name from the moment it is made and deletes it,
// once, when it goes (or on reset); it moves but never copies, and a holder
// moved from holds 0. Every GL object of the library (buffers, vertex arrays,
// textures, framebuffers, renderbuffers, shaders, programs) is held by one,
// so "released exactly once, also on a failing build" holds by construction:
// a build that stops lets its holders go. Names die while the context is
// current: the hidden context outlives everything that holds names (it is
// torn down last, and declared before them in LibraryContext).
//
// liveGlNames counts the names held of each kind, so that tests can see that
// a teardown or a failing creation left nothing behind.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <utility>

namespace vx {

enum class GlKind { Buffer, VertexArray, Texture, Framebuffer, Renderbuffer, Shader, Program };
constexpr int kGlKindCount = 7;

// Names of the kind held now, over all holders.
int64_t liveGlNames(GlKind kind);

namespace glname {
void adopted(GlKind kind);
void destroy(GlKind kind, GLuint name);  // the kind's glDelete*
GLuint generate(GlKind kind);            // the kind's glGen*; not for shaders and programs
}  // namespace glname

template <GlKind K>
class GlName {
  public:
    GlName() = default;
    // Takes over a name made elsewhere (glCreateShader, glCreateProgram); 0
    // holds nothing.
    explicit GlName(GLuint name) : name_(name) {
        if (name_) glname::adopted(K);
    }
    GlName(GlName&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
    GlName& operator=(GlName&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
        }
        return *this;
    }
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;
    ~GlName() { reset(); }

    // A new name of this kind, or an empty holder when GL reports an error
    // making it (errors pending before are dropped first).
    static GlName generate() { return GlName(glname::generate(K)); }

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    void reset() {
        if (name_) glname::destroy(K, std::exchange(name_, 0));
    }

  private:
    GLuint name_ = 0;
};

using GlBufferName = GlName<GlKind::Buffer>;
using GlVertexArrayName = GlName<GlKind::VertexArray>;
using GlTextureName = GlName<GlKind::Texture>;
using GlFramebufferName = GlName<GlKind::Framebuffer>;
using GlRenderbufferName = GlName<GlKind::Renderbuffer>;
using GlShaderName = GlName<GlKind::Shader>;
using GlProgramName = GlName<GlKind::Program>;

}  // namespace vx
