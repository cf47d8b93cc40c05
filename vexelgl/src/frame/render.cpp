// render.cpp: drawing a frame (shadow-map pass, main pass), or only its
// models as a layer over the background picture. The picture is read back
// as a packed YUVA host image by frame/readback.cpp.
//
// Every pass first walks its parts in drawing order (models in list order,
// their sub-models, their parts): the texture checks, refreshes and reports
// each part's draw has, and the matrices of every sub-model. It then draws
// runs of consecutive parts of one model in one call each (merged meshes,
// model.h; two texture slots, shader.h), in the order the parts' own draws
// would have had, so blending and depth come out the same. A run ends where
// the program, the blending, the sub-models' alpha or a third texture would
// change. Should a later refresh have uploaded over a picture an earlier
// part of the walk drew from, the rest of the pass draws part by part, each
// refreshed right before it.
//
// The layered frame. When the background plane shows a texture of the
// output's size one to one (at its fit, neither moved sideways nor turned,
// lit by full ambient light alone, not blended) and the instance has no
// shadows, every pixel the models leave uncovered is the texture's sample.
// The main pass then draws only the other models, into a layer (16 bits a
// channel, framebuffer.h) cleared to nothing, limited (scissor) to their
// projected rectangle, with the plane's depth first where a model may lie
// behind it. Colours leave the shader rounded as an 8-bit target would
// store them, and alpha blends separately (ONE, ONE_MINUS_SRC_ALPHA), so
// each sample holds premultiplied colour and coverage. Only the samples of
// that rectangle are read back; the picture is the background picture in
// Y'CbCr with the layer blended over it sample by sample as the full
// frame's target would have blended it (compose.h). A frame of the same
// scene as the layer kept (same models, matrices, meshes, textures and
// pixels, alpha, light and rectangle) uses it again.
//
// [SECTION] Switches and the frame report
// [SECTION] Model matrices
// [SECTION] Merged meshes
// [SECTION] Walking a pass: checks, textures, matrices
// [SECTION] Draws
// [SECTION] Layered frames: when, where, reuse
// [SECTION] Frame: the passes in order, and the layer read back
// [SECTION] Exports
#include "frame/render.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "3dlib.h"
#include "frame/readback.h"
#include "parallel.h"
#include "scene/coverage.h"
#include "scene/model.h"
#include "scene/texture.h"
#include "zel/zelpanel.h"

namespace {
constexpr const char* kLogSource = "src\\render";
// Indices of a layer's triangle test (coverage.h) worth one more thread.
constexpr size_t kSpreadIndices = 49152;
// The test pays when at least one triangle in kPayingShare that faces the
// view covers no sample; otherwise the model's next kUntestedLayers layers
// draw every triangle.
constexpr size_t kPayingShare = 8;
constexpr uint32_t kUntestedLayers = 15;
}  // namespace

namespace vx {

// [SECTION] Switches and the frame report ---------------------------------------------

namespace {

bool layeredFrames = true;
bool mergedRuns = true;
bool layerReuse = true;
bool opaqueAtFullAlpha = true;
testing::LayerCulling layerCulling = testing::LayerCulling::Adaptive;
testing::FrameReport frameReport;

}  // namespace

namespace testing {
void setLayeredFrames(bool enabled) {
    layeredFrames = enabled;
}
void setMergedRuns(bool enabled) {
    mergedRuns = enabled;
}
void setLayerReuse(bool enabled) {
    layerReuse = enabled;
}
void setOpaqueAtFullAlpha(bool enabled) {
    opaqueAtFullAlpha = enabled;
}
void setLayerCulling(LayerCulling mode) {
    layerCulling = mode;
}
FrameReport lastFrame() {
    return frameReport;
}
}  // namespace testing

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

// [SECTION] Merged meshes ---------------------------------------------------------

// A part's mesh as the merged copy records it.
MergedMesh::Source sourceOf(const MeshPart& p) {
    if (!p.vertexArray || !p.vertexArray->name) return {};
    return {p.vertexArray->serial, p.baseVertex, p.vertexCount, p.firstIndex, p.indexCount};
}

bool mergedIsCurrent(const Model3D& m) {
    if (!m.merged) return false;
    const MergedMesh& mm = *m.merged;
    size_t k = 0, sub = 0;
    for (const SubModel3D* s = first<SubModel3D>(m.subModels); s; s = next(s), ++sub) {
        if (sub >= mm.partsBefore.size() || mm.partsBefore[sub] != k) return false;
        for (const MeshPart& p : s->parts)
            if (k >= mm.source.size() || !(mm.source[k++] == sourceOf(p))) return false;
    }
    return sub == mm.partsBefore.size() && k == mm.source.size();
}

// One GlBuffers mapped for reading while a merged mesh is copied from it.
struct MappedBuffers {
    const GlBuffers* buffers = nullptr;
    const uint8_t* data[4] = {};  // position, uv, normal, index
    size_t bytes[4] = {};
};

void mapForReading(MappedBuffers& mb) {
    const GLuint names[4] = {mb.buffers->position.get(), mb.buffers->uv.get(), mb.buffers->normal.get(),
                             mb.buffers->index.get()};
    for (int k = 0; k < 4; ++k) {
        glBindBuffer(GL_COPY_READ_BUFFER, names[k]);
        GLint64 size = 0;
        glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
        if (size <= 0) continue;
        void* p = glMapBufferRange(GL_COPY_READ_BUFFER, 0, GLsizeiptr(size), GL_MAP_READ_BIT);
        if (!p) continue;
        mb.data[k] = static_cast<const uint8_t*>(p);
        mb.bytes[k] = size_t(size);
    }
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
}

void unmap(const MappedBuffers& mb) {
    const GLuint names[4] = {mb.buffers->position.get(), mb.buffers->uv.get(), mb.buffers->normal.get(),
                             mb.buffers->index.get()};
    for (int k = 0; k < 4; ++k) {
        if (!mb.data[k]) continue;
        glBindBuffer(GL_COPY_READ_BUFFER, names[k]);
        glUnmapBuffer(GL_COPY_READ_BUFFER);
    }
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
}

// Records the merged vertices' attributes and the index buffer in the
// array; leaves it bound.
void recordMergedArray(const MergedMesh& mm, const GlVertexArrayName& array, const GlBufferName& indices) {
    glBindVertexArray(array.get());
    glBindBuffer(GL_ARRAY_BUFFER, mm.vertices.get());
    constexpr GLsizei stride = sizeof(MergedMesh::Vertex);
    auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
    glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride,
                          at(offsetof(MergedMesh::Vertex, position)));
    glEnableVertexAttribArray(kAttribPosition);
    glVertexAttribPointer(kAttribUv, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(MergedMesh::Vertex, uv)));
    glEnableVertexAttribArray(kAttribUv);
    glVertexAttribPointer(kAttribNormal, 3, GL_FLOAT, GL_FALSE, stride,
                          at(offsetof(MergedMesh::Vertex, normal)));
    glEnableVertexAttribArray(kAttribNormal);
    glVertexAttribIPointer(kAttribRange, 1, GL_UNSIGNED_INT, stride, at(offsetof(MergedMesh::Vertex, range)));
    glEnableVertexAttribArray(kAttribRange);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.get());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Copies every part of the model, in drawing order, into one merged mesh.
