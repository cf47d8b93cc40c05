// modeltransform_test.cpp: transform and material exports, angle reduction,
// the bounding box query and the two view fits.
#include "scene/modeltransform.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "instancetest.h"
#include "scene/texture.h"
#include "vxtest.h"
#include "zel/zeldraw.h"

namespace {

using vxtest::countLogs;

// A 16:9 picture. The Camera formulas below use these constants, so the instance has to be created
// with the same size.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Creates the instance at the size that Camera assumes, and adds rectangles whose bounds are known
// exactly, so that expected fits can be worked out on paper.
class TransformTest : public vxtest::InstanceTest {
  protected:
    TransformTest() : InstanceTest(kWidth, kHeight) {}
    // Two triangles over -halfW..halfW in x, -halfH..halfH in y, at depth
    // zFront (upper right) and 0 (lower left).
    int32_t addRectangle(float halfW, float halfH, float zFront = 0) {
        const float p[] = {-halfW, -halfH, 0, halfW, -halfH, 0, halfW, halfH, zFront, -halfW, halfH, zFront};
        const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
        const float n[] = {0, 0, 1};
        // Corner triples of position, texture coordinate and normal, counted from 1. The third
        // value is 1 throughout because there is a single normal.
        const int32_t f[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1};
        return vx3dAddSimple3DModel(inst_, p, sizeof p, uv, sizeof uv, n, sizeof n, f, sizeof f);
    }
    vx::Model3D* model(int32_t id) { return vx::findModel(*in_, id); }
};

// The camera of a square-pixel kWidth x kHeight picture, written out: clip
// x = p00 x, clip y = p11 y, clip w = -z.
struct Camera {
    // The constant is pi / 8, half of a 45 degree vertical view. That makes p11 about 2.414 and
    // p00 about 2.414 / (16 / 9) = 1.358.
    float p00 = 1.0f / (float(kWidth) / float(kHeight) * std::tan(0.39269909f));
    float p11 = 1.0f / std::tan(0.39269909f);
    // Divides by clip w and maps -1..1 to 0..kWidth, so z has to be negative. For x = -1 and z =
    // -1 the result is (-1.358 * 0.5 + 0.5) * 1920, about -344: left of the picture.
    float windowX(float x, float z) const { return (p00 * x / -z * 0.5f + 0.5f) * float(kWidth); }
    float windowY(float y, float z) const { return (p11 * y / -z * 0.5f + 0.5f) * float(kHeight); }
};

// The plain step search: from start, step while edge(v) keeps its sign.
template <class Edge>
float stepSearch(float start, float step, Edge edge) {
    // A positive edge steps upwards and a negative one downwards; an edge of exactly zero returns
    // the start. The loops have no bound, so this may only be used where the edge is known to be
    // reached.
    float v = start;
    const float e = edge(v);
    if (e > 0)
        while (edge(v) > 0) v += step;
    else if (e < 0)
        while (edge(v) < 0) v -= step;
    return v;
}

// The fits' former search, kept as the reference: one step of `step` at a
// time while edge(v) keeps its starting sign, at most 16 million steps.
template <class Edge>
float linearEdgeSearch(float start, float step, Edge edge) {
    float v = start;
    const float e0 = edge(v);
    // Written with negations so that NaN, which is neither above nor below zero, returns the start
    // just as zero does.
    if (!(e0 > 0) && !(e0 < 0)) return start;
    const float dir = e0 > 0 ? 1.0f : -1.0f;
    for (int64_t i = 0; i < 16'000'000; ++i) {
        // Adds the step to the running value, so rounding builds up, and the bit-for-bit
        // comparison depends on that. Between 1024 and 2048 floats lie 1/8192 apart, and adding
        // 0.001 really advances by 8/8192 = 0.000977. Computing start + i * step would give other
        // bits.
        v += dir * step;
        const float e = edge(v);
        // The negated tests also end the search when the edge becomes NaN.
        if (dir > 0 ? !(e > 0) : !(e < 0)) return v;
    }
    // An edge that is never reached gives back the start, not the last value tried.
    return start;
}

// [SECTION] Angles --------------------------------------------------------------------

// Whole turns taken off exactly, then the remainder rounded once.
float exactTurns(float a) {
    // A float converts to double without loss and fmod is exact, so rounding can only come from
    // the addition and the final cast. For -1e6 the remainder is -280, and adding 360 gives 80.
    double r = std::fmod(double(a), 360.0);
    if (r < 0) r += 360.0;
    return static_cast<float>(r);
}

TEST(ReduceAngle, WholeTurnsComeOffExactly) {
    // 1e6 is 2777 * 360 + 280, hence 280, and its negative gives 360 - 280 = 80.
    const struct {
        float in, out;
    } cases[] = {{0, 0},     {10, 10},   {360, 0},  {370, 10},         {720, 0},           {725, 5},
                 {-10, 350}, {-30, 330}, {-360, 0}, {-720.5f, 359.5f}, {359.75f, 359.75f}, {1e6f, 280},
                 {-1e6f, 80}};
    for (const auto& c : cases) EXPECT_EQ(vx::reduceAngle(c.in), c.out) << c.in;
    // Zero and minus zero compare equal, so the sign needs a check of its own. Minus zero has to
    // keep its sign.
    EXPECT_TRUE(std::signbit(vx::reduceAngle(-0.0f)));
    EXPECT_EQ(vx::reduceAngle(-0.0f), 0.0f);
}

TEST(ReduceAngle, HugeValuesFinishAndInfinitiesAndNaNBecomeZero) {
    // Infinities and NaN have no remainder: they read back as 0.
    for (float a :
         {kInf, -kInf, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()}) {
        const float r = vx::reduceAngle(a);
        EXPECT_EQ(r, 0.0f) << a;
        // Unlike an input of minus zero, these inputs have to give a plain positive zero.
        EXPECT_FALSE(std::signbit(r)) << a;
    }
    // From 2^24 upwards neighbouring floats are at least 2 apart, and at 1e20 they lie so far
    // apart that subtracting 360 changes nothing; a loop that only subtracts would never end
    // there. 23592960 is exactly 65536 turns and gives 0, and the value after it gives 10.
    const float huge[] = {16777216.0f, 16777218.0f, 23592960.0f, 23592970.0f,
                          33554432.0f, 1e9f,        -1e9f,       1e20f,
                          -1e20f,      3.4e38f,     -3.4e38f,    std::numeric_limits<float>::max()};
    for (float a : huge) {
        const float r = vx::reduceAngle(a);
        EXPECT_EQ(r, exactTurns(a)) << a;
        EXPECT_GE(r, 0.0f) << a;
        EXPECT_LT(r, 360.0f) << a;
    }
    // Across every magnitude, the turns taken off by steps and by division agree.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 127);
    for (int i = 0; i < 20000; ++i) {
        // Scales a value between -1 and 1 by 2^-20 up to 2^127, which spreads the samples over the
        // magnitudes. Even 1 * 2^127 is still a finite float. A plain uniform range would yield
        // almost nothing but huge values.
        const float a = std::ldexp(mantissa(rng), exponent(rng));
        ASSERT_EQ(vx::reduceAngle(a), exactTurns(a)) << a;
    }
}

TEST_F(TransformTest, RotationsAreReducedOnSet) {
    const int32_t id = addRectangle(1, 1);
    using Set = int32_t (*)(LibraryInstance*, int32_t, float, float, float);
    using Get = int32_t (*)(LibraryInstance*, int32_t, float*);
    // Both rotations are expected to follow the same rules, so one table runs the same checks
    // through each setter and getter pair.
    const struct {
        const char* name;
        Set set;
        Get get;
    } exports[] = {{"local", vx3dSet3DModelLocalRot, vx3dGet3DModelLocalRot},
                   {"world", vx3dSet3DModelWorldRot, vx3dGet3DModelWorldRot}};
    for (const auto& e : exports) {
        float r[3];
        // One value per case: 370 loses a turn, -10 gains one, and 720 loses two and ends at 0.
        ASSERT_EQ(e.set(inst_, id, 370, -10, 720), 0);
        ASSERT_EQ(e.get(inst_, id, r), 0);
        EXPECT_EQ(r[0], 10.0f) << e.name;
        EXPECT_EQ(r[1], 350.0f) << e.name;
        EXPECT_EQ(r[2], 0.0f) << e.name;
        // Special values through the export: minus zero keeps its sign, while infinity and NaN are
        // stored as 0 and the call still succeeds.
        ASSERT_EQ(e.set(inst_, id, -0.0f, kInf, std::nanf("")), 0);
        ASSERT_EQ(e.get(inst_, id, r), 0);
        EXPECT_TRUE(std::signbit(r[0]) && r[0] == 0.0f) << e.name;
        EXPECT_EQ(r[1], 0.0f) << e.name;
        EXPECT_EQ(r[2], 0.0f) << e.name;
        // Magnitudes far beyond what repeated subtraction could reduce have to go through the
        // export as well.
        ASSERT_EQ(e.set(inst_, id, 1e30f, -1e30f, 359.5f), 0);
        ASSERT_EQ(e.get(inst_, id, r), 0);
        EXPECT_EQ(r[0], exactTurns(1e30f)) << e.name;
        EXPECT_EQ(r[1], exactTurns(-1e30f)) << e.name;
        EXPECT_EQ(r[2], 359.5f) << e.name;
    }
    // Sub-model rotations are kept as given.
    float r[3];
    // The same three inputs as above, so that the difference from the model rotations is plain to
    // see.
    ASSERT_EQ(vx3dSet3DSubModelRot(inst_, id, 1, 370, -10, 720), 0);
    ASSERT_EQ(vx3dGet3DSubModelRot(inst_, id, 1, r), 0);
    EXPECT_EQ(r[0], 370.0f);
    EXPECT_EQ(r[1], -10.0f);
    EXPECT_EQ(r[2], 720.0f);
}

// [SECTION] Fields and materials ---------------------------------------------------------

TEST_F(TransformTest, VectorsRoundTrip) {
    const int32_t id = addRectangle(1, 1);
    using Set = int32_t (*)(LibraryInstance*, int32_t, float, float, float);
    using Get = int32_t (*)(LibraryInstance*, int32_t, float*);
    const struct {
        const char* name;
        Set set;
        Get get;
        float initial[3];
    } exports[] = {{"pos", vx3dSet3DModelPos, vx3dGet3DModelPos, {0, 0, 0}},
                   {"scale", vx3dSet3DModelScale, vx3dGet3DModelScale, {1, 1, 1}}};
    for (const auto& e : exports) {
        // The nines differ from every initial value, so a getter that reports success without
        // writing would be noticed.
        float v[3] = {9, 9, 9};
        ASSERT_EQ(e.get(inst_, id, v), 0);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], e.initial[k]) << e.name;
        // No range check: negative and zero values stay.
        ASSERT_EQ(e.set(inst_, id, -2.5f, 0.0f, 1e7f), 0);
        // Compared without tolerance: what was set has to come back bit for bit, with no clamping
        // or scaling on the way.
        ASSERT_EQ(e.get(inst_, id, v), 0);
        EXPECT_EQ(v[0], -2.5f) << e.name;
        EXPECT_EQ(v[1], 0.0f) << e.name;
        EXPECT_EQ(v[2], 1e7f) << e.name;
    }
    using SubSet = int32_t (*)(LibraryInstance*, int32_t, uint32_t, float, float, float);
    using SubGet = int32_t (*)(LibraryInstance*, int32_t, uint32_t, float*);
    const struct {
        const char* name;
        SubSet set;
        SubGet get;
        float initial;
    } subExports[] = {{"sub pos", vx3dSet3DSubModelPos, vx3dGet3DSubModelPos, 0},
                      {"sub rot", vx3dSet3DSubModelRot, vx3dGet3DSubModelRot, 0},
                      {"sub scale", vx3dSet3DSubModelScale, vx3dGet3DSubModelScale, 1}};
    // The same round trip, with the sub-model's index as an extra argument; 1 is the only
    // sub-model of the rectangle. The rotation takes -4 unchanged, where a model rotation would
    // turn it into 356.
    for (const auto& e : subExports) {
        float v[3] = {9, 9, 9};
        ASSERT_EQ(e.get(inst_, id, 1, v), 0);
        EXPECT_EQ(v[0], e.initial) << e.name;
        ASSERT_EQ(e.set(inst_, id, 1, 0.5f, -4, 3), 0);
        ASSERT_EQ(e.get(inst_, id, 1, v), 0);
        EXPECT_EQ(v[0], 0.5f) << e.name;
        EXPECT_EQ(v[1], -4.0f) << e.name;
        EXPECT_EQ(v[2], 3.0f) << e.name;
    }
}

