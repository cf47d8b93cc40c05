// zelfx_test.cpp: startup tags, abort inhibition, and the field source and
// sink a host installs.
#include "zel/zelfx.h"

#include <gtest/gtest.h>

#include <vector>

#include "zel/zelimg.h"

namespace {

// Drives the hooks between a host and its effects: startup tags looked up by handle and tag, abort
// checks held off by nested inhibits, and the source and sink behind opGetField and opPutField.
// These settings outlast a single test, so the tag test clears them at both ends, the abort test
// finishes at depth 0 with no request, and FieldHost uninstalls itself when destroyed. A FieldHost
// travels as the opaque user pointer and keeps the images it receives until its destructor frees
// them.
TEST(ZelFxStartupTags, ValuesAreKeptPerHandleAndTag) {
    zelfxClearStartupTags();
    int h1 = 0, h2 = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0;
    constexpr uint32_t kSettings = 0x4F504509, kOther = 0x4F504513;
    zelfxSetStartupTag(&h1, kSettings, &v1);
    zelfxSetStartupTag(&h1, kOther, &v2);
    zelfxSetStartupTag(&h2, kSettings, &v3);
    zelfxSetStartupTag(&h2, kSettings, &v4);  // replaces v3
    struct Case {
        void* handle;
        uint32_t tag;
        int32_t result;
        void* value;
    };
    // A non-null marker that is none of the stored values, so a failed lookup that writes
    // anything, even nullptr, shows up.
    void* const untouched = &h2;
    const Case cases[] = {
        {&h1, kSettings, 0, &v1},
        {&h1, kOther, 0, &v2},
        {&h2, kSettings, 0, &v4},
        {&h2, kOther, -1, untouched},
        {nullptr, kSettings, -1, untouched},
    };
    for (const Case& c : cases) {
        void* value = untouched;
        EXPECT_EQ(opGetStartupTagValue(c.handle, c.tag, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
    // The tag is still set here, so the -1 comes from the null result pointer and not from a
    // failed lookup.
    EXPECT_EQ(opGetStartupTagValue(&h1, kSettings, nullptr), -1);
    zelfxClearStartupTags();
    void* value = nullptr;
    EXPECT_EQ(opGetStartupTagValue(&h1, kSettings, &value), -1);
}

TEST(ZelFxAbort, InhibitionNestsAndHoldsAbortsOff) {
    ASSERT_EQ(zelfxAbortInhibitDepth(), 0);
    zelfxRequestAbort(1);
    // The request stays pending throughout: the check gives 1 here, 0 at depths 2 and 1, and 1
    // again at depth 0 without a second request.
    EXPECT_EQ(opChkAbort(), 1);
    opInhibitChkAbort();
    opInhibitChkAbort();
    EXPECT_EQ(zelfxAbortInhibitDepth(), 2);
    EXPECT_EQ(opChkAbort(), 0);
    opResumeChkAbort();
    EXPECT_EQ(opChkAbort(), 0) << "still inside the outer inhibit";
    opResumeChkAbort();
    EXPECT_EQ(opChkAbort(), 1);
    opResumeChkAbort();  // unbalanced: ignored
    EXPECT_EQ(zelfxAbortInhibitDepth(), 0);
    // Had the extra resume taken the depth to -1, this inhibit would only bring it back to 0 and
    // the check would report the pending abort.
    opInhibitChkAbort();
    EXPECT_EQ(opChkAbort(), 0) << "an unbalanced resume must not leave a credit";
    opResumeChkAbort();
    zelfxRequestAbort(0);
    EXPECT_EQ(opChkAbort(), 0);
}

// Records what the host sees and answers like a host would.
struct FieldHost {
    std::vector<std::pair<int32_t, uint32_t>> requests;
    std::vector<HostImage*> received;
    // 7 differs from the 0 that opPutField gives without a sink and from the -1 for a null image,
    // so it must have come from here.
    int32_t sinkResult = 7;

    static HostImage* source(void* user, int32_t src, uint32_t field) {
        static_cast<FieldHost*>(user)->requests.emplace_back(src, field);
        return field == 99 ? nullptr : opAllocImage(16, 8, ZEL_FORMAT_YUV420, 0);
    }
    static int32_t sink(void* user, HostImage* image) {
        auto* host = static_cast<FieldHost*>(user);
        host->received.push_back(image);
        return host->sinkResult;
    }
    // Images are freed here whatever sinkResult said, so a caller must not free an image after
    // putting it, even on -1. The hooks are cleared because they point at this object.
    ~FieldHost() {
        for (HostImage* image : received) opFreeImage(image);
        zelfxSetFieldSource(nullptr, nullptr);
        zelfxSetFieldSink(nullptr, nullptr);
    }
};

TEST(ZelFxFields, WithoutHostEndsFieldsAreAbsentAndOutputIsDropped) {
    zelfxSetFieldSource(nullptr, nullptr);
    zelfxSetFieldSink(nullptr, nullptr);
    EXPECT_EQ(opGetField(0, 0), nullptr);
    EXPECT_EQ(opPutField(opAllocImage(4, 4, ZEL_FORMAT_YUVA, 0)), 0);  // freed: the leak checker would tell
    EXPECT_EQ(opPutField(nullptr), -1);
}

TEST(ZelFxFields, SourceAndSinkSeeEveryCall) {
    FieldHost host;
    zelfxSetFieldSource(&FieldHost::source, &host);
    zelfxSetFieldSink(&FieldHost::sink, &host);

    HostImage* field = opGetField(0, 41);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->format, ZEL_FORMAT_YUV420);
    EXPECT_EQ(opGetField(2, 99), nullptr);
    const std::vector<std::pair<int32_t, uint32_t>> expectedRequests = {{0, 41}, {2, 99}};
    EXPECT_EQ(host.requests, expectedRequests);

    EXPECT_EQ(opPutField(field), 7);
    host.sinkResult = -1;
    HostImage* second = opAllocImage(4, 4, ZEL_FORMAT_YUVA, 0);
    EXPECT_EQ(opPutField(second), -1);
    const std::vector<HostImage*> expectedReceived = {field, second};
    EXPECT_EQ(host.received, expectedReceived);
    EXPECT_EQ(opPutField(nullptr), -1);
    EXPECT_EQ(host.received.size(), 2u) << "a null image never reaches the sink";
}

}  // namespace