// A part whose ranges lie outside its buffers (which no builder makes) or
// whose buffers cannot be read draws nothing. False (reported) when the
// merged buffers cannot be made.
bool buildMerged(Model3D& m) {
    auto mm = std::make_unique<MergedMesh>();
    mm->vertices = GlBufferName::generate();
    mm->indices = GlBufferName::generate();
    mm->array = GlVertexArrayName::generate();
    if (!mm->vertices || !mm->indices || !mm->array) return VX_FAIL(false);

    std::vector<MappedBuffers> mapped;
    auto mappedFor = [&](const GlBuffers* b) -> const MappedBuffers& {
        for (const MappedBuffers& x : mapped)
            if (x.buffers == b) return x;
        MappedBuffers fresh;
        fresh.buffers = b;
        mapForReading(fresh);
        mapped.push_back(fresh);
        return mapped.back();
    };
    std::vector<MergedMesh::Vertex> vertices;
    std::vector<uint32_t> indices;
    uint32_t ordinal = 0;
    for (const SubModel3D* s = first<SubModel3D>(m.subModels); s; s = next(s), ++ordinal) {
        mm->partsBefore.push_back(uint32_t(mm->source.size()));
        mm->firstVertex.push_back(uint32_t(vertices.size()));
        std::optional<Box> box;
        for (size_t p = 0; p < s->parts.size(); ++p) {
            const MeshPart& part = s->parts[p];
            mm->source.push_back(sourceOf(part));
            mm->partStart.push_back(int32_t(indices.size()));
            if (mm->source.back().serial == 0) continue;
            if (part.indexCount % 3 != 0) mm->wholeTriangles = false;
            const GlVertexArray& va = *part.vertexArray;
            const MappedBuffers& mb = mappedFor(va.buffers.get());
            const size_t v0 = size_t(va.firstVertex) + size_t(std::max(part.baseVertex, 0));
            const size_t u0 = size_t(va.firstUv) + size_t(std::max(part.baseVertex, 0));
            const size_t n = size_t(std::max(part.vertexCount, 0)), ni = size_t(std::max(part.indexCount, 0));
            const size_t i0 = size_t(std::max(part.firstIndex, 0));
            const bool fits = mb.data[0] && mb.data[1] && mb.data[2] && mb.data[3] &&
                              (v0 + n) * sizeof(Vec3f) <= mb.bytes[0] &&
                              (u0 + n) * sizeof(Vec2f) <= mb.bytes[1] &&
                              (v0 + n) * sizeof(Vec3f) <= mb.bytes[2] && (i0 + ni) * 4 <= mb.bytes[3];
            if (!fits || n == 0) {
                debugLog("render: part %zu of sub-model %u draws nothing (its buffers do not hold it)", p,
                         ordinal);
                continue;
            }
            const auto* pos = reinterpret_cast<const Vec3f*>(mb.data[0]) + v0;
            const auto* uv = reinterpret_cast<const Vec2f*>(mb.data[1]) + u0;
            const auto* nrm = reinterpret_cast<const Vec3f*>(mb.data[2]) + v0;
            const auto* idx = reinterpret_cast<const uint32_t*>(mb.data[3]) + i0;
            const auto first = uint32_t(vertices.size());
            const uint32_t range = ordinal << 1 | (p == 1 ? 1u : 0u);
            for (size_t k = 0; k < n; ++k) {
                vertices.push_back({pos[k], uv[k], nrm[k], range});
                widen(box, {pos[k].x, pos[k].y, pos[k].z});
            }
            // An index past the part's vertices would read another part's.
            for (size_t k = 0; k < ni; ++k) indices.push_back(first + (idx[k] < n ? idx[k] : 0));
        }
        mm->box.push_back(box);
    }
    mm->partStart.push_back(int32_t(indices.size()));
    mm->firstVertex.push_back(uint32_t(vertices.size()));
    for (const MappedBuffers& mb : mapped) unmap(mb);

    glBindBuffer(GL_ARRAY_BUFFER, mm->vertices.get());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(MergedMesh::Vertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    recordMergedArray(*mm, mm->array, mm->indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mm->indices.get());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    mm->positions.resize(vertices.size());
    for (size_t k = 0; k < vertices.size(); ++k) mm->positions[k] = vertices[k].position;
    mm->indexCopy = std::move(indices);
    m.merged = std::move(mm);
    return true;
}

// The buffers a layer draws its kept triangles from (made once): the
// merged vertices with an index buffer of the merged indices' size.
bool ensureKeptArray(MergedMesh& mm) {
    if (mm.keptArray) return true;
    GlBufferName indices = GlBufferName::generate();
    GlVertexArrayName array = GlVertexArrayName::generate();
    if (!indices || !array) return false;
    recordMergedArray(mm, array, indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.get());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mm.indexCopy.size() * sizeof(uint32_t)), nullptr,
                 GL_STREAM_DRAW);
    glBindVertexArray(0);
    mm.keptIndices = std::move(indices);
    mm.keptArray = std::move(array);
    return true;
}

// [SECTION] Walking a pass -------------------------------------------------------

enum class Pass { ShadowMap, Main, ShadowedMain, Layer };

// One part of the pass, as its checks left it.
struct PartRecord {
    TextureEntry* entry = nullptr;
    // The picture to bind, by its place in the entry's set (a later refresh
    // may add pictures, moving them in memory); -1 for none.
    int32_t picture = -1;
    uint64_t content = 0;          // the picture's content when it was refreshed
    uint32_t part = 0;             // index in its sub-model
    uint32_t merged = 0;           // index among the merged mesh's parts
    float alpha = 1.0f;            // its sub-model's
    int32_t first = 0, count = 0;  // indices in the merged mesh
    bool blend = false;            // drawn blended (drawsBlended)
};

