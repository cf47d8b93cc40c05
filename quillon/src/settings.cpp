// settings.cpp: defaults, never-initialised tests and clamps of the title
// settings (documented in settings.h).
#include "settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "report.h"

namespace quillon {

// The record is stored little-endian and written here through its fields.
static_assert(std::endian::native == std::endian::little, "TitleSettings is a little-endian format");

namespace {

constexpr float kFirstUseRestPosition[3] = {0.0f, 0.0f, -15.0f};
constexpr float kFirstUseRestRotation[3] = {0.0f, 0.0f, 0.0f};
constexpr float kRestMin[3] = {-kMaxRestOffset, -kMaxRestOffset, kMinRestDepth};
constexpr float kRestMax[3] = {kMaxRestOffset, kMaxRestOffset, kMaxRestDepth};
constexpr const char* kAxisNames[3] = {"x", "y", "z"};

constexpr int32_t kLevelWarning = 3;
constexpr int32_t kAlignCentre = 1;
constexpr int32_t kSpinNormal = 1;

// Notes one stored field that validation changed: a warning in the host
// log from the line that changed it, the field's name on the debug channel.
void noteCorrected(int line, const char* field, const char* part = "") {
    loggerMessage(kLevelWarning, line, kLogSource, kModuleCode, " ");
    debugLog("stored %s%s was out of range and is corrected", field, part);
}

#define QL_CORRECTED(...) noteCorrected(__LINE__, __VA_ARGS__)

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

// Clamps value into [lo, hi]; true when it changed.
template <class T>
bool clampInto(T& value, T lo, T hi) {
    const T kept = std::clamp(value, lo, hi);
    if (kept == value) return false;
    value = kept;
    return true;
}

// Replaces a value outside [lo, hi] by fallback; true when it did.
bool replaceOutside(int32_t& value, int32_t lo, int32_t hi, int32_t fallback) {
    if (value >= lo && value <= hi) return false;
    value = fallback;
    return true;
}

// A duration into [0, limit] (limit >= 0); true when it changed.
bool clampDuration(int32_t& fields, int64_t limit) {
    const int64_t kept = std::clamp<int64_t>(fields, 0, limit);
    if (kept == fields) return false;
    fields = static_cast<int32_t>(kept);
    return true;
}

// A rest coordinate: a NaN or infinity becomes the first-use value, then
// the range applies. True when it changed.
bool keepCoordinate(float& value, float firstUse, float lo, float hi) {
    if (!std::isfinite(value)) {
        value = firstUse;
        return true;
    }
    return clampInto(value, lo, hi);
}

// An angle into [0, 360), whole turns taken off exactly; a NaN or infinite
// angle becomes 0. True when it changed (-0.0 is kept as it is).
bool reduceToTurn(float& angle) {
    if (angle >= 0.0f && angle < kFullTurn) return false;
    float a = std::isfinite(angle) ? std::fmod(angle, kFullTurn) : 0.0f;
    if (a < 0.0f) a += kFullTurn;
    // A tiny negative angle plus a whole turn rounds to the turn itself.
    if (a >= kFullTurn) a = 0.0f;
    angle = a;
    return true;
}

// Cuts a title after kMaxTitleChars and zero-fills the rest of its field.
bool limitTitle(char16_t (&title)[QUILLON_TITLE_CHARS]) {
    if (boundedLength(title, QUILLON_TITLE_CHARS) <= kMaxTitleChars) return false;
    std::fill(std::begin(title) + kMaxTitleChars, std::end(title), u'\0');
    return true;
}

// An edge width: a NaN becomes none (-1), a width past the range the
// range's end; a negative width (none) stays as it is. True when it changed.
bool keepEdgeWidth(float& width) {
    if (std::isnan(width)) {
        width = -1.0f;
        return true;
    }
    return width > float(QUILLON_EDGE_WIDTH_MAX) ? (width = float(QUILLON_EDGE_WIDTH_MAX), true) : false;
}

// The bevel and outline fields. Segments count only with a bevel: a record
// without one (the defaults -1, -1, 0) is left as it is.
void keepEdges(TitleSettings& s) {
    if (keepEdgeWidth(QUILLON_BEVEL_WIDTH(s))) QL_CORRECTED("bevel.width");
    if (keepEdgeWidth(QUILLON_OUTLINE_WIDTH(s))) QL_CORRECTED("outline.width");
    float& segments = QUILLON_BEVEL_SEGMENTS(s);
    if (QUILLON_BEVEL_WIDTH(s) >= 0) {
        const float kept = std::isfinite(segments)
                               ? std::clamp(std::round(segments), 1.0f, float(QUILLON_BEVEL_SEGMENTS_MAX))
                               : 1.0f;
        if (kept != segments) {
            segments = kept;
            QL_CORRECTED("bevel.segments");
        }
    }
}

// Brings every field but the durations into the panel's ranges.
void keepToPanelRanges(TitleSettings& s) {
    if (limitTitle(s.titleText)) QL_CORRECTED("titleText");
    if (boundedLength(s.fontName, QUILLON_FONT_CHARS) > kMaxFontChars) {
        writeText(s.fontName, "Standard");
        QL_CORRECTED("fontName");
    }
    if (clampInto(s.textSize, kMinTextSize, kMaxTextSize)) QL_CORRECTED("textSize");
    if (clampInto(s.depthTenths, uint32_t{0}, kMaxDepthTenths)) QL_CORRECTED("depthTenths");
    if (replaceOutside(s.alignment, 0, kMaxAlignment, kAlignCentre)) QL_CORRECTED("alignment");
    if (clampInto(s.lineSpacing, kMinLineSpacing, kMaxLineSpacing)) QL_CORRECTED("lineSpacing");
    for (std::size_t i = 0; i < 3; ++i) {
        if (keepCoordinate(s.restPosition[i], kFirstUseRestPosition[i], kRestMin[i], kRestMax[i]))
            QL_CORRECTED("restPosition.", kAxisNames[i]);
        if (reduceToTurn(s.restRotation[i])) QL_CORRECTED("restRotation.", kAxisNames[i]);
    }
    if (replaceOutside(s.flyInDirection, 0, kMaxDirection, 0)) QL_CORRECTED("flyInDirection");
    if (replaceOutside(s.flyInDepth, 0, kMaxDepthMode, 0)) QL_CORRECTED("flyInDepth");
    if (replaceOutside(s.flyOutDirection, 0, kMaxDirection, 0)) QL_CORRECTED("flyOutDirection");
    if (replaceOutside(s.flyOutDepth, 0, kMaxDepthMode, 0)) QL_CORRECTED("flyOutDepth");
    if (replaceOutside(s.spinAxes, 0, kMaxSpinAxes, 0)) QL_CORRECTED("spinAxes");
    if (replaceOutside(s.spinSpeed, 0, kMaxSpinSpeed, kSpinNormal)) QL_CORRECTED("spinSpeed");
    if (replaceOutside(s.spinReverse, 0, 1, 0)) QL_CORRECTED("spinReverse");
    // A letter mode of a later build (or of no build) is the whole title.
    const uint32_t mode = (uint32_t(s.textOptions) & QUILLON_LETTER_MODE_MASK) >> QUILLON_LETTER_MODE_SHIFT;
    if (mode > QUILLON_LETTER_MODE_MAX) {
        s.textOptions = int32_t(uint32_t(s.textOptions) & ~uint32_t(QUILLON_LETTER_MODE_MASK));
        QL_CORRECTED("textOptions", ".letters");
    }
    if (s.reservedDuration1 < 0) {
        s.reservedDuration1 = 0;
        QL_CORRECTED("letterDelay");
    }
    keepEdges(s);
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

void setEdgeDefaults(TitleSettings& settings) {
    QUILLON_BEVEL_WIDTH(settings) = -1.0f;
    QUILLON_OUTLINE_WIDTH(settings) = -1.0f;
    QUILLON_BEVEL_SEGMENTS(settings) = 0.0f;
    QUILLON_OUTLINE_COLOUR(settings) = 0x00323232u;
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

void clampToLength(TitleSettings& s, uint32_t length) {
    // The length is compared as the signed word it is stored next to; a
    // length that reads negative leaves room for no movement at all.
    const int64_t room = std::max<int64_t>(static_cast<int32_t>(length), 0);
    if (clampDuration(s.flyInFields, room)) QL_CORRECTED("flyInFields");
    if (clampDuration(s.flyOutFields, room - s.flyInFields)) QL_CORRECTED("flyOutFields");
    if (clampDuration(s.fadeInFields, room)) QL_CORRECTED("fadeInFields");
    if (clampDuration(s.fadeOutFields, room - s.fadeInFields)) QL_CORRECTED("fadeOutFields");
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
    keepToPanelRanges(settings);
    clampToLength(settings, record.length);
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
