// location.h: where the filter finds the rest of the package, relative to
// its own file (hosts load it by path and know nothing of the package).
//
// Installed: P/lib/frei0r-1/quillon.so and the operator directory
// P/lib/vexel3d/ops; in the build tree: build/frei0r-1/quillon.so and
// build/ops. The image pool is the host library's default, which it finds
// beside itself in either.
#pragma once

#include <string>

namespace f0r {

// The directory holding this module.
std::string moduleDirectory();

// The operator directory with quillon.so: the installed one, else the
// build's. Throws zh::RunError naming both when neither has it.
std::string operatorDirectory();

}  // namespace f0r