struct ModelRecord {
    Model3D* model = nullptr;
    bool lit = false;
    bool plane = false;      // the background plane
    bool picture = false;    // the plane, showing its picture as it is (full ambient light alone)
    int32_t matrixBase = 0;  // texel of its first sub-model's matrices
    size_t firstPart = 0, endPart = 0;
    // In a layer, where the walk's keptStart holds the first kept index of
    // each merged part (then the total); -1 when every triangle draws.
    int32_t keptBase = -1;
};

// The frame's walk, kept between frames so that it allocates nothing once
// grown.
struct Walk {
    std::vector<ModelRecord> models;
    std::vector<PartRecord> parts;
    std::vector<float> matrices;
    std::vector<uint32_t> scene;  // what a layer of this pass shows
    bool failed = false;          // a part stopped the frame; parts holds those before it
    // A layer's triangle test: window positions of one model's vertices,
    // its kept indices, and the kept parts' starts of every model.
    std::vector<WindowVertex> window;
    std::vector<uint32_t> kept;
    std::vector<KeptTriangles> keptCount;  // per part of that model
    std::vector<int32_t> keptStart;
    void clear() {
        models.clear();
        parts.clear();
        matrices.clear();
        scene.clear();
        keptStart.clear();
        failed = false;
    }
};

Walk& walk() {
    static Walk w;
    return w;
}

// With no diffuse light and a zero specular product the Phong sum is the
// ambient term alone, so the unlit variant gives the same colour. A negative
// shininess keeps the full path: its power may be infinite.
bool modelIsLit(const LibraryInstance& inst, const Model3D& m) {
    // A full-ambient model gets no diffuse light whatever the light says.
    const Vec3 d = m.fullAmbientLight == 1 ? Vec3{0, 0, 0} : inst.lightDiffuseColor;
    const Vec3 sl = inst.lightSpecularColor, sm = m.specularColor;
    const bool noDiffuse = d.x == 0 && d.y == 0 && d.z == 0;
    const bool noSpecular = sl.x * sm.x == 0 && sl.y * sm.y == 0 && sl.z * sm.z == 0 && m.shininess >= 0;
    return !(noDiffuse && noSpecular);
}

const ResidentPicture* pictureOf(const PartRecord& pr) {
    return pr.picture < 0 ? nullptr : &pr.entry->set->pictures[size_t(pr.picture)];
}

template <class T>
void pushBits(std::vector<uint32_t>& out, const T& value) {
    static_assert(sizeof(T) % 4 == 0);
    uint32_t words[sizeof(T) / 4];
    std::memcpy(words, &value, sizeof(T));
    out.insert(out.end(), words, words + sizeof(T) / 4);
}

void pushMatrix(std::vector<float>& out, const Mat4& m) {
    out.insert(out.end(), m.m.begin(), m.m.end());
}

// Checks a part and refreshes its texture as its draw does; false after the
// reports when the part stops the frame.
bool checkPart(const MeshPart& part, LibraryInstance& inst, uint64_t frame, PartRecord& out) {
    TextureEntry* entry = lookUpTexture(inst, part.textureId);
    const ResidentPicture* picture = nullptr;
    if (entry) {
        picture = refreshTexture(*entry, frame);
        if (!picture) picture = refreshFallback(*entry);
    } else {
        VX_ERROR();  // the refresh finds no entry either
    }
    if (!entry) return VX_FAIL(false);
    if (entry->type == 0) return VX_FAIL(false);
    if (!part.vertexArray) return VX_FAIL(false);
    out.entry = entry;
    out.picture = picture ? int32_t(picture - entry->set->pictures.data()) : -1;
    out.content = picture ? picture->content : 0;
    return true;
}

bool blends(const TextureEntry& e) {
    return e.alphaMode || e.useGlobalAlpha;
}

// A part blends by its texture, or by its sub-model's alpha below 1.
bool blends(const PartRecord& pr) {
    return blends(*pr.entry) || pr.alpha < 1.0f;
}

// Whether the part of the model draws blended. A global alpha (times the
// sub-model's, setSlotAlpha) of exactly 1 in place of the texture's makes
// a blended draw write what an unblended one writes (the source times one,
// the target times zero, in colour and alpha, also in a layer and under
// shadows), and an unblended draw costs less; except on the background
// plane, whose blending decides the alpha that marks its pixels (setBlend,
// coverMark).
bool drawsBlended(const ModelRecord& rec, const PartRecord& pr) {
    const TextureEntry& e = *pr.entry;
    if (opaqueAtFullAlpha && !rec.plane && e.useGlobalAlpha && e.globalAlpha * pr.alpha == 1.0f) return false;
    return blends(pr);
}

