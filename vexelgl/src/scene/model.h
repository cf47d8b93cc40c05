// model.h: models, sub-models and the one creation path every builder uses.
//
// A Model3D is an ordered list of SubModel3D records with one transform and
// one material; a sub-model has one or two parts, each an indexed triangle
// mesh in GL buffers with its own texture id. Builders describe their
// geometry as MeshInput (mesh.h) per part; buildSubModel expands, shares and
// uploads it, appendModel gives the model its id and appends it.
#pragma once

#include <GL/glew.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "3dlib.h"
#include "gpu/glname.h"
#include "matrix.h"
#include "scene/bounds.h"
#include "scene/mesh.h"

namespace vx {

// GL buffers holding one or more meshes: positions, texture coordinates,
// normals and indices. A builder of many sub-models (text) puts them all
// into one set. Created with its four names; deleted, once, with the last
// vertex array that reads it (every model operation runs with the GL
// context current).
struct GlBuffers {
    GlBufferName position, uv, normal, index;

    GlBuffers();
};

// A vertex array object recording the attribute bindings from an origin in
// shared buffers; the parts drawing from it name their vertices relative to
// that origin (a base vertex), so one array may serve several parts.
struct GlVertexArray {
    std::shared_ptr<GlBuffers> buffers;  // declared first: outlives the array's name
    GlVertexArrayName name;              // empty until recorded
    int32_t firstVertex = 0;             // origin of positions and normals, in vertices
    int32_t firstUv = 0;                 // origin of texture coordinates
    // Names this array among all the process ever makes: what is stored
    // behind it never changes once it draws, so a copy of its meshes (the
    // merged mesh below) stays valid while it names the same serial.
    uint64_t serial = nextSerial();

    GlVertexArray(std::shared_ptr<GlBuffers> b, int32_t vertex, int32_t uv)
        : buffers(std::move(b)), firstVertex(vertex), firstUv(uv) {}
    // Generates the name and records the bindings; left unbound.
    void record();

  private:
    static uint64_t nextSerial() {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }
};

// One drawable mesh: vertexCount vertices from baseVertex of its array's
// origin, indexCount indices (numbered from the part's first vertex) from
// firstIndex of the index buffer.
struct MeshPart {
    std::shared_ptr<GlVertexArray> vertexArray;
    int32_t baseVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
    int32_t textureId = 0;
};

// Collects the meshes of many parts into one GlBuffers, stored once by
// finish(); parts taken before finish() draw nothing until then. Makes no
// GL call until the first add.
class MeshBatch {
  public:
    // Appends meshes[k] for parts[k] (texture id 0), one after another
    // behind one vertex array. False (reported) when the batch would
    // outgrow what GL counts and offsets address.
    bool add(std::span<const SharedMesh* const> meshes, std::span<MeshPart> parts);
    // Parts drawing the vertices and indices of `like` (the parts of one
    // add) with texture coordinates of their own, which finish's `fill`
    // writes at `uvOffset` of its span. False (reported) when full.
    bool addUvs(std::span<const MeshPart> like, std::span<MeshPart> parts, size_t& uvOffset);
    // Stores the meshes. `fill` receives all texture coordinates and where
    // those of the addUvs calls start (each at its uvOffset from there) and
    // may write over any. False (reported) when the buffers cannot be
    // written.
    bool finish(const std::function<void(std::span<Vec2f> uvs, size_t laterStart)>& fill);

  private:
    std::shared_ptr<GlBuffers> buffers_;  // made by the first add
    SharedMesh all_;
    size_t laterUvs_ = 0;
    std::vector<std::shared_ptr<GlVertexArray>> arrays_, laterArrays_;
};

struct SubModel3D {
    ZelNode node;  // first: sub-models are nodes of Model3D::subModels
    uint32_t partCount = 0;
    std::vector<MeshPart> parts;
    Box boundingBox;
    Vec3 position{0, 0, 0};
    Vec3 rotation{0, 0, 0};
    Vec3 scale{1, 1, 1};
    float alpha = 1.0f;  // multiplies its parts' texture alpha (vx3dSet3DSubModelAlpha), 0 to 1
};

// Every part of a model in one set of buffers, in drawing order (sub-models
// in list order, their parts in order), each vertex tagged with its
// sub-model's ordinal and whether it belongs to a part 1: one draw then
// covers a run of parts, each vertex placed by its own sub-model's matrix
// and textured by its part's texture, in the order the parts' own draws
// would have had. Built by the renderer from the parts' buffers when they
// first draw, and again when a part's mesh changes (`source` no longer
// matches the parts).
struct MergedMesh {
    struct Vertex {
        Vec3f position;
        Vec2f uv;
        Vec3f normal;
        uint32_t range;  // sub-model ordinal << 1 | (part == 1)
    };
    // What one part was copied from.
    struct Source {
        uint64_t serial = 0;  // its vertex array's, 0 when it has none
        int32_t baseVertex = 0, vertexCount = 0, firstIndex = 0, indexCount = 0;
        bool operator==(const Source&) const = default;
    };

    GlBufferName vertices, indices;
    GlVertexArrayName array;
    std::vector<Source> source;           // per part, in drawing order
    std::vector<int32_t> partStart;       // first index of each part, then the total
    std::vector<uint32_t> partsBefore;    // per sub-model: parts of the sub-models before it
    std::vector<std::optional<Box>> box;  // per sub-model: the box of the vertices it draws

    // What a layer's triangle test reads (coverage.h): a copy of every
    // vertex's position and of the indices, where each sub-model's vertices
    // start (then the total), and whether every part holds whole triangles.
    std::vector<Vec3f> positions;
    std::vector<uint32_t> indexCopy;
    std::vector<uint32_t> firstVertex;
    bool wholeTriangles = true;
    // The triangles a layer draws, rewritten every layer, and a vertex
    // array drawing the same vertices with them; made by the first layer.
    GlBufferName keptIndices;
    GlVertexArrayName keptArray;
    // Layers still to draw every triangle untested, because the last test
    // left out too few facing the view to pay for itself.
    uint32_t untestedLayers = 0;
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
    // The last scale fit (fitScaleToView): the depth it was made for, the
    // scale it found and whether that reaches the view's edges; a model
    // still at that depth and scale fills the view.
    float fitDepth = 0, fitScale = 0;
    bool fitted = false;
    // The background plane: the serial of the mesh it was made with (0 for
    // every other model).
    uint64_t planeMesh = 0;
    std::unique_ptr<MergedMesh> merged;  // the renderer's copy of the meshes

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

// Widens a box over positions (bounds.h); `start` first sets the box to the
// first position.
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

// A model under construction, not yet in the instance's list: if the build
// stops (a refused part, an exception), the model and the sub-models added
// so far go with their GL objects and nothing is unlinked.
class PendingModel {
  public:
    // Frees a model that is in no list, with its sub-models.
    struct Discard {
        void operator()(Model3D* model) const;
    };

    Model3D& model() { return *model_; }
    void add(SubModel3D* sub) { listAppend(&model_->subModels, &sub->node); }
    // appendModel: the model's id, after which the instance owns it.
    int32_t append(LibraryInstance& inst);

  private:
    std::unique_ptr<Model3D, Discard> model_{new Model3D()};
};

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
