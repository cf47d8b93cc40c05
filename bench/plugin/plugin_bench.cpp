// plugin_bench: prepare + N rendered fields + finish of the default title
// over 720x288 fields (a PAL project), through quillon.so's two exports;
// prints fields per second, the time of one field and the minor page faults
// per field (over all fields, and after the first 10, when the memory a field
// needs should all be in use already). Like a host that renders streams of
// fields, it keeps freed heap memory mapped (opKeepFreedMemory).
//
//   plugin_bench [FIELDS] [EVERY]   (default 200 fields; LP_NUM_THREADS from
//                                    the environment; EVERY > 0 also prints
//                                    the resident set every EVERY fields)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pluginload.h"
#include "quillon.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelproject.h"

namespace {

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// The resident set in MiB, from /proc/self/statm (read without allocating).
double residentMiB() {
    char text[128] = {};
    const int fd = open("/proc/self/statm", O_RDONLY);
    if (fd < 0) return -1;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    unsigned long size = 0, resident = 0;
    if (std::sscanf(text, "%lu %lu", &size, &resident) != 2) return -1;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t count = argc > 1 ? uint32_t(std::atoi(argv[1])) : 200;
    const uint32_t every = argc > 2 ? uint32_t(std::atoi(argv[2])) : 0;
    if (count == 0) {
        std::fprintf(stderr, "usage: plugin_bench [FIELDS > 0] [EVERY]\n");
        return 2;
    }
    const bool keptMemory = opKeepFreedMemory() == 0;
    vxbench::Plugin plugin;
    if (!vxbench::loadPlugin("plugin_bench", plugin)) return 1;
    const auto action = plugin.action;
    const size_t workSize = plugin.workSize;
    std::vector<unsigned char> work(workSize);
    vxbench::FieldHost host;
    TitleSettings& settings = host.settings;

    OperatorActionRecord r{};
    r.length = count;
    r.operatorHandle = &host.handle;
    r.workArea = reinterpret_cast<OperatorWorkArea*>(work.data());
    // Defaults through the exports, then a fly-in from the left with a spin.
    r.action = OP_ACTION_PANEL;
    r.panelDisabled = 1;
    action(&r);
    settings.flyInDirection = 3;
    settings.flyInFields = int32_t(count / 4) & ~1;
    settings.spinAxes = 3;
    settings.fadeOutFields = 20;
    r.panelDisabled = 0;

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    r.action = OP_ACTION_PREPARE;
    if (action(&r) != 0) {
        std::fprintf(stderr, "plugin_bench: prepare failed\n");
        return 1;
    }
    constexpr uint32_t kWarmFields = 10;
    const long faults0 = minorFaults();
    long faultsWarm = faults0;
    const auto t1 = Clock::now();
    r.action = OP_ACTION_RENDER;
    for (uint32_t n = 0; n < count; ++n) {
        r.fieldNumber = n;
        action(&r);
        if (n + 1 == kWarmFields) faultsWarm = minorFaults();
        if (every && (n + 1) % every == 0)
            std::printf("field %u: resident %.1f MiB, %ld minor faults so far\n", n + 1, residentMiB(),
                        minorFaults() - faults0);
    }
    const auto t2 = Clock::now();
    const long faults1 = minorFaults();
    r.action = OP_ACTION_FINISH;
    action(&r);
    const auto t3 = Clock::now();
    const double prep = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double render = std::chrono::duration<double, std::milli>(t2 - t1).count();
    const double fin = std::chrono::duration<double, std::milli>(t3 - t2).count();
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf(
        "plugin_bench 720x288 fields, LP_NUM_THREADS=%s: prepare %.1f ms, %u fields %.1f ms (%.2f ms/field), "
        "finish %.1f ms; %.1f fields/s overall\n",
        lp ? lp : "(default)", prep, count, render, render / count, fin,
        count / ((prep + render + fin) / 1000.0));
    std::printf("plugin_bench minor page faults: %ld in %u fields (%.1f per field)", faults1 - faults0, count,
                double(faults1 - faults0) / count);
    if (count > kWarmFields)
        std::printf(", %.1f per field after the first %u",
                    double(faults1 - faultsWarm) / (count - kWarmFields), kWarmFields);
    std::printf("; %ld in the whole process so far%s\n", faults1,
                keptMemory ? "" : " (freed memory not kept: no such setting)");
    return 0;
}