// Walks the models from `from` in list order: merged meshes made current,
// matrices stored (shadowed: with the light's bias matrix behind each), then
// every part checked. Stops at the first part that stops the frame (failed)
// or at a merged mesh that cannot be made (failed, reported).
void walkPass(LibraryInstance& inst, Model3D* from, Pass pass, uint64_t frame, Walk& w) {
    w.clear();
    const bool shadowedPath = pass == Pass::ShadowMap || pass == Pass::ShadowedMain;
    const Mat4 lightVP = multiply(biasMatrix(), multiply(inst.lightProjection, inst.lightView));
    const int stride = shadowedPath ? kShadowedMatrixTexels : kMatrixTexels;
    for (Model3D* m = from; m; m = next(m)) {
        if (!mergedIsCurrent(*m) && !buildMerged(*m)) {
            w.failed = true;
            return;
        }
        ModelRecord rec;
        rec.model = m;
        rec.lit = pass != Pass::ShadowMap && modelIsLit(inst, *m);
        rec.plane = m == first<Model3D>(inst.models) && m->planeMesh != 0;
        rec.picture = rec.plane && m->fullAmbientLight == 1 && !modelIsLit(inst, *m);
        rec.matrixBase = int32_t(w.matrices.size() / 4);
        rec.firstPart = w.parts.size();
        const Mat4 base = modelBase(*m, shadowedPath);
        uint32_t ordinal = 0;
        for (SubModel3D* s = first<SubModel3D>(m->subModels); s; s = next(s), ++ordinal) {
            const Mat4 M = subModelMatrix(base, *m, *s, shadowedPath);
            pushMatrix(w.matrices, M);
            if (stride == kShadowedMatrixTexels) pushMatrix(w.matrices, multiply(lightVP, M));
            if (pass == Pass::Layer) pushBits(w.scene, M);
        }
        const MergedMesh& mm = *m->merged;
        size_t k = 0;
        for (SubModel3D* s = first<SubModel3D>(m->subModels); s; s = next(s)) {
            for (size_t p = 0; p < s->parts.size(); ++p, ++k) {
                PartRecord pr;
                if (!checkPart(s->parts[p], inst, frame, pr)) {
                    rec.endPart = w.parts.size();
                    w.models.push_back(rec);
                    w.failed = true;
                    return;
                }
                pr.part = uint32_t(p);
                pr.merged = uint32_t(k);
                pr.alpha = s->alpha;
                pr.blend = drawsBlended(rec, pr);
                pr.first = mm.partStart[k];
                pr.count = mm.partStart[k + 1] - mm.partStart[k];
                w.parts.push_back(pr);
                if (pass == Pass::Layer) {
                    const TextureEntry& e = *pr.entry;
                    pushBits(w.scene, mm.source[k]);
                    pushBits(w.scene, std::array<int32_t, 6>{e.id, e.type, e.alphaMode, e.hardAlpha,
                                                             e.useGlobalAlpha, int32_t(pr.part)});
                    pushBits(w.scene, std::array<float, 3>{e.globalAlpha, float(pr.picture), pr.alpha});
                    pushBits(w.scene, reinterpret_cast<uintptr_t>(e.set));
                    pushBits(w.scene, pr.content);
                }
            }
        }
        rec.endPart = w.parts.size();
        w.models.push_back(rec);
        if (pass == Pass::Layer) {
            pushBits(w.scene, std::array<float, 4>{m->specularColor.x, m->specularColor.y, m->specularColor.z,
                                                   m->shininess});
            pushBits(w.scene, std::array<int32_t, 3>{m->id, int32_t(m->fullAmbientLight), rec.lit ? 1 : 0});
        }
    }
}

// [SECTION] Draws ------------------------------------------------------------------

struct PassState {
    LibraryInstance& inst;
    Pass pass;
    const ShaderProgram& program;
    uint64_t frame;
    int stride;             // matrix texels per sub-model
    bool planeFit = false;  // the plane shows its texture one texel to a pixel
    const ProgramVariant* current = nullptr;
    unsigned prepared = 0;               // variants whose pass uniforms are set
    int blending = -1;                   // last blend state set (0 off, 1 on, 2 the plane's), -1 unknown
    GLuint vertexArray = 0;              // bound vertex array object
    const ModelRecord* model = nullptr;  // whose uniforms the current variant holds
    int32_t draws = 0;
    int64_t triangles = 0;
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
    }
}

// Makes a variant current; the first time in a pass it also receives the
// uniforms that stay the same for the whole pass.
void useVariant(PassState& ps, bool planar, bool lit, bool twoSlots) {
    const ProgramVariant& v = ps.program.variant(planar, lit, twoSlots);
    if (ps.current == &v) return;
    ps.current = &v;
    ps.model = nullptr;
    glUseProgram(v.program.get());
    const unsigned bit = 1u << ShaderProgram::index(planar, lit && ps.program.lights, twoSlots);
    if (ps.prepared & bit) return;
    ps.prepared |= bit;
    const UniformLocations& u = v.uniforms;
    const LibraryInstance& inst = ps.inst;
    const LibraryContext& ctx = context();
    const std::pair<GLint, GLint> units[] = {
        {u.yTex, kUnitY},         {u.uTex, kUnitU},           {u.vTex, kUnitV},
        {u.yuvaTex, kUnitPacked}, {u.yTex2, kUnitY2},         {u.uTex2, kUnitU2},
        {u.vTex2, kUnitV2},       {u.yuvaTex2, kUnitPacked2}, {u.matrices, kUnitMatrices}};
    for (const auto& [loc, unit] : units)
        if (loc >= 0) glUniform1i(loc, unit);
    if (u.matrixStride >= 0) glUniform1i(u.matrixStride, ps.stride);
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

// The uniforms of the model whose parts the current variant draws.
void useModel(PassState& ps, const ModelRecord& rec) {
    if (ps.model == &rec) return;
    ps.model = &rec;
    const UniformLocations& u = ps.current->uniforms;
    if (u.matrixBase >= 0) glUniform1i(u.matrixBase, rec.matrixBase);
    if (ps.pass == Pass::ShadowMap) return;
    const Model3D& m = *rec.model;
    const bool full = m.fullAmbientLight == 1;
    setVec3(u.lightAmbient, full ? Vec3{1, 1, 1} : ps.inst.lightAmbientColor);
    setVec3(u.lightDiffuse, full ? Vec3{0, 0, 0} : ps.inst.lightDiffuseColor);
    setVec3(u.matSpecular, m.specularColor);
    if (u.matShininess >= 0) glUniform1f(u.matShininess, m.shininess);
    const bool fit = rec.plane && ps.planeFit;
    if (u.fitSize >= 0)
        glUniform2f(u.fitSize, fit ? float(context().width) : 0.0f, fit ? float(context().height) : 0.0f);
}

// A run of consecutive parts of one model drawn in one call; the parts'
// textures fill slot 0 (parts 0) and slot 1 (parts 1).
struct Run {
    size_t first = 0, end = 0;  // in the walk's parts
    const PartRecord* slot[2] = {};
    bool planar = false;
    bool blend = false;
    float alpha = 1.0f;  // the sub-model alpha its parts share
    bool alone = false;  // takes no other part
};

// Whether the part can join the run.
bool joins(const Run& run, const PartRecord& pr) {
    if (run.alone || pr.picture < 0 || pr.part > 1) return false;
    if ((pr.entry->type == 1) != run.planar || pr.blend != run.blend || pr.alpha != run.alpha) return false;
    const PartRecord* s = run.slot[pr.part];
    return !s || (s->entry == pr.entry && s->picture == pr.picture);
}

bool samePicture(const PartRecord& a, const PartRecord& b) {
    return a.entry->set == b.entry->set && a.picture == b.picture;
}

Run startRun(const std::vector<PartRecord>& parts, size_t i) {
    const PartRecord& pr = parts[i];
    Run run;
    run.first = i;
    run.end = i + 1;
    run.planar = pr.entry->type == 1;
    run.blend = pr.blend;
    run.alpha = pr.alpha;
    run.alone = pr.picture < 0 || pr.part > 1;
    run.slot[pr.part > 1 ? 0 : pr.part] = &pr;
    return run;
}

void bindPicture(const PassState& ps, const ResidentPicture& pic, bool planar, int slot) {
    if (planar && ps.pass != Pass::ShadowMap) {
        const GLint units[2][3] = {{kUnitY, kUnitU, kUnitV}, {kUnitY2, kUnitU2, kUnitV2}};
        for (int k = 0; k < 3; ++k) {
            glActiveTexture(GLenum(GL_TEXTURE0 + units[slot][k]));
            glBindTexture(GL_TEXTURE_2D, pic.names[k].get());
        }
    } else if (!planar) {
        glActiveTexture(GLenum(GL_TEXTURE0 + (slot == 0 ? kUnitPacked : kUnitPacked2)));
        glBindTexture(GL_TEXTURE_2D, pic.names[0].get());
    }
}

// The alpha uniforms of one slot, the sub-model's alpha multiplied in: into
// the global alpha, the texels' own alpha, or (a texture drawn opaque) as
// the alpha. In a layer an unblended part is opaque: its alpha (coverage)
// is 1 whatever its texture holds.
void setSlotAlpha(const PassState& ps, const TextureEntry& e, float alpha, GLint hard, GLint useGlobal,
                  GLint global) {
    if (hard >= 0) glUniform1i(hard, e.hardAlpha ? 1 : 0);
    const bool scaled = alpha < 1.0f;
    if (e.useGlobalAlpha) {
        if (useGlobal >= 0) glUniform1i(useGlobal, 1);
        if (global >= 0) glUniform1f(global, e.globalAlpha * alpha);
    } else if (scaled) {
        if (useGlobal >= 0) glUniform1i(useGlobal, e.alphaMode ? 2 : 1);
        if (global >= 0) glUniform1f(global, alpha);
    } else if (ps.pass == Pass::Layer && !blends(e)) {
        if (useGlobal >= 0) glUniform1i(useGlobal, 1);
        if (global >= 0) glUniform1f(global, 1.0f);
    } else if (useGlobal >= 0) {
        glUniform1i(useGlobal, 0);
    }
}

// Colour blends by the source's alpha in every pass. Alpha: in a layer,
// colour premultiplied by alpha and alpha the coverage, so that the layer
// composes over anything as the parts would have blended over it; in the
// full frame the same coverage over what lies below, which the blended
// plane takes away as far as it covers: the target's alpha is then 0 where
// the plane alone shows (the read-back keeps the picture's own levels
// there, pixelconvert.h).
void setBlend(PassState& ps, bool blend, bool plane = false) {
    const int b = !blend ? 0 : plane && ps.pass != Pass::Layer ? 2 : 1;
    if (b == ps.blending) return;
    ps.blending = b;
    if (!blend) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, b == 2 ? GL_ZERO : GL_ONE,
                        GL_ONE_MINUS_SRC_ALPHA);
}

