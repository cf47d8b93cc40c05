// bounds.h: axis-aligned bounds, the one min/max rule of models, the light
// fit, the mesh reader and text.
//
// A value lowers a minimum only when it is strictly smaller and raises a
// maximum only when it is strictly larger, so a NaN never widens a box and of
// two equal values the first stays. A box starts in one of three ways:
// - at its first point: an empty std::optional<Bounds> that widen() sets to
//   the first point it is given (models, the light fit, glyph outlines);
// - unseen(): kUnseenMin and kUnseenMax, the start values with which the
//   text layout and the mesh reader say "nothing seen yet". They are values,
//   not a flag: a coordinate beyond them never replaces them, and tests of
//   "seen" compare with them;
// - all zero (a default Bounds): the box of a model without sub-models.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace vx {

// Indices of the axes.
constexpr size_t kX = 0, kY = 1, kZ = 2;

template <class T, size_t N>
struct Bounds {
    using Point = std::array<T, N>;

    static constexpr T kUnseenMin = T(10000000.0);
    static constexpr T kUnseenMax = T(-10000000.0);

    Point min{}, max{};

    static constexpr Bounds at(const Point& p) { return {p, p}; }
    static constexpr Bounds unseen() {
        Bounds b;
        b.min.fill(kUnseenMin);
        b.max.fill(kUnseenMax);
        return b;
    }

    // Widens the box to take in the point.
    constexpr void widen(const Point& p) {
        for (size_t i = 0; i < N; ++i) {
            if (p[i] < min[i]) min[i] = p[i];
            if (p[i] > max[i]) max[i] = p[i];
        }
    }
    // Widens each minimum by the other's minimum and each maximum by its
    // maximum: an unseen box never widens another.
    constexpr void merge(const Bounds& o) {
        for (size_t i = 0; i < N; ++i) {
            if (o.min[i] < min[i]) min[i] = o.min[i];
            if (o.max[i] > max[i]) max[i] = o.max[i];
        }
    }

    // The box moved by d.
    constexpr Bounds shifted(const Point& d) const {
        Bounds b = *this;
        for (size_t i = 0; i < N; ++i) {
            b.min[i] += d[i];
            b.max[i] += d[i];
        }
        return b;
    }
};

// Start the box at the first point or box they are given, then widen it.
template <class T, size_t N>
constexpr void widen(std::optional<Bounds<T, N>>& box, const typename Bounds<T, N>::Point& p) {
    if (box)
        box->widen(p);
    else
        box = Bounds<T, N>::at(p);
}
template <class T, size_t N>
constexpr void merge(std::optional<Bounds<T, N>>& box, const Bounds<T, N>& other) {
    if (box)
        box->merge(other);
    else
        box = other;
}

// The boxes of the library: models and the light in scene units, text
// layout in model units (x and y).
using Box = Bounds<float, 3>;
using TextBounds = Bounds<double, 2>;

}  // namespace vx
