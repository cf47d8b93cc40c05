// simplemodel.cpp: models from caller-supplied arrays, and replacing their
// mesh.
#include <span>

#include "scene/model.h"

namespace {
constexpr const char* kLogSource = "src\\model";
}  // namespace

namespace vx {

namespace {

// The caller's packed arrays as a mesh; byte sizes become counts with the
// remainder dropped. Null arrays count as empty.
MeshInput callerMesh(const float* positions, uint32_t positionBytes, const float* uvs, uint32_t uvBytes,
                     const float* normals, uint32_t normalBytes, const int32_t* faces, uint32_t faceBytes) {
    MeshInput m;
    if (positions) m.positions = {reinterpret_cast<const Vec3f*>(positions), positionBytes / 12};
    if (uvs) m.uvs = {reinterpret_cast<const Vec2f*>(uvs), uvBytes / 8};
    if (normals) m.normals = {reinterpret_cast<const Vec3f*>(normals), normalBytes / 12};
    if (faces) m.faces = {reinterpret_cast<const FaceRecord*>(faces), faceBytes / 36};
    return m;
}

}  // namespace

}  // namespace vx

using namespace vx;

extern "C" VX3D_API int32_t vx3dAddSimple3DModel(LibraryInstance* instance, const float* positions,
                                                 uint32_t positionBytes, const float* uvs, uint32_t uvBytes,
                                                 const float* normals, uint32_t normalBytes,
                                                 const int32_t* faces, uint32_t faceBytes) {
    return VX_GUARDED(instance, 0, [&](LibraryInstance& inst) {
        const MeshInput mesh =
            callerMesh(positions, positionBytes, uvs, uvBytes, normals, normalBytes, faces, faceBytes);
        // The bounding box starts at the first position: there must be one.
        if (mesh.positions.empty()) return VX_FAIL(0);
        return addSingleMeshModel(inst, mesh);
    });
}

extern "C" VX3D_API int32_t vx3dModifySimple3DModel(LibraryInstance* instance, int32_t modelId,
                                                    const float* positions, uint32_t positionBytes,
                                                    const float* uvs, uint32_t uvBytes, const float* normals,
                                                    uint32_t normalBytes, const int32_t* faces,
                                                    uint32_t faceBytes) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        Model3D* model = findModel(inst, modelId);
        if (!model) return VX_FAIL(-1);
        SubModel3D* sub = first<SubModel3D>(model->subModels);
        if (!sub) return VX_FAIL(-1);
        const MeshInput mesh =
            callerMesh(positions, positionBytes, uvs, uvBytes, normals, normalBytes, faces, faceBytes);
        if (mesh.positions.empty()) return VX_FAIL(-1);
        // The new mesh is checked and shared before the old one goes, so a
        // refused input leaves the model as it was.
        CornerStreams corners;
        if (expandFaces(mesh, corners) != ExpandResult::Ok) return VX_FAIL(-1);
        SharedMesh shared;
        shareVertices(corners, shared);

        const int32_t texture = sub->parts.empty() ? 0 : sub->parts[0].textureId;
        // A sub-model of several parts becomes a one-part mesh: the new
        // arrays describe one mesh. The old parts' GL objects go with them
        // (a text model's shared ones with their last part).
        sub->partCount = 1;
        sub->parts.assign(1, MeshPart{});
        extendBounds(sub->boundingBox, mesh.positions, true);
        uploadSharedPart(*sub, 0, shared);
        sub->parts[0].textureId = texture;
        updateModelBounds(*model);
        return 0;
    });
}
