// parser.cpp: the current screen (documented in zel/parser.h).
#include "zel/parser.h"

namespace {
// Holds the current screen as two process-wide values; the setter replaces both, and the getter
// skips a null output.
uint32_t screen[2] = {ZEL_SCREEN_MAIN, 0};
}

extern "C" void parserGetCurrentScreen(uint32_t* first, uint32_t* second) {
    if (first) *first = screen[0];
    if (second) *second = screen[1];
}

extern "C" void parserSetCurrentScreen(uint32_t first, uint32_t second) {
    screen[0] = first;
    screen[1] = second;
}
