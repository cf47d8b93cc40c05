// zelwide_test.cpp: 16-bit string length and copies behave like their wide C counterparts.
#include "zel/zelwide.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(ZelWide, LengthCountsUnitsBeforeTheTerminator) {
    EXPECT_EQ(xcslen(u""), 0u);
    EXPECT_EQ(xcslen(u"Quillon"), 7u);
    EXPECT_EQ(xcslen(u"a\U0001F600b"), 4u);  // a surrogate pair is two units
    EXPECT_EQ(xcslen(u"ab\0cd"), 2u);
    EXPECT_EQ(xcslen(nullptr), 0u);
    const char16_t unterminated[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(xcsnlen(unterminated, 3), 3u);
    EXPECT_EQ(xcsnlen(u"xy", 10), 2u);
}

struct NcpyCase {
    const char16_t* source;
    size_t count;
    std::u16string expected;  // exactly count units
};

class ZelWideNcpy : public ::testing::TestWithParam<NcpyCase> {};

TEST_P(ZelWideNcpy, CopiesCountUnitsPaddingWithZeros) {
    const NcpyCase& c = GetParam();
    std::array<char16_t, 8> buffer;
    buffer.fill(u'#');
    EXPECT_EQ(xcsncpy(buffer.data(), c.source, c.count), buffer.data());
    EXPECT_EQ(std::u16string(buffer.data(), c.count), c.expected);
    for (size_t i = c.count; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], u'#') << "written past count at " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZelWideNcpy,
    ::testing::Values(NcpyCase{u"abc", 3, u"abc"},                         // exact: no terminator written
                      NcpyCase{u"abc", 5, std::u16string(u"abc\0\0", 5)},  // shorter: zero padding
                      NcpyCase{u"abcdef", 2, u"ab"},                       // longer: cut
                      NcpyCase{u"", 3, std::u16string(3, u'\0')},          //
                      NcpyCase{u"abc", 0, u""},                            // nothing at all
                      NcpyCase{nullptr, 2, std::u16string(2, u'\0')}));    // a missing source reads as empty

TEST(ZelWide, CopyIncludesTheTerminator) {
    std::array<char16_t, 8> buffer;
    buffer.fill(u'#');
    EXPECT_EQ(xcscpy(buffer.data(), u"Solv"), buffer.data());
    EXPECT_EQ(std::u16string(buffer.data(), 6), std::u16string(u"Solv\0#", 6));
    xcscpy(buffer.data(), nullptr);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(xcscpy(nullptr, u"x"), nullptr);
}

}  // namespace
