// fontconfigchild.h: runs a test in a process of its own whose fontconfig
// reads the generated configuration of make_fallback_fonts.py.
//
// The font service loads fontconfig's configuration once per process, so a
// test that needs another one runs again as a child: the same executable,
// only this test, with FONTCONFIG_FILE set. In the child inGeneratedConfig()
// is true and the test does its work; in the parent it is false after the
// child has run and its exit status has been checked.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace vxtest {

inline std::string generatedFontsConf() {
    return std::string(VX_TEST_FONT_DIR) + "/fallback/fonts.conf";
}

inline bool inGeneratedConfig() {
    constexpr const char* kChild = "VX_FONTCONFIG_CHILD";
    if (std::getenv(kChild)) return true;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> env{std::string("FONTCONFIG_FILE=") + generatedFontsConf(),
                                 std::string(kChild) + "=1"};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("FONTCONFIG_FILE=", 0) != 0 && entry.rfind(kChild, 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filterArg = filter;
    argv = {self.data(), filterArg.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in its own process";
    return false;
}

}  // namespace vxtest
