// hostile_records_test.cpp: stored records from elsewhere, run through the
// plug-in's exports (the title kit's TitleOperator): each must prepare
// without a failure report and render a title that stands in the picture
// over a fitted background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "flatfield.h"
#include "quillon.h"
#include "titleoperator.h"
#include "vxtest.h"
#include "zel/logger.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelpng.h"
#include "zel/zelproject.h"

namespace {

constexpr int kFieldW = 720;
constexpr int kFieldH = 288;
constexpr uint8_t kBackgroundY = 60;
constexpr uint32_t kLength = 100;

HostImage* flatField() {
    return flatPlanarField(kFieldW, kFieldH, kBackgroundY);
}

// The editor's side of one use of the effect over a flat grey video.
class HostileRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(op_ = zh::TitleOperator::load(VX_OPS_DIR));
        baselineImages_ = opLiveImageCount();
        ZelProject project{kFieldW, kFieldH, 1000, 25, 0, ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
        zelProjectSet(&project);
        zelfxSetFieldSource([](void*, int32_t, uint32_t) { return flatField(); }, nullptr);
        zelfxSetFieldSink(
            [](void* user, HostImage* img) {
                static_cast<HostileRecordTest*>(user)->received_.push_back(img);
                return 0;
            },
            this);
        background_ = opConvertImage(flatField(), ZEL_FORMAT_YUVA, 0);  // takes the field over
    }
    void TearDown() override {
        if (op_) run(OP_ACTION_FINISH);
        for (HostImage* img : received_) opFreeImage(img);
        opFreeImage(background_);
        zelfxSetFieldSink(nullptr, nullptr);
        zelfxSetFieldSource(nullptr, nullptr);
        op_.reset();
        zelfxClearStartupTags();
        EXPECT_EQ(opLiveImageCount(), baselineImages_);
    }
    int32_t run(uint16_t action, uint32_t field = 0, uint16_t panelDisabled = 0) {
        return op_->call(
            {.action = action, .panelDisabled = panelDisabled, .length = kLength, .field = field});
    }
    TitleSettings& settings() { return op_->settings(); }

    // Horizontal centre of the pixels that differ from the plain background;
    // -1 when none do, or more than half of them (no title stands there).
    double titleCentreX(const HostImage* frame) const {
        double sum = 0, count = 0;
        for (int r = 0; r < frame->height; ++r)
            for (int c = 0; c < frame->width; ++c)
                if (std::abs(vxtest::pixelAt(frame, c, r).y - vxtest::pixelAt(background_, c, r).y) > 24) {
                    sum += c;
                    count += 1;
                }
        return count > 0 && count < frame->width * frame->height / 2 ? sum / count : -1;
    }
    // The background plane reaches every corner of the picture.
    bool cornersShowTheVideo(const HostImage* frame) const {
        const int xs[] = {0, kFieldW - 1}, ys[] = {0, kFieldH - 1};
        for (int x : xs)
            for (int y : ys)
                if (std::abs(vxtest::pixelAt(frame, x, y).y - vxtest::pixelAt(background_, x, y).y) > 4)
                    return false;
        return true;
    }

    std::unique_ptr<zh::TitleOperator> op_;
    std::vector<HostImage*> received_;
    HostImage* background_ = nullptr;
    int32_t baselineImages_ = 0;
};

struct RecordCase {
    const char* what;
    void (*poke)(TitleSettings&);
};

// Each record is the defaults with one hostile field. The text-size case
// makes a background 100 units deep plus the title's width: at 65534 that
// width is several thousand units, beyond what the plane's fit can reach.
TEST_F(HostileRecordTest, TitleStandsCentredOverAFittedBackground) {
    const RecordCase cases[] = {
        {"defaults", [](TitleSettings&) {}},
        {"text size 65534", [](TitleSettings& s) { s.textSize = 65534; }},
        {"text size 65534, one line of 100 characters",
         [](TitleSettings& s) {
             s.textSize = 65534;
             std::fill_n(s.titleText, 100, u'W');
             s.titleText[100] = 0;
         }},
        {"fade-in of -2 fields", [](TitleSettings& s) { s.fadeInFields = -2; }},
        {"fly-in of -10 fields from the left",
         [](TitleSettings& s) {
             s.flyInDirection = 3;
             s.flyInFields = -10;
         }},
        {"far fly-in of -10 fields from above",
         [](TitleSettings& s) {
             s.flyInDirection = 5;
             s.flyInDepth = 2;
             s.flyInFields = -10;
         }},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&settings(), 0, sizeof(TitleSettings));
        ASSERT_EQ(run(OP_ACTION_PANEL, 0, 1), 0);  // the defaults
        c.poke(settings());
        loggerClear();
        ASSERT_EQ(run(OP_ACTION_PREPARE), 0);
        const uint32_t fields[] = {0, 5, 50};
        for (uint32_t n : fields) ASSERT_EQ(run(OP_ACTION_RENDER, n), 0) << n;
        EXPECT_EQ(vxtest::countLogsAnySource(4), 0);
        ASSERT_EQ(received_.size(), std::size(fields));
        // VX_TEST_PNG_DIR keeps the fields for a look.
        if (const char* dir = std::getenv("VX_TEST_PNG_DIR"))
            for (size_t i = 0; i < received_.size(); ++i)
                zelWritePng(received_[i], (std::string(dir) + "/hostile_" + std::to_string(&c - cases) + "_" +
                                           std::to_string(fields[i]) + ".png")
                                              .c_str());
        for (size_t i = 0; i < received_.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "field " << fields[i]);
            EXPECT_NEAR(titleCentreX(received_[i]), kFieldW / 2.0, 12.0);
            EXPECT_TRUE(cornersShowTheVideo(received_[i]));
        }
        EXPECT_EQ(run(OP_ACTION_FINISH), 0);
        for (HostImage* img : received_) opFreeImage(img);
        received_.clear();
    }
}

}  // namespace