// The alpha an unblended draw writes into the full frame's target: 0 for
// the background plane showing its picture as it is, 1 for the rest (a lit
// plane too); negative (the texel's own alpha) in a layer and for blended
// draws.
float coverMark(const PassState& ps, const ModelRecord& rec, bool blend) {
    if (blend || (ps.pass != Pass::Main && ps.pass != Pass::ShadowedMain)) return -1.0f;
    return rec.picture ? 0.0f : 1.0f;
}

void drawRun(PassState& ps, const ModelRecord& rec, const Run& run, const Walk& w) {
    const std::vector<PartRecord>& parts = w.parts;
    const PartRecord* s0 = run.slot[0] ? run.slot[0] : run.slot[1];
    const PartRecord* s1 = run.slot[0] && run.slot[1] ? run.slot[1] : nullptr;
    // Two slots holding the same texture are one.
    if (s1 && s1->entry == s0->entry && samePicture(*s0, *s1)) s1 = nullptr;
    const bool twoSlots = s1 != nullptr;
    useVariant(ps, run.planar, rec.lit, twoSlots);
    useModel(ps, rec);
    const UniformLocations& u = ps.current->uniforms;
    setBlend(ps, run.blend, rec.picture);
    if (u.coverMark >= 0) glUniform1f(u.coverMark, coverMark(ps, rec, run.blend));
    if (const ResidentPicture* p0 = pictureOf(*s0)) bindPicture(ps, *p0, run.planar, 0);
    if (s1) bindPicture(ps, *pictureOf(*s1), run.planar, 1);
    if (u.textureType >= 0) glUniform1i(u.textureType, run.planar ? 1 : 2);
    setSlotAlpha(ps, *s0->entry, run.alpha, u.hardAlpha, u.useGlobalAlpha, u.globalAlpha);
    if (s1) setSlotAlpha(ps, *s1->entry, run.alpha, u.hardAlpha2, u.useGlobalAlpha2, u.globalAlpha2);
    int32_t first = parts[run.first].first;
    int32_t end = parts[run.end - 1].first + parts[run.end - 1].count;
    GLuint array = rec.model->merged->array.get();
    if (rec.keptBase >= 0) {
        const int32_t* kept = w.keptStart.data() + rec.keptBase;
        first = kept[parts[run.first].merged];
        end = kept[parts[run.end - 1].merged + 1];
        array = rec.model->merged->keptArray.get();
    }
    if (end <= first) return;
    if (array != ps.vertexArray) {
        ps.vertexArray = array;
        glBindVertexArray(array);
    }
    glDrawElements(GL_TRIANGLES, end - first, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(uintptr_t(first) * sizeof(uint32_t)));
    ++ps.draws;
    ps.triangles += (end - first) / 3;
}

// Whether every picture the run draws from still holds what its part's
// refresh left in it.
bool picturesHold(const Run& run, const std::vector<PartRecord>& parts) {
    for (size_t i = run.first; i < run.end; ++i)
        if (const ResidentPicture* p = pictureOf(parts[i]); p && p->content != parts[i].content) return false;
    return true;
}

