// log.h: how the library reports failures to the host log.
//
// Every report is loggerMessage(level, line, source, 0x3780000, " "). Each
// file names its source once (kLogSource) and reports with VX_ERROR or
// VX_WARNING, so every report site carries its own line. Details that help a
// developer (shader info logs, EGL error names) go to debugLog instead, which
// prints to stderr when VEXELGL_DEBUG is set.
#pragma once

#include <cstdint>

namespace vx {

constexpr uint32_t kModuleCode = 0x3780000;
constexpr int32_t kLevelWarning = 3;
constexpr int32_t kLevelError = 4;

void report(const char* source, int line, int32_t level);
// True while a MutedReports lives on this thread.
bool reportsMuted();

// While one lives, reports made on its thread are dropped: for work done
// ahead of time that is done again, reporting, wherever it failed.
class MutedReports {
  public:
    MutedReports();
    ~MutedReports();
    MutedReports(const MutedReports&) = delete;
    MutedReports& operator=(const MutedReports&) = delete;

  private:
    bool wasMuted_;
};
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vx

#define VX_ERROR() ::vx::report(kLogSource, __LINE__, ::vx::kLevelError)
#define VX_WARNING() ::vx::report(kLogSource, __LINE__, ::vx::kLevelWarning)
// Reports a failing check at this line and yields the value to return.
#define VX_FAIL(value) (VX_ERROR(), (value))
