// pattern.cpp: the moving test pattern (see source.h): 75% colour bars over
// a grey ramp, in BT.601 for SD and BT.709 for HD, and a white block that
// moves sideways by a fixed step per field.
#include <algorithm>
#include <cstring>
#include <vector>

#include "video/fields.h"
#include "video/source.h"

namespace zh {

namespace {

// Draws a synthetic clip field by field, with no input file. The constructor fixes the colours,
// the block's size and its step, and paints the still background once for each field parity. run
// then copies that background into a new image for every field and lays the block over it at a
// place worked out from the field number alone. Since no state passes from one field to the next,
// a run may start at any frame and give the same pictures as a run of the whole clip.
struct YCbCr {
    uint8_t y, cb, cr;
};

// 75% colour bars, white to black, in BT.601 and in BT.709 (limited range).
constexpr YCbCr kBars601[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                               {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
constexpr YCbCr kBars709[8] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                               {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
constexpr YCbCr kWhite{235, 128, 128};

class PatternSource final : public VideoSource {
  public:
    PatternSource(const VideoFormat& format, int64_t frames) {
        format_ = format;
        frameCount_ = frames;
        // SD in BT.601, HD in BT.709, both limited range.
        colour_.convention = zelColourForFrameSize(format.width, format.height);
        const bool hd = colour_.convention.matrix == ZEL_MATRIX_BT709;
        bars_ = hd ? kBars709 : kBars601;
        colour_.range = AVCOL_RANGE_MPEG;
        colour_.space = colourSpaceOf(colour_.convention);
        colour_.primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_BT470BG;
        colour_.transfer = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_GAMMA28;
        colour_.chromaLocation = AVCHROMA_LOC_LEFT;
        // A progressive format fills only base_[0], with parity -1 for full-height rows; base_[1]
        // then stays empty and run uses parity 0 throughout.
        const int parities = format.interlaced() ? 2 : 1;
        for (int p = 0; p < parities; ++p) base_[p] = drawBase(format.interlaced() ? p : -1);
        // Width, step and position are all kept even because chroma has half the width: an odd
        // luma edge would fall inside a chroma sample. A width of 720 gives a block of 72.
        boxWidth_ = std::max(8, format.width / 10) & ~1;
        // One crossing of the picture per second, an even step per field.
        const int travel = format.width - boxWidth_;
        const double fieldsPerSecond = format.framesPerSecond() * format.fieldsPerFrame();
        // For 720 pixels at 50 fields a second, travel is 648 and 648 / 50 = 12.96 becomes 12. The
        // floor of 2 keeps the block moving when the rate is high for the width.
        step_ = std::max(2, int(travel / fieldsPerSecond) & ~1);
        // Rows of the block in frame rows, multiples of 4 so that every field
        // and its chroma hold whole rows of it.
        boxTop_ = (format.height / 4) & ~3;
        // With 576 rows the block covers frame rows 144 to 256, so field rows 72 to 128 and field
        // chroma rows 36 to 64, all without a remainder.
        boxBottom_ = (format.height * 9 / 20) & ~3;
    }

    void run(int64_t first, int64_t end, const std::function<bool(FieldPicture)>& emitField,
             const std::function<bool(AVPacket*)>&, const std::atomic<bool>& stop) override {
        const int fields = format_.fieldsPerFrame();
        for (int64_t frame = first; frame < end && !stop; ++frame) {
            for (int t = 0; t < fields; ++t) {
                // Parity 0 is the top field. When the bottom field comes first, t = 0 picks parity
                // 1, so the block's motion follows the order in time and not the order of rows.
                const int parity =
                    !format_.interlaced() ? 0 : (format_.scan == Scan::TopFieldFirst ? t : 1 - t);
                const uint32_t n = uint32_t(frame * fields + t);
                HostImage* img = video::newField(format_);
                const Planes& base = base_[parity];
                // Whole planes are copied at once, which relies on the image's rows being packed
                // without padding, as those of base are. drawBlock steps by the plain width for
                // the same reason.
                std::memcpy(img->plane0, base.y.data(), base.y.size());
                std::memcpy(img->plane1, base.u.data(), base.u.size());
                std::memcpy(img->plane2, base.v.data(), base.v.size());
                drawBlock(img, n);
                // The receiver takes over the image along with the field; returning false ends the
                // run at once, even between the two fields of a frame.
                if (!emitField({img, n})) return;
            }
        }
    }

  private:
    struct Planes {
        std::vector<uint8_t> y, u, v;
    };

    YCbCr colourAt(int x, int frameRow) const {
        const int w = format_.width, h = format_.height;
        // Rows are judged in frame rows, so both fields change from bars to ramp at the same
        // height. At width 720 each bar is 90 pixels: x = 89 gives bar 0 and x = 90 gives bar 1.
        if (frameRow < h * 2 / 3) return bars_[std::min(7, x * 8 / w)];
        const int level = 16 + (235 - 16) * x / std::max(1, w - 1);
        return {uint8_t(level), 128, 128};
    }

    // parity -1: a progressive frame.
    Planes drawBase(int parity) const {
        const int w = format_.width, h = format_.fieldHeight();
        Planes p;
        p.y.resize(size_t(w) * h);
        p.u.resize(size_t(w / 2) * (h / 2));
        p.v.resize(p.u.size());
        auto frameRowOf = [&](int r) { return parity < 0 ? r : 2 * r + parity; };
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < w; ++x) p.y[size_t(r) * w + x] = colourAt(x, frameRowOf(r)).y;
        }
        for (int r = 0; r < h / 2; ++r) {
            for (int x = 0; x < w / 2; ++x) {
                // Chroma is taken from the left pixel of each pair, matching the left chroma
                // location set in the constructor, and from the upper of two rows of the same
                // field.
                const YCbCr c = colourAt(2 * x, frameRowOf(2 * r));
                p.u[size_t(r) * (w / 2) + x] = c.cb;
                p.v[size_t(r) * (w / 2) + x] = c.cr;
            }
        }
        return p;
    }

    void drawBlock(HostImage* img, uint32_t n) const {
        const int travel = format_.width - boxWidth_;
        // The position runs up and back as a triangle wave. With travel 648 and step 12, field 54
        // is at the right edge (648), field 55 is back at 636 and field 108 is at 0 again. The
        // 64-bit product keeps large field numbers from overflowing.
        const int64_t pos = (int64_t(n) * step_) % (2 * int64_t(travel));
        const int x0 = int(pos < travel ? pos : 2 * travel - pos) & ~1;
        const int div = format_.interlaced() ? 2 : 1;
        const int top = boxTop_ / div, bottom = boxBottom_ / div, w = format_.width;
        auto* y = static_cast<uint8_t*>(img->plane0);
        auto* u = static_cast<uint8_t*>(img->plane1);
        auto* v = static_cast<uint8_t*>(img->plane2);
        for (int r = top; r < bottom; ++r) std::memset(y + size_t(r) * w + x0, kWhite.y, size_t(boxWidth_));
        for (int r = top / 2; r < bottom / 2; ++r) {
            std::memset(u + size_t(r) * (w / 2) + x0 / 2, kWhite.cb, size_t(boxWidth_ / 2));
            std::memset(v + size_t(r) * (w / 2) + x0 / 2, kWhite.cr, size_t(boxWidth_ / 2));
        }
    }

    const YCbCr* bars_ = kBars601;
    Planes base_[2];
    int boxWidth_ = 0, step_ = 2, boxTop_ = 0, boxBottom_ = 0;
};

}  // namespace

std::unique_ptr<VideoSource> makeTestPattern(const VideoFormat& format, int64_t frames) {
    return std::make_unique<PatternSource>(format, frames);
}

}  // namespace zh
