// zelclip.cpp: the clip service of the current project: timing and clip
// pictures (documented in zel/zelclip.h).
#include "zel/zelclip.h"

#include <algorithm>
#include <cstring>

#include "zel/zelproject.h"

// Offers a single clip service, for project 0, that reports the frame rate and fetches pictures. A
// fetch asks the registered frame source for a frame, copies out the whole of it or one field,
// converts the copy to the target's format and scales it into the caller's image. The source and
// its user pointer are shared by all fetches, which fail until one is set. The service is a static
// object recognised by its address, so callers must not free it.
struct ZelClipService {
    int32_t project;
};

namespace {

ZelClipService currentClip{0};
ZelClipFrameSource frameSource = nullptr;
void* frameSourceUser = nullptr;

const uint8_t* planeOf(const HostImage* img, int k) {
    return static_cast<const uint8_t*>(k == 0 ? img->plane0 : k == 1 ? img->plane1 : img->plane2);
}

// A copy of frame in its own format: the whole frame (parity -1) or the rows
// of one field (0 top, 1 bottom).
HostImage* extract(const HostImage* frame, int parity) {
    const int w = frame->width, h = frame->height;
    // A field of an odd height differs by parity: 5 rows give 3 for the top and 2 for the bottom.
    // The minimum of 1 covers the bottom field of a one-row frame, which would otherwise have
    // none.
    const int outH = parity < 0 ? h : std::max(1, (h - parity + 1) / 2);
    HostImage* out = opAllocImage(w, outH, frame->format, 0);
    if (!out) return nullptr;
    const int planes = frame->format == ZEL_FORMAT_YUVA ? 1 : 3;
    for (int k = 0; k < planes; ++k) {
        const int div = k == 0 ? 1 : 2;
        // Rows are taken as tightly packed, 4 bytes a pixel for YUVA; the copy offsets below
        // depend on it.
        const size_t rowBytes = frame->format == ZEL_FORMAT_YUVA ? size_t(w) * 4 : size_t(w / div);
        const int srcRows = h / div, dstRows = outH / div;
        const uint8_t* src = planeOf(frame, k);
        auto* dst = const_cast<uint8_t*>(planeOf(out, k));
        for (int r = 0; r < dstRows; ++r) {
            // A field's chroma rows are every other chroma row, as interlaced
            // 4:2:0 stores them.
            const int from = parity < 0 ? r : std::min(srcRows - 1, 2 * r + parity);
            std::memcpy(dst + size_t(r) * rowBytes, src + size_t(from) * rowBytes, rowBytes);
        }
    }
    return out;
}

}  // namespace

extern "C" ZelClipService* cmOpen(int32_t project, int32_t) {
    return project == 0 ? &currentClip : nullptr;
}

extern "C" ZelClipService* cmOpen2(int32_t project, int32_t flags, int32_t) {
    return cmOpen(project, flags);
}

extern "C" int32_t cmGetFramesPerSecond(ZelClipService* clip, int32_t) {
    if (clip != &currentClip) return 0;
    ZelProject project;
    zelProjectGet(&project);
    return project.framesPerSecond;
}

extern "C" int32_t cmGetField(ZelClipService* clip, HostImage* image, int32_t mode, int32_t position) {
    if (clip != &currentClip || !image || position < 0 || !frameSource) return -1;
    if (mode != ZEL_FETCH_FRAME && mode != ZEL_FETCH_FIELD) return -1;
    // The target's format is tested before the source is asked for a frame.
    if (image->format != ZEL_FORMAT_YUVA && image->format != ZEL_FORMAT_YUV420) return -1;
    // Two positions make a frame: 7 is frame 3 and, in field mode, its bottom field, as 7 % 2 is
    // 1. In frame mode 6 and 7 give the same picture.
    const HostImage* frame = frameSource(frameSourceUser, position / 2);
    if (!frame || frame->width < 1 || frame->height < 1 ||
        (frame->format != ZEL_FORMAT_YUVA && frame->format != ZEL_FORMAT_YUV420))
        return -1;
    // Later steps work on this copy, so the source's frame is left unchanged.
    HostImage* picture = extract(frame, mode == ZEL_FETCH_FIELD ? position % 2 : -1);
    if (!picture) return -1;
    HostImage* converted = opConvertImage(picture, image->format, 0);
    if (!converted) {
        opFreeImage(picture);
        return -1;
    }
    const int32_t result = opScaleImage(converted, image, 0);
    opFreeImage(converted);
    return result == 0 ? 0 : -1;
}

extern "C" void zelclipSetFrameSource(ZelClipFrameSource source, void* user) {
    frameSource = source;
    // Without a source the user pointer is dropped too, so none is kept for a source that has been
    // removed.
    frameSourceUser = source ? user : nullptr;
}
