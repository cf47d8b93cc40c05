// location.cpp: the package around the module (see location.h).
#include "location.h"

#include <dlfcn.h>

#include <filesystem>

#include "common.h"

#ifndef F0R_INSTALLED_OPS
#define F0R_INSTALLED_OPS "../vexel3d/ops"
#endif

namespace f0r {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBuildOps = "../ops";

}  // namespace

std::string moduleDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&moduleDirectory), &info) == 0 || !info.dli_fname) return ".";
    std::error_code ec;
    const fs::path file = fs::canonical(info.dli_fname, ec);
    return (ec ? fs::path(info.dli_fname) : file).parent_path().string();
}

std::string operatorDirectory() {
    const fs::path here = moduleDirectory();
    const fs::path installed = (here / F0R_INSTALLED_OPS).lexically_normal();
    const fs::path build = (here / kBuildOps).lexically_normal();
    std::error_code ec;
    for (const fs::path& dir : {installed, build}) {
        if (fs::is_regular_file(dir / "quillon.so", ec)) return dir.string();
    }
    throw zh::RunError("no title plug-in beside the filter (looked for quillon.so in " + installed.string() +
                       " and " + build.string() + ")");
}

}  // namespace f0r
