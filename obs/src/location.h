// location.h: where the module finds the rest of the package, relative to
// its own file (OBS loads it by path and knows nothing of the package).
//
// Installed: P/lib/obs-plugins/vexel3d-title.so and the operator directory
// P/lib/vexel3d/ops; in the build tree: build/obs-plugins/vexel3d-title.so
// and build/ops. The image pool is the host library's default, which it
// finds beside itself in either.
#pragma once

#include <string>

namespace vxobs {

// The directory holding this module.
std::string moduleDirectory();

// The operator directory with quillon.so: the installed one, else the
// build's. Throws zh::RunError naming both when neither has it.
std::string operatorDirectory();

}  // namespace vxobs
