// settingsfiles_test.cpp: settings files that never end or are huge, given
// to zelhost: refused at once, having read no more than the bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/clips.h"

namespace {

class SettingsFiles : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    zhtest::ScratchDir dir;
};

// Endless and huge files are refused at once, having read no more than the
// bound: zelhost's peak memory stays that of any small run.
struct EndlessCase {
    const char* name;
    const char* option;
    std::string file;  // "sparse" for a 20 GB file without data
    const char* says;
};

void PrintTo(const EndlessCase& c, std::ostream* os) {
    *os << c.name;
}

class EndlessFiles : public SettingsFiles, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessFiles, RefusedAtOnce) {
    const EndlessCase& c = GetParam();
    std::string path = c.file;
    if (path == "sparse") {
        path = dir.path("huge.bin");
        ASSERT_EQ(truncate(write("huge.bin", "").c_str(), off_t(20) << 30), 0);
    }
    const zhtest::RunResult r = zhtest::runZelhost({"settings", c.option, path, "--ops", ZH_STANDIN_OPS_DIR});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zelhost: the settings file " + path + " " + c.says + "\n");
    // The peak a spawned process reports includes its parent's before the
    // exec, so the bound is against a small run spawned the same way.
    const zhtest::RunResult small = zhtest::runZelhost({"settings", "--ops", ZH_STANDIN_OPS_DIR});
    ASSERT_EQ(small.status, 0) << small.err;
    EXPECT_LT(r.maxRssKb, small.maxRssKb + 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndlessFiles,
    ::testing::Values(
        EndlessCase{"zero_record", "--settings", "/dev/zero", "has more than 2524 bytes, not 2524"},
        EndlessCase{"zero_json", "--settings-json", "/dev/zero", "is larger than 1048576 bytes"},
        EndlessCase{"huge_record", "--settings", "sparse", "has 21474836480 bytes, not 2524"},
        EndlessCase{"huge_json", "--settings-json", "sparse", "is larger than 1048576 bytes"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
