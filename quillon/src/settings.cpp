// settings.cpp: defaults, never-initialised tests and clamps of the title
// settings (documented in settings.h).
#include "settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

namespace quillon {

// The record is stored little-endian and written here through its fields.
static_assert(std::endian::native == std::endian::little, "TitleSettings is a little-endian format");

namespace {

constexpr float kFirstUseRestPosition[3] = {0.0f, 0.0f, -15.0f};
constexpr float kFirstUseRestRotation[3] = {0.0f, 0.0f, 0.0f};

// Copies an ASCII text into a 16-bit field and zero-fills the rest.
template <std::size_t N>
void writeText(char16_t (&field)[N], const char* text) {
    std::fill(std::begin(field), std::end(field), u'\0');
    for (std::size_t i = 0; text[i] != '\0' && i + 1 < N; ++i) field[i] = static_cast<char16_t>(text[i]);
}

void writeTextureDefaults(TextureReference& ref, uint32_t word1, uint32_t word2, const char* path) {
    std::memset(&ref, 0, sizeof ref);
    ref.tag[0] = 0x58;
    ref.tag[1] = 0x54;
    ref.recordSize = sizeof(TextureReference);
    ref.serviceWord1 = word1;
    ref.serviceWord2 = word2;
    std::strncpy(ref.path, path, sizeof ref.path - 1);
}

bool firstFourBytesZero(const TextureReference& ref) {
    unsigned char bytes[4];
    std::memcpy(bytes, &ref, sizeof bytes);
    return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

// Comparison with 0.0: NaN is not zero, -0.0 is.
bool allZero(const float* values, std::size_t count) {
    return std::all_of(values, values + count, [](float v) { return v == 0.0f; });
}

void clampPair(int32_t& first, int32_t& second, int64_t length) {
    if (first > length) first = static_cast<int32_t>(length);
    // After the first clamp length - first >= 0, and a value below second
    // fits an int32.
    const int64_t room = length - first;
    if (second > room) second = static_cast<int32_t>(room);
}

void replaceNonFinite(float (&values)[3], const float (&fallback)[3]) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (!std::isfinite(values[i])) values[i] = fallback[i];
    }
}

}  // namespace

void setTextDefaults(TitleSettings& settings) {
    writeText(settings.titleText, "Solvane");
    settings.titleText[7] = kLineBreak;
    const char* second = "Quillon";
    for (std::size_t i = 0; second[i] != '\0'; ++i)
        settings.titleText[8 + i] = static_cast<char16_t>(second[i]);
    writeText(settings.fontName, "Standard");
    settings.textSize = 130;
    writeTextureDefaults(settings.faceTexture, 0xDDFF00FFu, 78208u,
                         "/imagepool/color/sys/colorful_plasma_smooth_w.jpg");
    writeTextureDefaults(settings.sideTexture, 0x80FF00FFu, 125824u, "/imagepool/grey/sys/gold_smooth.jpg");
    settings.depthTenths = 7;
    settings.alignment = 1;
    settings.lineSpacing = 80;
}

void setMotionDefaults(TitleSettings& settings) {
    settings.flyInDirection = 0;
    settings.flyInDepth = 0;
    settings.flyInFields = 0;
    settings.flyOutDirection = 0;
    settings.flyOutDepth = 0;
    settings.flyOutFields = 0;
    settings.spinAxes = 0;
    settings.spinSpeed = 1;
    settings.spinReverse = 0;
    settings.fadeInFields = 0;
    settings.fadeOutFields = 0;
}

bool mainBlockUnset(const TitleSettings& s) {
    const int32_t motion[] = {s.flyInDirection, s.flyInDepth,   s.flyInFields,  s.flyOutDirection,
                              s.flyOutDepth,    s.flyOutFields, s.spinAxes,     s.spinSpeed,
                              s.spinReverse,    s.fadeInFields, s.fadeOutFields};
    return s.titleText[0] == 0 && s.fontName[0] == 0 && s.textSize == 0 &&
           firstFourBytesZero(s.faceTexture) && firstFourBytesZero(s.sideTexture) && s.depthTenths == 0 &&
           s.alignment == 0 && allZero(s.restPosition, 3) && allZero(s.restRotation, 3) &&
           std::all_of(std::begin(motion), std::end(motion), [](int32_t v) { return v == 0; });
}

bool reservedBlockUnset(const TitleSettings& s) {
    return s.shadowMode == 0 && s.reservedDuration1 == 0 && s.reservedDuration2 == 0 &&
           allZero(s.reservedVector, 3) && s.textOptions == 0 &&
           std::all_of(std::begin(s.reservedColours), std::end(s.reservedColours),
                       [](uint32_t v) { return v == 0; });
}

void clampToLength(TitleSettings& settings, uint32_t length) {
    // The length is compared as the signed word it is stored next to.
    const int64_t signedLength = static_cast<int32_t>(length);
    clampPair(settings.flyInFields, settings.flyOutFields, signedLength);
    clampPair(settings.fadeInFields, settings.fadeOutFields, signedLength);
}

void validateSettings(TitleSettings& settings, const OperatorActionRecord& record) {
    if (mainBlockUnset(settings)) {
        setTextDefaults(settings);
        std::copy(std::begin(kFirstUseRestPosition), std::end(kFirstUseRestPosition), settings.restPosition);
        std::copy(std::begin(kFirstUseRestRotation), std::end(kFirstUseRestRotation), settings.restRotation);
        setMotionDefaults(settings);
    }
    if (reservedBlockUnset(settings)) {
        settings.shadowMode = 0;
        settings.reservedDuration1 = 0;
        settings.reservedDuration2 = 0;
        settings.reservedVector[0] = -1.0f;
        settings.reservedVector[1] = -1.0f;
        settings.reservedVector[2] = 0.0f;
        settings.reservedCount = 32;
        settings.textOptions = 0;
        settings.reservedColours[0] = 0x007F7F7Fu;
        settings.reservedColours[1] = 0x00323232u;
        settings.reservedColours[2] = 0x007F7F7Fu;
        settings.reservedColours[3] = 0x00FFFFFFu;
    }
    clampToLength(settings, record.length);

    // A file may hold a string that fills its whole field; the panel never
    // writes that far, so the last character is free to end the string.
    settings.titleText[QUILLON_TITLE_CHARS - 1] = 0;
    settings.fontName[QUILLON_FONT_CHARS - 1] = 0;
    replaceNonFinite(settings.restPosition, kFirstUseRestPosition);
    replaceNonFinite(settings.restRotation, kFirstUseRestRotation);
}

void clampReservedDurations(TitleSettings& settings, uint32_t length, int32_t framesPerSecond) {
    if (static_cast<int64_t>(length) >= 4 * static_cast<int64_t>(framesPerSecond)) return;
    const int64_t half = length / 2;
    for (int32_t* duration : {&settings.reservedDuration1, &settings.reservedDuration2}) {
        if (*duration > half) *duration = static_cast<int32_t>(half);
    }
}

std::size_t boundedLength(const char16_t* text, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && text[n] != 0) ++n;
    return n;
}

}  // namespace quillon
