// render.cpp: drawing a frame (shadow-map pass, main pass) and reading it
// back as a packed YUVA host image.
//
// [SECTION] Model matrices
// [SECTION] Passes and draws
// [SECTION] Frame: the passes in order, and the read-back
// [SECTION] Exports
#include <GL/glew.h>

#include <cstring>

#include "3dlib.h"
#include "model.h"
#include "pixelconvert.h"
#include "texture.h"
#include "zel/zelpanel.h"

namespace {
constexpr const char* kLogSource = "src\\render";
}  // namespace

namespace vx {

namespace {

// [SECTION] Model matrices -------------------------------------------------------

Vec3 radians(Vec3 d) {
    return {d.x * kDegToRad, d.y * kDegToRad, d.z * kDegToRad};
}

// The part of the model matrix shared by the model's sub-models.
Mat4 modelBase(const Model3D& m, bool shadowed) {
    const Vec3 w = radians(m.worldRotation), l = radians(m.localRotation);
    Mat4 M = translate(rotationXYZ(w.x, w.y, w.z), m.position);
    if (shadowed) {
        M = rotate(M, l.x, {1, 0, 0});
        M = rotate(M, l.y, {0, 1, 0});
        return rotate(M, l.z, {0, 0, 1});
    }
    // Turn about the scene's axes through the model's origin: each axis is
    // the matching row of the current rotation.
    const float angles[3] = {l.x, l.y, l.z};
    const Vec4 units[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        const Vec4 row = rowProduct(units[i], M);
        M = rotate(M, angles[i], {row.x, row.y, row.z});
    }
    return M;
}

Mat4 subModelMatrix(const Mat4& base, const Model3D& m, const SubModel3D& s, bool shadowed) {
    const Vec3 r = radians(s.rotation);
    Mat4 M = translate(base, s.position);
    if (shadowed) {
        M = rotate(M, r.x, {1, 0, 0});
        M = rotate(M, r.y, {0, 1, 0});
        M = rotate(M, r.z, {0, 0, 1});
    } else {
        M = rotate(M, r.y, {0, 1, 0});
        M = rotate(M, r.z, {0, 0, 1});
        M = rotate(M, r.x, {1, 0, 0});
    }
    return scale(M, m.scale);
}

Mat4 biasMatrix() {
    Mat4 b;
    b.at(0, 0) = b.at(1, 1) = b.at(2, 2) = 0.5f;
    b.at(3, 0) = b.at(3, 1) = b.at(3, 2) = 0.5f;
    b.at(3, 3) = 1.0f;
    return b;
}

// [SECTION] Passes and draws ------------------------------------------------------

enum class Pass { ShadowMap, Main, ShadowedMain };

struct PassState {
    LibraryInstance& inst;
    Pass pass;
    const ShaderProgram& program;
    uint64_t frame;
    Mat4 lightViewProjection;  // Bias x lightProjection x lightView (shadowed main pass)
    const ProgramVariant* current = nullptr;
    unsigned prepared = 0;   // variants whose pass uniforms are set
    int blending = -1;       // last blend state set, -1 unknown
    GLuint vertexArray = 0;  // bound vertex array object
};

void setVec3(GLint loc, Vec3 v) {
    if (loc >= 0) glUniform3f(loc, v.x, v.y, v.z);
}
void setMat4(GLint loc, const Mat4& m) {
    if (loc >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, m.data());
}

// State every draw of a pass shares.
void beginPass(PassState& ps) {
    const LibraryContext& ctx = context();
    glBindVertexArray(0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    if (ps.pass == Pass::ShadowedMain) {
        glActiveTexture(GL_TEXTURE0 + kUnitShadowMap);
        glBindTexture(GL_TEXTURE_2D, ctx.framebuffers.shadow.texture.get());
        // Each tap reads the stored depth itself.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        ps.lightViewProjection = multiply(biasMatrix(), multiply(ps.inst.lightProjection, ps.inst.lightView));
    }
}

// Makes a variant current; the first time in a pass it also receives the
// uniforms that stay the same for the whole pass.
void useVariant(PassState& ps, bool planar, bool lit) {
    const int index = (planar ? 2 : 0) + (lit ? 1 : 0);
    const ProgramVariant& v = ps.program.variant(planar, lit);
    if (ps.current == &v) return;
    ps.current = &v;
    glUseProgram(v.program.get());
    if (ps.prepared & (1u << index)) return;
    ps.prepared |= 1u << index;
    const UniformLocations& u = v.uniforms;
    const LibraryInstance& inst = ps.inst;
    const LibraryContext& ctx = context();
    if (u.yTex >= 0) glUniform1i(u.yTex, kUnitY);
    if (u.uTex >= 0) glUniform1i(u.uTex, kUnitU);
    if (u.vTex >= 0) glUniform1i(u.vTex, kUnitV);
    if (u.yuvaTex >= 0) glUniform1i(u.yuvaTex, kUnitPacked);
    if (ps.pass == Pass::ShadowMap) {
        setMat4(u.projection, inst.lightProjection);
        setMat4(u.view, inst.lightView);
        return;
    }
    setMat4(u.projection, inst.cameraProjection);
    setMat4(u.view, inst.cameraView);
    setVec3(u.lightPos, inst.lightPosition);
    setVec3(u.viewPos, {0, 0, 0});
    setVec3(u.lightSpecular, inst.lightSpecularColor);
    if (ps.pass == Pass::ShadowedMain) {
        if (u.shadowmapWidth >= 0) glUniform1f(u.shadowmapWidth, float(ctx.width));
        if (u.shadowmapHeight >= 0) glUniform1f(u.shadowmapHeight, float(ctx.height));
        if (u.shadowMap >= 0) glUniform1i(u.shadowMap, kUnitShadowMap);
    }
}

void endPass(const PassState& ps) {
    if (ps.pass == Pass::ShadowedMain) {
        glActiveTexture(GL_TEXTURE0 + kUnitShadowMap);
        glBindTexture(GL_TEXTURE_2D, context().framebuffers.shadow.texture.get());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    }
    glBindVertexArray(0);
}

// With no diffuse light and a zero specular product the Phong sum is the
// ambient term alone, so the unlit variant gives the same colour. A negative
// shininess keeps the full path: its power may be infinite.
bool modelIsLit(const PassState& ps, const Model3D& m) {
    // A full-ambient model gets no diffuse light whatever the light says.
    const Vec3 d = m.fullAmbientLight == 1 ? Vec3{0, 0, 0} : ps.inst.lightDiffuseColor;
    const Vec3 sl = ps.inst.lightSpecularColor, sm = m.specularColor;
    const bool noDiffuse = d.x == 0 && d.y == 0 && d.z == 0;
    const bool noSpecular = sl.x * sm.x == 0 && sl.y * sm.y == 0 && sl.z * sm.z == 0 && m.shininess >= 0;
    return !(noDiffuse && noSpecular);
}

void setModelUniforms(const PassState& ps, const UniformLocations& u, const Model3D& m) {
    if (ps.pass == Pass::ShadowMap) return;
    const bool full = m.fullAmbientLight == 1;
    setVec3(u.lightAmbient, full ? Vec3{1, 1, 1} : ps.inst.lightAmbientColor);
    setVec3(u.lightDiffuse, full ? Vec3{0, 0, 0} : ps.inst.lightDiffuseColor);
    setVec3(u.matSpecular, m.specularColor);
    if (u.matShininess >= 0) glUniform1f(u.matShininess, m.shininess);
}

// One draw of one part; false stops the frame.
bool drawPart(PassState& ps, const Model3D& m, bool lit, const MeshPart& part, const Mat4& M) {
    TextureEntry* entry = lookUpTexture(ps.inst, part.textureId);
    const ResidentPicture* picture = nullptr;
    if (entry) {
        picture = refreshTexture(*entry, ps.frame);
        if (!picture) picture = refreshFallback(*entry);
    } else {
        VX_ERROR();  // the refresh finds no entry either
    }
    if (!entry) return VX_FAIL(false);
    if (entry->type == 0) return VX_FAIL(false);

    const bool planar = entry->type == 1;
    useVariant(ps, planar, lit);
    const UniformLocations& u = ps.current->uniforms;
    const int blend = (entry->alphaMode || entry->useGlobalAlpha) ? 1 : 0;
    if (blend != ps.blending) {
        if (blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        ps.blending = blend;
    }
    if (picture) {
        if (planar && ps.pass != Pass::ShadowMap) {
            for (int k = 0; k < 3; ++k) {
                glActiveTexture(GLenum(GL_TEXTURE0 + k));
                glBindTexture(GL_TEXTURE_2D, picture->names[k].get());
            }
        } else if (!planar) {
            glActiveTexture(GL_TEXTURE0 + kUnitPacked);
            glBindTexture(GL_TEXTURE_2D, picture->names[0].get());
        }
    }
    setModelUniforms(ps, u, m);
    if (u.textureType >= 0) glUniform1i(u.textureType, planar ? 1 : 2);
    if (u.hardAlpha >= 0) glUniform1i(u.hardAlpha, entry->hardAlpha ? 1 : 0);
    if (entry->useGlobalAlpha) {
        if (u.useGlobalAlpha >= 0) glUniform1i(u.useGlobalAlpha, 1);
        if (u.globalAlpha >= 0) glUniform1f(u.globalAlpha, entry->globalAlpha);
    } else if (u.useGlobalAlpha >= 0) {
        glUniform1i(u.useGlobalAlpha, 0);
    }
    setMat4(u.model, M);
    if (ps.pass == Pass::ShadowedMain) setMat4(u.depthBiasMVP, multiply(ps.lightViewProjection, M));

    if (!part.vertexArray) return VX_FAIL(false);
    if (part.vertexArray->name.get() != ps.vertexArray) {
        ps.vertexArray = part.vertexArray->name.get();
        glBindVertexArray(ps.vertexArray);
    }
    glDrawElementsBaseVertex(GL_TRIANGLES, part.indexCount, GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(uintptr_t(part.firstIndex) * sizeof(uint32_t)),
                             part.baseVertex);
    return true;
}

// Draws every part of every sub-model of every model, in list order.
bool drawScene(PassState& ps) {
    const bool shadowedPath = ps.pass != Pass::Main;
    beginPass(ps);
    bool ok = true;
    for (Model3D* m = first<Model3D>(ps.inst.models); m && ok; m = next(m)) {
        const Mat4 base = modelBase(*m, shadowedPath);
        const bool lit = ps.pass != Pass::ShadowMap && modelIsLit(ps, *m);
        for (SubModel3D* s = first<SubModel3D>(m->subModels); s && ok; s = next(s)) {
            const Mat4 M = subModelMatrix(base, *m, *s, shadowedPath);
            for (const MeshPart& part : s->parts)
                if (!(ok = drawPart(ps, *m, lit, part, M))) break;
        }
    }
    endPass(ps);
    return ok;
}

// [SECTION] Frame ---------------------------------------------------------------------

// Clears the multisampled target to the background colour.
void clearFrame(const LibraryInstance& inst) {
    const LibraryContext& ctx = context();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.framebuffers.multisampled.get());
    glViewport(0, 0, ctx.width, ctx.height);
    const uint32_t rgb = uiYUV2RGB(inst.backgroundColor);
    glClearColor(float(rgb >> 24) / 255.0f, float((rgb >> 16) & 0xFF) / 255.0f,
                 float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Draws the scene's depth as the light sees it into the shadow map, then
// makes the multisampled target the draw target again.
bool drawShadowMap(LibraryInstance& inst, uint64_t frame) {
    const LibraryContext& ctx = context();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.framebuffers.shadow.framebuffer.get());
    glViewport(0, 0, ctx.width, ctx.height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    PassState shadowPass{inst, Pass::ShadowMap, *ctx.programs.depth, frame, {}};
    if (!drawScene(shadowPass)) return false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.framebuffers.multisampled.get());
    glViewport(0, 0, ctx.width, ctx.height);
    return true;
}

// One frame: clear, the shadow-map pass when the instance has shadows, then
// the main pass over every model in list order into the multisampled target.
int32_t renderFrame(LibraryInstance& inst) {
    LibraryContext& ctx = context();
    const uint64_t frame = ++ctx.frameSerial;
    clearFrame(inst);
    if (inst.shadowsEnabled && !drawShadowMap(inst, frame)) return -1;
    PassState mainPass{inst,
                       inst.shadowsEnabled ? Pass::ShadowedMain : Pass::Main,
                       inst.shadowsEnabled ? *ctx.programs.shadowedLighting : *ctx.programs.lighting,
                       frame,
                       {}};
    return drawScene(mainPass) ? 0 : -1;
}

HostImage* readBack() {
    LibraryContext& ctx = context();
    const Framebuffers& fb = ctx.framebuffers;
    const int w = ctx.width, h = ctx.height;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb.multisampled.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb.resolve.framebuffer.get());
    // Source rows swapped: the first row read back is the top of the scene.
    glBlitFramebuffer(0, h, w, 0, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb.resolve.framebuffer.get());
    HostImage* out = opAllocImage(w, h, ZEL_FORMAT_YUVA, 0);
    if (!out) return VX_FAIL(nullptr);
    const size_t pixels = size_t(w) * size_t(h);
    ctx.readbackScratch.resize(pixels * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, ctx.readbackScratch.data());
    convertRgbaToYuva(ctx.readbackScratch.data(), static_cast<uint32_t*>(out->plane0), pixels);
    return out;
}

}  // namespace

}  // namespace vx

using namespace vx;

// [SECTION] Exports ----------------------------------------------------------------

extern "C" VX3D_API int32_t vx3dRenderFrame(LibraryInstance* instance) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) { return renderFrame(inst); });
}

extern "C" VX3D_API HostImage* vx3dGetRenderFrame(LibraryInstance* instance) {
    return VX_GUARDED(instance, static_cast<HostImage*>(nullptr),
                      [&](LibraryInstance&) { return readBack(); });
}
