// modulelocation.cpp: the package around a loaded module (see modulelocation.h).
#include "modulelocation.h"

#include <dlfcn.h>

#include <filesystem>

#include "common.h"

namespace zh {

namespace fs = std::filesystem;

// Finds the plug-in directory from where the calling module was loaded: the dynamic loader names
// the module's file, and the candidate directories are worked out relative to its folder.
std::string directoryOf(const void* anchor) {
    Dl_info info{};
    if (dladdr(anchor, &info) == 0 || !info.dli_fname) return ".";
    std::error_code ec;
    // Symbolic links are resolved so that relative steps start from the real file; if that fails,
    // the loader's own path serves.
    const fs::path file = fs::canonical(info.dli_fname, ec);
    return (ec ? fs::path(info.dli_fname) : file).parent_path().string();
}

std::string operatorDirectoryBeside(const std::string& moduleDir, const std::string& installedRelative,
                                    const std::string& who) {
    const fs::path here = moduleDir;
    const fs::path installed = (here / installedRelative).lexically_normal();
    const fs::path build = (here / "../ops").lexically_normal();
    std::error_code ec;
    // The installed place wins when both hold the plug-in.
    for (const fs::path& dir : {installed, build}) {
        if (fs::is_regular_file(dir / "quillon.so", ec)) return dir.string();
    }
    throw RunError("no title plug-in beside " + who + " (looked for quillon.so in " + installed.string() +
                   " and " + build.string() + ")");
}

}  // namespace zh
