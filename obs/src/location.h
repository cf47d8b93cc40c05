// location.h: where the module finds the rest of the package, relative to
// its own file (OBS loads it by path and knows nothing of the package).
//
// Installed: P/lib/obs-plugins/vexel3d-title.so, the operator directory
// P/lib/vexel3d/ops and the image pool P/share/vexel3d/imagepool. In the
// build tree: build/obs-plugins/vexel3d-title.so and build/ops, with the
// build's pool the host library's default.
#pragma once

#include <string>

namespace vxobs {

// The directory holding this module.
std::string moduleDirectory();

// The operator directory with quillon.so: the installed one, else the
// build's. Throws std::runtime_error naming both when neither has it.
std::string operatorDirectory();

// Points ZEL_IMAGEPOOL at the installed pool when the module runs installed
// and the variable is unset.
void useInstalledImagePool();

}  // namespace vxobs
