// zelproject.cpp: the current project of the host.
#include "zel/zelproject.h"

namespace {
ZelProject current{720, 288, 2000, 25, 0, ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
}

extern "C" void zelProjectGet(ZelProject* out) {
    if (out) *out = current;
}

extern "C" void zelProjectSet(const ZelProject* project) {
    if (project) current = *project;
}
