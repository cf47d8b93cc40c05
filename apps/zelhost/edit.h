// edit.h: zelhost edit, the title plug-in's control panel over a still of
// the input clip (or the test pattern), in a window or driven by a script.
#pragma once

namespace zh {

// Runs "zelhost edit" from the whole command line (argv[1] is "edit").
// Returns the exit status; throws UsageError or RunError like the other
// commands.
int runEditCommand(int argc, char** argv);
// The usage and options of "zelhost edit" (zelhost help edit).
const char* editHelpText();

}  // namespace zh
