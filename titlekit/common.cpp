// common.cpp: the video format in words (see common.h).
#include "common.h"

#include <cstdio>

namespace zh {

// Turns a video format into text for messages, either a scan's full wording or a compact form
// joining frame size, rate and scan suffix.
const char* scanName(Scan scan) {
    switch (scan) {
        case Scan::Progressive:
            return "progressive";
        case Scan::TopFieldFirst:
            return "interlaced, top field first";
        case Scan::BottomFieldFirst:
            return "interlaced, bottom field first";
    }
    return "?";
}

std::string describe(const VideoFormat& format) {
    char rate[32];
    // The test is on the stored denominator: 25/1 prints as 25, an unreduced 50/2 as 25.000 and
    // 30000/1001 as 29.970.
    if (format.rate.den == 1) {
        std::snprintf(rate, sizeof rate, "%d", format.rate.num);
    } else {
        std::snprintf(rate, sizeof rate, "%.3f", av_q2d(format.rate));
    }
    const char* scan = format.scan == Scan::Progressive     ? "p"
                       : format.scan == Scan::TopFieldFirst ? "i"
                                                            : "ibff";
    return std::to_string(format.width) + "x" + std::to_string(format.height) + "@" + rate + scan;
}

}  // namespace zh
