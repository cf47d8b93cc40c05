// zelpanel.cpp: the toolkit's colour conversions (see zelpanel.h).
#include "zel/zelpanel.h"

#include "zel/zelcolour.h"

// Converts colours between a packed YUVA word and RGBA with red in the top byte, both ways under
// the convention that zelProjectColour returns.
extern "C" uint32_t uiYUV2RGB(uint32_t c) {
    uint8_t p[4];
    zelYuvaWordToRgba(c, p, zelProjectColour());
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | (c & 0xFF);
}

extern "C" uint32_t uiRGB2YUV(uint32_t c) {
    return zelRgbaToYuvaWord(uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c),
                             zelProjectColour());
}
