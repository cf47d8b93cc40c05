// shader.h: the three GLSL programs and their uniform locations.
//
// Programs are built once per GL context, when the first instance is made:
// lighting (main pass without shadows), shadowed lighting (main pass with
// shadows) and depth (shadow-map pass). Every uniform location is looked up
// once, right after linking; a uniform a program lacks has location -1.
#pragma once

#include <GL/glew.h>

#include <memory>

#include "glname.h"

namespace vx {

constexpr GLuint kAttribPosition = 0;
constexpr GLuint kAttribUv = 1;
constexpr GLuint kAttribNormal = 2;

constexpr GLint kUnitY = 0;
constexpr GLint kUnitU = 1;
constexpr GLint kUnitV = 2;
constexpr GLint kUnitPacked = 0;
constexpr GLint kUnitShadowMap = 3;

struct UniformLocations {
    GLint model = -1, view = -1, projection = -1, depthBiasMVP = -1;
    GLint viewPos = -1, lightPos = -1, lightAmbient = -1, lightDiffuse = -1, lightSpecular = -1;
    GLint matSpecular = -1, matShininess = -1;
    GLint textureType = -1, yTex = -1, uTex = -1, vTex = -1, yuvaTex = -1;
    GLint hardAlpha = -1, useGlobalAlpha = -1, globalAlpha = -1;
    GLint shadowMap = -1, shadowmapWidth = -1, shadowmapHeight = -1;
};

struct ProgramVariant {
    GlProgramName program;
    UniformLocations uniforms;
};

// A program is built as four variants that differ only in what the draw
// settles before it starts: the kind of texture (planar or packed) and
// whether any diffuse or specular light reaches it. On a CPU rasterizer
// both sides of a branch cost time, so the choice is made here, not per
// fragment; every variant computes what the general program would.
struct ShaderProgram {
    ProgramVariant variants[4];
    const ProgramVariant& variant(bool planar, bool lit) const {
        return variants[(planar ? 2 : 0) + (lit ? 1 : 0)];
    }
};

enum class ProgramKind { Lighting = 0, ShadowedLighting = 1, Depth = 2 };
constexpr int kProgramCount = 3;

struct Programs {
    std::unique_ptr<ShaderProgram> lighting, shadowedLighting, depth;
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

// Builds lighting, shadowed lighting and depth in that order. On a failure
// (logged as a warning) everything built so far is released; returns 0 or -1.
int buildPrograms(Programs& programs);
// Deletes the programs that exist (each with its variants), in build order.
void releasePrograms(Programs& programs);

namespace testing {
// Replaces the source of one stage (0 vertex, 1 fragment) of one program
// for the next builds; null restores the built-in source.
void overrideShaderSource(ProgramKind kind, int stage, const char* source);
}  // namespace testing

}  // namespace vx