TEST_F(TransformTest, SpecularColourAndShininess) {
    const int32_t id = addRectangle(1, 1);
    uint32_t c = 0;
    ASSERT_EQ(vx3dGet3DModelMaterialSpecularColor(inst_, id, &c), 0);
    // The default colour is black, and the low byte reads back as 0xFF.
    EXPECT_EQ(c, 0x000000FFu);
    // The low byte of the input is dropped: 0x80FF0000 reads back as 0x80FF00FF. The other three
    // bytes have to survive the trip through the model's float colour unchanged, which values such
    // as 0x01, 0x7F and 0xFE check.
    for (uint32_t in : {0x80FF0000u, 0x01FE7F33u, 0xFFFFFFFFu}) {
        ASSERT_EQ(vx3dSet3DModelMaterialSpecularColor(inst_, id, in), 0);
        ASSERT_EQ(vx3dGet3DModelMaterialSpecularColor(inst_, id, &c), 0);
        EXPECT_EQ(c, (in & 0xFFFFFF00u) | 0xFF) << std::hex << in;
    }

    uint32_t s = 0;
    ASSERT_EQ(vx3dGet3DModelMaterialShininess(inst_, id, &s), 0);
    EXPECT_EQ(s, 32u);
    // Shininess is held as a float, whose 24-bit precision turns 16777217 into 16777216. The
    // largest input becomes 2^32 as a float, one more than a uint32_t can hold, and still has to
    // read back as 0xFFFFFFFF.
    const struct {
        uint32_t in, out;
    } cases[] = {{7, 7}, {0, 0}, {16777217u, 16777216u}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {128, 128}};
    for (const auto& k : cases) {
        ASSERT_EQ(vx3dSet3DModelMaterialShininess(inst_, id, k.in), 0);
        ASSERT_EQ(vx3dGet3DModelMaterialShininess(inst_, id, &s), 0);
        EXPECT_EQ(s, k.out) << k.in;
    }
}

