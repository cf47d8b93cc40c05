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

#include "mesh.h"
#include "meshfile.h"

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

// The loader written with C stream input.
struct RefCounts {
    size_t p = 0, t = 0, n = 0, f = 0;
    float min[3] = {10000000.0f, 10000000.0f, 10000000.0f};
    float max[3] = {-10000000.0f, -10000000.0f, -10000000.0f};
};

void referencePass(const char* path, RefCounts& c, MeshFileData* fill, const float* centre, float scale) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) fail("cannot open the input file");
    char token[128];
    char rest[1000];
    while (std::fscanf(f, "%127s", token) != EOF) {
        if (std::strcmp(token, "v") == 0) {
            float p[3] = {0, 0, 0};
            if (std::fscanf(f, "%f %f %f\n", &p[0], &p[1], &p[2])) {
            }
            ++c.p;
            if (fill) {
                fill->positions.push_back(
                    {(p[0] - centre[0]) * scale, (p[1] - centre[1]) * scale, (p[2] - centre[2]) * scale});
            } else {
                for (int i = 0; i < 3; ++i) {
                    if (p[i] < c.min[i]) c.min[i] = p[i];
                    if (p[i] > c.max[i]) c.max[i] = p[i];
                }
            }
        } else if (std::strcmp(token, "vt") == 0) {
            float t[2] = {0, 0};
            if (std::fscanf(f, "%f %f\n", &t[0], &t[1])) {
            }
            ++c.t;
            if (fill) fill->uvs.push_back({t[0], t[1]});
        } else if (std::strcmp(token, "vn") == 0) {
            float n[3] = {0, 0, 0};
            if (std::fscanf(f, "%f %f %f\n", &n[0], &n[1], &n[2])) {
            }
            ++c.n;
            if (fill) fill->normals.push_back({n[0], n[1], n[2]});
        } else if (std::strcmp(token, "f") == 0) {
            FaceRecord r{};
            int32_t(&k)[3][3] = r.corner;
            if (std::fscanf(f, "%d/%d/%d %d/%d/%d %d/%d/%d\n", &k[0][0], &k[0][1], &k[0][2], &k[1][0],
                            &k[1][1], &k[1][2], &k[2][0], &k[2][1], &k[2][2]) == 9) {
                ++c.f;
                if (fill) fill->faces.push_back(r);
            }
        } else if (std::fscanf(f, "%999[^\n]", rest)) {
        }
    }
    std::fclose(f);
}

MeshFileStatus referenceRead(const char* path, MeshFileData& out) {
    out = {};
    RefCounts first;
    referencePass(path, first, nullptr, nullptr, 0);
    if (first.p == 0 || first.t == 0 || first.n == 0 || first.f == 0) return MeshFileStatus::Empty;
    float extent[3], centre[3];
    for (int i = 0; i < 3; ++i) {
        extent[i] = first.max[i] - first.min[i];
        centre[i] = first.max[i] - extent[i] * 0.5f;
    }
    const float largest = std::max(extent[0], std::max(extent[1], extent[2]));
    const float scale = largest > 0.0f ? 2.0f / largest : 1.0f;
    RefCounts second;
    referencePass(path, second, &out, centre, scale);
    return MeshFileStatus::Ok;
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
    if (referenceRead(path.c_str(), reference) != status) fail("status differs from C streams");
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
