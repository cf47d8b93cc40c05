// location.cpp: the package around the module (see location.h).
#include "location.h"

#include "modulelocation.h"

#ifndef VXOBS_INSTALLED_OPS
#define VXOBS_INSTALLED_OPS "../vexel3d/ops"
#endif

namespace vxobs {

std::string moduleDirectory() {
    return zh::directoryOf(reinterpret_cast<const void*>(&moduleDirectory));
}

std::string operatorDirectory() {
    return zh::operatorDirectoryBeside(moduleDirectory(), VXOBS_INSTALLED_OPS, "the module");
}

}  // namespace vxobs