TEST_F(TransformTest, SubModelsCountFromOne) {
    const int32_t id = addRectangle(1, 1);
    ASSERT_EQ(vx3dSet3DSubModelPos(inst_, id, 1, 1, 2, 3), 0);
    EXPECT_EQ(vx::first<vx::SubModel3D>(model(id)->subModels)->position.y, 2.0f);
    // 0 lies just below the valid range and 2 just above it. The two large values would turn
    // negative if the index were handled as a signed number.
    for (uint32_t index : {0u, 2u, 0x80000000u, 0xFFFFFFFFu}) {
        loggerClear();
        float v[3] = {9, 9, 9};
        EXPECT_EQ(vx3dGet3DSubModelPos(inst_, id, index, v), -1) << index;
        EXPECT_EQ(vx3dSet3DSubModelPos(inst_, id, index, 5, 5, 5), -1) << index;
        EXPECT_EQ(v[0], 9.0f);
        // One entry for the getter and one for the setter.
        EXPECT_EQ(countLogs(4, "src\\model"), 2) << index;
    }
    float v[3];
    // The vector set at the start is still there, so none of the refused setters wrote to the
    // sub-model.
    ASSERT_EQ(vx3dGet3DSubModelPos(inst_, id, 1, v), 0);
    EXPECT_EQ(v[2], 3.0f);
}

