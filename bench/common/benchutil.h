// benchutil.h: what the micro-benchmarks share: a median timing and
// repeatable random input.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vxbench {

// Median of `runs` timings of f, in milliseconds, after one warm-up call.
template <typename F>
double medianMs(int runs, F&& f) {
    f();
    std::vector<double> t(static_cast<size_t>(runs));
    for (double& v : t) {
        const auto a = std::chrono::steady_clock::now();
        f();
        v = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// n bytes from a fixed seed, the same in every run.
inline std::vector<uint8_t> randomBytes(size_t n) {
    std::mt19937 rng(42);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

}  // namespace vxbench
