// vxtest.h: shared helpers of the library's tests: log capture, a fixture
// that releases every instance a test made, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vexelgl.h"
#include "zel/logger.h"
#include "zel/zelimg.h"

namespace vxtest {

// Log records of one level from one source since the last clear.
inline int countLogs(int32_t level, const std::string& source) {
    int n = 0;
    for (int32_t i = 0; i < loggerRecordCount(); ++i) {
        LoggerRecord r;
        loggerRecordAt(i, &r);
        if (r.level == level && source == r.source) ++n;
    }
    return n;
}

inline int countLogsAnySource(int32_t level) {
    int n = 0;
    for (int32_t i = 0; i < loggerRecordCount(); ++i) {
        LoggerRecord r;
        loggerRecordAt(i, &r);
        if (r.level == level) ++n;
    }
    return n;
}

struct Yuva {
    int y, u, v, a;
};
inline Yuva pixelAt(const HostImage* img, int x, int row) {
    const uint32_t w =
        static_cast<const uint32_t*>(img->plane0)[size_t(row) * size_t(img->width) + size_t(x)];
    return {int(w >> 24), int((w >> 16) & 255), int((w >> 8) & 255), int(w & 255)};
}

// Releases every instance made through make() when the test ends, and
// starts every test with an empty log.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { loggerClear(); }
    void TearDown() override {
        for (auto it = instances_.rbegin(); it != instances_.rend(); ++it) vx3dExit(*it);
        instances_.clear();
        for (HostImage* img : images_) opFreeImage(img);
        images_.clear();
    }
    LibraryInstance* make(int w = 320, int h = 240, int aspect = 1000, int flags = 0) {
        LibraryInstance* inst = vx3dInit(w, h, aspect, flags);
        if (inst) instances_.push_back(inst);
        return inst;
    }
    // Exits one instance made by make() before the test ends.
    void exit(LibraryInstance* inst) {
        vx3dExit(inst);
        std::erase(instances_, inst);
    }
    // Images freed when the test ends.
    HostImage* keep(HostImage* img) {
        if (img) images_.push_back(img);
        return img;
    }
    // Renders, reads back and keeps the frame.
    HostImage* renderAndRead(LibraryInstance* inst) {
        if (vx3dRenderFrame(inst) != 0) return nullptr;
        return keep(vx3dGetRenderFrame(inst));
    }

  private:
    std::vector<LibraryInstance*> instances_;
    std::vector<HostImage*> images_;
};

}  // namespace vxtest
