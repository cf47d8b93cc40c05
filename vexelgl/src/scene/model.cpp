// model.cpp: model records, the creation path and removal (see model.h).
#include "scene/model.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {
constexpr const char* kLogSource = "src\\model";
}  // namespace

namespace vx {

// Walks the list in order, so the cost grows with the number of models. A miss is reported here
// before null is returned.
Model3D* findModel(LibraryInstance& inst, int32_t id) {
    for (Model3D* m = first<Model3D>(inst.models); m; m = next(m))
        if (m->id == id) return m;
    VX_ERROR();
    return nullptr;
}

SubModel3D* nthSubModel(const Model3D& model, int64_t n) {
    // The range is checked on the 64-bit value before the cast: 4294967297 would otherwise narrow
    // to 1 and pick the first sub-model.
    if (n < 1 || n > INT32_MAX) return nullptr;
    return reinterpret_cast<SubModel3D*>(listNth(&model.subModels, static_cast<int32_t>(n)));
}

void extendBounds(Box& box, std::span<const Vec3f> positions, bool start) {
    if (positions.empty()) return;
    std::optional<Box> widened;
    // With start set, the optional stays empty, so the box begins at the first position instead of
    // also covering whatever box held before. The early return for no positions is what makes the
    // dereference below valid.
    if (!start) widened = box;
    for (const Vec3f& p : positions) widen(widened, {p.x, p.y, p.z});
    box = *widened;
}

void updateModelBounds(Model3D& model) {
    std::optional<Box> all;
    forEach<SubModel3D>(model.subModels, [&](const SubModel3D& s) {
        // Only the sub-model's position enters the model box; its rotation and scale do not. A box
        // spanning x 0 to 2 at position x 5 contributes 5 to 7.
        merge(all, s.boundingBox.shifted({s.position.x, s.position.y, s.position.z}));
    });
    model.boundingBox = all.value_or(Box{});
}

namespace {

template <class T>
void fillBuffer(const GlBufferName& name, const std::vector<T>& data) {
    // Index data goes through GL_ARRAY_BUFFER too. A buffer object is not tied to one target,
    // while the element array binding belongs to the bound vertex array and would be changed by
    // using it here.
    glBindBuffer(GL_ARRAY_BUFFER, name.get());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

GlBuffers::GlBuffers()
    : position(GlBufferName::generate()),
      uv(GlBufferName::generate()),
      normal(GlBufferName::generate()),
      index(GlBufferName::generate()) {
    // Binding makes the objects, so vertex arrays can record them before
    // their contents are stored.
    for (const GlBufferName* n : {&position, &uv, &normal, &index}) glBindBuffer(GL_ARRAY_BUFFER, n->get());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GlVertexArray::record() {
    auto at = [](int32_t first, size_t bytes) {
        // With a buffer bound, GL reads the attribute pointer as a byte offset: origin 10 with
        // 12-byte positions gives 120.
        return reinterpret_cast<const void*>(uintptr_t(first) * bytes);
    };
    name = GlVertexArrayName::generate();
    glBindVertexArray(name.get());
    // Each attribute pointer captures the buffer bound to GL_ARRAY_BUFFER at the time of its call,
    // so each bind must come just before its pointer.
    glBindBuffer(GL_ARRAY_BUFFER, buffers->position.get());
    glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, 0, at(firstVertex, sizeof(Vec3f)));
    glEnableVertexAttribArray(kAttribPosition);
    glBindBuffer(GL_ARRAY_BUFFER, buffers->uv.get());
    glVertexAttribPointer(kAttribUv, 2, GL_FLOAT, GL_FALSE, 0, at(firstUv, sizeof(Vec2f)));
    glEnableVertexAttribArray(kAttribUv);
    glBindBuffer(GL_ARRAY_BUFFER, buffers->normal.get());
    glVertexAttribPointer(kAttribNormal, 3, GL_FLOAT, GL_FALSE, 0, at(firstVertex, sizeof(Vec3f)));
    glEnableVertexAttribArray(kAttribNormal);
    // The element binding is stored in the vertex array, so it is made while the array is bound
    // and left in place; the array is unbound first, or clearing the binding would be recorded.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers->index.get());
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

namespace {

// The counts and offsets of GL draws and attribute pointers are 32-bit.
bool fits(size_t have, size_t more) {
    // Compares by subtraction so that the sum cannot wrap; the first test keeps the subtraction
    // from going below zero. With have at INT32_MAX, only more == 0 fits.
    return have <= size_t(INT32_MAX) && more <= size_t(INT32_MAX) - have;
}

// Vertices the parts of one vertex array span from its origin.
size_t spanOf(std::span<const MeshPart> parts) {
    size_t n = 0;
    for (const MeshPart& p : parts) n = std::max(n, size_t(p.baseVertex) + size_t(p.vertexCount));
    return n;
}

}  // namespace

bool MeshBatch::add(std::span<const SharedMesh* const> meshes, std::span<MeshPart> parts) {
    size_t vertices = 0, indices = 0;
    for (const SharedMesh* m : meshes) {
        vertices += m->positions.size();
        indices += m->indices.size();
    }
    // Tested before anything is appended, so a refused call leaves the batch as it was.
    if (!fits(all_.positions.size(), vertices) || !fits(all_.indices.size(), indices)) return VX_FAIL(false);
    if (!buffers_) buffers_ = std::make_shared<GlBuffers>();
    // The origins are the ends of the collected data, so the array must be made before the loop
    // appends to it.
    auto array =
        std::make_shared<GlVertexArray>(buffers_, int32_t(all_.positions.size()), int32_t(all_.uvs.size()));
    int32_t base = 0;
    for (size_t k = 0; k < meshes.size(); ++k) {
        const SharedMesh& m = *meshes[k];
        // baseVertex counts from this array's origin, firstIndex from the start of the whole index
        // buffer. With 100 vertices and 300 indices already held, two meshes of 4 vertices and 6
        // indices get bases 0 and 4, first indices 300 and 306, and an array origin of 100.
        parts[k] = MeshPart{
            array, base, int32_t(m.positions.size()), int32_t(all_.indices.size()), int32_t(m.indices.size()),
            0};
        base += int32_t(m.positions.size());
        append(all_.positions, m.positions);
        append(all_.uvs, m.uvs);
        append(all_.normals, m.normals);
        // Indices are copied unchanged because they count from their own mesh's first vertex; the
        // part's baseVertex supplies the rest.
        append(all_.indices, m.indices);
    }
    arrays_.push_back(std::move(array));
    return true;
}

bool MeshBatch::addUvs(std::span<const MeshPart> like, std::span<MeshPart> parts, size_t& uvOffset) {
    // Reserves one texture coordinate per vertex that the parts span, so the same baseVertex
    // serves positions and coordinates alike. If like spans 150 vertices and 40 are already
    // reserved, uvOffset is 40 and the total becomes 190.
    const size_t n = spanOf(like);
    if (like.empty() || !fits(laterUvs_, n)) return VX_FAIL(false);
    uvOffset = laterUvs_;
    laterUvs_ += n;
    // The texture coordinate origin is known once the batch's own ones are
    // counted: finish() moves it there.
    auto array =
        std::make_shared<GlVertexArray>(buffers_, like.front().vertexArray->firstVertex, int32_t(uvOffset));
    for (size_t k = 0; k < like.size(); ++k) {
        parts[k] = like[k];
        parts[k].vertexArray = array;
        parts[k].textureId = 0;
    }
    laterArrays_.push_back(std::move(array));
    return true;
}

bool MeshBatch::finish(const std::function<void(std::span<Vec2f>, size_t)>& fill) {
    if (!buffers_) return true;  // nothing was added
    const GlBuffers& b = *buffers_;
    fillBuffer(b.position, all_.positions);
    fillBuffer(b.normal, all_.normals);
    fillBuffer(b.index, all_.indices);
    const size_t own = all_.uvs.size();
    if (!fits(own, laterUvs_)) return VX_FAIL(false);
    // The texture coordinates are written straight into the buffer.
    const size_t bytes = (own + laterUvs_) * sizeof(Vec2f);
    glBindBuffer(GL_ARRAY_BUFFER, b.uv.get());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_STATIC_DRAW);
    // Mapping a zero-length range is an error in GL, so without texture coordinates fill is not
    // called.
    if (bytes > 0) {
        void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes),
                                        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        if (!mapped) {
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            return VX_FAIL(false);
        }
        const std::span<Vec2f> uvs(static_cast<Vec2f*>(mapped), own + laterUvs_);
        // The batch's own coordinates go in first, so fill can overwrite them. The mapping is
        // write-only and its old contents are discarded: fill must not read from the span, and has
        // to write every range reserved by addUvs.
        std::copy(all_.uvs.begin(), all_.uvs.end(), uvs.begin());
        fill(uvs, own);
        // GL returns false when the stored data was lost while mapped; the contents are then
        // undefined, so this counts as a failure.
        const bool kept = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
        if (!kept) {
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            return VX_FAIL(false);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Must precede record(), which bakes firstUv into the attribute pointer. With 500 own
    // coordinates, an offset of 40 becomes 540.
    for (auto& array : laterArrays_) array->firstUv += int32_t(own);
    for (auto& array : arrays_) array->record();
    for (auto& array : laterArrays_) array->record();
    all_ = SharedMesh{};
    // The parts hold shared pointers to their arrays, so these outlive the batch's lists.
    arrays_.clear();
    laterArrays_.clear();
    return true;
}

void uploadSharedPart(SubModel3D& sub, uint32_t p, const SharedMesh& mesh) {
    auto buffers = std::make_shared<GlBuffers>();
    fillBuffer(buffers->position, mesh.positions);
    fillBuffer(buffers->uv, mesh.uvs);
    fillBuffer(buffers->normal, mesh.normals);
    fillBuffer(buffers->index, mesh.indices);
    auto array = std::make_shared<GlVertexArray>(std::move(buffers), 0, 0);
    array->record();
    // The part is assigned last, and the array now holds the buffers: replacing an earlier mesh
    // drops its hold on the old ones.
    sub.parts[p] =
        MeshPart{std::move(array), 0, int32_t(mesh.positions.size()), 0, int32_t(mesh.indices.size()), 0};
}

bool uploadMeshPart(SubModel3D& sub, uint32_t p, const MeshInput& mesh) {
    CornerStreams corners;
    if (expandFaces(mesh, corners) != ExpandResult::Ok) {
        VX_ERROR();
        return false;
    }
    SharedMesh shared;
    shareVertices(corners, shared);
    uploadSharedPart(sub, p, shared);
    return true;
}

SubModel3D* buildSubModel(std::span<const MeshInput> parts, Vec3 position) {
    // Owned with its GL objects until returned: a refused part or a throw
    // releases the parts built so far.
    std::unique_ptr<SubModel3D, void (*)(SubModel3D*)> sub(new SubModel3D(), destroySubModel);
    sub->partCount = static_cast<uint32_t>(parts.size());
    sub->parts.resize(parts.size());
    sub->position = position;
    // Cleared by the first part that has positions, so empty leading parts do not pull the default
    // box into the result.
    bool startBox = true;
    for (uint32_t p = 0; p < sub->partCount; ++p) {
        const MeshInput& mesh = parts[p];
        if (!mesh.positions.empty()) {
            extendBounds(sub->boundingBox, mesh.positions, startBox);
            startBox = false;
        }
        if (!uploadMeshPart(*sub, p, mesh)) return nullptr;
    }
    return sub.release();
}

void destroySubModel(SubModel3D* sub) {
    delete sub;  // each part's vertex array and buffers go with their last holder
}

int32_t appendModel(LibraryInstance& inst, Model3D* model) {
    updateModelBounds(*model);
    // The id is taken only here, once the model is complete, so an abandoned build uses none.
    model->id = inst.nextModelId++;
    listAppend(&inst.models, &model->node);
    return model->id;
}

void PendingModel::Discard::operator()(Model3D* model) const {
    // Takes the head each time and unlinks it before freeing, since the links live inside the
    // record. The cast relies on node being the first member.
    while (ZelNode* n = listFirst(&model->subModels)) {
        listUnlink(&model->subModels, n);
        destroySubModel(reinterpret_cast<SubModel3D*>(n));
    }
    delete model;
}

int32_t PendingModel::append(LibraryInstance& inst) {
    // Ownership is released to the list, leaving this object empty; model() and add() must not be
    // used afterwards.
    return appendModel(inst, model_.release());
}

int32_t addModel(LibraryInstance& inst, std::span<const SubModelInput> subModels) {
    PendingModel pending;
    for (const SubModelInput& in : subModels) {
        SubModel3D* sub = buildSubModel(in.parts, in.position);
        // Leaving here destroys pending, which frees the sub-models already added.
        if (!sub) return 0;  // buildSubModel has reported
        pending.add(sub);
    }
    return pending.append(inst);
}

int32_t addSingleMeshModel(LibraryInstance& inst, const MeshInput& mesh) {
    const SubModelInput sub{{mesh}, {0, 0, 0}};
    return addModel(inst, std::span(&sub, 1));
}

void destroyModel(LibraryInstance& inst, Model3D* model, bool unlink) {
    // Must come before the record is freed, because the node is part of it. Pass false only for a
    // model that is in no list.
    if (unlink) listUnlink(&inst.models, &model->node);
    PendingModel::Discard()(model);
}

void destroyAllModels(LibraryInstance& inst) {
    while (ZelNode* n = listFirst(&inst.models)) destroyModel(inst, reinterpret_cast<Model3D*>(n), true);
}

}  // namespace vx

using namespace vx;

extern "C" VX3D_API int32_t vx3dRemove3DModel(LibraryInstance* instance, int32_t modelId) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        Model3D* m = findModel(inst, modelId);
        if (!m) return VX_FAIL(-1);
        destroyModel(inst, m, true);
        return 0;
    });
}
