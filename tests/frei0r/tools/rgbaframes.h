// rgbaframes.h: the RGBA frames the tool tests read back from ffmpeg, melt and
// gst-launch (720x576, 30 frames), and running those tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace toolstest {

constexpr int kWidth = 720, kHeight = 576, kFrames = 30;  // top field first, 25 frames/s
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

using Frames = std::vector<std::vector<uint8_t>>;  // RGBA

// Runs a shell command; fails the test when it fails.
inline void run(const std::string& cmd) {
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The whole frames a shell command prints.
inline Frames readRgba(const std::string& cmd) {
    Frames out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    for (;;) {
        std::vector<uint8_t> f(kFrameBytes);
        if (std::fread(f.data(), 1, f.size(), p) != f.size()) break;
        out.push_back(std::move(f));
    }
    pclose(p);
    return out;
}

}  // namespace toolstest
