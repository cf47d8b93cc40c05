// plugin_test.cpp: a test host that drives quillon.so through its two
// exports only, as the editor does (the title kit's TitleOperator): the tag
// list, a work area of the size the list gives, the settings handed over as
// a startup tag, and the prepare / render / finish / panel actions over
// fields from a test source.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flatfield.h"
#include "quillon.h"
#include "titleoperator.h"
#include "zel/logger.h"
#include "zel/zelask.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelpng.h"
#include "zel/zelproject.h"

namespace {

constexpr int kFieldW = 720;
constexpr int kFieldH = 288;

// A flat grey field: the title is all that differs from it.
HostImage* flatField() {
    return flatPlanarField(kFieldW, kFieldH, 60);
}

// A moving gradient as a planar field, so consecutive fields differ.
HostImage* makeField(uint32_t n) {
    HostImage* img = opAllocImage(kFieldW, kFieldH, ZEL_FORMAT_YUV420, 0);
    auto* y = static_cast<uint8_t*>(img->plane0);
    for (int r = 0; r < kFieldH; ++r)
        for (int c = 0; c < kFieldW; ++c) y[size_t(r) * kFieldW + c] = uint8_t((c + r + int(n) * 4) & 0x7F);
    std::memset(img->plane1, 128, size_t(kFieldW / 2) * (kFieldH / 2));
    std::memset(img->plane2, 128, size_t(kFieldW / 2) * (kFieldH / 2));
    img->header[0] = 0x1111;
    img->header[3] = uint16_t(n);
    return img;
}

class PluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(op_ = zh::TitleOperator::load(VX_OPS_DIR));
        loggerClear();
        baselineImages_ = opLiveImageCount();
        ZelProject project{kFieldW, kFieldH, 1000, 25, 0, ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
        zelProjectSet(&project);
        std::memset(&settings(), 0, sizeof(TitleSettings));
        zelfxSetFieldSource([](void*, int32_t, uint32_t n) { return makeField(n); }, nullptr);
        zelfxSetFieldSink(
            [](void* user, HostImage* img) {
                static_cast<PluginTest*>(user)->received_.push_back(img);
                return 0;
            },
            this);
    }
    void TearDown() override {
        if (op_) run(OP_ACTION_FINISH);
        for (HostImage* img : received_) opFreeImage(img);
        received_.clear();
        zelfxSetFieldSink(nullptr, nullptr);
        zelfxSetFieldSource(nullptr, nullptr);
        op_.reset();
        zelfxClearStartupTags();
        // Nothing the plug-in took from the host is still held.
        EXPECT_EQ(opLiveImageCount(), baselineImages_);
    }
    int32_t run(uint16_t action, uint32_t field = 0, uint16_t panelDisabled = 0) {
        return op_->call({.action = action,
                          .panelDisabled = panelDisabled,
                          .flags = flags_,
                          .length = length_,
                          .field = field});
    }
    // Fills the record with the plug-in's defaults, through the exports.
    void defaults() { ASSERT_EQ(run(OP_ACTION_PANEL, 0, 1), 0); }
    OperatorWorkArea& work() { return op_->workArea(); }
    TitleSettings& settings() { return op_->settings(); }

    std::unique_ptr<zh::TitleOperator> op_;
    std::vector<HostImage*> received_;
    uint32_t length_ = 250;
    uint32_t flags_ = 0;
    int32_t baselineImages_ = 0;
};

