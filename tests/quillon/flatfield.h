// flatfield.h: a flat planar field (one luma, neutral chroma) for the plug-in
// tests' host, over which the title is all that differs.
#pragma once

#include <cstdint>
#include <cstring>

#include "zel/zelimg.h"

// A new width x height planar 4:2:0 image of luma y and neutral chroma.
inline HostImage* flatPlanarField(int width, int height, uint8_t y) {
    HostImage* img = opAllocImage(width, height, ZEL_FORMAT_YUV420, 0);
    std::memset(img->plane0, y, size_t(width) * size_t(height));
    std::memset(img->plane1, 128, size_t(width / 2) * size_t(height / 2));
    std::memset(img->plane2, 128, size_t(width / 2) * size_t(height / 2));
    return img;
}
