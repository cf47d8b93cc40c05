// letters_test.cpp: letters that move on their own, read off the fields the
// plug-in renders through its exports: where each letter stands at rest,
// the field at which it arrives or appears, the order of the letters, the
// fit of a delay too long for the effect, and stored values without a
// meaning.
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
#include "zel/logger.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelpng.h"
#include "zel/zelproject.h"

namespace {

constexpr int kFieldW = 720;
constexpr int kFieldH = 288;

HostImage* flatField() {
    return flatPlanarField(kFieldW, kFieldH, 60);
}

// A rectangle of the field that one letter covers at rest.
struct Box {
    int x0, x1, y0, y1;  // inclusive
};

class LettersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(op_ = zh::TitleOperator::load(VX_OPS_DIR));
        ZelProject project{kFieldW, kFieldH, 1000, 25, 0, ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
        zelProjectSet(&project);
        std::memset(&settings(), 0, sizeof(TitleSettings));
        zelfxSetFieldSource([](void*, int32_t, uint32_t) { return flatField(); }, nullptr);
        zelfxSetFieldSink(
            [](void* user, HostImage* img) {
                static_cast<LettersTest*>(user)->received_.push_back(img);
                return 0;
            },
            this);
        // opConvertImage frees the planar image it converts.
        plain_ = opConvertImage(flatField(), ZEL_FORMAT_YUVA, 0);
        ASSERT_EQ(run(OP_ACTION_PANEL, 0, 1), 0);  // the defaults
        settings().spinAxes = 0;
        loggerClear();
    }
    void TearDown() override {
        if (op_) run(OP_ACTION_FINISH);
        drop();
        opFreeImage(plain_);
        zelfxSetFieldSink(nullptr, nullptr);
        zelfxSetFieldSource(nullptr, nullptr);
        op_.reset();
        zelfxClearStartupTags();
    }
    int32_t run(uint16_t action, uint32_t field = 0, uint16_t panelDisabled = 0) {
        return op_->call({.action = action,
                          .panelDisabled = panelDisabled,
                          .flags = 0,
                          .length = length_,
                          .field = field});
    }
    TitleSettings& settings() { return op_->settings(); }
    void drop() {
        for (HostImage* img : received_) opFreeImage(img);
        received_.clear();
    }
    void title(const char16_t* text, bool shaped = false) {
        std::fill(std::begin(settings().titleText), std::end(settings().titleText), u'\0');
        std::char_traits<char16_t>::copy(settings().titleText, text,
                                         std::char_traits<char16_t>::length(text));
        settings().textOptions =
            (settings().textOptions & ~QUILLON_TEXT_SHAPED) | (shaped ? QUILLON_TEXT_SHAPED : 0);
    }
    void letters(int32_t mode, int32_t order, int32_t delay) {
        settings().textOptions =
            (settings().textOptions & ~(QUILLON_LETTER_MODE_MASK | QUILLON_LETTER_ORDER_MASK)) |
            (mode << QUILLON_LETTER_MODE_SHIFT) | (order << QUILLON_LETTER_ORDER_SHIFT);
        settings().reservedDuration1 = delay;
    }
    // Renders fields 0 to count - 1 of a fresh prepare.
    void renderAll(uint32_t count) {
        drop();
        ASSERT_EQ(run(OP_ACTION_PREPARE), 0);
        for (uint32_t n = 0; n < count; ++n) ASSERT_EQ(run(OP_ACTION_RENDER, n), 0) << n;
        if (const char* dir = std::getenv("VX_TEST_PNG_DIR")) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            for (uint32_t n = 0; n < count; n += 4)
                zelWritePng(
                    received_[n],
                    (std::string(dir) + "/" + info->name() + "_" + std::to_string(n) + ".png").c_str());
        }
    }
    bool differs(const HostImage* a, const HostImage* b, int x, int y) const {
        const auto* pa = static_cast<const uint32_t*>(a->plane0);
        const auto* pb = static_cast<const uint32_t*>(b->plane0);
        const size_t i = size_t(y) * kFieldW + x;
        return std::abs(int(pa[i] >> 24) - int(pb[i] >> 24)) > 16;
    }
    // Pixels of box that differ between two pictures.
    int changed(const HostImage* a, const HostImage* b, const Box& box) const {
        int n = 0;
        for (int y = box.y0; y <= box.y1; ++y)
            for (int x = box.x0; x <= box.x1; ++x) n += differs(a, b, x, y) ? 1 : 0;
        return n;
    }
    bool shows(const HostImage* field, const Box& box) const { return changed(field, plain_, box) > 8; }
    // How far the box's luma lies from the plain field's, as a part of how
    // far the title at rest lies (0 transparent, 1 as at rest).
    double opacity(const HostImage* field, const Box& box) const {
        auto lumaSum = [&](const HostImage* img) {
            double sum = 0;
            for (int y = box.y0; y <= box.y1; ++y)
                for (int x = box.x0; x <= box.x1; ++x)
                    sum += double(static_cast<const uint32_t*>(img->plane0)[size_t(y) * kFieldW + x] >> 24);
            return sum;
        };
        const double plain = lumaSum(plain_);
        return (lumaSum(field) - plain) / (lumaSum(still_) - plain);
    }
    // The letters of a title standing still: lines of rows with title
    // pixels, split into runs of columns; top to bottom, left to right.
    std::vector<Box> letterBoxes(const HostImage* still) const {
        std::vector<Box> boxes;
        std::vector<bool> row(kFieldH, false);
        for (int y = 0; y < kFieldH; ++y)
            for (int x = 0; x < kFieldW && !row[size_t(y)]; ++x)
                row[size_t(y)] = differs(still, plain_, x, y);
        for (int y = 0; y < kFieldH;) {
            if (!row[size_t(y)]) {
                ++y;
                continue;
            }
            const int y0 = y;
            while (y < kFieldH && row[size_t(y)]) ++y;
            const int y1 = y - 1;
            std::vector<bool> column(kFieldW, false);
            for (int x = 0; x < kFieldW; ++x)
                for (int r = y0; r <= y1 && !column[size_t(x)]; ++r)
                    column[size_t(x)] = differs(still, plain_, x, r);
            for (int x = 0; x < kFieldW;) {
                if (!column[size_t(x)]) {
                    ++x;
                    continue;
                }
                const int x0 = x;
                while (x < kFieldW && column[size_t(x)]) ++x;
                boxes.push_back({x0, x - 1, y0, y1});
            }
        }
        return boxes;
    }
    // The field at which each letter first shows (count when never).
    std::vector<uint32_t> appearances(const std::vector<Box>& boxes) const {
        std::vector<uint32_t> at(boxes.size(), uint32_t(received_.size()));
        for (size_t k = 0; k < boxes.size(); ++k)
            for (uint32_t n = 0; n < received_.size() && at[k] == received_.size(); ++n)
                if (shows(received_[n], boxes[k])) at[k] = n;
        return at;
    }
    // The letters (indices into boxes) by the field they appeared at.
    static std::vector<size_t> byAppearance(const std::vector<uint32_t>& at) {
        std::vector<size_t> order(at.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return at[a] < at[b]; });
        return order;
    }
    int warnings() const {
        int n = 0;
        for (int32_t i = 0; i < loggerRecordCount(); ++i) {
            LoggerRecord r{};
            loggerRecordAt(i, &r);
            n += r.level == 3 ? 1 : 0;
        }
        return n;
    }
    // The title at rest, as the whole title renders it.
    std::vector<Box> restBoxes() {
        const TitleSettings kept = settings();
        letters(QUILLON_LETTERS_WHOLE, 0, 0);
        settings().flyInFields = settings().flyOutFields = 0;
        settings().fadeInFields = settings().fadeOutFields = 0;
        renderAll(1);
        std::vector<Box> boxes = letterBoxes(received_[0]);
        still_ = received_[0];  // kept: the next render drops the others
        received_.erase(received_.begin());
        run(OP_ACTION_FINISH);
        settings() = kept;
        return boxes;
    }

    std::unique_ptr<zh::TitleOperator> op_;
    std::vector<HostImage*> received_;
    HostImage* plain_ = nullptr;
    HostImage* still_ = nullptr;
    uint32_t length_ = 200;
};