TEST_F(TransformTest, GettersWriteNothingOnFailure) {
    const int32_t id = addRectangle(1, 1);
    // Created only to be destroyed, which yields a handle that was once valid.
    LibraryInstance* gone = make(kWidth, kHeight, 1000);
    ASSERT_NE(gone, nullptr);
    exit(gone);
    // The last column is the number of log entries per failed call. An unknown model id gives two;
    // a bad sub-model index, a destroyed instance and a null instance give one each.
    const struct {
        LibraryInstance* inst;
        int32_t id;
        uint32_t sub;
        int logs;
    } targets[] = {{inst_, 99, 1, 2}, {inst_, id, 0, 1}, {gone, id, 1, 1}, {nullptr, id, 1, 1}};
    for (const auto& t : targets) {
        loggerClear();
        float v[3] = {9, 9, 9};
        uint32_t u = 9;
        float box[6] = {9, 9, 9, 9, 9, 9};
        // With sub-model 0 the instance and the model are both valid, so the model-level calls
        // would succeed and the fits would change the model. That row therefore runs only the
        // sub-model getters.
        const bool modelLevel = t.sub != 0;
        int calls = 0;
        if (modelLevel) {
            EXPECT_EQ(vx3dGet3DModelPos(t.inst, t.id, v), -1);
            EXPECT_EQ(vx3dGet3DModelScale(t.inst, t.id, v), -1);
            EXPECT_EQ(vx3dGet3DModelLocalRot(t.inst, t.id, v), -1);
            EXPECT_EQ(vx3dGet3DModelWorldRot(t.inst, t.id, v), -1);
            EXPECT_EQ(vx3dGet3DModelMaterialSpecularColor(t.inst, t.id, &u), -1);
            EXPECT_EQ(vx3dGet3DModelMaterialShininess(t.inst, t.id, &u), -1);
            EXPECT_EQ(
                vx3dGet3DModelBoundingBox(t.inst, t.id, &box[0], &box[1], &box[2], &box[3], &box[4], &box[5]),
                -1);
            EXPECT_EQ(vx3dSet3DModelToFullView(t.inst, t.id), -1);
            EXPECT_EQ(vx3dScale3DModelToFullView(t.inst, t.id), -1);
            calls += 9;
        }
        EXPECT_EQ(vx3dGet3DSubModelPos(t.inst, t.id, t.sub, v), -1);
        EXPECT_EQ(vx3dGet3DSubModelRot(t.inst, t.id, t.sub, v), -1);
        EXPECT_EQ(vx3dGet3DSubModelScale(t.inst, t.id, t.sub, v), -1);
        calls += 3;
        for (float x : v) EXPECT_EQ(x, 9.0f);
        for (float x : box) EXPECT_EQ(x, 9.0f);
        EXPECT_EQ(u, 9u);
        // The totals are 12 * 2 = 24 entries for the unknown id, 3 * 1 for sub-model 0 and 12 * 1
        // for each of the two bad instances.
        EXPECT_EQ(countLogs(4, "src\\model"), calls * t.logs) << t.id << " " << t.sub;
    }
    // The model itself was not touched by the failed fits.
    EXPECT_EQ(model(id)->position.z, 0.0f);
    EXPECT_EQ(model(id)->scale.x, 1.0f);
}

