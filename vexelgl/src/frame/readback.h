// readback.h: the picture of the last frame, read back as a packed YUVA host
// image (vx3dGetRenderFrame). Not exported from the shared library.
#pragma once

#include "zel/zelimg.h"

namespace vx {

// A new ZEL_FORMAT_YUVA image of the output's size holding the last frame
// drawn, or null after a report when the image cannot be made. A layered
// frame (frame/render.cpp) is composed on the CPU from the background
// picture and the layer kept (pixels/compose.h); a full frame is resolved
// from the multisampled target, read as RGBA bytes and converted
// (pixels/pixelconvert.h). Runs on the context's thread.
HostImage* readBack();

}  // namespace vx
