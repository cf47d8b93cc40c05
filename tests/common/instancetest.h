// instancetest.h: a fixture around one library instance for the tests that
// reach the library's internal records.
#pragma once

#include "3dlib.h"
#include "vxtest.h"
#include "zel/zelfonts.h"

namespace vxtest {

// One instance of the given size, made before each test (the log cleared
// after it), with the library's own record of it at hand.
class InstanceTest : public LibraryTest {
  protected:
    explicit InstanceTest(int width = 320, int height = 240) : width_(width), height_(height) {}
    void SetUp() override {
        LibraryTest::SetUp();
        inst_ = make(width_, height_);
        ASSERT_NE(inst_, nullptr);
        in_ = vx::findInstance(inst_);
        loggerClear();
    }

    LibraryInstance* inst_ = nullptr;  // the handle callers hold
    LibraryInstance* in_ = nullptr;    // the live record behind it

  private:
    int width_, height_;
};

// The same for tests that build text: every font face a test takes from the
// host's font service is given back by its end.
class FaceCountingTest : public InstanceTest {
  protected:
    void SetUp() override {
        facesAtStart_ = zelfontsOpenFaceCount();
        InstanceTest::SetUp();
    }
    void TearDown() override {
        EXPECT_EQ(zelfontsOpenFaceCount(), facesAtStart_) << "a face was not released";
        InstanceTest::TearDown();
    }

  private:
    int32_t facesAtStart_ = 0;
};

}  // namespace vxtest