constexpr const char16_t* kSix = u"H I J K L M";

TEST_F(LettersTest, CascadeLettersArriveOneDelayApart) {
    title(kSix);
    settings().flyInDirection = 1;  // up, from below the picture
    settings().flyInFields = 20;
    const std::vector<Box> boxes = restBoxes();
    ASSERT_EQ(boxes.size(), 6u);
    constexpr int32_t kDelay = 4;
    letters(QUILLON_LETTERS_CASCADE, QUILLON_ORDER_READING, kDelay);
    renderAll(60);
    for (size_t k = 0; k < boxes.size(); ++k) {
        SCOPED_TRACE(k);
        const uint32_t arrival = uint32_t(k) * kDelay + 20;
        EXPECT_EQ(changed(received_[arrival], still_, boxes[k]), 0) << "at rest at field " << arrival;
        EXPECT_GT(changed(received_[arrival - 1], still_, boxes[k]), 0) << "still moving a field before";
    }
    // Early on only the first letters have left their start.
    const std::vector<Box> strips = [&] {
        std::vector<Box> s;
        for (const Box& b : boxes) s.push_back({b.x0, b.x1, 0, kFieldH - 1});
        return s;
    }();
    for (size_t k = 0; k < strips.size(); ++k)
        EXPECT_EQ(changed(received_[kDelay + 1], received_[0], strips[k]) > 0, k <= 1) << "letter " << k;
    EXPECT_EQ(warnings(), 0);
    opFreeImage(still_);
}

