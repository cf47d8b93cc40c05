// matte.h: the title as a layer with alpha, and that layer composed by the
// host. The plug-in renders a field over the picture it is given and hands
// back an opaque packed YUVA field (its alpha byte is always 255), so the
// host learns the title's own colour and coverage by having the same field
// rendered twice (the plug-in's movement is a function of the field
// number), once over flat black and once over flat white of the limited
// range:
//
//   black = Y 16, U = V 128;  white = Y 235, U = V 128
//   over black: B = P + t * black;  over white: W = P + t * white
//
// where P is the title's premultiplied colour and t = 1 - alpha what it
// leaves of the picture under it (fades, soft edges, shadows and the
// multisampled edges all blend linearly; the library's renders are exact
// for flat neutral pictures). So t = (W_Y - B_Y) / 219, the same for
// every channel, and the title over any picture V is
//
//   out = B + t * (V - black)
//
// which is V itself wherever nothing covers it (B = black, W = white). A
// pixel within one code value of both flat pictures counts as uncovered,
// so that a render path whose flat colours round by one step still leaves
// the video as it was. Chroma of a subsampled picture takes the mean of
// B's chroma and of t over the pixels of its block (within the field).
//
// The weaves below put such a pair of fields into the rows of one parity
// of a frame of any planar Y'CbCr format of 8 to 16 bits (4:2:0, 4:2:2,
// 4:4:4, with or without an alpha plane) or packed 8-bit RGB(A):
//   - over video: the frame holds the video; the title is composed over it
//     at the frame's depth;
//   - the title alone: straight colour  F = black + (B - black) / alpha
//     (black where alpha is 0), or premultiplied colour, which for Y'CbCr
//     is premultiplied about black as FFmpeg's overlay reads it: black +
//     alpha (F - black), that is B itself; alpha in the alpha plane. RGB
//     premultiplies R, G and B by alpha, which it holds in its alpha byte;
//   - the key: alpha as limited-range luma (16 + 219 alpha, scaled to the
//     depth), chroma neutral; an RGB key is grey R = G = B = 255 alpha.
#pragma once

#include <cstdint>

#include "common.h"
#include "media.h"
#include "video/weave.h"
#include "zel/zelcolour.h"
#include "zel/zelimg.h"

namespace zh::video {

inline constexpr int kMatteBlackY = 16, kMatteWhiteY = 235, kMatteSpan = kMatteWhiteY - kMatteBlackY;
inline constexpr int kMatteChroma = 128;

// A new planar field (format 7) of the run's size, flat black or white as
// above. Throws RunError when out of memory.
HostImage* newFlatField(const VideoFormat& f, bool white);

// The pixel formats the weaves below write.
bool isPlanarYuv(AVPixelFormat fmt);   // 8 to 16 bits, 4:2:0, 4:2:2 or 4:4:4, alpha or none
bool isPackedRgb8(AVPixelFormat fmt);  // argb, rgba, bgra, abgr, rgb24, bgr24

void composeOverVideo(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o);
void weaveTitleYuv(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o);
void weaveTitleRgb(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o);
void weaveKeyYuv(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o);
void weaveKeyRgb(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o);

}  // namespace zh::video
