// model_test.cpp: model ids, removal, the GL objects of a model's parts,
// caller meshes and model bounds.
#include "scene/model.h"

#include <GL/glew.h>

#include <vector>

#include "instancetest.h"
#include "vxtest.h"

namespace {

using vxtest::countLogs;

// A caller mesh in exactly sized heap arrays (so the address sanitizer sees
// any read past their ends).
struct Mesh {
    // Positions and normals are x, y, z triples and texture coordinates are pairs, all as plain
    // floats.
    std::vector<float> positions, uvs, normals;
    std::vector<int32_t> faces;
    // Returns the new model's id, or 0 when the library refuses the mesh. Sizes are passed in
    // bytes, not in elements.
    int32_t add(LibraryInstance* inst) const {
        return vx3dAddSimple3DModel(inst, positions.data(), bytes(positions), uvs.data(), bytes(uvs),
                                    normals.data(), bytes(normals), faces.data(), bytes(faces));
    }
    template <class T>
    static uint32_t bytes(const std::vector<T>& v) {
        return static_cast<uint32_t>(v.size() * sizeof(T));
    }
};

// Two triangles over -1..1 in x, -0.5..0.5 in y, 0..0.25 in z.
Mesh rectangle() {
    // Each corner takes three face values: position, texture coordinate and normal, counted from
    // 1. Corners 3 and 1 appear in both triangles with the same three values, so the six corners
    // hold only four different vertices.
    return {{-1, -0.5f, 0, 1, -0.5f, 0, 1, 0.5f, 0.25f, -1, 0.5f, 0.25f},
            {0, 0, 1, 0, 1, 1, 0, 1},
            {0, 0, 1},
            {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1}};
}

// Gives the tests the model ids in list order and access to the model behind an id, so they can
// check the library's internal state next to the results of its exports.
class ModelTest : public vxtest::InstanceTest {
  protected:
    std::vector<int32_t> ids() const {
        std::vector<int32_t> out;
        vx::forEach<vx::Model3D>(in_->models, [&](const vx::Model3D& m) { out.push_back(m.id); });
        return out;
    }
    vx::Model3D* model(int32_t id) { return vx::findModel(*in_, id); }
};

// The GL names held by every part of a model.
std::vector<GLuint> buffersOf(const vx::Model3D& m, std::vector<GLuint>* vertexArrays) {
    // Buffer names are returned and vertex array names are appended to the caller's vector, which
    // lets one vector collect the arrays of several models.
    std::vector<GLuint> out;
    vx::forEach<vx::SubModel3D>(m.subModels, [&](const vx::SubModel3D& s) {
        for (const vx::MeshPart& p : s.parts) {
            const vx::GlBuffers& b = *p.vertexArray->buffers;
            out.insert(out.end(), {b.position.get(), b.uv.get(), b.normal.get(), b.index.get()});
            vertexArrays->push_back(p.vertexArray->name.get());
        }
    });
    return out;
}

// [SECTION] Ids and removal ------------------------------------------------------------

TEST_F(ModelTest, CallerModelsStartAtTwoAndIdsAreNeverReused) {
    // A new instance already owns model 1, its background plane, so callers' ids begin at 2.
    EXPECT_EQ(ids(), std::vector<int32_t>{1});
    const int32_t a = rectangle().add(inst_);
    EXPECT_EQ(a, 2);
    // Removes the model with the highest id. Were the next id derived from the models still in the
    // list, the following add would return 2 again; a counter gives 3.
    ASSERT_EQ(vx3dRemove3DModel(inst_, a), 0);
    EXPECT_EQ(rectangle().add(inst_), 3);
    EXPECT_EQ(rectangle().add(inst_), 4);
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(in_->nextModelId, 5);
    EXPECT_EQ(countLogs(4, "src\\model"), 0);
}

TEST_F(ModelTest, RemovingAnUnknownIdChangesNothing) {
    const int32_t a = rectangle().add(inst_);
    const int32_t b = rectangle().add(inst_);
    ASSERT_EQ(vx3dRemove3DModel(inst_, a), 0);
    // Covers an id that was valid once, tried twice, one that was never given out, and two below
    // the first id.
    for (int32_t id : {a, a, 99, 0, -1}) {
        loggerClear();
        EXPECT_EQ(vx3dRemove3DModel(inst_, id), -1) << id;
        EXPECT_EQ(countLogs(4, "src\\model"), 2) << id;  // the lookup's and the export's
        EXPECT_EQ(ids(), (std::vector<int32_t>{1, b}));
    }
    EXPECT_EQ(in_->nextModelId, 4);
}

TEST_F(ModelTest, RemovalAndExitReleaseEveryGlObjectOnce) {
    // A second instance keeps the context alive across the first one's exit.
    LibraryInstance* other = make();
    ASSERT_NE(other, nullptr);
    const int32_t a = rectangle().add(inst_);
    const int32_t b = rectangle().add(inst_);
    // The names are collected before the removal, because the parts that hold them go away with
    // the model. Model b and the plane share the Rest vectors, as both have to outlive the removal
    // of a.
    std::vector<GLuint> arraysA, arraysRest;
    const std::vector<GLuint> buffersA = buffersOf(*model(a), &arraysA);
    std::vector<GLuint> buffersRest = buffersOf(*model(b), &arraysRest);
    const std::vector<GLuint> plane = buffersOf(*model(1), &arraysRest);
    buffersRest.insert(buffersRest.end(), plane.begin(), plane.end());
    // glIsBuffer is true only for a name that has been bound at least once and not deleted, so
    // this also proves that the objects exist before their release is tested.
    for (GLuint name : buffersA) EXPECT_TRUE(glIsBuffer(name));
    for (GLuint name : arraysA) EXPECT_TRUE(glIsVertexArray(name));

    ASSERT_EQ(vx3dRemove3DModel(inst_, a), 0);
    for (GLuint name : buffersA) EXPECT_FALSE(glIsBuffer(name)) << name;
    for (GLuint name : arraysA) EXPECT_FALSE(glIsVertexArray(name)) << name;
    // Removing one model must leave the buffers of the others alone.
    for (GLuint name : buffersRest) EXPECT_TRUE(glIsBuffer(name)) << name;

    // From here on the queries rely on the context that the second instance keeps alive.
    exit(inst_);
    for (GLuint name : buffersRest) EXPECT_FALSE(glIsBuffer(name)) << name;
    for (GLuint name : arraysRest) EXPECT_FALSE(glIsVertexArray(name)) << name;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The other instance's plane is untouched.
    ASSERT_EQ(vx3dSetBackground(other, 1, 0xEB8080FF, 0), 0);
    EXPECT_NE(renderAndRead(other), nullptr);
}

// [SECTION] Caller meshes -----------------------------------------------------------------

TEST_F(ModelTest, CallerMeshBuildsOneSubModelOfOnePart) {
    const int32_t id = rectangle().add(inst_);
    vx::Model3D* m = model(id);
    ASSERT_NE(m, nullptr);
    // Asserted, not expected: the next lines dereference the first sub-model and its first part.
    ASSERT_EQ(listCount(&m->subModels), 1);
    const vx::SubModel3D* s = vx::first<vx::SubModel3D>(m->subModels);
    ASSERT_EQ(s->partCount, 1u);
    // Eighteen face values at three per corner make six indices. Sharing vertices shortens the
    // vertex buffers, not the index list.
    EXPECT_EQ(s->parts[0].indexCount, 6);
    EXPECT_EQ(s->parts[0].textureId, 0);
    GLint size = 0;
    // The size query works on the bound buffer, so the buffer is bound for it and unbound
    // afterwards to leave no binding behind for later GL calls.
    glBindBuffer(GL_ARRAY_BUFFER, s->parts[0].vertexArray->buffers->position.get());
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 4 * 12);  // four shared vertices
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Defaults of a new model.
    EXPECT_EQ(m->position.z, 0.0f);
    EXPECT_EQ(m->scale.x, 1.0f);
    EXPECT_EQ(m->shininess, 32.0f);
    EXPECT_EQ(m->specularColor.x, 0.0f);
    EXPECT_EQ(m->fullAmbientLight, 0);
    // The box has to equal the extents of the rectangle without tolerance; all six values are
    // exact in a float.
    const vx::Box& b = m->boundingBox;
    EXPECT_EQ(b.min[vx::kX], -1.0f);
    EXPECT_EQ(b.max[vx::kX], 1.0f);
    EXPECT_EQ(b.min[vx::kY], -0.5f);
    EXPECT_EQ(b.max[vx::kY], 0.5f);
    EXPECT_EQ(b.min[vx::kZ], 0.0f);
    EXPECT_EQ(b.max[vx::kZ], 0.25f);
}

