// settings_test.cpp: defaults, the never-initialised tests, the clamps, and
// records from hostile project files.
#include "settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "vxtest.h"

namespace {

using quillon::validateSettings;

// Only the length is filled in; everything else in the record stays zero.
OperatorActionRecord recordOfLength(uint32_t length) {
    OperatorActionRecord record{};
    record.length = length;
    return record;
}

// A record whose main block counts as set (and nothing else is set).
TitleSettings initialisedRecord() {
    TitleSettings s{};
    // One non-zero tested field is enough. -15 is also the default depth and lies within range, so
    // validation leaves it alone, while fields left at zero, such as the font name, show whether
    // defaults were written.
    s.restPosition[2] = -15.0f;
    return s;
}

// Comparing raw bytes also tells -0.0f from 0.0f and covers unused tails of text fields. The
// explicit size keeps embedded zero bytes in the string.
std::string bytesOf(const void* data, std::size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

// The expected path is padded with zeros to the full field, so leftovers after the terminator fail
// the check too. Callers build head with an explicit length of 14, because the literal contains
// zero bytes at which a plain string constructor would stop.
void expectTextureDefaults(const TextureReference& ref, const std::string& head, const std::string& path) {
    EXPECT_EQ(bytesOf(&ref, 14), head);
    EXPECT_EQ(bytesOf(&ref.serviceData, sizeof ref.serviceData), std::string(34, '\0'));
    std::string expectedPath = path;
    expectedPath.resize(QUILLON_TEXTURE_PATH_BYTES, '\0');
    EXPECT_EQ(bytesOf(ref.path, sizeof ref.path), expectedPath);
}

// Checks both default groups at once, since an all-zero record leaves the main block and the
// reserved block unset.
TEST(Settings, ZeroRecordGetsEveryDefault) {
    TitleSettings s{};
    validateSettings(s, recordOfLength(100));

    std::u16string expectedTitle = u"Solvane\uE00EQuillon";
    // Padding to the full field size makes the comparison cover every character after the title,
    // not just the text up to its terminator.
    expectedTitle.resize(QUILLON_TITLE_CHARS, u'\0');
    EXPECT_EQ(std::u16string(s.titleText, QUILLON_TITLE_CHARS), expectedTitle);
    std::u16string expectedFont = u"Standard";
    expectedFont.resize(QUILLON_FONT_CHARS, u'\0');
    EXPECT_EQ(std::u16string(s.fontName, QUILLON_FONT_CHARS), expectedFont);
    EXPECT_EQ(s.textSize, 130);
    // 'X' 'T', 112, the service words (little-endian), as the pool expects.
    expectTextureDefaults(s.faceTexture, std::string("XT\x70\0\0\0\xFF\x00\xFF\xDD\x80\x31\x01\x00", 14),
                          "/imagepool/color/sys/colorful_plasma_smooth_w.jpg");
    expectTextureDefaults(s.sideTexture, std::string("XT\x70\0\0\0\xFF\x00\xFF\x80\x80\xEB\x01\x00", 14),
                          "/imagepool/grey/sys/gold_smooth.jpg");
    EXPECT_EQ(s.depthTenths, 7u);
    EXPECT_EQ(s.alignment, 1);
    EXPECT_EQ(s.lineSpacing, 80u);
    EXPECT_EQ(s.restPosition[0], 0.0f);
    EXPECT_EQ(s.restPosition[1], 0.0f);
    EXPECT_EQ(s.restPosition[2], -15.0f);
    for (float r : s.restRotation) EXPECT_EQ(r, 0.0f);
    const int32_t motion[] = {s.flyInDirection, s.flyInDepth,   s.flyInFields, s.flyOutDirection,
                              s.flyOutDepth,    s.flyOutFields, s.spinAxes,    s.spinReverse,
                              s.fadeInFields,   s.fadeOutFields};
    for (int32_t v : motion) EXPECT_EQ(v, 0);
    // Spin speed is the one motion setting whose default is not zero. Zero is still a legal stored
    // value and is kept in a record that counts as set.
    EXPECT_EQ(s.spinSpeed, 1);

    EXPECT_EQ(s.shadowMode, 0);
    EXPECT_EQ(s.reservedDuration1, 0);
    EXPECT_EQ(s.reservedDuration2, 0);
    EXPECT_EQ(s.reservedVector[0], -1.0f);
    EXPECT_EQ(s.reservedVector[1], -1.0f);
    EXPECT_EQ(s.reservedVector[2], 0.0f);
    // No reserved case below stores 32 itself, so that test uses this value as its sign that the
    // reserved defaults were written.
    EXPECT_EQ(s.reservedCount, 32);
    EXPECT_EQ(s.textOptions, 0);
    EXPECT_EQ(s.reservedColours[0], 0x007F7F7Fu);
    EXPECT_EQ(s.reservedColours[1], 0x00323232u);
    EXPECT_EQ(s.reservedColours[2], 0x007F7F7Fu);
    EXPECT_EQ(s.reservedColours[3], 0x00FFFFFFu);
    EXPECT_EQ(s.padding[0], 0);
    EXPECT_EQ(s.padding[1], 0);
}

// One field poked into an otherwise zero record, and whether the record
// then still counts as never initialised.
struct MainBlockCase {
    const char* what;
    void (*poke)(TitleSettings&);
    // True when the poke goes unnoticed, so that validation still overwrites the main block with
    // defaults.
    bool defaulted;
};

// Pins down which parts of the main block are looked at: the first character of each text and the
// first four bytes of a texture reference count, later ones do not. Floats are compared by value,
// so -0.0f still equals zero and leaves the block unset, while NaN is unequal to zero and marks it
// as set.
TEST(Settings, WhatMarksTheMainBlockAsSet) {
    const MainBlockCase cases[] = {
        {"nothing", [](TitleSettings&) {}, true},
        {"lineSpacing only", [](TitleSettings& s) { s.lineSpacing = 150; }, true},
        {"padding only", [](TitleSettings& s) { s.padding[1] = 9; }, true},
        {"second title character", [](TitleSettings& s) { s.titleText[1] = u'x'; }, true},
        {"fifth byte of faceTexture",
         [](TitleSettings& s) { reinterpret_cast<unsigned char*>(&s.faceTexture)[4] = 1; }, true},
        {"negative zero position", [](TitleSettings& s) { s.restPosition[0] = -0.0f; }, true},
        {"reserved block", [](TitleSettings& s) { s.shadowMode = 2; }, true},
        {"first title character", [](TitleSettings& s) { s.titleText[0] = u'T'; }, false},
        {"first font character", [](TitleSettings& s) { s.fontName[0] = u'A'; }, false},
        {"textSize", [](TitleSettings& s) { s.textSize = 40; }, false},
        {"fourth byte of sideTexture",
         [](TitleSettings& s) { reinterpret_cast<unsigned char*>(&s.sideTexture)[3] = 1; }, false},
        {"depthTenths", [](TitleSettings& s) { s.depthTenths = 3; }, false},
        {"alignment", [](TitleSettings& s) { s.alignment = 2; }, false},
        {"rest z -15", [](TitleSettings& s) { s.restPosition[2] = -15.0f; }, false},
        {"NaN rotation",
         [](TitleSettings& s) { s.restRotation[1] = std::numeric_limits<float>::quiet_NaN(); }, false},
        {"flyInDirection", [](TitleSettings& s) { s.flyInDirection = 3; }, false},
        {"spinSpeed", [](TitleSettings& s) { s.spinSpeed = 2; }, false},
        {"spinReverse", [](TitleSettings& s) { s.spinReverse = 1; }, false},
        {"fadeOutFields", [](TitleSettings& s) { s.fadeOutFields = 4; }, false},
    };
    for (const MainBlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        TitleSettings s{};
        c.poke(s);
        // Asked before validation, because validation fills in the defaults and would change the
        // answer.
        EXPECT_EQ(quillon::mainBlockUnset(s), c.defaulted);
        validateSettings(s, recordOfLength(100));
        // The font default is the one field no case pokes to "S".
        EXPECT_EQ(s.fontName[0] == u'S', c.defaulted);
        // In the "lineSpacing only" case the stored 150 ends up as 80: a value in a field that is
        // not tested is lost when the defaults are written.
        if (c.defaulted) {
            EXPECT_EQ(s.lineSpacing, 80u);
            EXPECT_EQ(s.restPosition[2], -15.0f);
            EXPECT_EQ(s.spinSpeed, 1);
        }
    }
}

struct ReservedCase {
    const char* what;
    void (*poke)(TitleSettings&);
    bool defaulted;
};

// The reserved block has its own unset test, independent of the main block. The count is not part
// of that test, so a record holding only a count of 1 has it replaced by 32. A negative duration
// is non-zero and therefore does mark the block as set.
TEST(Settings, ReservedBlockIsTestedOnItsOwn) {
    const ReservedCase cases[] = {
        {"all zero", [](TitleSettings&) {}, true},
        {"count only (not tested)", [](TitleSettings& s) { s.reservedCount = 1; }, true},
        {"negative zero vector", [](TitleSettings& s) { s.reservedVector[2] = -0.0f; }, true},
        {"shadowMode", [](TitleSettings& s) { s.shadowMode = 1; }, false},
        {"second duration", [](TitleSettings& s) { s.reservedDuration2 = -3; }, false},
        {"vector", [](TitleSettings& s) { s.reservedVector[1] = 0.5f; }, false},
        {"text options", [](TitleSettings& s) { s.textOptions = 7; }, false},
        {"last colour byte", [](TitleSettings& s) { s.reservedColours[3] = 0x01000000u; }, false},
    };
    for (const ReservedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from a set main block isolates the reserved block: any default seen in the main
        // fields afterwards would mean that the two tests influence each other.
        TitleSettings s = initialisedRecord();
        c.poke(s);
        validateSettings(s, recordOfLength(100));
        EXPECT_EQ(s.reservedCount == 32, c.defaulted);
        // The main block was set, so nothing of it is defaulted.
        EXPECT_EQ(s.fontName[0], 0);
        // Zero is within the spin speed range, so it survives; a 1 here would mean that the main
        // defaults had been written.
        EXPECT_EQ(s.spinSpeed, 0);
    }
}

// Input durations and the values expected after validation. The first of a pair is limited to the
// length, the second to whatever the first leaves over.
struct ClampCase {
    uint32_t length;
    int32_t first, second;
    int32_t wantFirst, wantSecond;
};

// The first duration is brought into 0..L, then the second into 0..L - first. With L = 50, 40 + 30
// becomes 40 + 10, and 60 + 30 becomes 50 + 0. The order matters: the second limit has to use the
// corrected first value, not the stored one.
TEST(Settings, DurationsAreClampedToTheLength) {
    // The extremes catch overflow. The minimum has to become 0 before it is subtracted from the
    // length, since 100 minus the smallest int32_t does not fit in 32 bits.
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const ClampCase cases[] = {
        {50, 40, 30, 40, 10},      {50, 60, 30, 50, 0},
        {100, 60, 30, 60, 30},     {100, 60, 40, 60, 40},
        {0, 2, 2, 0, 0},           {50, -4, 30, 0, 30},  // a negative duration is no duration
        {50, 10, -6, 10, 0},       {100, kMin, kMax, 0, 100},
        {100, kMax, kMax, 100, 0}, {0x80000000u, 10, 10, 0, 0},  // the length read as a signed word: no room
        {0xFFFFFFFFu, 0, 5, 0, 0},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "L " << c.length << " " << c.first << " + " << c.second);
        TitleSettings s = initialisedRecord();
        // Fly and fade get the same pair because each pair is limited on its own. For L = 100 with
        // 60 and 40, both pairs fill the whole length, and neither takes room from the other.
        s.flyInFields = s.fadeInFields = c.first;
        s.flyOutFields = s.fadeOutFields = c.second;
        validateSettings(s, recordOfLength(c.length));
        EXPECT_EQ(s.flyInFields, c.wantFirst);
        EXPECT_EQ(s.flyOutFields, c.wantSecond);
        EXPECT_EQ(s.fadeInFields, c.wantFirst);
        EXPECT_EQ(s.fadeOutFields, c.wantSecond);
    }
}

struct FrameRateCase {
    int32_t fps;
    uint32_t length;
    int32_t stored, want;
};

// The length counts fields, two to a frame, so two seconds are 4 * fps: 100 fields at 25 fps, 120
// at 30. Below that limit a duration is capped at length / 2 rounded down, so 99 gives 49. There
// is no lower bound here: -10 stays -10. With a zero or negative rate nothing is changed.
TEST(Settings, ShortEffectsClampTheReservedDurations) {
    const FrameRateCase cases[] = {
        {25, 80, 60, 40},   // under two seconds: at most half the length
        {25, 100, 60, 60},  // two seconds: unchanged
        {25, 99, 60, 49},  {25, 81, 41, 40}, {25, 80, 40, 40}, {25, 80, -10, -10},
        {30, 100, 60, 50}, {0, 80, 60, 60},  // no usable frame rate: nothing to compare with
        {-25, 80, 60, 60},
    };
    for (const FrameRateCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps, L " << c.length << ", " << c.stored);
        TitleSettings s{};
        s.reservedDuration1 = c.stored;
        s.reservedDuration2 = c.stored;
        // Called directly so that each case can supply its own frame rate, which validateSettings
        // has no parameter for.
        quillon::clampReservedDurations(s, c.length, c.fps);
        EXPECT_EQ(s.reservedDuration1, c.want);
        EXPECT_EQ(s.reservedDuration2, c.want);
    }
}

// Each bad component is replaced by its own default while finite neighbours keep their values, so
// one NaN does not cost the user the rest of the pose.
TEST(Settings, NonFiniteRestPoseFallsBackComponentwise) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    TitleSettings s{};
    s.restPosition[0] = kNaN;
    s.restPosition[1] = 2.5f;
    s.restPosition[2] = -kInf;
    s.restRotation[0] = 90.0f;
    s.restRotation[2] = kInf;
    validateSettings(s, recordOfLength(100));
    EXPECT_EQ(s.fontName[0], 0);  // a NaN counts as set: no defaults
    EXPECT_EQ(s.restPosition[0], 0.0f);
    EXPECT_EQ(s.restPosition[1], 2.5f);
    // Minus infinity takes the default depth of -15. Clamping it like a large finite number would
    // have given -100.
    EXPECT_EQ(s.restPosition[2], -15.0f);
    EXPECT_EQ(s.restRotation[0], 90.0f);
    EXPECT_EQ(s.restRotation[2], 0.0f);
}

