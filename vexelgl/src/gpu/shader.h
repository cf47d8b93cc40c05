// shader.h: the GLSL programs, their uniform locations, and the buffer of
// per-sub-model matrices they read.
//
// Programs are built once per GL context, when the first instance is made:
// lighting (main pass without shadows), shadowed lighting (main pass with
// shadows), depth (shadow-map pass), and lighting built for layers. Every
// uniform location is looked up once, right after linking; a uniform a
// program lacks has location -1.
//
// A draw covers a run of parts of one model (a merged mesh, model.h). Each
// vertex carries its range (aRange: the sub-model's ordinal << 1, plus 1 for
// a vertex of a part 1); the vertex stage takes the sub-model's matrix from
// the matrix buffer at matrixBase + ordinal x matrixStride texels, and a
// two-slot variant textures part-1 vertices from the second texture slot
// ("...2" samplers and alpha uniforms), the others from the first. So a run
// of parts whose textures alternate between two (a text's caps and walls)
// is one draw.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <memory>

#include "gpu/glname.h"

namespace vx {

constexpr GLuint kAttribPosition = 0;
constexpr GLuint kAttribUv = 1;
constexpr GLuint kAttribNormal = 2;
constexpr GLuint kAttribRange = 3;

constexpr GLint kUnitY = 0;
constexpr GLint kUnitU = 1;
constexpr GLint kUnitV = 2;
constexpr GLint kUnitPacked = 0;
constexpr GLint kUnitShadowMap = 3;
constexpr GLint kUnitY2 = 4;  // second slot: its planes, or its packed texture
constexpr GLint kUnitU2 = 5;
constexpr GLint kUnitV2 = 6;
constexpr GLint kUnitPacked2 = 4;
constexpr GLint kUnitMatrices = 7;

// Texels (RGBA32F) per sub-model in the matrix buffer: the model matrix; in
// the shadowed main pass also the bias x light projection x light view x
// model matrix behind it.
constexpr int kMatrixTexels = 4;
constexpr int kShadowedMatrixTexels = 8;

struct UniformLocations {
    GLint view = -1, projection = -1;
    GLint matrices = -1, matrixBase = -1, matrixStride = -1;
    GLint viewPos = -1, lightPos = -1, lightAmbient = -1, lightDiffuse = -1, lightSpecular = -1;
    GLint matSpecular = -1, matShininess = -1;
    GLint textureType = -1, yTex = -1, uTex = -1, vTex = -1, yuvaTex = -1;
    GLint hardAlpha = -1, useGlobalAlpha = -1, globalAlpha = -1;
    GLint yTex2 = -1, uTex2 = -1, vTex2 = -1, yuvaTex2 = -1;
    GLint hardAlpha2 = -1, useGlobalAlpha2 = -1, globalAlpha2 = -1;
    GLint shadowMap = -1, shadowmapWidth = -1, shadowmapHeight = -1;
    GLint fitSize = -1, coverMark = -1;
};

struct ProgramVariant {
    GlProgramName program;
    UniformLocations uniforms;
};

// A program is built as variants that differ only in what the draw settles
// before it starts: the kind of texture (planar or packed), whether any
// diffuse or specular light reaches it (programs that light), and whether
// it textures from one slot or two. On a CPU rasterizer both sides of a
// branch cost time, so the choice is made here, not per fragment; every
// variant computes what the general program would.
struct ShaderProgram {
    ProgramVariant variants[8];
    bool lights = true;  // false: lit and unlit share the unlit variants
    static constexpr int index(bool planar, bool lit, bool twoSlots) {
        return (planar ? 4 : 0) + (lit ? 2 : 0) + (twoSlots ? 1 : 0);
    }
    const ProgramVariant& variant(bool planar, bool lit, bool twoSlots) const {
        return variants[index(planar, lit && lights, twoSlots)];
    }
};

enum class ProgramKind { Lighting = 0, ShadowedLighting = 1, Depth = 2 };
constexpr int kProgramCount = 3;

// The per-sub-model matrices of a frame, as a texture buffer on
// kUnitMatrices. Its storage grows to the largest frame and is then kept.
struct MatrixBuffer {
    GlBufferName buffer;  // declared first: deleted after the texture reading it
    GlTextureName texture;
    size_t capacity = 0;  // floats

    // Stores `count` floats (a whole number of texels) and binds the texture
    // to kUnitMatrices. False (reported) when no buffer can be made or the
    // driver cannot address that many texels.
    bool store(const float* data, size_t count);
};

struct Programs {
    std::unique_ptr<ShaderProgram> lighting, shadowedLighting, depth;
    // The lighting program for layers (built from its sources, test
    // overrides too), which rounds what it writes as an 8-bit target would.
    std::unique_ptr<ShaderProgram> layer;
    MatrixBuffer matrices;
    ShaderProgram* get(ProgramKind k) const {
        switch (k) {
            case ProgramKind::Lighting:
                return lighting.get();
            case ProgramKind::ShadowedLighting:
                return shadowedLighting.get();
            case ProgramKind::Depth:
                return depth.get();
        }
        return nullptr;
    }
};

// The program that copies a multisampled texture's samples side by side:
// drawn (one triangle of three vertices, no attributes) into a target of
// (width x samples) x height, uniform ivec3 "rect" = (x, top row counted
// from the bottom, samples), it writes sample s of pixel (x + i, top - j)
// at (i x samples + s, j). Empty (noted on the debug channel) when it does
// not build.
GlProgramName buildSampleCopy();

// Builds lighting, shadowed lighting and depth in that order. On a failure
// (logged as a warning) everything built so far is released; returns 0 or -1.
int buildPrograms(Programs& programs);
// Deletes the programs that exist (each with its variants), in build order,
// then the matrix buffer.
void releasePrograms(Programs& programs);

namespace testing {
// Replaces the source of one stage (0 vertex, 1 fragment) of one program
// for the next builds; null restores the built-in source.
void overrideShaderSource(ProgramKind kind, int stage, const char* source);
}  // namespace testing

}  // namespace vx
