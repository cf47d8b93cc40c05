// mesh_test.cpp: corner expansion and vertex sharing, without GL.
#include "scene/mesh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "facerecord.h"

namespace {

using vx::CornerStreams;
using vx::ExpandResult;
using vx::FaceRecord;
using vx::MeshInput;
using vx::SharedMesh;
using vx::Vec2f;
using vx::Vec3f;

using vxtest::face;

// Builds streams with one entry per corner in each array; callers must pass three lists of equal
// length.
CornerStreams corners(std::vector<Vec3f> p, std::vector<Vec2f> uv, std::vector<Vec3f> n) {
    return {std::move(p), std::move(uv), std::move(n)};
}

SharedMesh share(const CornerStreams& c) {
    SharedMesh out;
    vx::shareVertices(c, out);
    return out;
}

// The plain reading of vertex sharing: an ordered map over the 32 key bytes.
std::vector<uint32_t> referenceIndices(const CornerStreams& c, size_t& vertexCount) {
    // Position, texture coordinate and normal take 12 + 8 + 12 bytes, which fill the key with no
    // gap.
    struct Key {
        uint8_t b[32];
        // Any strict order over the bytes would do, since vertex numbers come from insertion and
        // not from the map's order. Comparing bytes keeps 0 and -0 apart and lets a NaN equal
        // itself, which float comparison would not.
        bool operator<(const Key& o) const { return std::memcmp(b, o.b, 32) > 0; }
    };
    std::map<Key, uint32_t> map;
    std::vector<uint32_t> indices;
    for (size_t i = 0; i < c.positions.size(); ++i) {
        Key k;
        std::memcpy(k.b, &c.positions[i], 12);
        std::memcpy(k.b + 12, &c.uvs[i], 8);
        std::memcpy(k.b + 20, &c.normals[i], 12);
        // The size is taken before the insertion, so a new key gets the next free number and a
        // known key keeps its first one: corners A, B, A give 0, 1, 0. This first-seen numbering
        // is what shareVertices is held to.
        indices.push_back(map.try_emplace(k, static_cast<uint32_t>(map.size())).first->second);
    }
    vertexCount = map.size();
    return indices;
}

// [SECTION] expandFaces ----------------------------------------------------------------

TEST(ExpandFaces, ZeroIndexDropsTheCornerAndTheRestShift) {
    // Each corner in face() is a position, texture and normal index counted from 1, with 0 meaning
    // absent.
    const std::vector<Vec3f> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<Vec2f> uv = {{0, 0}, {1, 1}};
    const std::vector<Vec3f> n = {{0, 0, 1}};
    // Corner 2 of the first face has no normal.
    const std::vector<FaceRecord> f = {face({1, 1, 1, 2, 2, 0, 3, 1, 1}), face({2, 2, 1, 4, 2, 1, 3, 1, 1})};
    CornerStreams out;
    ASSERT_EQ(vx::expandFaces({p, uv, n, f}, out), ExpandResult::Ok);
    // Two faces give six corners and one is dropped. The rest close up, so the first three entries
    // now mix corners of both faces.
    ASSERT_EQ(out.positions.size(), 5u);
    ASSERT_EQ(out.uvs.size(), 5u);
    ASSERT_EQ(out.normals.size(), 5u);
    // Counted from 0: corners 1 and 3 of the first face, then 2, 4 and 3 of the second.
    const int expected[] = {0, 2, 1, 3, 2};  // position index of each kept corner
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out.positions[i].x, p[size_t(expected[i])].x) << i;
        EXPECT_EQ(out.positions[i].y, p[size_t(expected[i])].y) << i;
    }
    const float u[] = {0, 0, 1, 1, 0};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(out.uvs[i].u, u[i]) << i;
}