TEST_F(TransformTest, BoundingBoxIgnoresScale) {
    const int32_t id = addRectangle(1, 0.5f, 0.25f);
    // Includes a negative and a zero factor: if the scale entered the box, the first would swap
    // the y bounds and the second would flatten z. The rotation must not show either.
    ASSERT_EQ(vx3dSet3DModelScale(inst_, id, 3, -2, 0), 0);
    ASSERT_EQ(vx3dSet3DModelLocalRot(inst_, id, 45, 0, 0), 0);
    float b[6];
    ASSERT_EQ(vx3dGet3DModelBoundingBox(inst_, id, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), 0);
    // The export writes minimum and maximum per axis, in the order x, y, z.
    const float expected[6] = {-1, 1, -0.5f, 0.5f, 0, 0.25f};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(b[k], expected[k]) << k;
}

// [SECTION] View fits ----------------------------------------------------------------------

TEST_F(TransformTest, DepthFitPutsAWideModelsCornersOnThePictureEdges) {
    // 1080 / 1920 = 0.5625 gives the rectangle the shape of the picture, so one depth puts its
    // corners on the side edges and on the top and bottom edges at once.
    const float h = float(kHeight) / float(kWidth);
    const int32_t id = addRectangle(1, h);
    // Sets every field to something other than its default, so the checks below can tell what the
    // fit resets (depth, scale and both rotations) from what it leaves alone (x and y).
    ASSERT_EQ(vx3dSet3DModelPos(inst_, id, 0.25f, -0.5f, -7), 0);
    ASSERT_EQ(vx3dSet3DModelScale(inst_, id, 2, 2, 2), 0);
    ASSERT_EQ(vx3dSet3DModelLocalRot(inst_, id, 10, 20, 30), 0);
    ASSERT_EQ(vx3dSet3DModelWorldRot(inst_, id, 1, 2, 3), 0);
    ASSERT_EQ(vx3dSet3DModelToFullView(inst_, id), 0);

    const Camera cam;
    const float reference = stepSearch(-1.0f, 0.0001f, [&](float z) { return cam.windowX(-1, z); });
    const vx::Model3D* m = model(id);
    // Allows just over one search step of 0.0001, because the fit and this reference compute the
    // projection with different roundings and may stop one step apart.
    EXPECT_NEAR(m->position.z, reference, 0.00011f);
    // In closed form, the left edge meets the picture's edge where p00 / -z = 1, so z = -p00,
    // about -1.358.
    EXPECT_NEAR(m->position.z, -1.0 / (std::tan(std::numbers::pi / 8) * 16.0 / 9.0), 0.001);
    EXPECT_EQ(m->position.x, 0.25f);
    EXPECT_EQ(m->position.y, -0.5f);
    for (float v : {m->scale.x, m->scale.y, m->scale.z}) EXPECT_EQ(v, 1.0f);
    for (float v : {m->localRotation.x, m->localRotation.y, m->localRotation.z, m->worldRotation.x,
                    m->worldRotation.y, m->worldRotation.z})
        EXPECT_EQ(v, 0.0f);
    // At that depth the corners lie on the edges of the picture, to a
    // fraction of a pixel: the search walks back from -1, where the model is
    // wider than the view, and stops at the first depth where it is not.
    const float z = m->position.z;
    EXPECT_GE(vx::projectToWindow(*in_, {-1, -h, z}).x, 0.0f);
    // One step nearer to the camera, the corner is already outside the picture, so the fit stopped
    // at the first depth that holds the model.
    EXPECT_LT(vx::projectToWindow(*in_, {-1, -h, z + 0.0001f}).x, 0.0f);
    EXPECT_NEAR(vx::projectToWindow(*in_, {-1, -h, z}).x, 0.0f, 0.25f);
    EXPECT_NEAR(vx::projectToWindow(*in_, {1, h, z}).x, float(kWidth), 0.25f);
    EXPECT_NEAR(vx::projectToWindow(*in_, {-1, -h, z}).y, 0.0f, 0.25f);
    EXPECT_NEAR(vx::projectToWindow(*in_, {1, h, z}).y, float(kHeight), 0.25f);
}