TEST_F(ModelTest, FacesOutsideTheArraysAreRefusedWithoutAnId) {
    // The index modulo 3 tells which array a value points into: 0 is a position (four exist), 1 a
    // texture coordinate (four) and 2 a normal (one). So 5 is one past the end for the first two,
    // and 2 is already one past the end for normals.
    const struct {
        size_t index;  // into the nine face values
        int32_t value;
    } cases[] = {{0, 5}, {6, 5}, {1, 5}, {4, 5}, {2, 2}, {8, 2}, {3, -1}, {7, INT32_MIN}, {5, INT32_MAX}};
    for (const auto& c : cases) {
        loggerClear();
        // A fresh mesh on each pass keeps the broken value the only one.
        Mesh m = rectangle();
        m.faces[c.index] = c.value;
        EXPECT_EQ(m.add(inst_), 0) << c.index << " = " << c.value;
        EXPECT_EQ(countLogs(4, "src\\model"), 1) << c.index;
        EXPECT_EQ(ids(), std::vector<int32_t>{1});
        // A refused mesh must not use up an id, so the counter stays at 2 through all the cases.
        EXPECT_EQ(in_->nextModelId, 2);
    }
    // A byte count that is not a whole number of records drops the rest: with
    // 20 bytes of texture coordinates only two exist.
    Mesh m = rectangle();
    // Five floats hold two pairs and one spare value. The untouched faces ask for texture
    // coordinate 3 and are refused; the faces set below use only 1 and 2 and pass.
    m.uvs.resize(5);
    loggerClear();
    EXPECT_EQ(m.add(inst_), 0);
    m.faces = {1, 1, 1, 2, 2, 1, 3, 2, 1};
    EXPECT_EQ(m.add(inst_), 2);
}

