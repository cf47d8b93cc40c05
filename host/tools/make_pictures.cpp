// make_pictures.cpp: draws the image pool's two default pictures.
//
//   make_pictures <pool root>
//
// writes <root>/color/sys/colorful_plasma_smooth_w.jpg (a smooth, colourful
// plasma) and <root>/grey/sys/gold_smooth.jpg (polished gold), 512 x 512
// JPEGs. Both are pure functions of the pixel position, so every build makes
// the same files. libjpeg's default error handler ends the program with a
// message, which fails the build step.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

constexpr int kSide = 512;
constexpr int kQuality = 92;
constexpr double kTau = 2.0 * std::numbers::pi;

struct Rgb {
    double r, g, b;  // 0..1
};

using Shader = std::function<Rgb(double u, double v)>;  // u, v in 0..1, v down

uint8_t toByte(double c) {
    return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

bool writeJpeg(const std::filesystem::path& file, const Shader& shade) {
    std::filesystem::create_directories(file.parent_path());
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "make_pictures: cannot write %s\n", file.c_str());
        return false;
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t{kSide} * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Rgb c = shade((x + 0.5) / kSide, (y + 0.5) / kSide);
            row[size_t(x) * 3 + 0] = toByte(c.r);
            row[size_t(x) * 3 + 1] = toByte(c.g);
            row[size_t(x) * 3 + 2] = toByte(c.b);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(out) == 0;
}

// A sum of slow waves mapped through three phase-shifted cosines: the
// colours run round the hue circle without ever meeting a hard edge.
Rgb plasma(double u, double v) {
    const double x = u * kTau, y = v * kTau;
    const double d1 = std::hypot(u - 0.30, v - 0.35) * kTau;
    const double d2 = std::hypot(u - 0.75, v - 0.70) * kTau;
    double p = std::sin(x * 0.9 + 0.4) + std::sin(y * 1.1 + 1.7 * std::sin(x * 0.5)) + std::sin(d1 * 1.3) +
               0.8 * std::sin(d2 * 1.6 + 1.0) + 0.5 * std::sin((x + y) * 0.7);
    const double t = 0.5 + 0.2 * p;
    // Palette a + b cos(2 pi (c t + d)): a full turn of hues, kept a little
    // short of full saturation so no colour glares.
    auto channel = [&](double a, double b, double c, double d) {
        return a + b * std::cos(kTau * (c * t + d));
    };
    return {channel(0.52, 0.45, 1.0, 0.00), channel(0.48, 0.40, 1.0, 0.30), channel(0.56, 0.42, 1.0, 0.62)};
}

// Deterministic value noise along one axis, for the fine polishing streaks.
double hashNoise(int i) {
    uint32_t h = static_cast<uint32_t>(i) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return (h & 0xFFFF) / 65535.0;
}

double streaks(double v) {
    const double t = v * 180.0;
    const int i = static_cast<int>(std::floor(t));
    const double f = t - i, s = f * f * (3.0 - 2.0 * f);
    return hashNoise(i) * (1.0 - s) + hashNoise(i + 1) * s;
}

// Gold: a ramp from deep amber to pale highlight, driven by broad soft bands
// of reflected light that sway a little across the picture, with faint
// horizontal polishing streaks on top.
Rgb gold(double u, double v) {
    static constexpr std::array<Rgb, 5> kRamp = {
        {{0.28, 0.17, 0.03}, {0.55, 0.37, 0.09}, {0.80, 0.60, 0.20}, {0.95, 0.82, 0.45}, {1.00, 0.96, 0.78}}};
    const double sway = 0.06 * std::sin(u * kTau * 0.8 + 0.6);
    double t =
        0.5 + 0.32 * std::sin((v + sway) * kTau * 1.15 + 0.9) + 0.16 * std::sin((v - 0.4 * u) * kTau * 2.3);
    t += 0.05 * (streaks(v + 0.01 * std::sin(u * kTau)) - 0.5);
    t = std::clamp(t, 0.0, 1.0) * (kRamp.size() - 1);
    const size_t i = std::min(static_cast<size_t>(t), kRamp.size() - 2);
    const double f = t - static_cast<double>(i);
    const Rgb& a = kRamp[i];
    const Rgb& b = kRamp[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures <pool root>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    try {
        const bool ok = writeJpeg(root / "color/sys/colorful_plasma_smooth_w.jpg", plasma) &&
                        writeJpeg(root / "grey/sys/gold_smooth.jpg", gold);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_pictures: %s\n", e.what());
        return 1;
    }
}
