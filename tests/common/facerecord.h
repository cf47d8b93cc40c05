// facerecord.h: a face record written as its nine numbers, for mesh tests.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "scene/mesh.h"

namespace vxtest {

// Corners 1, 2, 3, each as position, texture and normal index.
inline vx::FaceRecord face(std::initializer_list<int32_t> nine) {
    vx::FaceRecord f{};
    auto it = nine.begin();
    for (auto& corner : f.corner)
        for (int32_t& v : corner) v = *it++;
    return f;
}

}  // namespace vxtest
