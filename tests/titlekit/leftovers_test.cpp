// leftovers_test.cpp: the leftover list taken apart by marks, as a batch
// does with its rows: a row's files are those listed between its mark and
// the next row's, a renamed file keeps the mark it was listed with, and
// removing or forgetting one row's files leaves the other row's alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "runfiles.h"
#include "scratchdir.h"

namespace {

namespace fs = std::filesystem;

void listFile(const std::string& path) {
    zh::makeLeftover(path, zh::Leftover::File, [&] { return bool(std::ofstream(path) << "x"); });
}

TEST(Leftovers, EachPartsFilesGoOrStayByTheirMarks) {
    zhtest::ScratchDir dir;
    zh::LeftoverLock().forgetAll();
    // Row 1: a directory made for it and a partial file, renamed into place
    // only after row 2 has listed its own partial file (a row finishing
    // while the next one renders).
    const uint64_t row1 = zh::leftoverMark();
    const std::string sub = dir.path("sub");
    zh::makeLeftover(sub, zh::Leftover::EmptyDir, [&] { return fs::create_directory(sub); });
    listFile(sub + "/.one.partial");
    const uint64_t row2 = zh::leftoverMark();
    listFile(sub + "/.two.partial");
    ASSERT_EQ(zh::moveLeftover(sub + "/.one.partial", sub + "/one.mp4"), 0);

    // Row 2 fails: only what it listed goes; row 1's renamed file and the
    // directory holding it stay.
    zh::LeftoverLock().removeListed(row2, UINT64_MAX);
    EXPECT_FALSE(fs::exists(sub + "/.two.partial"));
    EXPECT_TRUE(fs::exists(sub + "/one.mp4"));

    // Row 1 is in place: forgotten, it survives the end of a stopped run.
    zh::LeftoverLock().forgetListed(row1, row2);
    listFile(dir.path("three.partial"));
    zh::LeftoverLock().removeAll();
    EXPECT_TRUE(fs::exists(sub + "/one.mp4"));
    EXPECT_FALSE(fs::exists(dir.path("three.partial")));
}

TEST(Leftovers, RemovingARowTakesItsRenamedOutputAndItsDirectory) {
    zhtest::ScratchDir dir;
    zh::LeftoverLock().forgetAll();
    const uint64_t before = zh::leftoverMark();
    listFile(dir.path("kept"));
    const uint64_t row = zh::leftoverMark();
    const std::string sub = dir.path("made");
    zh::makeLeftover(sub, zh::Leftover::EmptyDir, [&] { return fs::create_directory(sub); });
    listFile(sub + "/.a.partial");
    ASSERT_EQ(zh::moveLeftover(sub + "/.a.partial", sub + "/a.mp4"), 0);
    zh::LeftoverLock().removeListed(row, UINT64_MAX);
    EXPECT_FALSE(fs::exists(sub));  // the file first, then its emptied directory
    EXPECT_TRUE(fs::exists(dir.path("kept")));
    zh::LeftoverLock().forgetListed(before, row);
}

}  // namespace
