// modulelocation.h: where a front end that a host loads by path (the frei0r
// filter, the OBS module) finds the operator directory, relative to its own
// file: hosts know nothing of the package around it.
//
// Installed, the module lies in its host's folder of the prefix and the
// operator directory at a fixed place relative to it; in the build tree the
// module lies in a folder of the build beside build/ops. The image pool
// needs no such search: the host library finds its default beside itself.
#pragma once

#include <string>

namespace zh {

// The directory of the shared object that holds `anchor` (the address of a
// function of that object), or "." when the loader cannot say.
std::string directoryOf(const void* anchor);

// The operator directory holding quillon.so for a module in moduleDir:
// moduleDir/installedRelative (the installed layout), else moduleDir/../ops
// (the build tree). Throws RunError naming both places, saying "beside
// <who>", when neither has the plug-in.
std::string operatorDirectoryBeside(const std::string& moduleDir, const std::string& installedRelative,
                                    const std::string& who);

}  // namespace zh