TEST_F(TransformTest, DepthFitPlacesTheModelsFront) {
    const int32_t id = addRectangle(1, 0.5f, 0.25f);
    ASSERT_EQ(vx3dSet3DModelToFullView(inst_, id), 0);
    const Camera cam;
    const float reference = stepSearch(-1.0f, 0.0001f, [&](float z) { return cam.windowX(-1, z); });
    // The upper side lies 0.25 in front of the model's origin, and it is this front that has to
    // meet the reference depth. The origin ends up 0.25 behind it, at about -1.608.
    EXPECT_NEAR(model(id)->position.z + 0.25f, reference, 0.00011f);
}

TEST_F(TransformTest, DepthFitOfATallModelUsesTheBottomEdge) {
    // Equal extents count as tall.
    const int32_t id = addRectangle(1, 1);
    ASSERT_EQ(vx3dSet3DModelToFullView(inst_, id), 0);
    const Camera cam;
    // Searches along y with the bottom edge at -1. Height has no aspect factor, so the depth is
    // -p11, about -2.414, further back than the -1.358 needed for the width alone.
    const float reference = stepSearch(-1.0f, 0.0001f, [&](float z) { return cam.windowY(-1, z); });
    const float z = model(id)->position.z;
    EXPECT_NEAR(z, reference, 0.00011f);
    EXPECT_NEAR(z, -1.0 / std::tan(std::numbers::pi / 8), 0.001);
    EXPECT_NEAR(vx::projectToWindow(*in_, {0, 1, z}).y, float(kHeight), 0.25f);
}

TEST_F(TransformTest, ScaleFitFillsTheWidthAndScalesSubModelPositionsEachTime) {
    const int32_t id = addRectangle(1, 1);
    ASSERT_EQ(vx3dSet3DModelPos(inst_, id, 0, 0, -10), 0);
    // A z scale that differs from x and y shows below that the fit leaves the third factor as it
    // was.
    ASSERT_EQ(vx3dSet3DModelScale(inst_, id, 1, 1, 3), 0);
    ASSERT_EQ(vx3dSet3DSubModelPos(inst_, id, 1, 0.5f, 0.25f, 0.125f), 0);
    ASSERT_EQ(vx3dScale3DModelToFullView(inst_, id), 0);

    const Camera cam;
    // Here the depth is fixed and the left edge moves with the scale, to x = -s. It meets the
    // picture's edge at s = 10 / p00, about 7.364.
    const float reference = stepSearch(1.0f, 0.001f, [&](float s) { return cam.windowX(-s, -10); });
    float scale[3], sub[3];
    ASSERT_EQ(vx3dGet3DModelScale(inst_, id, scale), 0);
    const float s = scale[0];
    EXPECT_NEAR(s, reference, 0.0011f);
    EXPECT_NEAR(s, 10 * std::tan(std::numbers::pi / 8) * 16.0 / 9.0, 0.01);
    EXPECT_EQ(scale[1], s);
    EXPECT_EQ(scale[2], 3.0f);
    ASSERT_EQ(vx3dGet3DSubModelPos(inst_, id, 1, sub), 0);
    // The sub-model's x and y grow with the scale, while its z stays. The factors 0.5 and 0.25 are
    // powers of two, so these products add no rounding and can be compared exactly.
    EXPECT_EQ(sub[0], 0.5f * s);
    EXPECT_EQ(sub[1], 0.25f * s);
    EXPECT_EQ(sub[2], 0.125f);
    float pos[3];
    ASSERT_EQ(vx3dGet3DModelPos(inst_, id, pos), 0);
    EXPECT_EQ(pos[2], -10.0f);

    // Again: the same scale, and the positions grow once more.
    ASSERT_EQ(vx3dScale3DModelToFullView(inst_, id), 0);
    ASSERT_EQ(vx3dGet3DModelScale(inst_, id, scale), 0);
    EXPECT_EQ(scale[0], s);
    ASSERT_EQ(vx3dGet3DSubModelPos(inst_, id, 1, sub), 0);
    // Each call multiplies the stored positions again, so a second fit gives s * s although the
    // scale itself does not change. Callers who repeat the fit have to set the positions anew.
    EXPECT_EQ(sub[0], 0.5f * s * s);
    EXPECT_EQ(sub[1], 0.25f * s * s);
    EXPECT_EQ(sub[2], 0.125f);
}

