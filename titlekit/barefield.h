// barefield.h: the background a layered frame shows where no model covers
// it, worked out from the planar 4:2:0 field the frame was rendered over,
// and the rule both front ends (zelhost's weave, the frei0r filter) use to
// tell the title's pixels from the field's own.
//
// A layered frame (vexelgl.h, vx3dRenderFrame) gives every pixel no model
// covers exactly as the plane texture samples the field: the luma sample
// itself, chroma as the texture's bilinear filter returns it (the formulas
// of vexelgl/src/pixels/compose.h): a pixel's centre lies a quarter of a
// chroma sample from the nearest one in each direction, the texture
// repeating at its edges. So a pixel is the title's exactly when the
// rendered word differs from the bare word worked out here: an exact test,
// no tolerance. (A covered pixel whose colour rounds to the bare word is
// taken as bare, and looks the same.) A frame drawn whole (a title with
// shadows) goes through the GL's RGB round trip and gives no such words.
//
// A 4:2:0 picture of such a field keeps one chroma sample per 2 x 2 block
// (blockChroma): the field's own where the block's pixels are all bare;
// else the rounded mean over the block's pixels, each title pixel as
// rendered, each bare one as the field's own sample (not the library's
// filtered one, which at a sharp edge of the field's chroma lies far from
// it).
//
// If the library's layered background sampling changes, this unit must
// follow; the front ends' tests catch it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zh {

// A planar 4:2:0 field of even width x height: Y rows of width bytes, U and
// V rows of width / 2 bytes, (height / 2) of them, each plane's rows packed.
struct PlanarField {
    int width = 0, height = 0;
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
};

// The bare words (packed YUVA: Y in bits 24-31, U 16-23, V 8-15, alpha
// 0xFF) of a field's rows, one row at a time. Each chroma row's horizontal
// step is worked out once for the (up to four) rows that use it, so going
// down the rows in order costs one pass per row. One object per thread;
// its rows grow once and are kept.
// The chroma (U << 8 | V) of the block whose pixels' rendered words are
// got0[0], got0[1] (upper row), got1[0], got1[1] and whose bare words are
// bare0[...], bare1[...], over the field's own chroma sample u, v.
inline uint32_t blockChroma(const uint32_t* got0, const uint32_t* got1, const uint32_t* bare0,
                            const uint32_t* bare1, uint32_t u, uint32_t v) {
    const uint32_t w[4] = {got0[0], got0[1], got1[0], got1[1]};
    const bool bare[4] = {got0[0] == bare0[0], got0[1] == bare0[1], got1[0] == bare1[0], got1[1] == bare1[1]};
    if (bare[0] && bare[1] && bare[2] && bare[3]) return u << 8 | v;
    uint32_t su = 2, sv = 2;
    for (int k = 0; k < 4; ++k) {
        su += bare[k] ? u : (w[k] >> 16) & 255;
        sv += bare[k] ? v : (w[k] >> 8) & 255;
    }
    return (su >> 2) << 8 | (sv >> 2);
}

class BareRows {
  public:
    // Starts on a field (kept by pointer until the next start).
    void start(const PlanarField& field);
    // Row `row` (0 to height - 1) into out, width words.
    void row(int row, uint32_t* out);

  private:
    void steps(int j, const uint16_t*& u, const uint16_t*& v);

    PlanarField field_;
    int row_[3] = {-1, -1, -1};
    std::vector<uint16_t> u_[3], v_[3];
};

}  // namespace zh
