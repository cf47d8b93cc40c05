// glname.cpp: making and deleting GL names, and their counts (see glname.h).
#include "gpu/glname.h"

#include <array>

namespace vx {

namespace {

// GL runs on one thread (the context's), so plain counters do.
std::array<int64_t, kGlKindCount> live{};

int64_t& countOf(GlKind kind) {
    return live[static_cast<size_t>(kind)];
}

using GenerateNames = void(GLAPIENTRY*)(GLsizei, GLuint*);
using DeleteNames = void(GLAPIENTRY*)(GLsizei, const GLuint*);

struct NameCalls {
    GenerateNames generate;  // null: made by glCreateShader / glCreateProgram and adopted
    DeleteNames destroy;
};

NameCalls callsOf(GlKind kind) {
    switch (kind) {
        case GlKind::Buffer:
            return {glGenBuffers, glDeleteBuffers};
        case GlKind::VertexArray:
            return {glGenVertexArrays, glDeleteVertexArrays};
        case GlKind::Texture:
            return {glGenTextures, glDeleteTextures};
        case GlKind::Framebuffer:
            return {glGenFramebuffers, glDeleteFramebuffers};
        case GlKind::Renderbuffer:
            return {glGenRenderbuffers, glDeleteRenderbuffers};
        case GlKind::Shader:
            return {nullptr, [](GLsizei, const GLuint* name) { glDeleteShader(*name); }};
        case GlKind::Program:
            return {nullptr, [](GLsizei, const GLuint* name) { glDeleteProgram(*name); }};
    }
    return {nullptr, nullptr};
}

// Drops every pending GL error; true when there was one.
bool takeGlErrors() {
    bool any = false;
    while (glGetError() != GL_NO_ERROR) any = true;
    return any;
}

}  // namespace

int64_t liveGlNames(GlKind kind) {
    return countOf(kind);
}

namespace glname {

void adopted(GlKind kind) {
    ++countOf(kind);
}

void destroy(GlKind kind, GLuint name) {
    callsOf(kind).destroy(1, &name);
    --countOf(kind);
}

GLuint generate(GlKind kind) {
    const NameCalls calls = callsOf(kind);
    if (!calls.generate) return 0;
    takeGlErrors();
    GLuint name = 0;
    calls.generate(1, &name);
    if (takeGlErrors()) {
        if (name) calls.destroy(1, &name);
        return 0;
    }
    return name;
}

}  // namespace glname

}  // namespace vx
