// host_services_test.cpp: resource strings, the message requester, the
// screen switch, the main module's counter and the clip service.
#include <gtest/gtest.h>

#include <string>

#include "zel/parser.h"
#include "zel/zelask.h"
#include "zel/zelassets.h"
#include "zel/zelclip.h"
#include "zel/zelmain.h"
#include "zel/zelproject.h"

namespace {

// The open-table count is taken first and later checks compare against it, so the test holds even
// if some other table is already open.
TEST(ZelAssets, TitleEffectStringsHaveWording) {
    const int32_t open = zelassetsOpenStringTables();
    ZelStringTable* table = resLoadStrings("op_quillon");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(zelassetsOpenStringTables(), open + 1);
    // Every number the effect's panel and messages use.
    std::vector<int32_t> used = {10, 12, 13, 14, 15, 17, 18, 60, 61, 62, 63, 64, 65, 66};
    for (int32_t n = 30; n <= 43; ++n) used.push_back(n);
    for (int32_t n = 80; n <= 100; ++n) used.push_back(n);
    for (int32_t n : used) EXPECT_NE(std::u16string(resGetString(table, n)), u"") << "string " << n;
    // Number 11 is missing from the checked list and -5 is no valid number. Both must give an
    // empty string, never null, because std::u16string cannot be built from a null pointer.
    EXPECT_EQ(std::u16string(resGetString(table, 11)), u"");
    EXPECT_EQ(std::u16string(resGetString(table, -5)), u"");
    resFreeStrings(table);
    EXPECT_EQ(zelassetsOpenStringTables(), open);
    // The old handle is passed in again on purpose: a lookup through it has to end in an empty
    // string, and a second free must not lower the open count again.
    EXPECT_EQ(std::u16string(resGetString(table, 10)), u"") << "a freed table answers nothing";
    resFreeStrings(table);  // second free: ignored
    EXPECT_EQ(zelassetsOpenStringTables(), open);
}

TEST(ZelAssets, UnknownOrUnavailableSetsGiveNull) {
    EXPECT_EQ(resLoadStrings("op_other"), nullptr);
    EXPECT_EQ(resLoadStrings(nullptr), nullptr);
    // Availability is a switch shared by the whole process. It is set back to 1 below, or later
    // loads of the same set would also give null.
    zelassetsSetAvailable(0);
    EXPECT_EQ(resLoadStrings("op_quillon"), nullptr);
    zelassetsSetAvailable(1);
    ZelStringTable* table = resLoadStrings("op_quillon");
    EXPECT_NE(table, nullptr);
    resFreeStrings(table);
}

TEST(ZelAsk, MessagesAreKeptInOrder) {
    // The message list outlives a single test, so it is emptied before exact counts are checked.
    zelaskClearMessages();
    AskTextRecord first{u"Title", u"First message", 0, 0, 0, 1, 0};
    // A null text is still recorded as a message and reads back as an empty string, while the null
    // record below is refused and leaves the count at 2.
    AskTextRecord second{u"Title", nullptr, 0, 0, 0, 1, 0};
    EXPECT_EQ(askTextRequest(&first), 0);
    EXPECT_EQ(askTextRequest(&second), 0);
    EXPECT_EQ(askTextRequest(nullptr), -1);
    ASSERT_EQ(zelaskMessageCount(), 2);
    EXPECT_EQ(std::u16string(zelaskMessageTitle(0)), u"Title");
    EXPECT_EQ(std::u16string(zelaskMessageText(0)), u"First message");
    EXPECT_EQ(std::u16string(zelaskMessageText(1)), u"");
    EXPECT_EQ(zelaskMessageText(2), nullptr);
    zelaskClearMessages();
    EXPECT_EQ(zelaskMessageCount(), 0);
}

TEST(Parser, CurrentScreenRoundTrips) {
    // b starts at 7 so that reading 0 afterwards proves the call wrote it.
    uint32_t a = 0, b = 7;
    parserGetCurrentScreen(&a, &b);
    EXPECT_EQ(a, uint32_t{ZEL_SCREEN_MAIN});
    EXPECT_EQ(b, 0u);
    parserSetCurrentScreen(0x5790001, 3);
    // Either output pointer may be null, so the two halves of the screen can be fetched
    // separately.
    parserGetCurrentScreen(&a, nullptr);
    parserGetCurrentScreen(nullptr, &b);
    EXPECT_EQ(a, 0x5790001u);
    EXPECT_EQ(b, 3u);
    parserSetCurrentScreen(ZEL_SCREEN_MAIN, 0);
}

TEST(ZelMain, KeepValidCallsAreCounted) {
    const int64_t before = zelmainKeepValidCount();
    mainDontInvalidateOperatorAfterOpactionGadgetupWithButton();
    mainDontInvalidateOperatorAfterOpactionGadgetupWithButton();
    EXPECT_EQ(zelmainKeepValidCount(), before + 2);
}

TEST(ZelClip, FrameRateFollowsTheProject) {
    ZelClipService* clip = cmOpen2(0, 0, 0);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(cmOpen(0, 0), clip);
    EXPECT_EQ(cmOpen(1, 0), nullptr);
    ZelProject saved;
    zelProjectGet(&saved);
    EXPECT_EQ(cmGetFramesPerSecond(clip, 0), saved.framesPerSecond);
    ZelProject ntsc = saved;
    ntsc.framesPerSecond = 30;
    zelProjectSet(&ntsc);
    // The same service handle reports the new rate without being reopened, so the rate is looked
    // up in the project at the time of the call.
    EXPECT_EQ(cmGetFramesPerSecond(clip, 0), 30);
    zelProjectSet(&saved);
    EXPECT_EQ(cmGetFramesPerSecond(nullptr, 0), 0);
}

}  // namespace