TEST_F(TransformTest, ScaleFitShrinksAModelCloseToTheCamera) {
    // At z = -1 a model spanning -1..1 is wider than the view: s < 1.
    const int32_t id = addRectangle(1, 1);
    ASSERT_EQ(vx3dSet3DModelPos(inst_, id, 0, 0, -1), 0);
    ASSERT_EQ(vx3dScale3DModelToFullView(inst_, id), 0);
    const Camera cam;
    // At scale 1 the left edge is outside the picture and its window x is negative, so the search
    // steps down from 1 and ends near 0.736.
    const float reference = stepSearch(1.0f, 0.001f, [&](float s) { return cam.windowX(-s, -1); });
    EXPECT_LT(model(id)->scale.x, 1.0f);
    EXPECT_NEAR(model(id)->scale.x, reference, 0.0011f);
}

// Both fits give exactly the value of the former step-by-step search, for
// the background plane of titles of several widths (the plug-in sets the
// plane 100 + the title's width deep) in pictures of several shapes, and for
// models close to the camera (the scale shrinks below 1).
using ViewFitTest = vxtest::LibraryTest;

TEST_F(ViewFitTest, MatchTheStepByStepSearchToTheLastBit) {
    struct Picture {
        int width, height, aspect;
    };
    struct Title {
        const char* what;
        float width;  // the title's width; negative: a model closer than the plane
    };
    const Picture pictures[] = {{1920, 1080, 1000}, {720, 288, 2000}, {192, 80, 2000}};
    const Title titles[] = {{"no title", 0},
                            {"one letter", 0.7f},
                            {"close to the camera", -99.0f},
                            {"at the camera", -99.7f},
                            {"the default title", 7.9f},
                            {"a long line", 261.3f},
                            {"1000 letters at size 500", 3211.0f}};
    for (const Picture& pic : pictures) {
        LibraryInstance* handle = make(pic.width, pic.height, pic.aspect);
        ASSERT_NE(handle, nullptr);
        // The reference calls projectToWindow, which takes the instance itself and not the
        // exported handle. Sharing the projection with the library is what makes equality to the
        // last bit possible.
        LibraryInstance& inst = *vx::findInstance(handle);
        const float p[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
        const float n[] = {0, 0, 1};
        const int32_t f[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1};
        const int32_t id = vx3dAddSimple3DModel(handle, p, sizeof p, uv, sizeof uv, n, sizeof n, f, sizeof f);
        vx::Model3D* m = vx::findModel(inst, id);
        ASSERT_NE(m, nullptr);
        for (const Title& t : titles) {
            // The widths turn into depths: 7.9 gives -107.9, while the negative entries bring the
            // model to about -1 and -0.3, where the fitted scale is below 1.
            const float z = -100.0f - t.width;
            // The model is reused for all titles, so position and scale are set again to keep one
            // title's fit out of the next.
            ASSERT_EQ(vx3dSet3DModelPos(handle, id, 0, 0, z), 0);
            ASSERT_EQ(vx3dSet3DModelScale(handle, id, 1, 1, 1), 0);
            ASSERT_EQ(vx3dScale3DModelToFullView(handle, id), 0);
            // The deepest title, at z = -3311, fits a 1920x1080 picture at a scale near 2438. That
            // takes roughly 2.5 million steps of 0.001, well within the search's bound of 16
            // million.
            const float reference = linearEdgeSearch(1.0f, 0.001f, [&](float v) {
                return vx::projectToWindow(inst, {-v, -v, z}).x;
            });
            // Comparing bit patterns leaves no tolerance and would even tell minus zero from zero.
            EXPECT_EQ(std::bit_cast<uint32_t>(m->fitScale), std::bit_cast<uint32_t>(reference))
                << t.what << " in " << pic.width << "x" << pic.height << ": " << m->fitScale << " vs "
                << reference;
        }
        // The depth fit of a wide model (the x edge) and of a tall one (the y edge).
        for (const float halfH : {0.5f, 2.0f}) {
            // The half width is always 1, so 0.5 makes a wide model and 2 a tall one. Each gets a
            // new model, since the choice of edge depends on the model's extents.
            const float q[] = {-1, -halfH, 0, 1, -halfH, 0, 1, halfH, 0, -1, halfH, 0};
            const int32_t d =
                vx3dAddSimple3DModel(handle, q, sizeof q, uv, sizeof uv, n, sizeof n, f, sizeof f);
            ASSERT_EQ(vx3dSet3DModelToFullView(handle, d), 0);
            const float hx = -(float(pic.height) / float(pic.width));
            // Both references project a point at -1 on the searched axis; the half height only
            // decides whether the window's x or its y is followed.
            const float reference =
                halfH < 1 ? linearEdgeSearch(-1.0f, 0.0001f,
                                             [&](float v) {
                                                 return vx::projectToWindow(inst, {-1, -1, v}).x;
                                             })
                          : linearEdgeSearch(-1.0f, 0.0001f, [&](float v) {
                                return vx::projectToWindow(inst, {hx, -1, v}).y;
                            });
            EXPECT_EQ(std::bit_cast<uint32_t>(vx::findModel(inst, d)->position.z),
                      std::bit_cast<uint32_t>(reference))
                << "depth fit, half height " << halfH << " in " << pic.width << "x" << pic.height;
        }
        exit(handle);
    }
}

TEST_F(TransformTest, FittedModelFillsTheRenderedFrame) {
    // The rectangle has the picture's shape, so after the fit it should cover the whole frame and
    // leave no border.
    const int32_t id = addRectangle(1, float(kHeight) / float(kWidth));
    ASSERT_EQ(vx3dSet3DModelToFullView(inst_, id), 0);
    const int32_t tex = vx3dAddTexture(inst_, 16, 16, 2, 0);
    HostImage* img = keep(opAllocImage(16, 16, ZEL_FORMAT_YUVA, 0));
    // Luma 0xEB is 235 and both chroma bytes are neutral, against a background of luma 0x10 = 16.
    // Any uncovered pixel is therefore far darker than the model.
    gxSetImage(img, 0xEB8080FF, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst_, tex, img), 0);
    ASSERT_EQ(vx3dSet3DModelTexture(inst_, id, 1, tex, 1), 0);
    ASSERT_EQ(vx3dSetBackground(inst_, 1, 0x108080FF, 0), 0);
    const HostImage* frame = renderAndRead(inst_);
    ASSERT_NE(frame, nullptr);
    // Samples the corners, the middle of each side and the centre. The limit of 234 leaves one
    // step for rounding in the conversion, while a gap along a border would read close to 16.
    for (int row : {0, kHeight / 2, kHeight - 1})
        for (int x : {0, kWidth / 2, kWidth - 1})
            EXPECT_GE(vxtest::pixelAt(frame, x, row).y, 234) << x << ", " << row;
}

TEST_F(TransformTest, FitsThatCannotReachTheEdgeFinish) {
    // Behind the camera a larger model only looks smaller: the scale search
    // never meets the edge. It stops after its bound and keeps scale 1.
    const int32_t id = addRectangle(1, 1);
    // By the Camera formulas the point at x = -1 lands near pixel 1221 at this depth. The edge is
    // thus positive, and a larger scale only moves it further away from zero.
    ASSERT_EQ(vx3dSet3DModelPos(inst_, id, 0, 0, 5), 0);
    loggerClear();
    // The call still reports success; that the edge was not reached shows only in the single log
    // entry checked below.
    EXPECT_EQ(vx3dScale3DModelToFullView(inst_, id), 0);
    EXPECT_EQ(model(id)->scale.x, 1.0f);
    EXPECT_EQ(countLogs(4, "src\\model"), 1);
}

}  // namespace