TEST_F(LettersTest, TypewriterShowsExactlyTheLettersTyped) {
    title(kSix);
    const std::vector<Box> boxes = restBoxes();
    opFreeImage(still_);
    ASSERT_EQ(boxes.size(), 6u);
    constexpr uint32_t kDelay = 6;
    letters(QUILLON_LETTERS_TYPEWRITER, QUILLON_ORDER_READING, kDelay);
    renderAll(6 * kDelay);
    for (uint32_t k = 0; k < boxes.size(); ++k) {
        for (size_t j = 0; j < boxes.size(); ++j) {
            EXPECT_EQ(shows(received_[k * kDelay], boxes[j]), j <= k)
                << "field " << k * kDelay << " letter " << j;
            if (k > 0) {
                EXPECT_EQ(shows(received_[k * kDelay - 1], boxes[j]), j < k) << "field " << k * kDelay - 1;
            }
        }
    }
}

// A cascade's letters run the title's fade-in each on its own time, one
// delay after the one before, and its fade-out likewise, the last letter
// fading out with the effect.
TEST_F(LettersTest, CascadeLettersFadeOnTheirOwnTime) {
    length_ = 100;
    title(kSix);
    settings().fadeInFields = 12;
    settings().fadeOutFields = 12;
    const std::vector<Box> boxes = restBoxes();
    ASSERT_EQ(boxes.size(), 6u);
    constexpr uint32_t kDelay = 4;
    letters(QUILLON_LETTERS_CASCADE, QUILLON_ORDER_READING, kDelay);
    renderAll(length_);
    EXPECT_EQ(settings().reservedDuration1, int32_t(kDelay)) << "fits: 2 x 5 x 4 + 24 < 100";
    for (uint32_t k = 0; k + 1 < boxes.size(); ++k) {
        SCOPED_TRACE(k);
        // Over its own fade-in the letter brightens field by field while
        // the next one is still transparent.
        const uint32_t start = k * kDelay;
        for (uint32_t n = start + 1; n <= start + kDelay; ++n) {
            EXPECT_GT(opacity(received_[n], boxes[k]), opacity(received_[n - 1], boxes[k]) + 0.02) << n;
            EXPECT_EQ(changed(received_[n], plain_, boxes[k + 1]), 0) << n;
        }
        EXPECT_LT(opacity(received_[start + 6], boxes[k]), 0.7);
        EXPECT_EQ(changed(received_[start + 12], still_, boxes[k]), 0) << "opaque once its fade-in is done";
    }
    // Field 84: the first letter has faded out (its fade-out ran 20 fields
    // early), the last still stands opaque; it fades out with the effect.
    EXPECT_EQ(changed(received_[84], plain_, boxes[0]), 0);
    EXPECT_EQ(changed(received_[84], still_, boxes[5]), 0);
    EXPECT_GT(opacity(received_[92], boxes[5]), opacity(received_[96], boxes[5]) + 0.1);
    EXPECT_EQ(warnings(), 0);
    opFreeImage(still_);
}

