// The calling thread: every export that takes an instance runs only on the
// thread whose vx3dInit built the context; calls from other threads change
// nothing, log, and return the export's failure value.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "instancetest.h"
#include "scene/model.h"
#include "scene/texture.h"
#include "testseams.h"
#include "vxtest.h"

namespace {

using vxtest::countLogs;
using vxtest::countLogsAnySource;

// Runs f on a thread of its own and waits for it.
template <class F>
auto onOtherThread(F&& f) {
    decltype(f()) result{};
    std::thread([&] { result = f(); }).join();
    return result;
}

class ThreadTest : public vxtest::InstanceTest {};

TEST_F(ThreadTest, ExportsFromAnotherThreadAreRefusedAndChangeNothing) {
    const int32_t model = vx3dAdd3DModelVideoRectangle(inst_);
    ASSERT_NE(model, 0);
    const int32_t texture = vx3dAddTexture(inst_, 64, 64, 2, 4);
    ASSERT_NE(texture, 0);
    const int32_t nextTexture = in_->nextTextureId;
    const int32_t nextModel = in_->nextModelId;
    float light[3] = {};
    ASSERT_EQ(vx3dGetLightPos(inst_, light), 0);
    loggerClear();

    struct Case {
        const char* name;
        std::function<int64_t()> call;
        int64_t failure;
        const char* source;
    };
    float xyz[3] = {7, 7, 7};
    const Case cases[] = {
        {"set light", [&] { return int64_t(vx3dSetLightPos(inst_, 1, 2, 3)); }, -1, "src\\light"},
        {"get light", [&] { return int64_t(vx3dGetLightPos(inst_, xyz)); }, -1, "src\\light"},
        {"add texture", [&] { return int64_t(vx3dAddTexture(inst_, 32, 32, 2, 0)); }, 0, "src\\texture"},
        {"global alpha", [&] { return int64_t(vx3dSetTextureGlobalAlpha(inst_, texture, 0.5f)); }, -1,
         "src\\texture"},
        {"add model", [&] { return int64_t(vx3dAdd3DModelVideoBlock(inst_)); }, 0, "src\\model"},
        {"move model", [&] { return int64_t(vx3dSet3DModelPos(inst_, model, 1, 1, 1)); }, -1, "src\\model"},
        {"sub-models", [&] { return int64_t(vx3DGet3DModelSubModelCount(inst_, model)); }, 0, "src\\texture"},
        {"remove model", [&] { return int64_t(vx3dRemove3DModel(inst_, model)); }, -1, "src\\model"},
        {"render", [&] { return int64_t(vx3dRenderFrame(inst_)); }, -1, "src\\render"},
        {"read back", [&] { return int64_t(vx3dGetRenderFrame(inst_) != nullptr); }, 0, "src\\render"},
        {"new instance", [&] { return int64_t(vx3dInit(320, 240, 1000, 0) != nullptr); }, 0, "src\\3dlib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loggerClear();
        EXPECT_EQ(onOtherThread(c.call), c.failure);
        EXPECT_EQ(countLogs(4, c.source), 1);
        EXPECT_EQ(countLogsAnySource(4), 1);
    }

    // Nothing changed: no id was used, the getter wrote nothing, the model
    // is still there where it was, the light did not move.
    EXPECT_EQ(xyz[0], 7.0f);
    EXPECT_EQ(in_->nextTextureId, nextTexture);
    EXPECT_EQ(in_->nextModelId, nextModel);
    EXPECT_EQ(vx::context().instanceCount, 1);
    float pos[3] = {9, 9, 9};
    ASSERT_EQ(vx3dGet3DModelPos(inst_, model, pos), 0);
    EXPECT_EQ(pos[0], 0.0f);
    float now[3] = {};
    ASSERT_EQ(vx3dGetLightPos(inst_, now), 0);
    EXPECT_EQ(now[0], light[0]);
    float alpha = 0;
    ASSERT_EQ(vx3dGetTextureGlobalAlpha(inst_, texture, &alpha), 0);
    EXPECT_EQ(alpha, 1.0f);
}

TEST_F(ThreadTest, ExitFromAnotherThreadOnlyLogs) {
    std::thread([&] { vx3dExit(inst_); }).join();
    EXPECT_EQ(countLogs(4, "src\\3dlib"), 1);
    EXPECT_EQ(vx::findInstance(inst_), in_);
    EXPECT_EQ(vx3dSetLightPos(inst_, 1, 2, 3), 0);
}

TEST_F(ThreadTest, AnotherThreadTakesTheContextOnlyAfterTheLastExit) {
    vx3dExit(inst_);  // the fixture's exit of it afterwards only logs
    ASSERT_EQ(vx::context().instanceCount, 0);
    loggerClear();

    // Built on a second thread, the context belongs to it: this thread is
    // refused until that thread has exited its instance.
    LibraryInstance* theirs = nullptr;
    bool usedThere = false;
    std::thread([&] {
        theirs = vx3dInit(320, 240, 1000, 0);
        usedThere = theirs && vx3dAddTexture(theirs, 16, 16, 2, 0) != 0;
    }).join();
    ASSERT_NE(theirs, nullptr);
    EXPECT_TRUE(usedThere);
    EXPECT_EQ(vx3dAddTexture(theirs, 16, 16, 2, 0), 0);
    EXPECT_EQ(vx3dInit(320, 240, 1000, 0), nullptr);
    EXPECT_EQ(countLogsAnySource(4), 2);
    std::thread([&] { vx3dExit(theirs); }).join();
    ASSERT_EQ(vx::context().instanceCount, 0);

    LibraryInstance* mine = make();
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(vx3dAddTexture(mine, 16, 16, 2, 0), 0);
}

TEST_F(ThreadTest, AFailedFirstInitLeavesTheContextToAnyThread) {
    vx3dExit(inst_);
    ASSERT_EQ(vx::context().instanceCount, 0);
    // A first vx3dInit on another thread that fails while building the
    // context keeps no claim on it.
    const bool made = onOtherThread([] {
        vx::testing::overrideSampleCount(64);
        LibraryInstance* inst = vx3dInit(320, 240, 1000, 0);
        vx::testing::overrideSampleCount(0);
        return inst != nullptr;
    });
    EXPECT_FALSE(made);
    LibraryInstance* mine = make();
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(vx3dAddTexture(mine, 16, 16, 2, 0), 0);
}

TEST(RotateVectorNull, IsRefusedWithALog) {
    loggerClear();
    EXPECT_EQ(vx3dRotateVector(nullptr, 10, 20, 30), -1);
    EXPECT_EQ(countLogs(4, "src\\3dlib"), 1);
    // Any thread may rotate a vector: it touches no library state.
    float v[3] = {1, 0, 0};
    EXPECT_EQ(onOtherThread([&] { return vx3dRotateVector(v, 0, 0, 90); }), 0);
    EXPECT_NEAR(v[1], 1.0f, 1e-6);
}

}  // namespace
