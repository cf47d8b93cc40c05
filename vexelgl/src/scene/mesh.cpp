// mesh.cpp: corner expansion and vertex sharing (documented in mesh.h).
#include "scene/mesh.h"

#include <bit>
#include <cstring>

#include "zel/zelfx.h"

namespace vx {

namespace {

bool inRange(int32_t index, size_t count) {
    return index >= 0 && static_cast<size_t>(index) <= count;
}

}  // namespace

ExpandResult expandFaces(const MeshInput& in, CornerStreams& out) {
    // The builder's arrays are read in place. The host may look for a user
    // abort between the stages of a long build.
    opChkAbort();
    for (const FaceRecord& f : in.faces)
        for (const auto& c : f.corner)
            if (!inRange(c[0], in.positions.size()) || !inRange(c[1], in.uvs.size()) ||
                !inRange(c[2], in.normals.size()))
                return ExpandResult::IndexOutOfRange;
    opChkAbort();

    out.positions.clear();
    out.uvs.clear();
    out.normals.clear();
    const size_t corners = in.faces.size() * 3;
    out.positions.reserve(corners);
    out.uvs.reserve(corners);
    out.normals.reserve(corners);
    for (const FaceRecord& f : in.faces) {
        for (const auto& c : f.corner) {
            if (c[0] == 0 || c[1] == 0 || c[2] == 0) continue;
            out.positions.push_back(in.positions[size_t(c[0]) - 1]);
            out.uvs.push_back(in.uvs[size_t(c[1]) - 1]);
            out.normals.push_back(in.normals[size_t(c[2]) - 1]);
        }
    }
    opChkAbort();
    return ExpandResult::Ok;
}

namespace {

struct CornerKey {
    uint32_t w[8];
    bool operator==(const CornerKey& o) const { return std::memcmp(w, o.w, sizeof w) == 0; }
};

inline uint64_t hashKey(const CornerKey& k) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint32_t x : k.w) {
        h ^= x;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    return h;
}

}  // namespace

void shareVertices(const CornerStreams& in, SharedMesh& out) {
    const size_t n = in.positions.size();
    out.positions.clear();
    out.uvs.clear();
    out.normals.clear();
    out.indices.clear();
    out.indices.reserve(n);

    // Open addressing over indices into the shared arrays; keys are compared
    // bit for bit, so the numbering equals that of any exact map lookup.
    size_t capacity = 16;
    while (capacity < n * 2) capacity <<= 1;
    std::vector<uint32_t> slots(capacity, UINT32_MAX);
    std::vector<CornerKey> keys;
    keys.reserve(n / 2 + 1);
    const size_t mask = capacity - 1;

    for (size_t i = 0; i < n; ++i) {
        CornerKey key;
        std::memcpy(&key.w[0], &in.positions[i], 12);
        std::memcpy(&key.w[3], &in.uvs[i], 8);
        std::memcpy(&key.w[5], &in.normals[i], 12);
        size_t s = hashKey(key) & mask;
        while (true) {
            const uint32_t idx = slots[s];
            if (idx == UINT32_MAX) {
                const auto fresh = static_cast<uint32_t>(keys.size());
                slots[s] = fresh;
                keys.push_back(key);
                out.positions.push_back(in.positions[i]);
                out.uvs.push_back(in.uvs[i]);
                out.normals.push_back(in.normals[i]);
                out.indices.push_back(fresh);
                break;
            }
            if (keys[idx] == key) {
                out.indices.push_back(idx);
                break;
            }
            s = (s + 1) & mask;
        }
    }
}

}  // namespace vx
