// pixelconvert.h: the read-back conversion of BGRA pixels into packed YUVA words.
//
// glReadPixels(GL_BGRA, GL_UNSIGNED_BYTE) delivers each pixel as the bytes B, G,
// R, A. The host's packed format wants one YuvaColor word per pixel: Y in bits
// 24..31, U 16..23, V 8..15, alpha 0..7, U and V offset by 128. The conversion
// is integer only, with x >> 16 an arithmetic shift (rounding toward minus
// infinity):
//
//   Y = (7471 B + 38469 G + 19595 R) >> 16,               clamped to 16..235
//   U = ((58064 B - 38469 G - 19595 R) >> 16) + 128,      clamped to 16..240
//   V = ((45940 R - 7471 B - 38469 G) >> 16) + 128,       clamped to 16..240
//   word = Y << 24 | U << 16 | V << 8 | 255
//
// except for a pixel whose alpha byte is 0: it keeps the levels the
// formula gives, Y, U and V clamped to 0..255 only. The full frame's target
// holds alpha 0 exactly where the background plane alone shows (render.cpp),
// so the picture behind the title keeps its own levels (as a layered frame
// keeps them, compose.h) while what the models draw stays within the
// limited range.
//
// Alpha is always written as 255: the picture read back is opaque.
//
// Does not: allocate, read or write outside the given ranges, need aligned
// pointers. Source and destination must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// Converts `pixels` BGRA pixels from `bgra` (4 bytes each) into `yuva`.
// Picks the widest vector path the running CPU supports (AVX2, else SSE2);
// every path gives the same words as convertBgraToYuvaScalar.
void convertBgraToYuva(const uint8_t* bgra, uint32_t* yuva, size_t pixels);

// One pixel at a time; the definition the vector paths match bit for bit.
void convertBgraToYuvaScalar(const uint8_t* bgra, uint32_t* yuva, size_t pixels);

// The individual vector paths, for tests and benchmarks. The SSE2 path runs on
// every x86-64 CPU; call the AVX2 path only when cpuHasAvx2() is true. On
// other processors both forward to the scalar path.
void convertBgraToYuvaSse2(const uint8_t* bgra, uint32_t* yuva, size_t pixels);
void convertBgraToYuvaAvx2(const uint8_t* bgra, uint32_t* yuva, size_t pixels);
bool cpuHasAvx2();

// The same for pixels read as RGBA (bytes R, G, B, A), which is what the
// read-back asks for: llvmpipe hands that order over without reordering
// every pixel itself.
void convertRgbaToYuva(const uint8_t* rgba, uint32_t* yuva, size_t pixels);
void convertRgbaToYuvaScalar(const uint8_t* rgba, uint32_t* yuva, size_t pixels);
void convertRgbaToYuvaSse2(const uint8_t* rgba, uint32_t* yuva, size_t pixels);
void convertRgbaToYuvaAvx2(const uint8_t* rgba, uint32_t* yuva, size_t pixels);

}  // namespace vx
