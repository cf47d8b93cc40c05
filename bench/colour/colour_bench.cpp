// colour_bench.cpp: times the host's per-frame colour conversions
// (zel/zelcolour.h) on a 1920x1080 picture, on the vector and the scalar
// paths, against a memcpy of the larger of the pictures each one reads and
// writes. CPU only: no GL
// context is made, so LP_NUM_THREADS plays no part.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "zel/zelcolour.h"

namespace {

using vxbench::medianMs;
using vxbench::randomBytes;

// Lets unique_ptr hand a picture back through opFreeImage on every return from main. unique_ptr
// skips its deleter for null, so a failed allocation doesn't reach opFreeImage.
struct ImageDeleter {
    void operator()(HostImage* image) const { opFreeImage(image); }
};

}  // namespace

int main() {
    constexpr int kW = 1920, kH = 1080, kRuns = 30;
    constexpr size_t kPixels = size_t(kW) * kH;
    const ZelColourConvention hd{ZEL_MATRIX_BT709, ZEL_RANGE_LIMITED};
    std::printf(
        "colour_bench: CPU only (no GL), %u hardware threads, %dx%d, BT.709 limited, median of %d runs\n",
        std::thread::hardware_concurrency(), kW, kH, kRuns);

    const std::vector<uint8_t> rgbaIn = randomBytes(kPixels * 4);
    const std::vector<uint8_t> wordBytes = randomBytes(kPixels * 4);
    std::vector<uint32_t> wordsIn(kPixels);
    // Copied rather than cast, because reading the byte buffer through a uint32_t pointer would
    // break the aliasing rules. Both sides are 1920 * 1080 * 4 = 8294400 bytes.
    std::memcpy(wordsIn.data(), wordBytes.data(), wordBytes.size());
    // Filling the output buffers here writes their pages once, so first-touch page faults stay out
    // of the timings.
    std::vector<uint8_t> rgbaOut(kPixels * 4, 1);
    std::vector<uint32_t> wordsOut(kPixels, 1);
    std::vector<uint8_t> copy(kPixels * 4, 1);
    std::unique_ptr<HostImage, ImageDeleter> planar(opAllocImage(kW, kH, ZEL_FORMAT_YUV420, 0));
    if (!planar) return 1;
    // Gives the picture real content before its planes are read by the 4:2:0 case below.
    zelRgbaToImage(rgbaIn.data(), 4 * kW, planar.get(), hd);
    // Borrows planar's memory, so planar has to outlive the cases.
    const ZelPlanes planes{static_cast<const uint8_t*>(planar->plane0),
                           static_cast<const uint8_t*>(planar->plane1),
                           static_cast<const uint8_t*>(planar->plane2),
                           kW,
                           kW / 2,
                           kW,
                           kH,
                           1};

    struct Case {
        const char* name;
        // Sets the length of the memcpy baseline, so it must not exceed rgbaIn or copy. For 4:2:0
        // the planes hold 1.5 bytes a pixel and the RGBA 4, so the RGBA size counts.
        size_t bytes;  // of the larger side
        std::function<void()> run;
    };
    // The two row converters get the whole picture as one row of 2073600 pixels; the picture
    // converters get rows 4 * 1920 = 7680 bytes apart.
    const Case cases[] = {
        {"RGBA rows -> YUVA words", kPixels * 4,
         [&] { zelRgbaRowToYuva(rgbaIn.data(), wordsOut.data(), int32_t(kPixels), hd); }},
        {"YUVA words -> RGBA rows", kPixels * 4,
         [&] { zelYuvaRowToRgba(wordsIn.data(), rgbaOut.data(), int32_t(kPixels), hd); }},
        {"RGBA -> format 7 picture", kPixels * 4,
         [&] { zelRgbaToImage(rgbaIn.data(), 4 * kW, planar.get(), hd); }},
        {"4:2:0 planes -> RGBA", kPixels * 4, [&] { zelPlanesToRgba(&planes, rgbaOut.data(), 4 * kW, hd); }},
    };
    // Any answer but 1 means the vector timing is skipped and its column reads "(no AVX2)".
    const bool vector = zelColourUseVectorPaths(1) == 1;
    std::printf("\n  %-26s %10s %10s %10s %12s %12s\n", "", "memcpy ms", "vector ms", "scalar ms",
                "vec/memcpy", "scalar/vec");
    for (const Case& c : cases) {
        const double tCopy = medianMs(kRuns, [&] { std::memcpy(copy.data(), rgbaIn.data(), c.bytes); });
        // The path is chosen outside the timed call, so medianMs's warm-up already runs on the
        // path being measured.
        zelColourUseVectorPaths(1);
        const double tVector = vector ? medianMs(kRuns, c.run) : 0.0;
        zelColourUseVectorPaths(0);
        const double tScalar = medianMs(kRuns, c.run);
        zelColourUseVectorPaths(1);
        if (vector) {
            // With memcpy at 1 ms, vector at 2 and scalar at 8, this prints 2.00x and 4.00x: the
            // first ratio is the cost over a copy, the second the gain over scalar.
            std::printf("  %-26s %10.3f %10.3f %10.3f %11.2fx %11.2fx\n", c.name, tCopy, tVector, tScalar,
                        tVector / tCopy, tScalar / tVector);
        } else {
            std::printf("  %-26s %10.3f %10s %10.3f %12s %12s\n", c.name, tCopy, "(no AVX2)", tScalar, "-",
                        "-");
        }
    }
    return 0;
}
