// location.h: where the filter finds the rest of the package, relative to
// its own file (hosts load it by path and know nothing of the package).
//
// Installed: P/lib/frei0r-1/quillon.so, the operator directory
// P/lib/vexel3d/ops and the image pool P/share/vexel3d/imagepool. In the
// build tree: build/frei0r-1/quillon.so and build/ops, with the build's
// pool the host library's default.
#pragma once

#include <string>

namespace f0r {

// The directory holding this module.
std::string moduleDirectory();

// The operator directory with quillon.so: the installed one, else the
// build's. Throws zh::RunError naming both when neither has it.
std::string operatorDirectory();

// Makes the installed pool the host's pool root (zeltexSetPoolRoot) when
// the filter runs installed and ZEL_IMAGEPOOL is unset; the environment is
// left as it is.
void useInstalledImagePool();

}  // namespace f0r
