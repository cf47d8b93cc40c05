// location.cpp: the package around the module (see location.h).
#include "location.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "common.h"
#include "zel/zeltex.h"

#ifndef F0R_INSTALLED_OPS
#define F0R_INSTALLED_OPS "../vexel3d/ops"
#endif
#ifndef F0R_INSTALLED_POOL
#define F0R_INSTALLED_POOL "../../share/vexel3d/imagepool"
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

void useInstalledImagePool() {
    if (const char* env = std::getenv("ZEL_IMAGEPOOL"); env && *env) return;
    const fs::path pool = (fs::path(moduleDirectory()) / F0R_INSTALLED_POOL).lexically_normal();
    std::error_code ec;
    // Named to the host's pool as a value: the filter's host runs threads
    // that may read the environment, so it is not written.
    if (fs::is_directory(pool, ec)) zeltexSetPoolRoot(pool.c_str());
}

}  // namespace f0r