// Draws the walked parts of one model from part `from`: in runs, or (the
// first time a run's pictures were uploaded over, and whenever runs are
// off) part by part with each texture refreshed again right before, the
// walk having made its reports.
void drawModel(PassState& ps, Walk& w, const ModelRecord& rec, bool& partByPart) {
    std::vector<PartRecord>& parts = w.parts;
    size_t i = rec.firstPart;
    while (i < rec.endPart && !partByPart) {
        Run run = startRun(parts, i);
        while (run.end < rec.endPart && mergedRuns && joins(run, parts[run.end])) {
            const PartRecord& pr = parts[run.end];
            if (!run.slot[pr.part]) run.slot[pr.part] = &pr;
            ++run.end;
        }
        if (!mergedRuns || !picturesHold(run, parts)) {
            partByPart = true;
            break;
        }
        drawRun(ps, rec, run, w);
        i = run.end;
    }
    for (; i < rec.endPart; ++i) {
        PartRecord& pr = parts[i];
        {
            const MutedReports quiet;
            const ResidentPicture* picture = refreshTexture(*pr.entry, ps.frame);
            if (!picture) picture = refreshFallback(*pr.entry);
            pr.picture = picture ? int32_t(picture - pr.entry->set->pictures.data()) : -1;
        }
        Run run = startRun(parts, i);
        run.alone = true;
        drawRun(ps, rec, run, w);
    }
}

// The background plane's depth, drawn (colour writes off) before a
// layer's models; its matrix follows the walk's at planeBase.
struct PlaneDepth {
    Model3D* plane;
    int32_t planeBase;
};

