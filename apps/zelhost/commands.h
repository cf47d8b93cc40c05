// commands.h: the commands of zelhost. Each returns the exit status
// and throws UsageError, RunError or Interrupted (interrupt.h) for a failure
// that main reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "interrupt.h"
#include "options.h"
#include "templates.h"
#include "titleoperator.h"
#include "video/source.h"

namespace zh {

// "1:02:03" / "2:03" for progress lines.
std::string clockText(double seconds);

// One render with a loaded operator: the settings built (buildSettings,
// session.h, over tmpl when given), every field of o's frames of source
// rendered and written to o's outputs as zelhost render writes them
// (partial files, renamed into place when complete). outputsPlaced runs
// once every output has its name, before the summary line (render passes
// finishRun). A failure throws; what it made is still on the leftover list
// for the caller's end of the run.
struct JobReport {
    int64_t frames = 0;
    double seconds = 0;  // from the first field to the last
};
JobReport renderJob(TitleOperator& op, const Options& o, VideoSource& source, const TitleTemplate* tmpl,
                    const std::function<void()>& outputsPlaced);

int runRender(const Options& options);
int runSettings(const Options& options);
int runPattern(const Options& options);
int runProbe(const Options& options);

}  // namespace zh
