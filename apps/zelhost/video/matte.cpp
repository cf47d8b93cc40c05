// matte.cpp: flat fields, the title layer read from two renders, and the
// weaves that compose it, write it alone or write its key (see matte.h).
#include "video/matte.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zh::video {

namespace {

// One pixel of the layer: the colour over black and the part t of the
// picture under it that shows through, d = 219 t (219: nothing covers).
struct Sample {
    // The colour as it reads in the black render, 8-bit, with the cover already multiplied in; d
    // falls from 219 (clear) to 0 (opaque).
    int y, u, v, d;
};

inline bool near(int a, int b) {
    return a - b <= 1 && b - a <= 1;
}

// Both words are Y, U, V from the top byte down; the low byte is ignored. The colour comes from
// the render over black, and the luma gap between the renders gives d.
inline Sample sampleOf(uint32_t b, uint32_t w) {
    const int by = int(b >> 24), bu = int((b >> 16) & 255), bv = int((b >> 8) & 255);
    const int wy = int(w >> 24), wu = int((w >> 16) & 255), wv = int((w >> 8) & 255);
    // A pixel within one step of bare in both renders snaps to exact bare values, so rounding
    // noise neither tints the picture nor yields a faint alpha.
    if (near(by, kMatteBlackY) && near(wy, kMatteWhiteY) && near(bu, kMatteChroma) &&
        near(bv, kMatteChroma) && near(wu, kMatteChroma) && near(wv, kMatteChroma))
        return {kMatteBlackY, kMatteChroma, kMatteChroma, kMatteSpan};
    // Half-covering white reads 126 over black and 235 over white: d = 109, so t is about 0.498.
    // The clamp makes a pixel that reads darker over white count as opaque.
    return {by, bu, bv, std::clamp(wy - by, 0, kMatteSpan)};
}

// A block of samples: the pixels of one chroma sample within the field.
struct Block {
    // Sums over n pixels, not means; bare() therefore scales the bare values by n, which keeps the
    // test in exact integers.
    int u = 0, v = 0, d = 0, n = 0;
    bool bare() const { return d == kMatteSpan * n && u == kMatteChroma * n && v == kMatteChroma * n; }
};

struct Layout {
    int depth = 8, cw = 0, ch = 0;  // bits per sample; log2 of the chroma block's width and height
    bool alpha = false;
};

// The descriptor is used unchecked, so the frame's format must be one that isPlanarYuv accepts.
Layout layoutOf(const AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    return {d->comp[0].depth, d->log2_chroma_w, d->log2_chroma_h, (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0};
}

// A negative parity means a whole frame, row for row. Otherwise the field takes every second row:
// parity 1 puts field row 5 on frame row 11.
inline int frameRowOf(int parity, int r) {
    return parity < 0 ? r : 2 * r + parity;
}

template <typename T>
T* rowOf(AVFrame* f, int plane, int row) {
    // linesize counts bytes, so the offset is added before the cast to T; a 16-bit row would
    // otherwise land twice as far down.
    return reinterpret_cast<T*>(f->data[plane] + ptrdiff_t(row) * f->linesize[plane]);
}

// The columns [x0, x1) of a row that hold anything but bare pixels (x0 ==
// x1 for none).
struct Span {
    int x0 = 0, x1 = 0;
    bool empty() const { return x0 >= x1; }
};

// Writes value into row[0, n) outside the span.
template <typename T>
void fillOutside(T* row, size_t n, Span sp, T value) {
    // An empty span may have x0 above x1, as walkField's untouched chroma row does, so it gets one
    // plain fill of the whole row.
    if (sp.empty()) {
        std::fill_n(row, n, value);
        return;
    }
    std::fill_n(row, size_t(sp.x0), value);
    std::fill(row + sp.x1, row + n, value);
}

// Adding a half and truncating rounds to nearest for values from zero up. Negative results, which
// truncate towards zero, end at 0 through the clamp.
inline int roundClamp(float x, int hi) {
    const int r = int(x + 0.5f);
    return r < 0 ? 0 : r > hi ? hi : r;
}

// The words of a pixel nothing covers, as the library's layered frames give
// them exactly (sampleOf also takes those one step off).
constexpr uint32_t kBareBlack = uint32_t(kMatteBlackY) << 24 | 0x808000FFu;
constexpr uint32_t kBareWhite = uint32_t(kMatteWhiteY) << 24 | 0x808000FFu;

// Trims exactly bare pixels from both ends. Bare pixels between covered ones stay inside, so ops
// must still handle them there. A fully bare row stops with x0 at w, giving {w, w}.
Span coveredSpan(const uint32_t* black, const uint32_t* white, int w) {
    int x0 = 0, x1 = w;
    while (x0 < w && black[x0] == kBareBlack && white[x0] == kBareWhite) ++x0;
    while (x1 > x0 && black[x1 - 1] == kBareBlack && white[x1 - 1] == kBareWhite) --x1;
    return {x0, x1};
}

// Walks a field block row by block row: each luma row of the block row goes
// to luma(frameRow, samples, span), then the row of blocks to
// chroma(frameChromaRow, blocks, span). Samples and blocks are filled only
// within the span (in blocks for chroma); everything outside it is bare,
// which an op writes or leaves as it needs. A field the title does not
// touch costs a compare of its words.
template <typename LumaFn, typename ChromaFn>
void walkField(const WeaveInput& in, const Layout& l, LumaFn&& luma, ChromaFn&& chroma) {
    const int w = in.overBlack->width, h = in.overBlack->height;
    const auto* black = static_cast<const uint32_t*>(in.overBlack->plane0);
    const auto* white = static_cast<const uint32_t*>(in.overWhite->plane0);
    // The buffers keep their storage from one call to the next on a thread, so entries outside the
    // current span hold stale values and must not be read.
    thread_local std::vector<Sample> samples;
    thread_local std::vector<Block> blocks;
    samples.resize(size_t(w));
    const int bh = 1 << l.ch, cwidth = w >> l.cw;
    blocks.resize(size_t(cwidth));
    for (int cr = 0; cr < (h >> l.ch); ++cr) {
        // Two entries suffice because isPlanarYuv admits at most two luma rows per chroma row.
        Span spans[2];
        // Starts inverted so that min and max below can grow it; if both luma rows are bare it
        // stays empty.
        Span block{cwidth, 0};
        for (int k = 0; k < bh; ++k) {
            const size_t r = size_t(cr * bh + k) * size_t(w);
            spans[k] = coveredSpan(black + r, white + r, w);
            if (spans[k].empty()) continue;
            block.x0 = std::min(block.x0, spans[k].x0 >> l.cw);
            // The end rounds up so a partly touched block is included: luma columns [5, 7) at half
            // chroma width give blocks [2, 4), which cover columns 4 to 7.
            block.x1 = std::max(block.x1, (spans[k].x1 + (1 << l.cw) - 1) >> l.cw);
        }
        for (int x = block.x0; x < block.x1; ++x) blocks[size_t(x)] = Block{};
        for (int k = 0; k < bh; ++k) {
            const int r = cr * bh + k;
            const uint32_t* b = black + size_t(r) * size_t(w);
            const uint32_t* wh = white + size_t(r) * size_t(w);
            const Span& sp = spans[k];
            for (int x = sp.x0; x < sp.x1; ++x) samples[size_t(x)] = sampleOf(b[x], wh[x]);
            // Called for bare rows too, with an empty span, since the title and key weaves must
            // still fill those rows.
            luma(frameRowOf(in.parity, r), samples, sp);
            if (block.empty()) continue;
            for (int x = block.x0 << l.cw; x < (block.x1 << l.cw); ++x) {
                Block& blk = blocks[size_t(x >> l.cw)];
                // The block range can reach past this luma row's own span, where samples is stale,
                // so those pixels are counted as bare. That way n covers the full block and the
                // means stay right.
                const Sample s = x >= sp.x0 && x < sp.x1
                                     ? samples[size_t(x)]
                                     : Sample{kMatteBlackY, kMatteChroma, kMatteChroma, kMatteSpan};
                blk.u += s.u, blk.v += s.v, blk.d += s.d, ++blk.n;
            }
        }
        // Chroma rows interleave by parity just as luma rows do, counted in chroma rows.
        chroma(frameRowOf(in.parity, cr), blocks, block);
    }
}

// Works in place: the frame must already hold the picture, and composing the same field twice
// would apply the title twice. An alpha plane, if present, is left alone.
template <typename T>
void composeOverT(const WeaveInput& in, AVFrame* f, const Layout& l) {
    // Scales 8-bit levels to the frame's depth; at 10 bits s is 4 and hi is 1023.
    const float s = float(1 << (l.depth - 8));
    const int hi = (1 << l.depth) - 1;
    const float black = kMatteBlackY * s, grey = kMatteChroma * s;
    walkField(
        in, l,
        [&](int row, const std::vector<Sample>& px, Span sp) {
            T* y = rowOf<T>(f, 0, row);
            for (size_t x = size_t(sp.x0); x < size_t(sp.x1); ++x) {
                const Sample& p = px[x];
                // Leaves the picture's sample untouched. A pixel with full d but a luma other than
                // black still goes through the sum.
                if (p.d == kMatteSpan && p.y == kMatteBlackY) continue;
                const float t = float(p.d) / kMatteSpan;
                // The title's light plus the share t of the picture's light above black. With p.y
                // = 126, d = 109 and a picture luma of 180: 126 + 0.498 * 164 = 207.6, stored as
                // 208.
                y[x] = T(roundClamp(float(p.y) * s + t * (float(y[x]) - black), hi));
            }
        },
        [&](int row, const std::vector<Block>& blocks, Span sp) {
            T* u = rowOf<T>(f, 1, row);
            T* v = rowOf<T>(f, 2, row);
            for (size_t x = size_t(sp.x0); x < size_t(sp.x1); ++x) {
                const Block& b = blocks[x];
                if (b.bare()) continue;
                // t is the block's mean: one opaque pixel and three bare ones give d = 657 of 876,
                // so 0.75 of the picture's chroma remains.
                const float n = float(b.n), t = float(b.d) / (kMatteSpan * n);
                u[x] = T(roundClamp(float(b.u) / n * s + t * (float(u[x]) - grey), hi));
                v[x] = T(roundClamp(float(b.v) / n * s + t * (float(v[x]) - grey), hi));
            }
        });
}

// Straight colour of one channel: black + (c - black) / a, kept within the
// limited range; premultiplied: the render over black itself (matte.h).
template <typename T>
void titleYuvT(const WeaveInput& in, AVFrame* f, const Layout& l, bool premultiplied) {
    const float s = float(1 << (l.depth - 8));
    const int hi = (1 << l.depth) - 1;
    walkField(
        in, l,
        [&](int row, const std::vector<Sample>& px, Span sp) {
            T* y = rowOf<T>(f, 0, row);
            // Without an alpha plane the colour is written the same way and the coverage is
            // dropped.
            T* a = l.alpha ? rowOf<T>(f, 3, row) : nullptr;
            fillOutside(y, px.size(), sp, T(kMatteBlackY * (1 << (l.depth - 8))));
            if (a) fillOutside(a, px.size(), sp, T(0));
            for (size_t x = size_t(sp.x0); x < size_t(sp.x1); ++x) {
                const Sample& p = px[x];
                const float alpha = float(kMatteSpan - p.d) / kMatteSpan;
                float value;
                if (premultiplied) {
                    value = float(p.y);
                } else if (p.d == kMatteSpan) {
                    // Alpha is zero here, so the division below is skipped and the pixel gets
                    // black.
                    value = kMatteBlackY;
                } else {
                    // Undoes the cover: p.y = 126 with d = 109 has alpha 110/219, and 16 + 110 /
                    // 0.502 gives back 235, full white. The clamp catches rounding that a small
                    // alpha magnifies.
                    value = std::clamp(kMatteBlackY + float(p.y - kMatteBlackY) / alpha, float(kMatteBlackY),
                                       float(kMatteWhiteY));
                }
                y[x] = T(roundClamp(value * s, hi));
                // Alpha uses the full range from 0 to hi, unlike the limited-range luma beside it;
                // 110/219 becomes 128 at 8 bits.
                if (a) a[x] = T(roundClamp(alpha * float(hi), hi));
            }
        },
        [&](int row, const std::vector<Block>& blocks, Span sp) {
            T* u = rowOf<T>(f, 1, row);
            T* v = rowOf<T>(f, 2, row);
            const T grey = T(kMatteChroma * (1 << (l.depth - 8)));
            fillOutside(u, blocks.size(), sp, grey);
            fillOutside(v, blocks.size(), sp, grey);
            for (size_t x = size_t(sp.x0); x < size_t(sp.x1); ++x) {
                const Block& b = blocks[x];
                // Bare pixels add grey and no alpha to the means, so the division below recovers
                // the covered pixels' colour. One opaque pixel with u = 200 among three bare ones
                // averages 146 at alpha 0.25, and 128 + 18 / 0.25 = 200.
                const float n = float(b.n), alpha = 1.0f - float(b.d) / (kMatteSpan * n);
                float cu = float(b.u) / n, cv = float(b.v) / n;
                if (!premultiplied) {
                    if (alpha <= 0) {
                        cu = cv = kMatteChroma;
                    } else {
                        cu = std::clamp(kMatteChroma + (cu - kMatteChroma) / alpha, 16.0f, 240.0f);
                        cv = std::clamp(kMatteChroma + (cv - kMatteChroma) / alpha, 16.0f, 240.0f);
                    }
                }
                u[x] = T(roundClamp(cu * s, hi));
                v[x] = T(roundClamp(cv * s, hi));
            }
        });
}

// The key carries coverage as luma, so the title's colour is ignored, chroma is neutral across the
// row and an alpha plane is fully opaque.
template <typename T>
void keyYuvT(const WeaveInput& in, AVFrame* f, const Layout& l) {
    const int s = 1 << (l.depth - 8), hi = (1 << l.depth) - 1;
    walkField(
        in, l,
        [&](int row, const std::vector<Sample>& px, Span sp) {
            T* y = rowOf<T>(f, 0, row);
            fillOutside(y, px.size(), sp, T(kMatteBlackY * s));
            // Maps d = 219 to black and d = 0 to white in whole numbers: at 10 bits d = 109 gives
            // (235 - 109) * 4 = 504.
            for (size_t x = size_t(sp.x0); x < size_t(sp.x1); ++x) y[x] = T((kMatteWhiteY - px[x].d) * s);
            if (l.alpha) std::fill_n(rowOf<T>(f, 3, row), px.size(), T(hi));
        },
        [&](int row, const std::vector<Block>& blocks, Span) {
            std::fill_n(rowOf<T>(f, 1, row), blocks.size(), T(kMatteChroma * s));
            std::fill_n(rowOf<T>(f, 2, row), blocks.size(), T(kMatteChroma * s));
        });
}

// Byte offsets of R, G, B and alpha (-1: none) in a packed 8-bit pixel.
struct RgbOrder {
    int r, g, b, a, size;
};

RgbOrder rgbOrderOf(AVPixelFormat fmt) {
    switch (fmt) {
        case AV_PIX_FMT_ARGB:
            return {1, 2, 3, 0, 4};
        case AV_PIX_FMT_RGBA:
            return {0, 1, 2, 3, 4};
        case AV_PIX_FMT_BGRA:
            return {2, 1, 0, 3, 4};
        case AV_PIX_FMT_ABGR:
            return {3, 2, 1, 0, 4};
        case AV_PIX_FMT_RGB24:
            return {0, 1, 2, -1, 3};
        case AV_PIX_FMT_BGR24:
            return {2, 1, 0, -1, 3};
        default:
            // Size 0 marks a format that is not handled; isPackedRgb8 tests for it, and titleRgb
            // must not be given such a frame.
            return {0, 1, 2, -1, 0};
    }
}

// Each pixel (chroma of its own) as a straight YUVA word, a row at a time,
// converted to RGBA with the video's convention; then premultiplied on
// request and written in the frame's byte order.
void titleRgb(const WeaveInput& in, AVFrame* f, const WeaveOptions& o, bool key) {
    const RgbOrder order = rgbOrderOf(AVPixelFormat(f->format));
    const int w = in.overBlack->width, h = in.overBlack->height;
    const auto* black = static_cast<const uint32_t*>(in.overBlack->plane0);
    const auto* white = static_cast<const uint32_t*>(in.overWhite->plane0);
    thread_local std::vector<uint32_t> words;
    thread_local std::vector<uint8_t> rgba;
    words.resize(size_t(w));
    rgba.resize(size_t(w) * 4);
    for (int r = 0; r < h; ++r) {
        const uint32_t* b = black + size_t(r) * size_t(w);
        const uint32_t* wh = white + size_t(r) * size_t(w);
        uint8_t* out = rowOf<uint8_t>(f, 0, frameRowOf(in.parity, r));
        // Outside the span: transparent black (a key's black is opaque).
        const Span sp = coveredSpan(b, wh, w);
        for (int x = 0; x < w; ++x) {
            // Jumps over the covered pixels, which the next loops write. When the span runs to the
            // row's end, x becomes w and the break stops the loop before it writes past the row.
            if (x == sp.x0) x = sp.x1;
            if (x >= w) break;
            uint8_t* q = out + ptrdiff_t(x) * order.size;
            q[order.r] = q[order.g] = q[order.b] = 0;
            if (order.a >= 0) q[order.a] = key ? 255 : 0;
        }
        for (int x = sp.x0; x < sp.x1; ++x) {
            const Sample p = sampleOf(b[x], wh[x]);
            // Coverage as full-range alpha: d = 109 gives 110 * 255 / 219, rounded to 128. The
            // same number serves as the key's grey level.
            const int a8 = roundClamp(float(kMatteSpan - p.d) * 255.0f / kMatteSpan, 255);
            if (key) {
                uint8_t* q = out + ptrdiff_t(x) * order.size;
                q[order.r] = q[order.g] = q[order.b] = uint8_t(a8);
                if (order.a >= 0) q[order.a] = 255;
                continue;
            }
            const float alpha = float(kMatteSpan - p.d) / kMatteSpan;
            int y = kMatteBlackY, u = kMatteChroma, v = kMatteChroma;
            // With no coverage the word stays neutral black, which also avoids dividing by zero.
            if (alpha > 0) {
                y = roundClamp(std::clamp(kMatteBlackY + float(p.y - kMatteBlackY) / alpha, 16.0f, 235.0f),
                               255);
                u = roundClamp(std::clamp(kMatteChroma + float(p.u - kMatteChroma) / alpha, 16.0f, 240.0f),
                               255);
                v = roundClamp(std::clamp(kMatteChroma + float(p.v - kMatteChroma) / alpha, 16.0f, 240.0f),
                               255);
            }
            words[size_t(x)] = uint32_t(y) << 24 | uint32_t(u) << 16 | uint32_t(v) << 8 | uint32_t(a8);
        }
        if (key) continue;
        if (sp.empty()) continue;
        // The words hold straight colour, so the matrix is applied before any multiplying by
        // alpha. Source and destination start at the same pixel, so both buffers are indexed by x
        // afterwards.
        zelYuvaRowToRgba(words.data() + sp.x0, rgba.data() + size_t(sp.x0) * 4, sp.x1 - sp.x0, o.convention);
        for (int x = sp.x0; x < sp.x1; ++x) {
            const uint8_t* c = rgba.data() + size_t(x) * 4;
            // Alpha is read back from the low byte of the word built above, not from the converted
            // pixel.
            const int a8 = int(words[size_t(x)] & 255);
            uint8_t* q = out + ptrdiff_t(x) * order.size;
            for (int k = 0; k < 3; ++k) {
                // Adding 127 rounds the division by 255 to nearest: 200 at alpha 128 gives 25727 /
                // 255 = 100.
                const int value = o.premultiplied ? (c[k] * a8 + 127) / 255 : c[k];
                q[k == 0 ? order.r : k == 1 ? order.g : order.b] = uint8_t(value);
            }
            if (order.a >= 0) q[order.a] = uint8_t(a8);
        }
    }
}

}  // namespace

// The image comes unfilled, so all three planes are written here. Black and white fields differ in
// luma alone. A failed allocation throws, so the result is not null.
HostImage* newFlatField(const VideoFormat& f, bool white) {
    HostImage* img = opAllocImageNoFill(f.width, f.fieldHeight(), ZEL_FORMAT_YUV420, 0);
    if (!img) throw RunError("out of memory for a video field");
    // In 4:2:0 each chroma plane has half the width and half the height, hence a quarter of the
    // luma bytes.
    const size_t luma = size_t(f.width) * size_t(f.fieldHeight()), chroma = luma / 4;
    std::memset(img->plane0, white ? kMatteWhiteY : kMatteBlackY, luma);
    std::memset(img->plane1, kMatteChroma, chroma);
    std::memset(img->plane2, kMatteChroma, chroma);
    return img;
}

// Decides which formats the planar weaves can write through plain uint8_t or uint16_t rows; an
// unknown format is refused as well.
bool isPlanarYuv(AVPixelFormat fmt) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_FLOAT |
                           AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return false;
    if (!(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components < 3) return false;
    const int depth = d->comp[0].depth;
    // Depths under 8 would make the scale's shift negative, and chroma blocks taller than two rows
    // would overrun walkField's pair of spans.
    if (depth < 8 || depth > 16 || d->log2_chroma_w > 1 || d->log2_chroma_h > 1) return false;
    if (d->log2_chroma_h && !d->log2_chroma_w) return false;  // 4:4:0
    for (int k = 0; k < d->nb_components; ++k) {
        // The weaves address planes 0 to 3 as Y, U, V and alpha and store values in the low bits,
        // so interleaved chroma and samples shifted towards the high bits are refused.
        if (d->comp[k].plane != k || d->comp[k].depth != depth || d->comp[k].shift != 0) return false;
        if (d->comp[k].step != (depth > 8 ? 2 : 1)) return false;
    }
    return true;
}

bool isPackedRgb8(AVPixelFormat fmt) {
    return rgbOrderOf(fmt).size != 0;
}

// Depth alone picks the sample type, matching the two-byte step isPlanarYuv requires above 8 bits.
// The options do not affect composing.
void composeOverVideo(const WeaveInput& in, AVFrame* frame, const WeaveOptions&) {
    const Layout l = layoutOf(frame);
    if (l.depth > 8) {
        composeOverT<uint16_t>(in, frame, l);
    } else {
        composeOverT<uint8_t>(in, frame, l);
    }
}

// Only the premultiplied option matters here; the title stays in YUV, so no convention is applied.
void weaveTitleYuv(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o) {
    const Layout l = layoutOf(frame);
    if (l.depth > 8) {
        titleYuvT<uint16_t>(in, frame, l, o.premultiplied);
    } else {
        titleYuvT<uint8_t>(in, frame, l, o.premultiplied);
    }
}

void weaveTitleRgb(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o) {
    titleRgb(in, frame, o, false);
}

void weaveKeyYuv(const WeaveInput& in, AVFrame* frame, const WeaveOptions&) {
    const Layout l = layoutOf(frame);
    if (l.depth > 8) {
        keyYuvT<uint16_t>(in, frame, l);
    } else {
        keyYuvT<uint8_t>(in, frame, l);
    }
}

// The options have no effect on a key, because its rows end before the conversion and the
// multiplying.
void weaveKeyRgb(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o) {
    titleRgb(in, frame, o, true);
}

}  // namespace zh::video
