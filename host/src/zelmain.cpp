// zelmain.cpp: the main module's operator calls (documented in zel/zelmain.h).
#include "zel/zelmain.h"

#include <atomic>

namespace {
std::atomic<int64_t> keepValidCalls{0};
}

extern "C" void mainDontInvalidateOperatorAfterOpactionGadgetupWithButton(void) {
    ++keepValidCalls;
}

extern "C" int64_t zelmainKeepValidCount(void) {
    return keepValidCalls.load();
}
