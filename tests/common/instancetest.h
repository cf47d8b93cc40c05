// instancetest.h: a fixture around one library instance for the tests that
// reach the library's internal records.
#pragma once

#include "3dlib.h"
#include "vxtest.h"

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

}  // namespace vxtest
