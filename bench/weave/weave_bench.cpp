// weave_bench.cpp: weaving a 720x288 field rendered once over the input into
// its 720x576 frame (weaveOverField: the bare test against the field's own
// background, luma as rendered, the field's chroma where a block is bare)
// against the same rule taken pixel by pixel, and against a memcpy of the
// rendered field's bytes. A field with no title, and one whose middle third
// holds title pixels. CPU only: no GL context is made, so LP_NUM_THREADS
// plays no part.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "barefield.h"
#include "benchutil.h"
#include "video/weave.h"

namespace {

using vxbench::medianMs;

volatile uint32_t gSink;

// The rule as barefield.h states it, one pixel and one block at a time.
void weavePlain(const HostImage& field, const HostImage& under, int parity, AVFrame* frame) {
    const int w = field.width, h = field.height, cw = w / 2;
    const auto* src = static_cast<const uint32_t*>(field.plane0);
    const auto* uu = static_cast<const uint8_t*>(under.plane1);
    const auto* uv = static_cast<const uint8_t*>(under.plane2);
    static zh::BareRows rows;
    static std::vector<uint32_t> bare[2];
    rows.start({w, h, static_cast<const uint8_t*>(under.plane0), uu, uv});
    for (auto& b : bare) b.resize(size_t(w));
    for (int r = 0; r < h / 2; ++r) {
        const uint32_t* s0 = src + size_t(2 * r) * size_t(w);
        const uint32_t* s1 = s0 + w;
        rows.row(2 * r, bare[0].data());
        rows.row(2 * r + 1, bare[1].data());
        for (int k = 0; k < 2; ++k) {
            uint8_t* y = frame->data[0] + ptrdiff_t(parity + (2 * r + k) * 2) * frame->linesize[0];
            for (int x = 0; x < w; ++x) y[x] = uint8_t((k ? s1 : s0)[x] >> 24);
        }
        uint8_t* u = frame->data[1] + ptrdiff_t(parity + r * 2) * frame->linesize[1];
        uint8_t* v = frame->data[2] + ptrdiff_t(parity + r * 2) * frame->linesize[2];
        for (int x = 0; x < cw; ++x) {
            const uint32_t c =
                zh::blockChroma(s0 + 2 * x, s1 + 2 * x, bare[0].data() + 2 * x, bare[1].data() + 2 * x,
                                uu[size_t(r) * cw + x], uv[size_t(r) * cw + x]);
            u[x] = uint8_t(c >> 8);
            v[x] = uint8_t(c);
        }
    }
}

}  // namespace

int main() {
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("weave_bench: CPU only (no GL), %u hardware threads, LP_NUM_THREADS %s (unused)\n",
                std::thread::hardware_concurrency(), lp ? lp : "unset");
    constexpr int kW = 720, kH = 288, kRuns = 200;
    HostImage* under = opAllocImage(kW, kH, ZEL_FORMAT_YUV420, 0);
    HostImage* field = opAllocImage(kW, kH, ZEL_FORMAT_YUVA, 0);
    const std::vector<uint8_t> noise = vxbench::randomBytes(size_t(kW) * kH * 3 / 2);
    std::memcpy(under->plane0, noise.data(), size_t(kW) * kH);
    std::memcpy(under->plane1, noise.data() + size_t(kW) * kH, size_t(kW) * kH / 4);
    std::memcpy(under->plane2, noise.data() + size_t(kW) * kH * 5 / 4, size_t(kW) * kH / 4);
    auto* words = static_cast<uint32_t*>(field->plane0);
    zh::BareRows rows;
    rows.start({kW, kH, static_cast<const uint8_t*>(under->plane0),
                static_cast<const uint8_t*>(under->plane1), static_cast<const uint8_t*>(under->plane2)});
    for (int r = 0; r < kH; ++r) rows.row(r, words + size_t(r) * kW);
    zh::FramePtr frame = zh::video::allocFrame(AV_PIX_FMT_YUV420P, kW, 2 * kH);
    std::vector<uint8_t> copy(size_t(kW) * kH * 4, 1);

    std::printf("\n%dx%d field into a %dx%d yuv420p frame, median of %d runs\n", kW, kH, kW, 2 * kH, kRuns);
    const double tCopy = medianMs(kRuns, [&] {
        std::memcpy(copy.data(), words, copy.size());
        gSink = copy[copy.size() / 2];
    });
    std::printf("  %-34s %8.3f ms\n", "memcpy of the rendered field", tCopy);
    for (const bool titled : {false, true}) {
        if (titled)  // the middle third of the rows, every other pixel the title's
            for (int r = kH / 3; r < 2 * kH / 3; ++r)
                for (int x = kW / 4; x < 3 * kW / 4; x += 2) words[size_t(r) * kW + size_t(x)] = 0xEB8080FFu;
        const double tPlain = medianMs(kRuns, [&] {
            weavePlain(*field, *under, 0, frame.get());
            gSink = frame->data[1][0];
        });
        const double tWeave = medianMs(kRuns, [&] {
            zh::video::weaveOverField({field, nullptr, 0, under}, frame.get(), {});
            gSink = frame->data[1][0];
        });
        std::printf("  %-34s %8.3f ms   %5.2fx memcpy\n",
                    titled ? "pixel by pixel, title in a third" : "pixel by pixel, no title", tPlain,
                    tPlain / tCopy);
        std::printf("  %-34s %8.3f ms   %5.2fx memcpy   %5.2fx faster\n",
                    titled ? "weaveOverField, title in a third" : "weaveOverField, no title", tWeave,
                    tWeave / tCopy, tPlain / tWeave);
    }
    opFreeImage(under);
    opFreeImage(field);
    return 0;
}
