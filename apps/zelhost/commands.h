// commands.h: the commands of zelhost. Each returns the exit status
// and throws UsageError or RunError for a failure that main reports.
#pragma once

#include "options.h"

namespace zh {

// Thrown when SIGINT or SIGTERM stopped a run (nothing was written); the
// exit status is 128 + signal.
struct Interrupted {
    int signal;
};

int runRender(const Options& options);
int runSettings(const Options& options);
int runPattern(const Options& options);
int runProbe(const Options& options);

}  // namespace zh
