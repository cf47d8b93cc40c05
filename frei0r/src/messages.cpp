// messages.cpp: one message per problem (see messages.h).
#include "messages.h"

#include <cstdio>
#include <mutex>

namespace f0r {

namespace {

// Never destroyed: hosts' threads may still report while the process ends.
struct Printed {
    std::mutex mutex;
    std::string last;
};
Printed& printed() {
    static Printed* p = new Printed;
    return *p;
}

}  // namespace

void reportProblem(const std::string& text) {
    Printed& p = printed();
    std::lock_guard lock(p.mutex);
    if (text == p.last) return;
    p.last = text;
    std::fprintf(stderr, "frei0r quillon: %s\n", text.c_str());
}

std::string lastProblem() {
    Printed& p = printed();
    std::lock_guard lock(p.mutex);
    return p.last;
}

}  // namespace f0r