TEST_F(PluginTest, TagListHasNinePairsInOrder) {
    const OperatorTag* tags = op_->tags();
    // The list is one static list; its action entry is the exported one.
    void* module = dlopen(op_->path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    using GetInfoFn = const OperatorTag* (*)();
    EXPECT_EQ(tags, reinterpret_cast<GetInfoFn>(dlsym(module, "GetOperatorInfo"))());
    const uint32_t expected[] = {OP_TAG_PROPERTY_0,      OP_TAG_PROPERTY_1, OP_TAG_IDENTIFICATION,
                                 OP_TAG_ACTION,          OP_TAG_PROPERTY_D, OP_TAG_PROPERTY_E,
                                 OP_TAG_PROPERTY_RECORD, OP_TAG_SETTINGS,   OP_TAG_WORK_AREA_SIZE};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(tags[i].tag, expected[i]) << i;
    EXPECT_EQ(tags[9].tag, OP_TAG_END);
    EXPECT_EQ(tags[0].value, 0u);
    EXPECT_EQ(tags[1].value, 1u);
    EXPECT_EQ(tags[3].value, reinterpret_cast<uintptr_t>(dlsym(module, "OperatorAction")));
    dlclose(module);
    EXPECT_EQ(tags[4].value, 128u);
    EXPECT_EQ(tags[5].value, 128u);
    const auto* prop = reinterpret_cast<const OperatorPropertyRecord*>(tags[6].value);
    EXPECT_EQ(prop->word0, 4);
    EXPECT_EQ(prop->word1, 11);
    EXPECT_EQ(prop->word2, 3u);
    const auto* desc = reinterpret_cast<const SettingsDescriptor*>(tags[7].value);
    EXPECT_EQ(desc->size, QUILLON_SETTINGS_SIZE);
    EXPECT_EQ(tags[8].value, sizeof(OperatorWorkArea));
}

TEST_F(PluginTest, FreshRecordGetsTheDefaults) {
    defaults();
    const std::u16string title(settings().titleText);
    EXPECT_EQ(title, u"Solvane\xE00EQuillon");
    EXPECT_EQ(std::u16string(settings().fontName), u"Standard");
    EXPECT_EQ(settings().textSize, 130);
    EXPECT_EQ(settings().depthTenths, 7u);
    EXPECT_EQ(settings().alignment, 1);
    EXPECT_EQ(settings().lineSpacing, 80u);
    EXPECT_FLOAT_EQ(settings().restPosition[2], -15.0f);
    // The defaults of a never-initialised record include the reserved
    // count; every later action stores 1 there.
    EXPECT_EQ(settings().reservedCount, 32);
    ASSERT_NE(work().descriptor, nullptr);
    EXPECT_EQ(work().descriptor->settings, &settings());
    EXPECT_EQ(run(0), 0);
    EXPECT_EQ(settings().reservedCount, 1);
}

TEST_F(PluginTest, ShortEffectsClampTheReservedDurations) {
    const struct {
        uint32_t length;
        int32_t stored, expected;
    } cases[] = {{80, 60, 40}, {100, 60, 60}, {99, 60, 49}};
    for (const auto& c : cases) {
        defaults();
        settings().reservedDuration1 = c.stored;
        settings().reservedDuration2 = c.stored;
        length_ = c.length;
        EXPECT_EQ(run(0), 0);  // an unknown action: only the clamp and the store
        EXPECT_EQ(settings().reservedDuration1, c.expected) << c.length;
        EXPECT_EQ(settings().reservedDuration2, c.expected) << c.length;
    }
}

// The host names the operator directory as a value: loading the plug-in
// writes no environment variable (the host may run threads that read it),
// and the plug-in finds its library through the host without ZELOPS.
TEST_F(PluginTest, LibraryIsFoundThroughTheHostWithoutTheEnvironment) {
    std::optional<std::string> saved;
    if (const char* old = std::getenv("ZELOPS")) saved = old;
    unsetenv("ZELOPS");
    op_.reset();
    ASSERT_NO_THROW(op_ = zh::TitleOperator::load(VX_OPS_DIR));
    EXPECT_EQ(std::getenv("ZELOPS"), nullptr);
    defaults();
    EXPECT_EQ(run(OP_ACTION_PREPARE), 0);
    EXPECT_EQ(run(OP_ACTION_RENDER, 0), 0);
    EXPECT_EQ(received_.size(), 1u);
    if (saved) setenv("ZELOPS", saved->c_str(), 1);
}

TEST_F(PluginTest, BindingFailuresFailThePrepareAndHoldNothing) {
    defaults();
    // A directory the host names that holds no library; then none named, and
    // ZELOPS decides.
    zelfxSetOperatorDirectory("/nonexistent/operators");
    EXPECT_EQ(run(OP_ACTION_PREPARE), -1);
    zelfxSetOperatorDirectory(nullptr);
    unsetenv("ZELOPS");
    EXPECT_EQ(run(OP_ACTION_PREPARE), -1);
    setenv("ZELOPS", "/nonexistent/operators", 1);
    EXPECT_EQ(run(OP_ACTION_PREPARE), -1);
#ifdef QL_PARTIAL_OPS_DIR
    setenv("ZELOPS", QL_PARTIAL_OPS_DIR, 1);
    EXPECT_EQ(run(OP_ACTION_PREPARE), -1);
#endif
    EXPECT_EQ(run(OP_ACTION_RENDER, 0), -1);  // no scene
    EXPECT_TRUE(received_.empty());
}

TEST_F(PluginTest, PrepareRenderFinishLeavesNothingBehind) {
    defaults();
    flags_ = OP_FLAG_FIELD_ASPECT;
    ASSERT_EQ(run(OP_ACTION_PREPARE), 0);
    for (uint32_t n = 0; n < 50; ++n) ASSERT_EQ(run(OP_ACTION_RENDER, n), 0) << n;
    ASSERT_EQ(received_.size(), 50u);
    for (uint32_t n = 0; n < 50; ++n) {
        EXPECT_EQ(received_[n]->format, ZEL_FORMAT_YUVA);
        EXPECT_EQ(received_[n]->width, kFieldW);
        EXPECT_EQ(received_[n]->height, kFieldH);
        // Flag bit 0 carries the input field's header words over.
        EXPECT_EQ(received_[n]->header[0], 0x1111);
        EXPECT_EQ(received_[n]->header[3], n);
    }
    EXPECT_EQ(run(OP_ACTION_FINISH), 0);
    // No instance lives: the library accepts a context of another size.
    LibraryInstance* probe = work().binding.vx3dInit(64, 32, 1000, 0);
    EXPECT_NE(probe, nullptr);
    if (probe) work().binding.vx3dExit(probe);
}

TEST_F(PluginTest, SecondPrepareReleasesTheFirstScene) {
    defaults();
    ASSERT_EQ(run(OP_ACTION_PREPARE), 0);
    ASSERT_EQ(run(OP_ACTION_PREPARE), 0);
    ASSERT_EQ(run(OP_ACTION_RENDER, 3), 0);
    EXPECT_EQ(run(OP_ACTION_FINISH), 0);
    LibraryInstance* probe = work().binding.vx3dInit(64, 32, 1000, 0);
    EXPECT_NE(probe, nullptr);
    if (probe) work().binding.vx3dExit(probe);
}

TEST_F(PluginTest, UnusableFontFailsThePrepare) {
    defaults();
    const char16_t missing[] = u"/nonexistent/font.ttf";
    std::memcpy(settings().fontName, missing, sizeof missing);
    EXPECT_EQ(run(OP_ACTION_PREPARE), -1);
    EXPECT_EQ(run(OP_ACTION_RENDER, 0), -1);
    EXPECT_TRUE(received_.empty());
}

// Horizontal centre of the pixels that differ from the plain background.
double titleCentreX(const HostImage* frame, const HostImage* background) {
    double sum = 0, count = 0;
    const auto* a = static_cast<const uint32_t*>(frame->plane0);
    const auto* b = static_cast<const uint32_t*>(background->plane0);
    for (int r = 0; r < frame->height; ++r)
        for (int c = 0; c < frame->width; ++c) {
            const size_t i = size_t(r) * frame->width + c;
            if (std::abs(int(a[i] >> 24) - int(b[i] >> 24)) > 24) {
                sum += c;
                count += 1;
            }
        }
    return count > 0 ? sum / count : -1;
}

TEST_F(PluginTest, FlyInFromTheLeftMovesRightThenStands) {
    defaults();
    settings().flyInDirection = 3;
    settings().flyInFields = 50;
    settings().fadeInFields = 0;
    // A still, flat background, so only the title moves.
    zelfxSetFieldSource([](void*, int32_t, uint32_t) { return flatField(); }, nullptr);
    ASSERT_EQ(run(OP_ACTION_PREPARE), 0);
    const uint32_t fields[] = {0, 20, 35, 49, 50, 80, 80};
    for (uint32_t n : fields) ASSERT_EQ(run(OP_ACTION_RENDER, n), 0);
    HostImage* plain = flatField();
    HostImage* plainPacked = opConvertImage(plain, ZEL_FORMAT_YUVA, 0);
    std::vector<double> centres;
    for (HostImage* f : received_) centres.push_back(titleCentreX(f, plainPacked));
    opFreeImage(plainPacked);
    if (const char* dir = std::getenv("VX_TEST_PNG_DIR"))
        for (size_t i = 0; i < received_.size(); ++i)
            zelWritePng(received_[i],
                        (std::string(dir) + "/flyin_" + std::to_string(fields[i]) + ".png").c_str());
    // Field 0 starts at the left edge.
    EXPECT_LT(centres[0], kFieldW * 0.25);
    for (size_t i = 1; i + 3 < centres.size(); ++i) EXPECT_LT(centres[i], centres[i + 1]) << fields[i];
    EXPECT_NEAR(centres[4], kFieldW / 2.0, 12.0);  // at rest, centred
    EXPECT_NEAR(centres[4], centres[5], 1.0);
    // The same field twice gives the same picture.
    EXPECT_EQ(std::memcmp(received_[5]->plane0, received_[6]->plane0, size_t(kFieldW) * kFieldH * 4), 0);
}

TEST_F(PluginTest, PanelActionValidatesAndReports) {
    // Disabled: returns 0 after the defaults were written.
    EXPECT_EQ(run(OP_ACTION_PANEL, 0, 1), 0);
    EXPECT_EQ(settings().textSize, 130);
    // No length: the message is shown and the action fails.
    zelaskClearMessages();
    length_ = 0;
    EXPECT_EQ(run(OP_ACTION_PANEL), -1);
    EXPECT_EQ(zelaskMessageCount(), 1);
    // Otherwise the panel tries to open; this test host sets up no scene
    // and screen for it, so the opening fails with a report.
    length_ = 100;
    loggerClear();
    EXPECT_EQ(run(OP_ACTION_PANEL), -1);
    EXPECT_GE(loggerRecordCount(), 1);
}

}  // namespace
