// parameters_test.cpp: the parameter table as hosts see it, and string
// arguments read whichever kind of pointer a host passes, without a fault
// even for text that ends right before an unreadable page.
#include "parameters.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

using namespace f0r;

namespace {

TEST(ParamTable, NamesSurviveEveryHost) {
    std::set<std::string> names;
    for (int i = 0; i < kParamCount; ++i) {
        const ParamInfo& p = paramInfo(i);
        const std::string name = p.name;
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        // GStreamer turns every other character into '-' and needs a letter
        // first; MLT reads name=value from its command line.
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(name[0]))) << name;
        for (char c : name) {
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || c == '-') << name;
        }
        // GStreamer offers doubles only within 0..1.
        if (p.kind == ParamKind::Number) {
            EXPECT_TRUE(p.defaultNumber >= 0 && p.defaultNumber <= 1) << name;
        }
        EXPECT_GT(std::strlen(p.explanation), 10u) << name;
    }
}

// A page of text followed by a page that cannot be read.
class EdgeOfMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        base_ = static_cast<char*>(p);
        ASSERT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
    }
    void TearDown() override { munmap(base_, 2 * page_); }
    // text, terminated, ending at the last byte of the readable page.
    char* placeAtEnd(const char* text) {
        const size_t n = std::strlen(text) + 1;
        char* at = base_ + page_ - n;
        std::memcpy(at, text, n);
        return at;
    }
    char* unreadable() const { return base_ + page_; }

    size_t page_ = 0;
    char* base_ = nullptr;
};

TEST_F(EdgeOfMemory, BothPointerKindsRead) {
    char* text = placeAtEnd("/tmp/news.json");
    const char* pointer = text;
    std::string out;
    ASSERT_EQ(HostText::Read, readHostString(&pointer, out));  // frei0r's char**
    EXPECT_EQ(out, "/tmp/news.json");
    out.clear();
    ASSERT_EQ(HostText::Read, readHostString(text, out));  // GStreamer's char* on a running element
    EXPECT_EQ(out, "/tmp/news.json");
}

TEST_F(EdgeOfMemory, ShortBareTextAtThePageEnd) {
    // Fewer readable bytes than a pointer has: only the bare kind fits.
    char* text = placeAtEnd("ab");
    std::string out;
    ASSERT_EQ(HostText::Read, readHostString(text, out));
    EXPECT_EQ(out, "ab");
}

TEST_F(EdgeOfMemory, UnreadableOrNonTextIsRefused) {
    std::string out = "kept";
    EXPECT_EQ(HostText::Unreadable, readHostString(unreadable(), out));
    // No terminator before the unreadable page.
    std::memset(base_ + page_ - 16, 'x', 16);
    EXPECT_EQ(HostText::Unreadable, readHostString(base_ + page_ - 16, out));
    const unsigned char binary[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00};
    EXPECT_EQ(HostText::ControlCharacter, readHostString(binary, out));
    EXPECT_EQ(out, "kept");
}

TEST(HostString, NullCharPointerIsEmpty) {
    const char* none = nullptr;
    std::string out = "old";
    ASSERT_EQ(HostText::Read, readHostString(&none, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(HostText::Unreadable, readHostString(nullptr, out));
}

TEST(HostString, TooLongIsRefused) {
    const std::string longText(kMaxParamTextBytes + 10, 'a');
    const char* p = longText.c_str();
    std::string out;
    EXPECT_EQ(HostText::TooLong, readHostString(&p, out));
    EXPECT_EQ(out, "");
    const std::string fits(kMaxParamTextBytes, 'b');
    p = fits.c_str();
    ASSERT_EQ(HostText::Read, readHostString(&p, out));
    EXPECT_EQ(out.size(), kMaxParamTextBytes);
}

}  // namespace
