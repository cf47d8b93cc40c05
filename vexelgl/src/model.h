// model.h: models, sub-models and the one creation path every builder uses.
//
// A Model3D is an ordered list of SubModel3D records with one transform and
// one material; a sub-model has one or two parts, each an indexed triangle
// mesh in GL buffers with its own texture id. Builders describe their
// geometry as MeshInput (mesh.h) per part; buildSubModel expands, shares and
// uploads it, appendModel gives the model its id and appends it.
#pragma once

#include <GL/glew.h>

#include <span>
#include <vector>

#include "3dlib.h"
#include "matrix.h"
#include "mesh.h"

namespace vx {

struct Box {
    float minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
};

// One drawable mesh. Every part records its attribute bindings in its own
// vertex array object at upload, so a draw binds one object.
struct MeshPart {
    GLuint vertexArray = 0;
    GLuint positionBuffer = 0;
    GLuint uvBuffer = 0;
    GLuint normalBuffer = 0;
    GLuint indexBuffer = 0;
    int32_t indexCount = 0;
    int32_t textureId = 0;
};

struct SubModel3D {
    ZelNode node;  // first: sub-models are nodes of Model3D::subModels
    uint32_t partCount = 0;
    std::vector<MeshPart> parts;
    Box boundingBox;
    Vec3 position{0, 0, 0};
    Vec3 rotation{0, 0, 0};
    Vec3 scale{1, 1, 1};
};

struct Model3D {
    ZelNode node;  // first: models are nodes of LibraryInstance::models
    int32_t id = 0;
    ZelList subModels{};
    Box boundingBox;
    Vec3 position{0, 0, 0};
    Vec3 scale{1, 1, 1};
    Vec3 localRotation{0, 0, 0};
    Vec3 worldRotation{0, 0, 0};
    Vec3 specularColor{0, 0, 0};
    float shininess = 32.0f;
    uint8_t fullAmbientLight = 0;

    Model3D() { listInit(&subModels); }
};

// Iteration over a host list of records whose first member is the node.
template <class T>
T* first(const ZelList& list) {
    return reinterpret_cast<T*>(listFirst(&list));
}
template <class T>
T* next(const T* record) {
    return reinterpret_cast<T*>(listNext(&record->node));
}
template <class T, class F>
void forEach(const ZelList& list, F&& f) {
    for (T* r = first<T>(list); r; r = next(r)) f(*r);
}

// The model with that id, or null after an error report.
Model3D* findModel(LibraryInstance& inst, int32_t id);
// The n-th sub-model (from 1) of a model, or null (no report).
SubModel3D* nthSubModel(const Model3D& model, int64_t n);

// Widens a box over positions with strict comparisons; `start` first sets
// the box to the first position.
void extendBounds(Box& box, std::span<const Vec3f> positions, bool start);
// Model box = union of the sub-model boxes shifted by their positions; all
// zeros without sub-models.
void updateModelBounds(Model3D& model);

// Expands, shares and uploads one part; the sub-model's part p receives its
// vertex array, buffers and index count, texture id 0. Returns false (after
// a report) for an input whose indices lie outside its arrays.
bool uploadMeshPart(SubModel3D& sub, uint32_t p, const MeshInput& mesh);
// Uploads an already shared mesh into part p.
void uploadSharedPart(SubModel3D& sub, uint32_t p, const SharedMesh& mesh);

// A new sub-model with parts.size() parts built from the inputs; its box
// covers every part's input positions. Null after a report on failure, with
// nothing left behind.
SubModel3D* buildSubModel(std::span<const MeshInput> parts, Vec3 position = {0, 0, 0});
// Deletes the GL objects of every part, once, and frees the record.
void destroySubModel(SubModel3D* sub);

// Computes the model box, takes the next id and appends the model.
int32_t appendModel(LibraryInstance& inst, Model3D* model);
// Builds a model of the given sub-models (each a list of part inputs) and
// appends it; 0 after a report when any part fails (nothing is appended and
// no id is used).
struct SubModelInput {
    std::vector<MeshInput> parts;
    Vec3 position{0, 0, 0};
};
int32_t addModel(LibraryInstance& inst, std::span<const SubModelInput> subModels);
// One sub-model of one part: the common case.
int32_t addSingleMeshModel(LibraryInstance& inst, const MeshInput& mesh);

// Destroys the model's sub-models and the record; unlinks it first if asked.
void destroyModel(LibraryInstance& inst, Model3D* model, bool unlink);
void destroyAllModels(LibraryInstance& inst);

}  // namespace vx
