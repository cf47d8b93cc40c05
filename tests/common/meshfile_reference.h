// meshfile_reference.h: the mesh file loader written with C stream input
// (fscanf with the loader's formats), the reference the buffered reader must
// match bit for bit. Shared by the tests and the fuzz target.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "scene/meshfile.h"

namespace vxtest {

using vx::FaceRecord;
using vx::MeshFileData;
using vx::MeshFileStatus;

// Reads a text mesh in two passes over the same file. The first pass counts the records and finds
// the bounds of the positions; the second, given a centre and scale derived from those bounds,
// stores the data. referenceRead runs both in that order and stops before the second when a kind
// of record is absent.
struct RefCounts {
    size_t p = 0, t = 0, n = 0, f = 0;
    float min[3] = {10000000.0f, 10000000.0f, 10000000.0f};
    float max[3] = {-10000000.0f, -10000000.0f, -10000000.0f};
};

inline bool referencePass(const char* path, RefCounts& c, MeshFileData* fill, const float centre[3],
                          float scale) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char token[128];
    char rest[1000];
    while (std::fscanf(f, "%127s", token) != EOF) {
        if (std::strcmp(token, "v") == 0) {
            float p[3] = {0, 0, 0};
            if (std::fscanf(f, "%f %f %f\n", &p[0], &p[1], &p[2])) {
            }
            // Counted even when fewer than three numbers converted; the components not reached
            // keep their 0.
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
            // All nine numbers must convert. In "1//1" the second %d stops at the slash, so no
            // face is counted and the main loop reads on from there.
            if (std::fscanf(f, "%d/%d/%d %d/%d/%d %d/%d/%d\n", &k[0][0], &k[0][1], &k[0][2], &k[1][0],
                            &k[1][1], &k[1][2], &k[2][0], &k[2][1], &k[2][2]) == 9) {
                ++c.f;
                if (fill) fill->faces.push_back(r);
            }
        } else {
            // The scanset skips no white space, so a keyword alone on its line matches nothing
            // here and the next line stays intact.
            if (std::fscanf(f, "%999[^\n]", rest)) {
            }
        }
    }
    std::fclose(f);
    return true;
}

inline MeshFileStatus referenceRead(const char* path, MeshFileData& out) {
    out = {};
    RefCounts first;
    if (!referencePass(path, first, nullptr, nullptr, 0)) return MeshFileStatus::CannotOpen;
    if (first.p == 0 || first.t == 0 || first.n == 0 || first.f == 0) return MeshFileStatus::Empty;
    float extent[3], centre[3];
    for (int i = 0; i < 3; ++i) {
        extent[i] = first.max[i] - first.min[i];
        // With x from -1 to 3 the extent is 4 and the centre 3 - 2 = 1.
        centre[i] = first.max[i] - extent[i] * 0.5f;
    }
    const float largest = std::max(extent[0], std::max(extent[1], extent[2]));
    // An extent of 4 gives scale 0.5, taking x = 3 to (3 - 1) * 0.5 = 1. Coinciding positions have
    // extent 0 and keep scale 1, avoiding the division.
    const float scale = largest > 0.0f ? 2.0f / largest : 1.0f;
    RefCounts second;
    if (!referencePass(path, second, &out, centre, scale)) return MeshFileStatus::CannotOpen;
    return MeshFileStatus::Ok;
}

}  // namespace vxtest
