// meshload_bench.cpp: loading a mesh file of about one million triangles.
//
// Writes a latitude-longitude sphere ("v", "vt", "vn" records, faces
// "f a/b/c d/e/f g/h/i", numbers as "%.6f") to a temporary file, then times
// in one run, interleaved, median of RUNS (default 5):
//   - vx3dLoad3DModel into a 720x576 instance: both passes, corner expansion,
//     vertex sharing and the upload to GL buffers (then the model is removed);
//   - the same without GL: readMeshFile + expandFaces + shareVertices;
//   - readMeshFile alone;
//   - tinyobjloader's LoadObj of the same file (parse only).
// The file is read once before timing, so every reader sees it in the page
// cache. Usage: meshload_bench [segments] (default 1000: 1000 x 500 quads).
#include <tiny_obj_loader.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scene/mesh.h"
#include "scene/meshfile.h"
#include "vexelgl.h"

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// (segments + 1) x (rings + 1) vertices with a duplicated seam, two triangles
// per quad (those at the poles are degenerate, as a plain generator makes
// them). Returns the number of triangles.
size_t writeSphere(const std::string& path, int segments) {
    const int rings = segments / 2;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(f, "# latitude-longitude sphere, %d x %d\no sphere\n", segments, rings);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= rings; ++i) {
        const double theta = pi * i / rings;
        for (int j = 0; j <= segments; ++j) {
            const double phi = 2 * pi * j / segments;
            std::fprintf(f, "v %.6f %.6f %.6f\n", std::sin(theta) * std::cos(phi), std::cos(theta),
                         std::sin(theta) * std::sin(phi));
        }
    }
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j)
            std::fprintf(f, "vt %.6f %.6f\n", double(j) / segments, 1.0 - double(i) / rings);
    for (int i = 0; i <= rings; ++i) {
        const double theta = pi * i / rings;
        for (int j = 0; j <= segments; ++j) {
            const double phi = 2 * pi * j / segments;
            std::fprintf(f, "vn %.6f %.6f %.6f\n", std::sin(theta) * std::cos(phi), std::cos(theta),
                         std::sin(theta) * std::sin(phi));
        }
    }
    size_t triangles = 0;
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const int a = i * (segments + 1) + j + 1;
            const int b = a + segments + 1;
            std::fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, a + 1, a + 1, a + 1);
            std::fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a + 1, a + 1, a + 1, b, b, b, b + 1, b + 1,
                         b + 1);
            triangles += 2;
        }
    }
    std::fclose(f);
    return triangles;
}

}  // namespace

int main(int argc, char** argv) {
    const int segments = argc > 1 ? std::max(4, std::atoi(argv[1])) : 1000;
    const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 5;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vx_meshload_" + std::to_string(::getpid()) + ".obj"))
            .string();
    const size_t triangles = writeSphere(path, segments);
    const auto bytes = std::filesystem::file_size(path);

    // Into the page cache, and the counts for the report.
    vx::MeshFileData mesh;
    if (vx::readMeshFile(path.c_str(), mesh) != vx::MeshFileStatus::Ok) {
        std::fprintf(stderr, "meshload_bench: the generated file does not load\n");
        return 1;
    }
    vx::CornerStreams corners;
    vx::SharedMesh shared;
    if (vx::expandFaces(mesh.input(), corners) != vx::ExpandResult::Ok) return 1;
    vx::shareVertices(corners, shared);

    LibraryInstance* inst = vx3dInit(720, 576, 1000, 0);
    if (!inst) std::fprintf(stderr, "meshload_bench: vx3dInit failed; timing without GL only\n");

    std::vector<double> full, noGl, reader, tiny;
    size_t tinyTriangles = 0;
    for (int r = 0; r < runs; ++r) {
        if (inst) {
            const double t0 = nowMs();
            const int32_t id = vx3dLoad3DModel(inst, path.c_str());
            full.push_back(nowMs() - t0);
            if (id == 0) {
                std::fprintf(stderr, "meshload_bench: vx3dLoad3DModel failed\n");
                return 1;
            }
            vx3dRemove3DModel(inst, id);
        }
        {
            const double t0 = nowMs();
            vx::MeshFileData m;
            vx::CornerStreams c;
            vx::SharedMesh s;
            if (vx::readMeshFile(path.c_str(), m) != vx::MeshFileStatus::Ok ||
                vx::expandFaces(m.input(), c) != vx::ExpandResult::Ok)
                return 1;
            vx::shareVertices(c, s);
            noGl.push_back(nowMs() - t0);
        }
        {
            const double t0 = nowMs();
            vx::MeshFileData m;
            if (vx::readMeshFile(path.c_str(), m) != vx::MeshFileStatus::Ok) return 1;
            reader.push_back(nowMs() - t0);
        }
        {
            tinyobj::attrib_t attrib;
            std::vector<tinyobj::shape_t> shapes;
            std::vector<tinyobj::material_t> materials;
            std::string warn, err;
            const double t0 = nowMs();
            const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str());
            tiny.push_back(nowMs() - t0);
            if (!ok) {
                std::fprintf(stderr, "meshload_bench: tinyobjloader failed: %s\n", err.c_str());
                return 1;
            }
            tinyTriangles = 0;
            for (const auto& s : shapes) tinyTriangles += s.mesh.num_face_vertices.size();
        }
    }
    if (inst) vx3dExit(inst);
    std::filesystem::remove(path);

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf(
        "mesh file: %zu triangles (tinyobjloader: %zu), %.1f MB; %zu positions, %zu shared vertices\n",
        triangles, tinyTriangles, double(bytes) / 1e6, mesh.positions.size(), shared.positions.size());
    std::printf("LP_NUM_THREADS=%s, picture 720x576, median of %d runs\n", threads ? threads : "(unset)",
                runs);
    const double tinyMs = median(tiny);
    std::printf("%-52s %9.1f ms\n", "tinyobjloader LoadObj (parse only)", tinyMs);
    if (inst) {
        const double m = median(full);
        std::printf("%-52s %9.1f ms  ratio %.2f\n", "vx3dLoad3DModel (read, expand, share, upload)", m,
                    m / tinyMs);
    }
    const double g = median(noGl);
    std::printf("%-52s %9.1f ms  ratio %.2f\n", "readMeshFile + expandFaces + shareVertices", g, g / tinyMs);
    const double rd = median(reader);
    std::printf("%-52s %9.1f ms  ratio %.2f\n", "readMeshFile (two passes)", rd, rd / tinyMs);
    std::printf("(ratio: our time / tinyobjloader's; below 1 is faster)\n");
    return 0;
}