void drawPlaneDepth(PassState& ps, const PlaneDepth& pd, ModelRecord& rec) {
    rec.model = pd.plane;
    rec.matrixBase = pd.planeBase;
    const MergedMesh& mm = *pd.plane->merged;
    const int32_t first = mm.partStart.front(), count = mm.partStart.back() - first;
    if (count <= 0) return;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    useVariant(ps, true, false, false);
    useModel(ps, rec);
    setBlend(ps, false);
    ps.vertexArray = mm.array.get();
    glBindVertexArray(ps.vertexArray);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(uintptr_t(first) * sizeof(uint32_t)));
    ++ps.draws;
    ps.triangles += count / 3;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Draws what the walk found, model by model (after the plane's depth, when
// given).
void drawWalk(PassState& ps, Walk& w, const PlaneDepth* planeDepth = nullptr) {
    if (!w.matrices.empty() && !context().programs.matrices.store(w.matrices.data(), w.matrices.size())) {
        w.failed = true;
        return;
    }
    beginPass(ps);
    ModelRecord planeRecord;
    if (planeDepth) drawPlaneDepth(ps, *planeDepth, planeRecord);
    bool partByPart = !mergedRuns;
    for (const ModelRecord& rec : w.models) drawModel(ps, w, rec, partByPart);
    endPass(ps);
}

// [SECTION] Layered frames ----------------------------------------------------------

// The background plane's texture when the plane, at its fit, unmoved and
// unturned, shows a texture and image of the output's size one texel to a
// pixel; null otherwise. Both paths then sample it at each pixel's centre.
TextureEntry* planeAtFit(LibraryInstance& inst) {
    const LibraryContext& ctx = context();
    Model3D* plane = first<Model3D>(inst.models);
    if (!plane || plane->planeMesh == 0) return nullptr;
    const SubModel3D* sub = first<SubModel3D>(plane->subModels);
    if (!sub || next(sub) || sub->parts.size() != 1) return nullptr;
    const MeshPart& part = sub->parts[0];
    if (!part.vertexArray || part.vertexArray->serial != plane->planeMesh) return nullptr;
    auto zero = [](Vec3 v) { return v.x == 0 && v.y == 0 && v.z == 0; };
    if (plane->position.x != 0 || plane->position.y != 0 || !zero(plane->localRotation) ||
        !zero(plane->worldRotation) || !zero(sub->position) || !zero(sub->rotation))
        return nullptr;
    if (!plane->fitted || plane->position.z != plane->fitDepth || plane->scale.x != plane->fitScale ||
        plane->scale.y != plane->fitScale || !std::isfinite(plane->scale.z) ||
        !(plane->position.z < -inst.zNear))
        return nullptr;
    TextureEntry* e = lookUpTexture(inst, part.textureId);
    if (!e || e->type == 0 || !e->set || e->width != ctx.width || e->height != ctx.height) return nullptr;
    const HostImage* img = e->currentImage;
    if (!img || img->width != ctx.width || img->height != ctx.height) return nullptr;
    return e;
}

// The background plane's texture when the frame can be a layer over it:
// the plane at its fit (planeAtFit), lit by full ambient light alone and
// not blended, its picture in its texture's format; null otherwise.
TextureEntry* layerBackground(LibraryInstance& inst) {
    LibraryContext& ctx = context();
    if (!layeredFrames || inst.shadowsEnabled) return nullptr;
    TextureEntry* e = planeAtFit(inst);
    if (!e) return nullptr;
    Model3D* plane = first<Model3D>(inst.models);
    if (plane->fullAmbientLight != 1 || modelIsLit(inst, *plane) || blends(*e) ||
        first<SubModel3D>(plane->subModels)->alpha < 1.0f)
        return nullptr;
    const HostImage* img = e->currentImage;
    const bool planar = e->type == 1;
    if (!img || img->width != ctx.width || img->height != ctx.height ||
        img->format != (planar ? ZEL_FORMAT_YUV420 : ZEL_FORMAT_YUVA))
        return nullptr;
    // A planar picture's chroma samples lie between pairs of pixels.
    if (planar && (ctx.width % 2 != 0 || ctx.height % 2 != 0)) return nullptr;
    if (!ensureLayerTargets(ctx.framebuffers)) return nullptr;
    return e;
}

struct LayerPlan {
    PixelRect rect;  // rows from the top
    bool planeDepth = false;
};

// The rectangle the walked models can cover (their merged vertices' boxes
// projected, widened by a pixel for the samples a triangle's edge may
// reach), and whether any of them may lie behind the plane.
LayerPlan planLayer(const LibraryInstance& inst, const Model3D& plane, const Walk& w) {
    const LibraryContext& ctx = context();
    const int W = ctx.width, H = ctx.height;
    const Mat4 viewProjection = multiply(inst.cameraProjection, inst.cameraView);
    const Mat4 planeM =
        subModelMatrix(modelBase(plane, false), plane, *first<SubModel3D>(plane.subModels), false);
    const float planeZ = transformPoint(multiply(inst.cameraView, planeM), {0, 0, 0}).z;
    const float margin = 1e-3f * std::fabs(planeZ) + 1e-4f;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool whole = false, behind = false;
    for (const ModelRecord& rec : w.models) {
        const MergedMesh& mm = *rec.model->merged;
        size_t ordinal = 0;
        for (const std::optional<Box>& box : mm.box) {
            const float* mtx = w.matrices.data() + (size_t(rec.matrixBase) + ordinal * kMatrixTexels) * 4;
            ++ordinal;
            if (!box) continue;
            Mat4 M;
            std::copy(mtx, mtx + 16, M.m.begin());
            const Mat4 eyeM = multiply(inst.cameraView, M), clipM = multiply(viewProjection, M);
            for (int c = 0; c < 8; ++c) {
                const Vec3 p{c & 1 ? box->max[kX] : box->min[kX], c & 2 ? box->max[kY] : box->min[kY],
                             c & 4 ? box->max[kZ] : box->min[kZ]};
                const float ez = transformPoint(eyeM, p).z;
                if (!(ez > planeZ + margin)) behind = true;
                const Vec4 q = transformPoint(clipM, p);
                if (!(q.w > 1e-6f)) {
                    whole = true;  // at or behind the camera: clipping bounds it, not the projection
                    continue;
                }
                const float wx = (q.x / q.w * 0.5f + 0.5f) * float(W),
                            wy = (q.y / q.w * 0.5f + 0.5f) * float(H);
                if (!std::isfinite(wx) || !std::isfinite(wy)) {
                    whole = true;
                    continue;
                }
                x0 = std::min(x0, wx), x1 = std::max(x1, wx), y0 = std::min(y0, wy), y1 = std::max(y1, wy);
            }
        }
    }
    LayerPlan plan;
    plan.planeDepth = behind;
    if (whole) {
        plan.rect = {0, 0, W, H};
        return plan;
    }
    if (!(x0 <= x1) || !(y0 <= y1)) return plan;  // nothing drawn
    auto clampTo = [](float v, int hi) { return int(std::clamp(v, 0.0f, float(hi))); };
    const int left = clampTo(std::floor(x0) - 1, W), right = clampTo(std::ceil(x1) + 1, W);
    const int bottom = clampTo(std::floor(y0) - 1, H), top = clampTo(std::ceil(y1) + 1, H);
    if (left < right && bottom < top) plan.rect = {left, H - top, right - left, top - bottom};
    return plan;
}

// The layer's triangle test (coverage.h): for each walked model, the
// triangles that may cover a sample of the rectangle, part by part in
// their order, written into its kept indices; the layer draws those. A
// model left out (parts of broken triangles, no buffers) draws them all,
// as do all on a driver that rasterises on a GPU, where a triangle
// covering nothing costs next to nothing and the test would only add.
void cullLayer(const LibraryInstance& inst, Walk& w, const PixelRect& rect) {
    const LibraryContext& ctx = context();
    const LayerTargets& t = ctx.framebuffers.layer;
    if (layerCulling == testing::LayerCulling::Off || !t.cpuRasteriser || t.samplePositionCount <= 0) return;
    const bool adaptive = layerCulling == testing::LayerCulling::Adaptive;
    CoverageWindow window;
    window.samples = std::min(t.samplePositionCount, kMaxCoverageSamples);
    for (int k = 0; k < window.samples; ++k) {
        window.sampleX[k] = t.samplePositions[2 * k];
        window.sampleY[k] = t.samplePositions[2 * k + 1];
    }
    // The scissor's pixels, rows from the bottom.
    window.x0 = rect.x;
    window.x1 = rect.x + rect.width;
    window.y0 = ctx.height - (rect.y + rect.height);
    window.y1 = ctx.height - rect.y;
    window.width = float(ctx.width);
    window.height = float(ctx.height);
    const Mat4 viewProjection = multiply(inst.cameraProjection, inst.cameraView);
    for (ModelRecord& rec : w.models) {
        MergedMesh& mm = *rec.model->merged;
        if (!mm.wholeTriangles || mm.indexCopy.empty() || !ensureKeptArray(mm)) continue;
        if (adaptive && mm.untestedLayers > 0) {
            --mm.untestedLayers;
            continue;
        }
        if (w.window.size() < mm.positions.size()) w.window.resize(mm.positions.size());
        if (w.kept.size() < mm.indexCopy.size()) w.kept.resize(mm.indexCopy.size());
        const size_t subs = mm.firstVertex.size() - 1, partCount = mm.partStart.size() - 1;
        if (w.keptCount.size() < partCount) w.keptCount.resize(partCount);
        // A large mesh is shared out over the worker threads, each taking
        // at least kSpreadIndices indices' worth of sub-models and parts.
        const size_t shares = std::max<size_t>(1, mm.indexCopy.size() / kSpreadIndices);
        parallelFor(subs, std::max<size_t>(1, subs / shares), [&](size_t sub) {
            const float* mtx = w.matrices.data() + (size_t(rec.matrixBase) + sub * kMatrixTexels) * 4;
            Mat4 M;
            std::copy(mtx, mtx + 16, M.m.begin());
            const uint32_t v0 = mm.firstVertex[sub], v1 = mm.firstVertex[sub + 1];
            projectToWindow(multiply(viewProjection, M), mm.positions.data() + v0, v1 - v0, window.width,
                            window.height, w.window.data() + v0);
        });
        // Each part's kept triangles at its own first index, then moved
        // together in order.
        parallelFor(partCount, std::max<size_t>(1, partCount / shares), [&](size_t k) {
            const auto i0 = size_t(mm.partStart[k]), i1 = size_t(mm.partStart[k + 1]);
            w.keptCount[k] = keepCoveringTriangles(mm.indexCopy.data() + i0, i1 - i0, w.window.data(), window,
                                                   w.kept.data() + i0);
        });
        rec.keptBase = int32_t(w.keptStart.size());
        size_t n = 0, missing = 0;
        for (size_t k = 0; k < partCount; ++k) {
            w.keptStart.push_back(int32_t(n));
            const uint32_t* from = w.kept.data() + mm.partStart[k];
            if (from != w.kept.data() + n)
                std::memmove(w.kept.data() + n, from, w.keptCount[k].indices * sizeof(uint32_t));
            n += w.keptCount[k].indices;
            missing += w.keptCount[k].missing;
        }
        w.keptStart.push_back(int32_t(n));
        // Triangles facing away cost llvmpipe next to nothing; those that
        // cover nothing cost it some 0.25 us each, the test some 0.03 us
        // a triangle.
        if (missing * kPayingShare < mm.indexCopy.size() / 3) mm.untestedLayers = kUntestedLayers;
        glBindBuffer(GL_COPY_WRITE_BUFFER, mm.keptIndices.get());
        glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(n * sizeof(uint32_t)), w.kept.data());
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
}

// [SECTION] Frame ---------------------------------------------------------------------

// Clears the multisampled target to the background colour.
void clearFrame(const LibraryInstance& inst) {
    const LibraryContext& ctx = context();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.framebuffers.multisampled.get());
    glViewport(0, 0, ctx.width, ctx.height);
    const uint32_t rgb = uiYUV2RGB(inst.backgroundColor);
    // Alpha 1: where no plane covers, the clear colour is kept within range.
    glClearColor(float(rgb >> 24) / 255.0f, float((rgb >> 16) & 0xFF) / 255.0f,
                 float((rgb >> 8) & 0xFF) / 255.0f, 1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Walks and draws one pass over the models from `from`; false when a part
// stopped the frame (after drawing the parts before it).
bool runPass(LibraryInstance& inst, Model3D* from, Pass pass, const ShaderProgram& program, uint64_t frame) {
    Walk& w = walk();
    walkPass(inst, from, pass, frame, w);
    const bool shadowedPath = pass == Pass::ShadowMap || pass == Pass::ShadowedMain;
    PassState ps{inst, pass, program, frame, shadowedPath ? kShadowedMatrixTexels : kMatrixTexels};
    ps.planeFit = pass != Pass::ShadowMap && planeAtFit(inst) != nullptr;
    drawWalk(ps, w);
    frameReport.draws += ps.draws;
    frameReport.triangles += ps.triangles;
    return !w.failed;
}

// Draws the scene's depth as the light sees it into the shadow map, then
// makes the multisampled target the draw target again.
bool drawShadowMap(LibraryInstance& inst, uint64_t frame) {
    const LibraryContext& ctx = context();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.framebuffers.shadow.framebuffer.get());
    glViewport(0, 0, ctx.width, ctx.height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!runPass(inst, first<Model3D>(inst.models), Pass::ShadowMap, *ctx.programs.depth, frame))
        return false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.framebuffers.multisampled.get());
    glViewport(0, 0, ctx.width, ctx.height);
    return true;
}

