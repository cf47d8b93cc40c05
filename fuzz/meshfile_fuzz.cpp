// meshfile_fuzz.cpp: libFuzzer target for the OBJ reader.
//
// Each input is read three ways: from memory, from a file in small blocks
// (the block size follows from the input, so block boundaries fall
// everywhere), and by a plain C stream reader. All three must give the same
// status and the same arrays bit for bit. A loaded mesh then goes through
// corner expansion and vertex sharing, whose output must index only what it
// holds.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "meshfile_reference.h"
#include "scene/mesh.h"
#include "scene/meshfile.h"

namespace {

using vx::FaceRecord;
using vx::MeshFileData;
using vx::MeshFileStatus;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "meshfile_fuzz: %s\n", what);
    __builtin_trap();
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool sameMesh(const MeshFileData& a, const MeshFileData& b) {
    return sameBits(a.positions, b.positions) && sameBits(a.uvs, b.uvs) && sameBits(a.normals, b.normals) &&
           sameBits(a.faces, b.faces);
}

// One in-memory file, rewritten for every input.
const std::string& inputPath(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("meshfile_fuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) fail("memfd");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) fail("pwrite");
        done += size_t(n);
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MeshFileData mesh;
    const MeshFileStatus status = vx::parseMeshBuffer(reinterpret_cast<const char*>(data), size, mesh);
    if (status != MeshFileStatus::Ok && status != MeshFileStatus::Empty) fail("unexpected status");

    const std::string& path = inputPath(data, size);
    MeshFileData fromFile;
    const size_t block = 1 + (size * 2654435761u >> 5) % 67;
    if (vx::readMeshFile(path.c_str(), fromFile, block) != status) fail("file status differs from memory");
    if (!sameMesh(fromFile, mesh)) fail("file arrays differ from memory");
    MeshFileData reference;
    if (vxtest::referenceRead(path.c_str(), reference) != status) fail("status differs from C streams");
    if (!sameMesh(reference, mesh)) fail("arrays differ from C streams");

    if (status != MeshFileStatus::Ok) return 0;
    vx::CornerStreams corners;
    if (vx::expandFaces(mesh.input(), corners) != vx::ExpandResult::Ok) return 0;
    if (corners.uvs.size() != corners.positions.size() || corners.normals.size() != corners.positions.size())
        fail("corner streams differ in length");
    vx::SharedMesh shared;
    vx::shareVertices(corners, shared);
    if (shared.indices.size() != corners.positions.size()) fail("one index per corner");
    if (shared.uvs.size() != shared.positions.size() || shared.normals.size() != shared.positions.size())
        fail("shared streams differ in length");
    for (size_t i = 0; i < shared.indices.size(); ++i) {
        const uint32_t k = shared.indices[i];
        if (k >= shared.positions.size()) fail("index beyond the shared vertices");
        if (std::memcmp(&shared.positions[k], &corners.positions[i], sizeof(vx::Vec3f)) != 0 ||
            std::memcmp(&shared.uvs[k], &corners.uvs[i], sizeof(vx::Vec2f)) != 0 ||
            std::memcmp(&shared.normals[k], &corners.normals[i], sizeof(vx::Vec3f)) != 0)
            fail("shared vertex differs from its corner");
    }
    return 0;
}