TEST(ExpandFaces, IndicesOutsideTheirArraysAreRefused) {
    // Exactly sized heap arrays, so a read past an end is seen by the
    // address sanitizer.
    const std::vector<Vec3f> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // The three arrays differ in length (3, 2, 1), so an index checked against the wrong array
    // shows up: texture index 3 would pass as a position.
    const std::vector<Vec2f> uv = {{0, 0}, {1, 0}};
    const std::vector<Vec3f> n = {{0, 0, 1}};
    // INT32_MIN would overflow if 1 were subtracted before the range check. In the last case
    // corner 1 is dropped for its zero, yet the 9 in corner 3 still refuses the input.
    const struct {
        FaceRecord f;
        ExpandResult result;
    } cases[] = {
        {face({1, 1, 1, 2, 2, 1, 3, 2, 1}), ExpandResult::Ok},  // last index of each array
        {face({1, 1, 1, 2, 2, 1, 4, 2, 1}), ExpandResult::IndexOutOfRange},
        {face({1, 1, 1, 2, 3, 1, 3, 2, 1}), ExpandResult::IndexOutOfRange},
        {face({1, 1, 2, 2, 2, 1, 3, 2, 1}), ExpandResult::IndexOutOfRange},
        {face({-1, 1, 1, 2, 2, 1, 3, 2, 1}), ExpandResult::IndexOutOfRange},
        {face({1, 1, 1, 2, INT32_MIN, 1, 3, 2, 1}), ExpandResult::IndexOutOfRange},
        {face({1, 1, 1, 2, 2, 1, INT32_MAX, 2, 1}), ExpandResult::IndexOutOfRange},
        // A corner skipped for its zero index is still checked.
        {face({0, 1, 1, 2, 2, 1, 3, 2, 9}), ExpandResult::IndexOutOfRange},
    };
    for (const auto& c : cases) {
        CornerStreams out;
        const std::vector<FaceRecord> f = {c.f};
        EXPECT_EQ(vx::expandFaces({p, uv, n, f}, out), c.result)
            << c.f.corner[0][0] << " " << c.f.corner[2][0] << " " << c.f.corner[1][1];
    }
}

TEST(ExpandFaces, EmptyArraysAcceptOnlyMissingIndices) {
    const std::vector<Vec3f> p = {{0, 0, 0}};
    CornerStreams out;
    const std::vector<FaceRecord> missing = {face({1, 0, 0, 1, 0, 0, 1, 0, 0})};
    EXPECT_EQ(vx::expandFaces({p, {}, {}, missing}, out), ExpandResult::Ok);
    // Ok with no output at all: dropping every corner is not an error.
    EXPECT_TRUE(out.positions.empty());
    // The missing normal would drop this corner anyway, but its texture index 1 is still checked
    // against the empty array and refused.
    const std::vector<FaceRecord> named = {face({1, 1, 0, 1, 0, 0, 1, 0, 0})};
    EXPECT_EQ(vx::expandFaces({p, {}, {}, named}, out), ExpandResult::IndexOutOfRange);
}

// [SECTION] shareVertices ----------------------------------------------------------------

TEST(ShareVertices, IdenticalCornersBecomeOneVertex) {
    const SharedMesh m =
        share(corners({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}},
                      {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}));
    ASSERT_EQ(m.positions.size(), 1u);
    ASSERT_EQ(m.uvs.size(), 1u);
    ASSERT_EQ(m.normals.size(), 1u);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 0, 0}));
}

TEST(ShareVertices, TheSignOfZeroTellsVerticesApartInEveryComponent) {
    // Components 0 to 2 are the position, 3 and 4 the texture coordinate, 5 to 7 the normal.
    for (int component = 0; component < 8; ++component) {
        float a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        float b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        // -0.0f == 0.0f holds, so only a comparison of the bits can separate the two corners.
        b[component] = -0.0f;
        const CornerStreams c =
            corners({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}}, {{a[3], a[4]}, {b[3], b[4]}},
                    {{a[5], a[6], a[7]}, {b[5], b[6], b[7]}});
        const SharedMesh m = share(c);
        EXPECT_EQ(m.positions.size(), 2u) << component;
        EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1})) << component;
        // The second vertex must also keep its minus sign; a count of two alone would not show
        // that. Component 4, for example, reads v as the float after uvs[1].u.
        EXPECT_TRUE(std::signbit(component < 3   ? (&m.positions[1].x)[component]
                                 : component < 5 ? (&m.uvs[1].u)[component - 3]
                                                 : (&m.normals[1].x)[component - 5]))
            << component;
    }
}