TEST(Settings, RandomRecordsComeOutUsable) {
    // A fixed seed makes every run use the same records, so a failing round number can be
    // reproduced.
    std::mt19937 random(20240611);
    for (int round = 0; round < 2000; ++round) {
        TitleSettings s;
        auto* bytes = reinterpret_cast<unsigned char*>(&s);
        // Filling the record bytewise reaches every field, padding included, and lets the floats
        // take on NaN, infinities and huge values. Access through unsigned char is allowed for any
        // object type.
        for (std::size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<unsigned char>(random());
        // Odd rounds use lengths from 0 to 399, where the duration limits really bite. Even rounds
        // use the full 32-bit range, about half of which reads as negative.
        const auto length = static_cast<uint32_t>(round % 2 ? random() % 400 : random());
        validateSettings(s, recordOfLength(length));

        SCOPED_TRACE(round);
        // A bounded length below the capacity proves that there is a terminator inside the field.
        // The checks after it apply the tighter text limits, 1000 and 80 characters.
        ASSERT_LT(quillon::boundedLength(s.titleText, QUILLON_TITLE_CHARS), QUILLON_TITLE_CHARS);
        ASSERT_LT(quillon::boundedLength(s.fontName, QUILLON_FONT_CHARS), QUILLON_FONT_CHARS);
        ASSERT_LE(quillon::boundedLength(s.titleText, QUILLON_TITLE_CHARS), 1000u);
        ASSERT_LE(quillon::boundedLength(s.fontName, QUILLON_FONT_CHARS), 80u);
        ASSERT_GE(s.textSize, 10);
        ASSERT_LE(s.textSize, 500);
        ASSERT_LE(s.depthTenths, 20u);
        ASSERT_GE(s.lineSpacing, 20u);
        ASSERT_LE(s.lineSpacing, 200u);
        for (int i = 0; i < 3; ++i) {
            // A NaN would fail here too, since comparisons with it are false. The check on z after
            // this loop narrows its range to -100..0.
            ASSERT_LE(std::abs(s.restPosition[i]), i < 2 ? 10.0f : 100.0f);
            ASSERT_GE(s.restRotation[i], 0.0f);
            ASSERT_LT(s.restRotation[i], 360.0f);
        }
        ASSERT_LE(s.restPosition[2], 0.0f);
        // A length that reads negative as a signed word leaves no room.
        const int64_t L = std::max<int64_t>(static_cast<int32_t>(length), 0);
        for (int32_t d : {s.flyInFields, s.flyOutFields, s.fadeInFields, s.fadeOutFields}) ASSERT_GE(d, 0);
        ASSERT_LE(s.flyInFields, L);
        // Relies on the fly-in check just before it: with flyInFields at most L, the room left
        // over cannot be negative. The fade pair is checked the same way.
        ASSERT_LE(s.flyOutFields, L - s.flyInFields);
        ASSERT_LE(s.fadeInFields, L);
        ASSERT_LE(s.fadeOutFields, L - s.fadeInFields);
    }
}

}  // namespace

