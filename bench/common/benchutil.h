// benchutil.h: what the benchmarks share: a median timing, repeatable
// random input and a lorem-like text.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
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

// The texts' line break.
inline constexpr char16_t kLineBreak = 0xE00E;

// A text of exactly `length` units made of `words` taken in a fixed
// scrambled order, broken into lines of at most `line` characters at word
// boundaries (never ending on a break).
inline std::u16string wordText(const std::vector<std::string>& words, size_t length, size_t line) {
    std::u16string text;
    size_t lineLength = 0;
    for (size_t w = 0; text.size() < length; ++w) {
        const std::string& word = words[(w * 7 + w / 5) % words.size()];
        if (lineLength > 0) {
            if (lineLength + 1 + word.size() > line) {
                text += kLineBreak;
                lineLength = 0;
            } else {
                text += u' ';
                ++lineLength;
            }
        }
        text.append(word.begin(), word.end());
        lineLength += word.size();
    }
    text.resize(length);
    if (text.back() == kLineBreak) text.back() = u'.';
    return text;
}

}  // namespace vxbench
