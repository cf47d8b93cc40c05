// pixels_bench.cpp: times the BGRA to YUVA read-back conversion of a
// 1920x1080 frame against a memcpy of the same bytes, and the CPU mip chain
// for a 720x288 R8 plane and a 512x512 RGBA image. CPU only: no GL context
// is made, so LP_NUM_THREADS plays no part.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "pixels/pixelconvert.h"
#include "scene/mipchain.h"

namespace {

using vxbench::medianMs;
using vxbench::randomBytes;

// Each timed body ends by storing one element of its result here. A volatile store has to be
// carried out, so the value stored must really be produced even though nothing reads gSink.
volatile uint32_t gSink;

}  // namespace

int main() {
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("pixels_bench: CPU only (no GL), %u hardware threads, LP_NUM_THREADS %s (unused)\n",
                std::thread::hardware_concurrency(), lp ? lp : "unset");

    // ---- read-back conversion, 1920x1080 ----
    constexpr int kW = 1920, kH = 1080;
    // 1920 * 1080 = 2,073,600 pixels; at four bytes each, the source, the copy and the YUVA output
    // all hold 8,294,400 bytes, which makes the memcpy time a fair yardstick.
    constexpr size_t kPixels = size_t(kW) * kH;
    const std::vector<uint8_t> bgra = randomBytes(kPixels * 4);
    std::vector<uint32_t> yuva(kPixels, 1);  // touched, so no page faults are timed
    std::vector<uint8_t> copy(kPixels * 4, 1);
    constexpr int kRuns = 50;

    const double tCopy = medianMs(kRuns, [&] {
        std::memcpy(copy.data(), bgra.data(), bgra.size());
        gSink = copy[kPixels];
    });
    // The last argument of fn counts pixels, not bytes: one uint32_t is written for every four
    // bytes read.
    struct Path {
        const char* name;
        void (*fn)(const uint8_t*, uint32_t*, size_t);
        bool available;
    };
    // Only the AVX2 row depends on a run-time check of the CPU; the other rows are run
    // unconditionally.
    const Path paths[] = {{"scalar", vx::convertBgraToYuvaScalar, true},
                          {"sse2", vx::convertBgraToYuvaSse2, true},
                          {"avx2", vx::convertBgraToYuvaAvx2, vx::cpuHasAvx2()},
                          {"dispatched", vx::convertBgraToYuva, true}};
    std::printf("\nBGRA -> YUVA, %dx%d (%zu bytes in, %zu out), median of %d runs\n", kW, kH, bgra.size(),
                yuva.size() * 4, kRuns);
    std::printf("  %-12s %8.3f ms\n", "memcpy", tCopy);
    for (const Path& p : paths) {
        // The test must come before the call, since executing AVX2 instructions on a CPU without
        // them ends the process.
        if (!p.available) {
            std::printf("  %-12s (not supported by this CPU)\n", p.name);
            continue;
        }
        const double t = medianMs(kRuns, [&] {
            p.fn(bgra.data(), yuva.data(), kPixels);
            gSink = yuva[kPixels / 2];
        });
        // The factor is time over memcpy time, so 3 ms against a 1.5 ms copy prints 2.00x and
        // lower is better.
        std::printf("  %-12s %8.3f ms   %5.2fx memcpy\n", p.name, t, t / tCopy);
    }

    // ---- mip chains ----
    struct MipCase {
        const char* name;
        int w, h, c;
        double budgetMs;
    };
    // A budgetMs of 0 marks a size that is timed without a target.
    const MipCase mips[] = {{"720x288 R8", 720, 288, 1, 0.3},
                            {"512x512 RGBA", 512, 512, 4, 1.0},
                            {"721x577 R8", 721, 577, 1, 0},
                            {"1920x1080 RGBA", 1920, 1080, 4, 0}};
    std::printf("\nmip chain (all levels below 0), median of 200 runs\n");
    // One chain is rebuilt for every run and size, so the levels read afterwards are those of the
    // latest build.
    vx::MipChain chain;
    for (const MipCase& m : mips) {
        const std::vector<uint8_t> img = randomBytes(size_t(m.w) * size_t(m.h) * size_t(m.c));
        const double t = medianMs(200, [&] {
            chain.build(img.data(), m.w, m.h, m.c);
            gSink = chain.level(chain.levels() - 1)[0];
        });
        // This test also keeps the division away from a zero budget; 0.15 ms against 0.3 ms prints
        // 50.0%.
        if (m.budgetMs > 0)
            std::printf("  %-16s %2d levels %8.4f ms   %5.1f%% of the %.1f ms budget\n", m.name,
                        chain.levels(), t, 100.0 * t / m.budgetMs, m.budgetMs);
        else
            std::printf("  %-16s %2d levels %8.4f ms\n", m.name, chain.levels(), t);
    }
    // Going over a budget shows only in the printed percentage, not in the exit status.
    return 0;
}
