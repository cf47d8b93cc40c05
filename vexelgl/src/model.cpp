// model.cpp: model records, the creation path and removal (see model.h).
#include "model.h"

#include <memory>

namespace {
constexpr const char* kLogSource = "src\\model";
}  // namespace

namespace vx {

Model3D* findModel(LibraryInstance& inst, int32_t id) {
    for (Model3D* m = first<Model3D>(inst.models); m; m = next(m))
        if (m->id == id) return m;
    VX_ERROR();
    return nullptr;
}

// n counts from 1. The range is checked in 64 bits before narrowing; otherwise 4294967297 would
// wrap to 1 and return the first sub-model.
SubModel3D* nthSubModel(const Model3D& model, int64_t n) {
    if (n < 1 || n > INT32_MAX) return nullptr;
    return reinterpret_cast<SubModel3D*>(listNth(&model.subModels, static_cast<int32_t>(n)));
}

// With start set, the box is replaced by the first point, so its old contents cannot leak in: x
// values 5 and 7 give 5..7. A later call without start and with x = 2 widens that to 2..7.
void extendBounds(Box& box, std::span<const Vec3f> positions, bool start) {
    if (positions.empty()) return;
    if (start) {
        const Vec3f p = positions.front();
        box = {p.x, p.x, p.y, p.y, p.z, p.z};
    }
    for (const Vec3f& p : positions) {
        if (p.x < box.minX) box.minX = p.x;
        if (p.x > box.maxX) box.maxX = p.x;
        if (p.y < box.minY) box.minY = p.y;
        if (p.y > box.maxY) box.maxY = p.y;
        if (p.z < box.minZ) box.minZ = p.z;
        if (p.z > box.maxZ) box.maxZ = p.z;
    }
}

// Rebuilt from nothing on each call, by shifting every sub-model's box by its position; no
// rotation or scale enters. A box of x -1..1 at position 10 becomes 9..11, and a second of 0..2 at
// position 0 makes the model 0..11. Without sub-models the box stays at its default.
void updateModelBounds(Model3D& model) {
    model.boundingBox = Box{};
    bool firstSub = true;
    for (SubModel3D* s = first<SubModel3D>(model.subModels); s; s = next(s)) {
        const Box b = s->boundingBox;
        const Box shifted{b.minX + s->position.x, b.maxX + s->position.x, b.minY + s->position.y,
                          b.maxY + s->position.y, b.minZ + s->position.z, b.maxZ + s->position.z};
        Box& m = model.boundingBox;
        // The first box is copied, not merged, because the default box would otherwise count as
        // part of the model.
        if (firstSub) {
            m = shifted;
            firstSub = false;
            continue;
        }
        if (shifted.minX < m.minX) m.minX = shifted.minX;
        if (shifted.maxX > m.maxX) m.maxX = shifted.maxX;
        if (shifted.minY < m.minY) m.minY = shifted.minY;
        if (shifted.maxY > m.maxY) m.maxY = shifted.maxY;
        if (shifted.minZ < m.minZ) m.minZ = shifted.minZ;
        if (shifted.maxZ > m.maxZ) m.maxZ = shifted.maxZ;
    }
}

namespace {

// Leaves the new buffer bound to target, which uploadSharedPart relies on for the calls that
// follow.
template <class T>
GLuint bufferOf(GLenum target, const std::vector<T>& data) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    glBufferData(target, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
    return name;
}

}  // namespace

// Expects a part that holds no buffers yet, since their names are overwritten here.
void uploadSharedPart(SubModel3D& sub, uint32_t p, const SharedMesh& mesh) {
    MeshPart& part = sub.parts[p];
    if (part.vertexArray == 0) glGenVertexArrays(1, &part.vertexArray);
    glBindVertexArray(part.vertexArray);
    part.positionBuffer = bufferOf(GL_ARRAY_BUFFER, mesh.positions);
    // The attribute takes its data from the array buffer bound at this moment, so this must come
    // before the next bufferOf call.
    glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(kAttribPosition);
    part.uvBuffer = bufferOf(GL_ARRAY_BUFFER, mesh.uvs);
    glVertexAttribPointer(kAttribUv, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(kAttribUv);
    part.normalBuffer = bufferOf(GL_ARRAY_BUFFER, mesh.normals);
    glVertexAttribPointer(kAttribNormal, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(kAttribNormal);
    // The element buffer binding belongs to the vertex array, so the indices have to be uploaded
    // while that array is still bound.
    part.indexBuffer = bufferOf(GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
    part.indexCount = static_cast<int32_t>(mesh.indices.size());
    part.textureId = 0;
    glBindVertexArray(0);
}

bool uploadMeshPart(SubModel3D& sub, uint32_t p, const MeshInput& mesh) {
    CornerStreams corners;
    // Expansion runs before any GL call, so a refused mesh leaves the part untouched.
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
    bool startBox = true;
    for (uint32_t p = 0; p < sub->partCount; ++p) {
        const MeshInput& mesh = parts[p];
        // startBox stays set until a part has positions. Clearing it on an empty leading part
        // would merge the first real part into the default box.
        if (!mesh.positions.empty()) {
            extendBounds(sub->boundingBox, mesh.positions, startBox);
            startBox = false;
        }
        if (!uploadMeshPart(*sub, p, mesh)) return nullptr;
    }
    return sub.release();
}

// Accepts null and half-built sub-models, skipping names that are 0. It does not unlink, so a
// listed sub-model must be taken off its list first.
void destroySubModel(SubModel3D* sub) {
    if (!sub) return;
    for (MeshPart& part : sub->parts) {
        const GLuint buffers[4] = {part.positionBuffer, part.uvBuffer, part.normalBuffer, part.indexBuffer};
        for (GLuint b : buffers)
            if (b) glDeleteBuffers(1, &b);
        if (part.vertexArray) glDeleteVertexArrays(1, &part.vertexArray);
        part = MeshPart{};
    }
    delete sub;
}

int32_t appendModel(LibraryInstance& inst, Model3D* model) {
    updateModelBounds(*model);
    // Ids come from a counter, not from the list position, so removing one model leaves the ids of
    // the others unchanged.
    model->id = inst.nextModelId++;
    listAppend(&inst.models, &model->node);
    return model->id;
}

namespace {

void destroyUnlinked(Model3D* model) {
    // Takes the head afresh each time, so no link is read from a freed node.
    while (ZelNode* n = listFirst(&model->subModels)) {
        listUnlink(&model->subModels, n);
        destroySubModel(reinterpret_cast<SubModel3D*>(n));
    }
    delete model;
}

}  // namespace

int32_t addModel(LibraryInstance& inst, std::span<const SubModelInput> subModels) {
    // Owned until appended, so a refused part or a throw frees what was built.
    std::unique_ptr<Model3D, void (*)(Model3D*)> model(new Model3D(), destroyUnlinked);
    for (const SubModelInput& in : subModels) {
        SubModel3D* sub = buildSubModel(in.parts, in.position);
        if (!sub) return 0;  // buildSubModel has reported
        listAppend(&model->subModels, &sub->node);
    }
    // The guard lets go before appendModel runs; from then on the instance's list holds the model.
    return appendModel(inst, model.release());
}

int32_t addSingleMeshModel(LibraryInstance& inst, const MeshInput& mesh) {
    const SubModelInput sub{{mesh}, {0, 0, 0}};
    return addModel(inst, std::span(&sub, 1));
}

// Pass unlink as false only for a model that is not on the instance's list. The model is freed
// either way.
void destroyModel(LibraryInstance& inst, Model3D* model, bool unlink) {
    if (unlink) listUnlink(&inst.models, &model->node);
    destroyUnlinked(model);
}

void destroyAllModels(LibraryInstance& inst) {
    while (ZelNode* n = listFirst(&inst.models)) destroyModel(inst, reinterpret_cast<Model3D*>(n), true);
}

}  // namespace vx

using namespace vx;

extern "C" VX3D_API int32_t vx3dRemove3DModel(LibraryInstance* instance, int32_t modelId) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        Model3D* m = findModel(inst, modelId);
        // An unknown id is reported twice, once in findModel and once here.
        if (!m) return VX_FAIL(-1);
        destroyModel(inst, m, true);
        return 0;
    });
}