// A typewriter with a fade-in fades each letter in over the fade-in,
// clamped to the delay, from the field it appears; the letters before it
// are opaque (the title's fade-in is the letters').
TEST_F(LettersTest, TypewriterFadesTheNewestLetterIn) {
    title(kSix);
    const std::vector<Box> boxes = restBoxes();
    ASSERT_EQ(boxes.size(), 6u);
    constexpr uint32_t kDelay = 6;
    letters(QUILLON_LETTERS_TYPEWRITER, QUILLON_ORDER_READING, kDelay);
    settings().fadeInFields = 40;  // longer than the delay: each letter fades in over 6 fields
    renderAll(6 * kDelay);
    for (uint32_t k = 0; k < boxes.size(); ++k) {
        SCOPED_TRACE(k);
        const HostImage* field = received_[k * kDelay + 2];  // (2 + 1) / 6 of the way in
        const double newest = opacity(field, boxes[k]);
        EXPECT_GT(newest, 0.35);
        EXPECT_LT(newest, 0.65);
        for (uint32_t j = 0; j < k; ++j)
            EXPECT_EQ(changed(field, still_, boxes[j]), 0) << "older letter " << j;
        for (uint32_t j = k + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(shows(field, boxes[j])) << "letter " << j;
        EXPECT_EQ(changed(received_[k * kDelay + kDelay - 1], still_, boxes[k]), 0) << "opaque by the next";
    }
    opFreeImage(still_);
}

// Each order by the typewriter's appearances; the letters' boxes are in
// visual order (left to right, lines from the top).
TEST_F(LettersTest, OrdersPutTheLettersInSequence) {
    const struct {
        const char* name;
        const char16_t* text;
        bool shaped;
        int32_t order;
        std::vector<size_t> expected;  // box indices, first to appear first
        const char16_t* font = u"Standard";
    } cases[] = {
        {"reading", kSix, false, QUILLON_ORDER_READING, {0, 1, 2, 3, 4, 5}},
        {"reverse", kSix, false, QUILLON_ORDER_REVERSE, {5, 4, 3, 2, 1, 0}},
        // Letters of one width, so that their places are as far from the
        // middle as their pictures; equal distances keep reading order.
        {"centre_out", u"H I J K L", false, QUILLON_ORDER_CENTRE_OUT, {2, 1, 3, 0, 4}, u"DejaVu Sans Mono"},
        {"lines", u"H I J\uE00EK L", false, QUILLON_ORDER_READING, {0, 1, 2, 3, 4}},
        {"lines_reverse", u"H I J\uE00EK L", false, QUILLON_ORDER_REVERSE, {4, 3, 2, 1, 0}},
        // A shaped right-to-left line types from its right end.
        {"hebrew", u"\u05D0 \u05D1 \u05D2 \u05D3", true, QUILLON_ORDER_READING, {3, 2, 1, 0}},
        {"hebrew_reverse", u"\u05D0 \u05D1 \u05D2 \u05D3", true, QUILLON_ORDER_REVERSE, {0, 1, 2, 3}},
        // The same letters laid out plainly read left to right.
        {"hebrew_plain", u"\u05D0 \u05D1 \u05D2 \u05D3", false, QUILLON_ORDER_READING, {0, 1, 2, 3}},
        {"mixed_lines", u"A B\uE00E\u05D0 \u05D1 \u05D2", true, QUILLON_ORDER_READING, {0, 1, 4, 3, 2}},
    };
    constexpr uint32_t kDelay = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        title(c.text, c.shaped);
        std::fill(std::begin(settings().fontName), std::end(settings().fontName), u'\0');
        std::char_traits<char16_t>::copy(settings().fontName, c.font,
                                         std::char_traits<char16_t>::length(c.font));
        const std::vector<Box> boxes = restBoxes();
        opFreeImage(still_);
        ASSERT_EQ(boxes.size(), c.expected.size());
        letters(QUILLON_LETTERS_TYPEWRITER, c.order, kDelay);
        renderAll(uint32_t(boxes.size()) * kDelay);
        const std::vector<uint32_t> at = appearances(boxes);
        EXPECT_EQ(byAppearance(at), c.expected);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(at[c.expected[i]], i * kDelay);
        run(OP_ACTION_FINISH);
    }
}

TEST_F(LettersTest, ShuffledOrderIsFixedByTheRecord) {
    title(u"A B C D E F G H");
    const std::vector<Box> boxes = restBoxes();
    opFreeImage(still_);
    ASSERT_EQ(boxes.size(), 8u);
    letters(QUILLON_LETTERS_TYPEWRITER, QUILLON_ORDER_SHUFFLED, 2);
    renderAll(16);
    const std::vector<size_t> first = byAppearance(appearances(boxes));
    run(OP_ACTION_FINISH);
    renderAll(16);
    EXPECT_EQ(byAppearance(appearances(boxes)), first) << "the same record, the same order";
    std::vector<size_t> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NE(first, sorted) << "shuffled";
    EXPECT_EQ(sorted, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7})) << "every letter once";
}