namespace {

// Long enough that the durations in panelRecord fit with room to spare: 40 + 30 for the flights
// and 20 + 10 for the fades.
constexpr uint32_t kLength = 200;

// A record as the panel leaves it for an effect of kLength fields: the
// defaults with every motion field set within its range.
TitleSettings panelRecord() {
    TitleSettings s{};
    // Has to come before the assignments below. Defaults are written only to an unset record, so
    // after the first motion field was stored the title, font and textures would stay empty.
    validateSettings(s, recordOfLength(kLength));
    s.restPosition[0] = 1.5f;
    s.restPosition[1] = -2.25f;
    s.restPosition[2] = -6.0f;
    s.restRotation[0] = 10.0f;
    s.restRotation[1] = 200.0f;
    s.restRotation[2] = 359.0f;
    // Nearly all values from here on differ from their defaults and from the matching field of the
    // other direction, so a field that is wrongly reset or mixed up shows in the byte comparison.
    s.flyInDirection = 3;
    s.flyInDepth = 2;
    s.flyInFields = 40;
    s.flyOutDirection = 6;
    s.flyOutDepth = 1;
    s.flyOutFields = 30;
    s.spinAxes = 4;
    s.spinSpeed = 2;
    s.spinReverse = 1;
    s.fadeInFields = 20;
    s.fadeOutFields = 10;
    return s;
}

// Takes the array by reference to learn its size. Clearing it first supplies the terminator and
// removes the tail of the previous text, which byte comparisons would otherwise see. The text must
// not be longer than N, as the copy does not check.
template <std::size_t N>
void writeField(char16_t (&field)[N], std::u16string_view text) {
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(text.begin(), text.end(), field);
}

// Counts what was logged since the last loggerClear, so tests clear the log right before the
// validation they want to measure.
int warnings() {
    return vxtest::countLogs(3, "src\\quillon");
}

// One field of a panel record set to a value no panel stores, and the
// value validation must bring it to; everything else stays as it was.
struct HostileCase {
    const char* what;
    void (*poke)(TitleSettings&);
    // Edits a fresh panel record into the expected result, so each case names only the field that
    // should differ.
    void (*expect)(TitleSettings&);
};

// Bad values are handled in three ways. Quantities go to the nearest limit, as text size 501
// becomes 500. Choices outside their list return to a default, as alignment 3 becomes 1. Finite
// angles wrap into 0 up to but not including 360. Texts differ from each other: a long title is
// cut to 1000 characters, while a long font name is replaced as a whole by "Standard".
TEST(Settings, HostileFieldsComeBackIntoThePanelsRange) {
    // Being constexpr, these can be read inside the lambdas without a capture. A capturing lambda
    // would not convert to the plain function pointers in HostileCase.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Some results need working out. 1e9 is 2777777 * 360 + 280, so it wraps to 280. -1e-6 + 360
    // rounds to exactly 360 in a float, which is outside the range and has to become 0. A fly-out
    // of 171 is cut to 160 because the panel record's fly-in already uses 40 of the 200 fields.
    const HostileCase cases[] = {
        {"text size 65534", [](TitleSettings& s) { s.textSize = 65534; },
         [](TitleSettings& s) { s.textSize = 500; }},
        {"text size 501", [](TitleSettings& s) { s.textSize = 501; },
         [](TitleSettings& s) { s.textSize = 500; }},
        {"text size 0", [](TitleSettings& s) { s.textSize = 0; }, [](TitleSettings& s) { s.textSize = 10; }},
        {"text size 9", [](TitleSettings& s) { s.textSize = 9; }, [](TitleSettings& s) { s.textSize = 10; }},
        {"depth 21", [](TitleSettings& s) { s.depthTenths = 21; },
         [](TitleSettings& s) { s.depthTenths = 20; }},
        {"depth 2^32 - 1", [](TitleSettings& s) { s.depthTenths = 0xFFFFFFFFu; },
         [](TitleSettings& s) { s.depthTenths = 20; }},
        {"alignment 3", [](TitleSettings& s) { s.alignment = 3; }, [](TitleSettings& s) { s.alignment = 1; }},
        {"alignment -1", [](TitleSettings& s) { s.alignment = -1; },
         [](TitleSettings& s) { s.alignment = 1; }},
        {"line spacing 19", [](TitleSettings& s) { s.lineSpacing = 19; },
         [](TitleSettings& s) { s.lineSpacing = 20; }},
        {"line spacing 201", [](TitleSettings& s) { s.lineSpacing = 201; },
         [](TitleSettings& s) { s.lineSpacing = 200; }},
        {"line spacing 2^32 - 1", [](TitleSettings& s) { s.lineSpacing = 0xFFFFFFFFu; },
         [](TitleSettings& s) { s.lineSpacing = 200; }},
        {"x 10.5", [](TitleSettings& s) { s.restPosition[0] = 10.5f; },
         [](TitleSettings& s) { s.restPosition[0] = 10.0f; }},
        {"x -3e38", [](TitleSettings& s) { s.restPosition[0] = -3e38f; },
         [](TitleSettings& s) { s.restPosition[0] = -10.0f; }},
        {"y -10.25", [](TitleSettings& s) { s.restPosition[1] = -10.25f; },
         [](TitleSettings& s) { s.restPosition[1] = -10.0f; }},
        {"z in front of the camera", [](TitleSettings& s) { s.restPosition[2] = 0.5f; },
         [](TitleSettings& s) { s.restPosition[2] = 0.0f; }},
        {"z -100.5", [](TitleSettings& s) { s.restPosition[2] = -100.5f; },
         [](TitleSettings& s) { s.restPosition[2] = -100.0f; }},
        {"z NaN", [](TitleSettings& s) { s.restPosition[2] = kNaN; },
         [](TitleSettings& s) { s.restPosition[2] = -15.0f; }},
        {"rotation -90", [](TitleSettings& s) { s.restRotation[0] = -90.0f; },
         [](TitleSettings& s) { s.restRotation[0] = 270.0f; }},
        {"rotation 360", [](TitleSettings& s) { s.restRotation[1] = 360.0f; },
         [](TitleSettings& s) { s.restRotation[1] = 0.0f; }},
        {"rotation 725.5", [](TitleSettings& s) { s.restRotation[2] = 725.5f; },
         [](TitleSettings& s) { s.restRotation[2] = 5.5f; }},
        {"rotation 1e9", [](TitleSettings& s) { s.restRotation[0] = 1e9f; },
         [](TitleSettings& s) { s.restRotation[0] = 280.0f; }},
        {"rotation just below 0", [](TitleSettings& s) { s.restRotation[1] = -1e-6f; },
         [](TitleSettings& s) { s.restRotation[1] = 0.0f; }},
        {"rotation infinite", [](TitleSettings& s) { s.restRotation[2] = kInf; },
         [](TitleSettings& s) { s.restRotation[2] = 0.0f; }},
        {"fly-in direction 9", [](TitleSettings& s) { s.flyInDirection = 9; },
         [](TitleSettings& s) { s.flyInDirection = 0; }},
        {"fly-out direction -1", [](TitleSettings& s) { s.flyOutDirection = -1; },
         [](TitleSettings& s) { s.flyOutDirection = 0; }},
        {"fly-in depth 3", [](TitleSettings& s) { s.flyInDepth = 3; },
         [](TitleSettings& s) { s.flyInDepth = 0; }},
        {"fly-out depth -2", [](TitleSettings& s) { s.flyOutDepth = -2; },
         [](TitleSettings& s) { s.flyOutDepth = 0; }},
        {"fly-in of -10 fields", [](TitleSettings& s) { s.flyInFields = -10; },
         [](TitleSettings& s) { s.flyInFields = 0; }},
        {"fly-out of -10 fields", [](TitleSettings& s) { s.flyOutFields = -10; },
         [](TitleSettings& s) { s.flyOutFields = 0; }},
        {"fade-in of -2 fields", [](TitleSettings& s) { s.fadeInFields = -2; },
         [](TitleSettings& s) { s.fadeInFields = 0; }},
        {"fade-out of -2^31 fields",
         [](TitleSettings& s) { s.fadeOutFields = std::numeric_limits<int32_t>::min(); },
         [](TitleSettings& s) { s.fadeOutFields = 0; }},
        {"fly-out past the effect's end", [](TitleSettings& s) { s.flyOutFields = 171; },
         [](TitleSettings& s) { s.flyOutFields = 160; }},
        {"spin axes 8", [](TitleSettings& s) { s.spinAxes = 8; }, [](TitleSettings& s) { s.spinAxes = 0; }},
        {"spin speed 3", [](TitleSettings& s) { s.spinSpeed = 3; },
         [](TitleSettings& s) { s.spinSpeed = 1; }},
        {"spin speed -1", [](TitleSettings& s) { s.spinSpeed = -1; },
         [](TitleSettings& s) { s.spinSpeed = 1; }},
        {"spin reverse 2", [](TitleSettings& s) { s.spinReverse = 2; },
         [](TitleSettings& s) { s.spinReverse = 0; }},
        {"title of 1001 characters",
         [](TitleSettings& s) { writeField(s.titleText, std::u16string(1001, u'A')); },
         [](TitleSettings& s) { writeField(s.titleText, std::u16string(1000, u'A')); }},
        {"title filling its field",
         [](TitleSettings& s) { std::fill(std::begin(s.titleText), std::end(s.titleText), u'A'); },
         [](TitleSettings& s) { writeField(s.titleText, std::u16string(1000, u'A')); }},
        {"font name of 81 characters",
         [](TitleSettings& s) { writeField(s.fontName, std::u16string(81, u'B')); },
         [](TitleSettings& s) { writeField(s.fontName, u"Standard"); }},
        {"font name filling its field",
         [](TitleSettings& s) { std::fill(std::begin(s.fontName), std::end(s.fontName), u'B'); },
         [](TitleSettings& s) { writeField(s.fontName, u"Standard"); }},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TitleSettings s = panelRecord();
        c.poke(s);
        // Built from the same starting record as s, so the comparison also fails if validation
        // touches a field the case did not poke.
        TitleSettings want = panelRecord();
        c.expect(want);
        // Cleared only after both panelRecord calls, because these run validateSettings themselves
        // and anything they logged would be counted.
        loggerClear();
        validateSettings(s, recordOfLength(kLength));
        // The bytewise comparison is strict about the sign of zero: an angle wrapped to 0 has to
        // be stored as +0.0f, not -0.0f.
        EXPECT_EQ(bytesOf(&s, sizeof s), bytesOf(&want, sizeof want));
        // Exactly one report per record with one bad field: a correction must be neither silent
        // nor reported twice.
        EXPECT_EQ(warnings(), 1);
        // Once corrected, the record is left alone.
        loggerClear();
        validateSettings(s, recordOfLength(kLength));
        EXPECT_EQ(bytesOf(&s, sizeof s), bytesOf(&want, sizeof want));
        // Validation runs again on records it has already corrected, so its results have to pass
        // its own checks. Otherwise values would drift, or the same warning would return with each
        // call.
        EXPECT_EQ(warnings(), 0);
    }
}

// Records at the edges of the panel's ranges, and what the first use and the
// command-line host store outside the panel's sliders, are kept byte for
// byte and without a report.
struct KeptCase {
    const char* what;
    void (*poke)(TitleSettings&);
};

// The counterpart to the hostile cases: limits are inclusive, and values between the panel's steps
// are not rounded to a step.
TEST(Settings, RecordsWithinTheRangesAreKept) {
    const KeptCase cases[] = {
        {"a panel record", [](TitleSettings&) {}},
        {"the first-use defaults",
         [](TitleSettings& s) {
             // Back to an all-zero record first. The panel record passed in counts as set, so
             // validating it would not write the defaults.
             s = TitleSettings{};
             validateSettings(s, recordOfLength(kLength));
         }},
        {"smallest values",
         [](TitleSettings& s) {
             s.textSize = 10;
             s.depthTenths = 0;
             s.alignment = 0;
             s.lineSpacing = 20;
             // -10 is the lower limit for x and y only. Depth reaches down to -100, which has a
             // case of its own further down.
             std::fill_n(s.restPosition, 3, -10.0f);
             std::fill_n(s.restRotation, 3, 0.0f);
             s.flyInDirection = s.flyOutDirection = s.flyInDepth = s.flyOutDepth = 0;
             s.flyInFields = s.flyOutFields = s.fadeInFields = s.fadeOutFields = 0;
             // A stored spin speed of 0 is kept, although the default is 1 and out-of-range speeds
             // turn into 1.
             s.spinAxes = s.spinSpeed = s.spinReverse = 0;
         }},
        {"largest values",
         [](TitleSettings& s) {
             s.textSize = 500;
             s.depthTenths = 20;
             s.alignment = 2;
             s.lineSpacing = 200;
             s.restPosition[0] = s.restPosition[1] = 10.0f;
             s.restPosition[2] = 0.0f;
             // 359.75 is exactly representable in a float and still below 360, so wrapping must
             // return it unchanged.
             std::fill_n(s.restRotation, 3, 359.75f);
             s.flyInDirection = s.flyOutDirection = 8;
             s.flyInDepth = s.flyOutDepth = 2;
             // Both pairs use up the 200 fields exactly, 150 + 50 and 0 + 200, so a limit that is
             // off by one would shorten the second duration.
             s.flyInFields = 150;
             s.flyOutFields = 50;
             s.fadeInFields = 0;
             s.fadeOutFields = 200;
             s.spinAxes = 7;
             s.spinSpeed = 2;
             s.spinReverse = 1;
             // Exactly at the text limits: one character more would cut the title or replace the
             // font name.
             writeField(s.titleText, std::u16string(1000, u'T'));
             writeField(s.fontName, std::u16string(80, u'F'));
         }},
        {"odd steps the panel would not make",
         [](TitleSettings& s) {
             // None of these lies on a limit, so a change here could only come from rounding to a
             // step.
             s.textSize = 131;
             s.lineSpacing = 85;
             s.restPosition[0] = 0.123f;
             s.restRotation[0] = 12.5f;
             s.flyInFields = 41;
         }},
        {"depth of the command-line host", [](TitleSettings& s) { s.restPosition[2] = -100.0f; }},
        {"text after the title's end", [](TitleSettings& s) { s.titleText[40] = u'x'; }},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.what);
        TitleSettings s = panelRecord();
        c.poke(s);
        // Copied after the poke, so the record is compared with what was handed to validation
        // rather than with the plain panel record.
        const TitleSettings before = s;
        loggerClear();
        validateSettings(s, recordOfLength(kLength));
        // For the last case this means that text behind the terminator survives. The default title
        // ends at index 15, and the character at index 40 is neither erased nor taken as part of
        // the title.
        EXPECT_EQ(bytesOf(&s, sizeof s), bytesOf(&before, sizeof before));
        EXPECT_EQ(warnings(), 0);
    }
}

}  // namespace