TEST_F(ModelTest, ZeroIndicesDropCornersAndAMeshNeedsAPosition) {
    Mesh m = rectangle();
    // Face values 3 to 5 belong to the second corner. Zero means no index, not a bad one: the mesh
    // is accepted, and five of its six corners remain.
    m.faces[5] = 0;  // the second corner's normal
    const int32_t id = m.add(inst_);
    ASSERT_NE(id, 0);
    EXPECT_EQ(vx::first<vx::SubModel3D>(model(id)->subModels)->parts[0].indexCount, 5);
    loggerClear();
    Mesh none = rectangle();
    // Two floats are 8 bytes and a position takes 12, so no whole position is left.
    none.positions.resize(2);  // less than one position
    EXPECT_EQ(none.add(inst_), 0);
    EXPECT_EQ(vx3dAddSimple3DModel(inst_, nullptr, 12, nullptr, 0, nullptr, 0, nullptr, 0), 0);
    // One log entry for each of the two refused calls.
    EXPECT_EQ(countLogs(4, "src\\model"), 2);
}

TEST_F(ModelTest, DestroyedInstanceIsRefused) {
    const int32_t id = rectangle().add(inst_);
    // The handle is kept so that it can be passed in again after the instance is gone. Both calls
    // must refuse it with their own failure value, 0 for the add and -1 for the removal.
    LibraryInstance* gone = inst_;
    exit(gone);
    loggerClear();
    EXPECT_EQ(rectangle().add(gone), 0);
    EXPECT_EQ(vx3dRemove3DModel(gone, id), -1);
    EXPECT_EQ(countLogs(4, "src\\model"), 2);
}

