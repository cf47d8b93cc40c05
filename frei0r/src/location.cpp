// location.cpp: the package around the module (see location.h).
#include "location.h"

#include "modulelocation.h"

#ifndef F0R_INSTALLED_OPS
#define F0R_INSTALLED_OPS "../vexel3d/ops"
#endif

namespace f0r {

std::string moduleDirectory() {
    return zh::directoryOf(reinterpret_cast<const void*>(&moduleDirectory));
}

std::string operatorDirectory() {
    return zh::operatorDirectoryBeside(moduleDirectory(), F0R_INSTALLED_OPS, "the filter");
}

}  // namespace f0r