// A delay too long for the effect is reduced so that the last letter still
// arrives inside it, once, with one warning; the next prepare finds it fits.
// A cascade's letter arrives when its flight or its own fade-in is done.
TEST_F(LettersTest, TooLongADelayIsReducedToFit) {
    length_ = 100;
    title(kSix);
    const struct {
        const char* name;
        int32_t flyIn, fadeIn;
    } cases[] = {{"flight", 20, 0}, {"fade", 0, 20}, {"both", 20, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings().flyInDirection = 1;
        settings().flyInFields = c.flyIn;
        settings().fadeInFields = c.fadeIn;
        const std::vector<Box> boxes = restBoxes();
        ASSERT_EQ(boxes.size(), 6u);
        letters(QUILLON_LETTERS_CASCADE, QUILLON_ORDER_READING, 40);
        loggerClear();
        renderAll(length_);
        EXPECT_EQ(warnings(), 1);
        const int32_t fitted = settings().reservedDuration1;
        EXPECT_EQ(fitted, (100 - 1 - 20) / 5);
        const uint32_t arrival = 5 * uint32_t(fitted) + 20;
        ASSERT_LT(arrival, length_);
        EXPECT_EQ(changed(received_[arrival], still_, boxes[5]), 0);
        EXPECT_TRUE(changed(received_[arrival - 1], still_, boxes[5]) > 0 ||
                    opacity(received_[arrival - 1], boxes[5]) < 0.99)
            << "still moving or fading a field before";
        EXPECT_EQ(changed(received_[length_ - 1], still_, boxes[5]), 0);
        loggerClear();
        run(OP_ACTION_FINISH);
        renderAll(1);
        EXPECT_EQ(warnings(), 0);
        run(OP_ACTION_FINISH);
        opFreeImage(still_);
    }
}

// Zero keeps the whole title's motion field for field, byte for byte; so
// does a letter mode that has no meaning (with one warning), a negative
// delay, and a cascade or typewriter without a delay.
TEST_F(LettersTest, WholeTitleRecordsRenderAsTheWholeTitle) {
    settings().flyInDirection = 3;
    settings().flyInFields = 16;
    settings().spinAxes = 3;
    settings().fadeOutFields = 10;
    length_ = 40;
    renderAll(length_);
    std::vector<HostImage*> whole;
    whole.swap(received_);
    run(OP_ACTION_FINISH);
    const struct {
        const char* name;
        int32_t mode, delay, warnings;
    } cases[] = {
        {"cascade_no_delay", QUILLON_LETTERS_CASCADE, 0, 0},
        {"typewriter_no_delay", QUILLON_LETTERS_TYPEWRITER, 0, 0},
        {"unknown_mode", 9, 4, 1},
        {"negative_delay", QUILLON_LETTERS_CASCADE, -5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        letters(c.mode, QUILLON_ORDER_SHUFFLED, c.delay);
        settings().textOptions |= int32_t(0xFF000000u);  // a wave period, unused here
        loggerClear();
        renderAll(length_);
        EXPECT_EQ(warnings(), c.warnings);
        for (uint32_t n = 0; n < length_; ++n)
            EXPECT_EQ(std::memcmp(received_[n]->plane0, whole[n]->plane0, size_t(kFieldW) * kFieldH * 4), 0)
                << n;
        run(OP_ACTION_FINISH);
        settings().textOptions &= 0xFFFF;
    }
    for (HostImage* img : whole) opFreeImage(img);
}

// A wave moves the letters while the title stands, one after the other,
// and brings them back to rest before the exit.
TEST_F(LettersTest, WaveTravelsAlongTheTitle) {
    title(kSix);
    const std::vector<Box> boxes = restBoxes();
    ASSERT_EQ(boxes.size(), 6u);
    for (int32_t mode : {QUILLON_LETTERS_WAVE, QUILLON_LETTERS_WAVE_TURN}) {
        SCOPED_TRACE(mode);
        letters(mode, QUILLON_ORDER_READING, 5);
        settings().textOptions |= (40 << QUILLON_WAVE_AMPLITUDE_SHIFT) | (20 << QUILLON_WAVE_PERIOD_SHIFT);
        length_ = 80;
        renderAll(length_);
        // Field 6: letters 0 and 1 have started, the others still stand.
        for (size_t k = 0; k < boxes.size(); ++k)
            EXPECT_EQ(changed(received_[6], still_, boxes[k]) > 0, k <= 1) << "letter " << k;
        EXPECT_GT(changed(received_[40], still_, boxes[5]), 0);
        for (size_t k = 0; k < boxes.size(); ++k) EXPECT_EQ(changed(received_[79], still_, boxes[k]), 0);
        run(OP_ACTION_FINISH);
        settings().textOptions &= 0xFFFF;
    }
    opFreeImage(still_);
}

}  // namespace