// [SECTION] Bounds ------------------------------------------------------------------------

TEST(ModelBounds, UnionOfTheShiftedSubModelBoxes) {
    vx::Model3D m;
    // Starts from a stale box: with no sub-models the update has to reset it to zero and not keep
    // the nines.
    m.boundingBox = {{9, 9, 9}, {9, 9, 9}};
    vx::updateModelBounds(m);
    EXPECT_EQ(m.boundingBox.min[vx::kX], 0.0f);
    EXPECT_EQ(m.boundingBox.max[vx::kZ], 0.0f);

    vx::SubModel3D a, b, c;
    // Each box is shifted by its position before the union. In x, a spans -1 to 1, b 5 to 7 and c
    // -0.5 to 0.5, giving -1 to 7. In y, c reaches down to -3.5 and b up to 1.5. In z, a lies at
    // -2 and b reaches 3.
    a.boundingBox = {{-1, -1, 0}, {1, 1, 0}};
    a.position = {0, 0, -2};
    b.boundingBox = {{0, -0.5f, -1}, {2, 0.5f, 3}};
    b.position = {5, 1, 0};
    c.boundingBox = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    c.position = {0, -3, 0};
    // Rotations and scales do not enter the box.
    c.rotation = {90, 0, 0};
    c.scale = {4, 4, 4};
    m.scale = {3, 3, 3};
    for (vx::SubModel3D* s : {&a, &b, &c}) listAppend(&m.subModels, &s->node);
    vx::updateModelBounds(m);
    const vx::Box& box = m.boundingBox;
    EXPECT_EQ(box.min[vx::kX], -1.0f);
    EXPECT_EQ(box.max[vx::kX], 7.0f);
    EXPECT_EQ(box.min[vx::kY], -3.5f);
    EXPECT_EQ(box.max[vx::kY], 1.5f);
    EXPECT_EQ(box.min[vx::kZ], -2.0f);
    EXPECT_EQ(box.max[vx::kZ], 3.0f);
    // The list links nodes that live inside these locals. They are destroyed before m, which was
    // declared first, so they leave the list while they still exist.
    for (vx::SubModel3D* s : {&a, &b, &c}) listUnlink(&m.subModels, &s->node);
}

TEST(ModelBounds, ExtendStartsAtTheFirstPosition) {
    const vx::Vec3f p[] = {{3, 4, 5}, {2, 6, 5}, {3, 4, 7}};
    // The box starts larger than all the points. Only a call that discards it, as the true flag
    // asks, can arrive at the smaller bounds checked below.
    vx::Box box{{-100, -100, -100}, {100, 100, 100}};
    vx::extendBounds(box, p, true);
    EXPECT_EQ(box.min[vx::kX], 2.0f);
    EXPECT_EQ(box.max[vx::kX], 3.0f);
    EXPECT_EQ(box.min[vx::kY], 4.0f);
    EXPECT_EQ(box.max[vx::kY], 6.0f);
    EXPECT_EQ(box.min[vx::kZ], 5.0f);
    EXPECT_EQ(box.max[vx::kZ], 7.0f);
    const vx::Vec3f more[] = {{0, 5, 5}};
    // Without the flag the box only grows: x = 0 lowers the minimum from 2, while y = 5 lies
    // inside 4 to 6 and leaves the maximum at 6.
    vx::extendBounds(box, more, false);
    EXPECT_EQ(box.min[vx::kX], 0.0f);
    EXPECT_EQ(box.max[vx::kY], 6.0f);
}

}  // namespace
