// commands.h: the commands of zelhost. Each returns the exit status
// and throws UsageError, RunError or Interrupted (interrupt.h) for a failure
// that main reports.
#pragma once

#include "interrupt.h"
#include "options.h"

namespace zh {

int runRender(const Options& options);
int runSettings(const Options& options);
int runPattern(const Options& options);
int runProbe(const Options& options);

}  // namespace zh
