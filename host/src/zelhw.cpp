// zelhw.cpp: the video hardware's status (documented in zel/zelhw.h).
#include "zel/zelhw.h"

#include <atomic>

namespace {
std::atomic<uint32_t> status{0};
}

extern "C" uint32_t hwtlGetHardwareStatus(void) {
    return status.load();
}

extern "C" void zelhwSetStatus(uint32_t s) {
    status = s;
}