TEST(ShareVertices, TwoSidedRectangleHasEightVerticesAndTwelveIndices) {
    const std::vector<Vec3f> p = {{-1, -0.8f, 0}, {1, -0.8f, 0}, {1, 0.8f, 0}, {-1, 0.8f, 0}};
    const std::vector<Vec2f> uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<Vec3f> n = {{0, 0, 1}, {0, 0, -1}};
    const std::vector<FaceRecord> f = {face({1, 1, 1, 2, 2, 1, 3, 3, 1}), face({3, 3, 1, 4, 4, 1, 1, 1, 1}),
                                       face({3, 3, 2, 2, 2, 2, 1, 1, 2}), face({1, 1, 2, 4, 4, 2, 3, 3, 2})};
    CornerStreams c;
    ASSERT_EQ(vx::expandFaces({p, uv, n, f}, c), ExpandResult::Ok);
    EXPECT_EQ(c.positions.size(), 12u);
    const SharedMesh m = share(c);
    EXPECT_EQ(m.positions.size(), 8u);
    // The front takes corners 1, 2, 3 as vertices 0, 1, 2 and adds corner 4 as 3. The back has the
    // same positions with the other normal, so nothing is shared across the sides: corners 3, 2, 1
    // become 4, 5, 6 and corner 4 becomes 7.
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    // Shared vertex 4 is the back of corner 3.
    EXPECT_EQ(m.positions[4].x, 1.0f);
    EXPECT_EQ(m.normals[4].z, -1.0f);
}

TEST(ShareVertices, MatchesAnOrderedMapOnManyDuplicates) {
    // Values from a small pool, so most corners repeat; the pool holds both
    // zeros and two NaNs of different payload (bit-for-bit keys).
    const float pool[] = {
        0.0f,  -0.0f, 1.0f, -1.0f, 0.5f, std::bit_cast<float>(0x7FC00000u), std::bit_cast<float>(0x7FC00001u),
        1e-40f};
    // The fixed seed makes a failing case repeat.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, 7), coarse(0, 1);
    // Size 0 checks that empty streams give an empty mesh; the large sizes put many keys and many
    // repeats into one call.
    for (size_t n : {0u, 1u, 7u, 100u, 5000u, 40000u}) {
        CornerStreams c;
        for (size_t i = 0; i < n; ++i) {
            // Half the draws are 1.0 outright and the rest come evenly from the pool, so a
            // component is 1.0 with chance 9/16. All eight are 1.0 in about one corner in a
            // hundred, some 400 of 40000.
            auto v = [&] { return pool[coarse(rng) ? pick(rng) : 2]; };
            c.positions.push_back({v(), v(), v()});
            c.uvs.push_back({v(), v()});
            c.normals.push_back({v(), v(), v()});
        }
        size_t expectedVertices = 0;
        const std::vector<uint32_t> expected = referenceIndices(c, expectedVertices);
        const SharedMesh m = share(c);
        EXPECT_EQ(m.indices, expected) << n;
        // Asserted because the loop below reads the three arrays with one shared index.
        ASSERT_EQ(m.positions.size(), expectedVertices) << n;
        ASSERT_EQ(m.uvs.size(), expectedVertices);
        ASSERT_EQ(m.normals.size(), expectedVertices);
        // Each shared vertex holds the bytes of the corners that name it.
        for (size_t i = 0; i < n; ++i) {
            const uint32_t k = m.indices[i];
            // Bytes are compared because a NaN never equals itself and 0 == -0 would hide a lost
            // sign.
            ASSERT_EQ(std::memcmp(&m.positions[k], &c.positions[i], 12), 0) << i;
            ASSERT_EQ(std::memcmp(&m.uvs[k], &c.uvs[i], 8), 0) << i;
            ASSERT_EQ(std::memcmp(&m.normals[k], &c.normals[i], 12), 0) << i;
        }
    }
}

}  // namespace
