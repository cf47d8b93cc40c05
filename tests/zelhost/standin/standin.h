// standin.h: what the host's tests and the stand-in operator agree on.
#pragma once

#include <cstdint>

namespace standin {

// Field n's white bar starts at this column and is 4 pixels wide; it covers
// the lower half of the field's rows.
inline int barX(uint32_t n, int width) {
    return 8 + 8 * int(n % uint32_t((width - 16) / 8));
}
constexpr int kBarWidth = 4;
constexpr int kBarY = 235;

}  // namespace standin
