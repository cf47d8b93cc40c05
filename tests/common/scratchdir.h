// scratchdir.h: a fresh directory per test, removed with everything in it
// at the end of the test (ZH_KEEP_SCRATCH=1 keeps it to look at).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zhtest {

class ScratchDir {
  public:
    ScratchDir() {
        char templ[] = "/tmp/zelhost-test-XXXXXX";
        if (mkdtemp(templ)) dir_ = templ;
    }
    ~ScratchDir() {
        if (const char* keep = std::getenv("ZH_KEEP_SCRATCH"); keep && *keep == '1') return;
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

}  // namespace zhtest