// The full frame: clear, the shadow-map pass when the instance has shadows,
// then the main pass over every model in list order.
int32_t renderFull(LibraryInstance& inst, uint64_t frame) {
    LibraryContext& ctx = context();
    ctx.framebuffers.contents.layered = false;
    clearFrame(inst);
    if (inst.shadowsEnabled && !drawShadowMap(inst, frame)) return -1;
    const Pass pass = inst.shadowsEnabled ? Pass::ShadowedMain : Pass::Main;
    const ShaderProgram& program =
        inst.shadowsEnabled ? *ctx.programs.shadowedLighting : *ctx.programs.lighting;
    return runPass(inst, first<Model3D>(inst.models), pass, program, frame) ? 0 : -1;
}

// Reads the samples of the layer rectangle back and prepares the layer;
// false when they cannot be read.
bool readLayer(FrameContents& fc, const PixelRect& r) {
    Framebuffers& fb = context().framebuffers;
    fc.samples.resize(size_t(r.width) * size_t(r.height) * size_t(fb.samples) * 4);
    const bool read = r.empty() || readLayerSamples(fb, r.x, r.y, r.width, r.height, fc.samples.data());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb.multisampled.get());
    if (read) fc.layer.prepare(r, fb.samples, fc.samples.data());
    return read;
}

// The layered frame: the models other than the plane into a layer over
// the plane's texture picture.
int32_t renderLayered(LibraryInstance& inst, TextureEntry& background, uint64_t frame) {
    LibraryContext& ctx = context();
    FrameContents& fc = ctx.framebuffers.contents;
    Model3D& plane = *first<Model3D>(inst.models);
    Walk& w = walk();
    walkPass(inst, next(&plane), Pass::Layer, frame, w);
    // With the plane (whose depth a layer may take) and the view, the scene
    // decides the layer, its rectangle too.
    pushBits(w.scene, plane.position);
    pushBits(w.scene, plane.scale);
    pushBits(w.scene, plane.planeMesh);
    pushBits(w.scene, std::array<int32_t, 2>{ctx.width, ctx.height});
    pushBits(w.scene, inst.cameraProjection);
    pushBits(w.scene, inst.cameraView);
    pushBits(w.scene, std::array<Vec3, 4>{inst.lightPosition, inst.lightAmbientColor, inst.lightDiffuseColor,
                                          inst.lightSpecularColor});

    frameReport.layered = true;
    fc.layered = true;
    fc.frame = frame;
    fc.background.capture(*background.currentImage, background.type == 1);
    if (!w.failed && layerReuse && fc.sceneValid && fc.scene == w.scene) {
        frameReport.reused = true;
        frameReport.rect = fc.layer.rect;
        return 0;
    }
    fc.sceneValid = false;
    const LayerPlan plan = planLayer(inst, plane, w);
    frameReport.rect = plan.rect;
    frameReport.planeDepth = plan.planeDepth;
    if (!plan.rect.empty()) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.framebuffers.layer.framebuffer.get());
        glViewport(0, 0, ctx.width, ctx.height);
        glEnable(GL_SCISSOR_TEST);
        glScissor(plan.rect.x, ctx.height - (plan.rect.y + plan.rect.height), plan.rect.width,
                  plan.rect.height);
        glClearColor(0, 0, 0, 0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const PlaneDepth pd{&plane, int32_t(w.matrices.size() / 4)};
        const PlaneDepth* depth = nullptr;
        if (plan.planeDepth) {
            if (mergedIsCurrent(plane) || buildMerged(plane)) {
                pushMatrix(w.matrices, subModelMatrix(modelBase(plane, false), plane,
                                                      *first<SubModel3D>(plane.subModels), false));
                depth = &pd;
            } else {
                w.failed = true;
            }
        }
        cullLayer(inst, w, plan.rect);
        PassState ps{inst, Pass::Layer, *ctx.programs.layer, frame, kMatrixTexels};
        drawWalk(ps, w, depth);
        frameReport.draws += ps.draws;
        frameReport.triangles += ps.triangles;
        glDisable(GL_SCISSOR_TEST);
    }
    if (!readLayer(fc, plan.rect)) {
        // The frame in full instead; its reports were made by the walk.
        frameReport = {};
        const MutedReports quiet;
        return renderFull(inst, frame);
    }
    if (w.failed) return -1;
    fc.scene.swap(w.scene);
    fc.sceneValid = true;
    return 0;
}

int32_t renderFrame(LibraryInstance& inst) {
    LibraryContext& ctx = context();
    const uint64_t frame = ++ctx.frameSerial;
    frameReport = {};
    if (TextureEntry* background = layerBackground(inst)) return renderLayered(inst, *background, frame);
    return renderFull(inst, frame);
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
