// options.cpp: parsing and checking the command line (see options.h).
//
// [SECTION] Value parsers
// [SECTION] Option table
// [SECTION] parseCommandLine
// [SECTION] Help
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

namespace zh {

namespace {

constexpr char16_t kLineBreak = 0xE00E;
constexpr size_t kMaxTitleChars = 1000;  // what the panel allows
constexpr size_t kMaxFontChars = 80;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

[[noreturn]] void bad(const std::string& what, const std::string& text, const std::string& why) {
    throw UsageError("bad value '" + text + "' for " + what + ": " + why);
}

// ---- [SECTION] Value parsers ----------------------------------------------

bool parseDouble(const std::string& text, double& out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(out);
}

bool parseInteger(const std::string& text, long long& out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

int parseIntIn(const std::string& what, const std::string& text, long long lo, long long hi) {
    long long v = 0;
    if (!parseInteger(text, v)) bad(what, text, "expected a whole number");
    if (v < lo || v > hi) bad(what, text, "expected " + std::to_string(lo) + " to " + std::to_string(hi));
    return int(v);
}

std::array<float, 3> parseTriple(const std::string& what, const std::string& text, double lo[3],
                                 double hi[3]) {
    std::array<float, 3> out{};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', start);
        if ((i < 2) != (comma != std::string::npos)) bad(what, text, "expected three numbers X,Y,Z");
        const std::string part = text.substr(start, i < 2 ? comma - start : std::string::npos);
        double v = 0;
        if (!parseDouble(part, v)) bad(what, text, "expected three numbers X,Y,Z");
        if (v < lo[i] || v > hi[i]) {
            const char axis[] = {char('x' + i), '\0'};
            bad(what, text,
                std::string(axis) + " must lie in " + std::to_string(int(lo[i])) + " to " +
                    std::to_string(int(hi[i])));
        }
        out[size_t(i)] = float(v);
        start = comma + 1;
    }
    return out;
}

struct Named {
    const char* name;
    int value;
};

template <size_t N>
int parseNamed(const std::string& what, const std::string& text, const Named (&names)[N], int maxNumber,
               const std::string& choices) {
    const std::string key = lower(text);
    for (const Named& n : names) {
        if (key == n.name) return n.value;
    }
    long long v = 0;
    if (parseInteger(text, v) && v >= 0 && v <= maxNumber) return int(v);
    bad(what, text, "expected " + choices + " or 0 to " + std::to_string(maxNumber));
}

bool parseBool(const std::string& text, bool& out) {
    const std::string key = lower(text);
    if (key == "yes" || key == "on" || key == "true" || key == "1") return out = true, true;
    if (key == "no" || key == "off" || key == "false" || key == "0") return out = false, true;
    return false;
}

// UTF-8 decoding into code points; false on a malformed sequence.
bool decodeUtf8(const std::string& s, std::vector<char32_t>& out) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, extra = 3;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + size_t(k) >= s.size()) return false;
            const auto d = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

const Named kDirections[] = {
    {"none", 0}, {"up", 1},        {"up-right", 2}, {"right", 3},   {"down-right", 4},
    {"down", 5}, {"down-left", 6}, {"left", 7},     {"up-left", 8},
};
// Where a fly-in comes from: the opposite of its movement.
const Named kFromNames[] = {
    {"from-bottom", 1}, {"from-bottom-left", 2}, {"from-left", 3},  {"from-top-left", 4},
    {"from-top", 5},    {"from-top-right", 6},   {"from-right", 7}, {"from-bottom-right", 8},
};
// Where a fly-out goes: its movement.
const Named kToNames[] = {
    {"to-top", 1},    {"to-top-right", 2},   {"to-right", 3}, {"to-bottom-right", 4},
    {"to-bottom", 5}, {"to-bottom-left", 6}, {"to-left", 7},  {"to-top-left", 8},
};

}  // namespace

Duration parseDuration(const std::string& what, const std::string& text) {
    Duration d;
    d.text = text;
    std::string number = text;
    const std::string key = lower(text);
    auto strip = [&](std::string_view suffix, Duration::Unit unit) {
        if (key.size() > suffix.size() &&
            key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0) {
            number = text.substr(0, text.size() - suffix.size());
            d.unit = unit;
            return true;
        }
        return false;
    };
    if (!strip("fields", Duration::Unit::Fields) && !strip("frames", Duration::Unit::Frames) &&
        !strip("f", Duration::Unit::Frames) && !strip("s", Duration::Unit::Seconds)) {
        d.unit = Duration::Unit::Seconds;
    }
    if (!parseDouble(number, d.value) || d.value < 0) {
        bad(what, text, "expected a duration such as 2.5s (seconds), 50f (frames) or 100fields");
    }
    if (d.unit != Duration::Unit::Seconds && d.value != std::floor(d.value)) {
        bad(what, text, "frames and fields are whole numbers");
    }
    if (d.value > 1e7) bad(what, text, "too long");
    return d;
}

int parseDirection(const std::string& what, const std::string& text, bool flyOut) {
    const std::string key = lower(text);
    for (const Named& n : flyOut ? kToNames : kFromNames) {
        if (key == n.name) return n.value;
    }
    return parseNamed(what, text, kDirections, 8,
                      flyOut ? "a movement (none, up, up-right, right, down-right, down, down-left, left, "
                               "up-left), to-left, to-top, ..."
                             : "a movement (none, up, up-right, right, down-right, down, down-left, left, "
                               "up-left), from-left, from-top, ...");
}

const char* directionName(int direction) {
    for (const Named& n : kDirections) {
        if (n.value == direction) return n.name;
    }
    return nullptr;
}

int parseDepthMode(const std::string& what, const std::string& text, bool flyOut) {
    // A fly-in starts near (z = 0) with mode 1 and far (z = -50) with mode 2;
    // a fly-out ends far with mode 1 and near with mode 2.
    const Named in[] = {{"none", 0}, {"near", 1}, {"far", 2}};
    const Named out[] = {{"none", 0}, {"far", 1}, {"near", 2}};
    return flyOut ? parseNamed(what, text, out, 2, "none, near (z = 0), far (z = -50)")
                  : parseNamed(what, text, in, 2, "none, near (z = 0), far (z = -50)");
}

const char* depthModeName(int mode, bool flyOut) {
    switch (mode) {
        case 0:
            return "none";
        case 1:
            return flyOut ? "far" : "near";
        case 2:
            return flyOut ? "near" : "far";
        default:
            return nullptr;
    }
}

int parseSpinAxes(const std::string& what, const std::string& text) {
    std::string key = lower(text);
    if (key.size() <= 3 && !key.empty() && key.find_first_not_of("xyz") == std::string::npos) {
        std::sort(key.begin(), key.end());
        if (std::adjacent_find(key.begin(), key.end()) == key.end()) {
            const Named axes[] = {{"xyz", 1}, {"x", 2}, {"y", 3}, {"z", 4}, {"xy", 5}, {"yz", 6}, {"xz", 7}};
            for (const Named& n : axes) {
                if (key == n.name) return n.value;
            }
        }
    }
    const Named none[] = {{"none", 0}};
    return parseNamed(what, text, none, 7, "none, x, y, z, xy, yz, xz, xyz");
}

const char* spinAxesName(int axes) {
    const char* names[] = {"none", "xyz", "x", "y", "z", "xy", "yz", "xz"};
    return axes >= 0 && axes <= 7 ? names[axes] : nullptr;
}

int parseSpinSpeed(const std::string& what, const std::string& text) {
    const Named names[] = {{"slow", 0}, {"normal", 1}, {"fast", 2}};
    return parseNamed(what, text, names, 2, "slow, normal, fast");
}

const char* spinSpeedName(int speed) {
    const char* names[] = {"slow", "normal", "fast"};
    return speed >= 0 && speed <= 2 ? names[speed] : nullptr;
}

int parseAlignment(const std::string& what, const std::string& text) {
    const Named names[] = {{"left", 0}, {"center", 1}, {"centre", 1}, {"right", 2}};
    return parseNamed(what, text, names, 2, "left, center, right");
}

const char* alignmentName(int alignment) {
    const char* names[] = {"left", "center", "right"};
    return alignment >= 0 && alignment <= 2 ? names[alignment] : nullptr;
}

std::u16string parseTitleText(const std::string& what, const std::string& utf8, bool escapes) {
    std::vector<char32_t> cps;
    if (!decodeUtf8(utf8, cps)) bad(what, utf8, "not valid UTF-8 text");
    std::u16string out;
    for (size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i];
        if (escapes && c == U'\\' && i + 1 < cps.size() && (cps[i + 1] == U'n' || cps[i + 1] == U'\\')) {
            out += cps[++i] == U'n' ? kLineBreak : u'\\';
            continue;
        }
        if (c == U'\n') {
            out += kLineBreak;
            continue;
        }
        if (c > 0xFFFF) bad(what, utf8, "characters beyond U+FFFF cannot be drawn");
        if (c == 0) bad(what, utf8, "contains a zero character");
        out += char16_t(c);
    }
    return out;
}

std::string titleTextToUtf8(const std::u16string& text, bool escapes) {
    std::string out;
    for (char16_t c : text) {
        if (c == kLineBreak) {
            out += escapes ? "\\n" : "\n";
        } else if (escapes && c == u'\\') {
            out += "\\\\";
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);  // a lone surrogate from a stored record
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

VideoFormat parseVideoFormat(const std::string& what, const std::string& text) {
    const std::string key = lower(text);
    VideoFormat f;
    if (key == "pal") return f;
    if (key == "ntsc") {
        f.width = 720, f.height = 480, f.rate = {30000, 1001}, f.scan = Scan::BottomFieldFirst;
        return f;
    }
    const std::string usage =
        "expected WxH@RATE with an optional i (top field first), ibff or p, "
        "such as 720x576@25i, 1920x1080@29.97ibff, 1280x720@50p, or pal, ntsc";
    const size_t x = key.find('x'), at = key.find('@');
    if (x == std::string::npos || at == std::string::npos || at < x) bad(what, text, usage);
    long long w = 0, h = 0;
    if (!parseInteger(key.substr(0, x), w) || !parseInteger(key.substr(x + 1, at - x - 1), h))
        bad(what, text, usage);
    std::string rate = key.substr(at + 1);
    f.scan = Scan::Progressive;
    auto suffix = [&](std::string_view s, Scan scan) {
        if (rate.size() > s.size() && rate.compare(rate.size() - s.size(), s.size(), s) == 0) {
            rate.resize(rate.size() - s.size());
            f.scan = scan;
            return true;
        }
        return false;
    };
    (void)(suffix("ibff", Scan::BottomFieldFirst) || suffix("itff", Scan::TopFieldFirst) ||
           suffix("i", Scan::TopFieldFirst) || suffix("p", Scan::Progressive));
    const size_t slash = rate.find('/');
    if (slash != std::string::npos) {
        long long num = 0, den = 0;
        if (!parseInteger(rate.substr(0, slash), num) || !parseInteger(rate.substr(slash + 1), den) ||
            num <= 0 || den <= 0 || num > 1000000 || den > 1000000) {
            bad(what, text, usage);
        }
        f.rate = av_make_q(int(num), int(den));
    } else {
        double r = 0;
        if (!parseDouble(rate, r) || r <= 0) bad(what, text, usage);
        // The broadcast rates are the fractions players expect.
        const struct {
            double shown;
            AVRational exact;
        } ntscRates[] = {{23.976, {24000, 1001}}, {29.97, {30000, 1001}}, {59.94, {60000, 1001}}};
        f.rate = av_d2q(r, 100000);
        for (const auto& n : ntscRates) {
            if (std::fabs(r - n.shown) < 0.006) f.rate = n.exact;
        }
    }
    if (av_q2d(f.rate) < 1 || av_q2d(f.rate) > 240) bad(what, text, "the frame rate must lie in 1 to 240");
    if (w < 16 || h < 16 || w > 8192 || h > 8192) bad(what, text, "width and height must lie in 16 to 8192");
    const long long fieldH = f.scan == Scan::Progressive ? h : h / 2;
    if (w % 2 || h % (f.scan == Scan::Progressive ? 2 : 4) || fieldH < 8) {
        bad(what, text, "the width and the height of each field must be even");
    }
    f.width = int(w), f.height = int(h);
    return f;
}

namespace {

// ---- [SECTION] Option table ------------------------------------------------

enum Uses : unsigned { kRender = 1, kSettings = 2, kPattern = 4, kProbe = 8, kAll = 15 };

struct OptionEntry {
    const char* name;
    bool takesValue;
    unsigned commands;
    std::function<void(Options&, const std::string& value)> apply;
};

std::optional<int64_t> parseFrameNumber(const std::string& what, const std::string& text,
                                        const std::string& part) {
    if (part.empty()) return std::nullopt;
    long long v = 0;
    if (!parseInteger(part, v) || v < 0) bad(what, text, "expected frame numbers A:B with 0 <= A < B");
    return v;
}

std::string fontValue(const std::string& text) {
    // A font file given by a relative path becomes absolute, since the font
    // service takes only absolute paths as files.
    if (text.find('/') != std::string::npos && text[0] != '/') {
        if (char* real = realpath(text.c_str(), nullptr)) {
            std::string out = real;
            std::free(real);
            return out;
        }
    }
    return text;
}

const std::vector<OptionEntry>& optionTable() {
    static const std::vector<OptionEntry> table = {
        // input and output
        {"in", true, kRender | kProbe, [](Options& o, const std::string& v) { o.input = v; }},
        {"format", true, kAll, [](Options& o, const std::string& v) { o.format = parseVideoFormat("--format", v); }},
        {"field-order", true, kAll,
         [](Options& o, const std::string& v) {
             const std::string k = lower(v);
             if (k == "tff" || k == "top") {
                 o.fieldOrder = Scan::TopFieldFirst;
             } else if (k == "bff" || k == "bottom") {
                 o.fieldOrder = Scan::BottomFieldFirst;
             } else if (k == "progressive" || k == "p") {
                 o.fieldOrder = Scan::Progressive;
             } else {
                 bad("--field-order", v, "expected tff, bff or progressive");
             }
         }},
        {"duration", true, kAll,
         [](Options& o, const std::string& v) {
             o.duration = parseDuration("--duration", v);
             if (o.duration->value <= 0) bad("--duration", v, "must be longer than 0");
         }},
        {"out", true, kRender | kPattern, [](Options& o, const std::string& v) { o.output = v; }},
        {"null", false, kRender, [](Options& o, const std::string&) { o.nullOutput = true; }},
        {"codec", true, kRender | kPattern, [](Options& o, const std::string& v) { o.codec = v; }},
        {"crf", true, kRender | kPattern, [](Options& o, const std::string& v) { o.crf = parseIntIn("--crf", v, 0, 63); }},
        {"preset", true, kRender | kPattern, [](Options& o, const std::string& v) { o.preset = v; }},
        {"no-audio", false, kRender, [](Options& o, const std::string&) { o.noAudio = true; }},
        {"frames", true, kRender | kPattern,
         [](Options& o, const std::string& v) {
             const size_t colon = v.find(':');
             if (colon == std::string::npos) bad("--frames", v, "expected frame numbers A:B with 0 <= A < B");
             o.firstFrame = parseFrameNumber("--frames", v, v.substr(0, colon)).value_or(0);
             o.endFrame = parseFrameNumber("--frames", v, v.substr(colon + 1));
             if (o.endFrame && *o.endFrame <= o.firstFrame) {
                 bad("--frames", v, "expected frame numbers A:B with 0 <= A < B");
             }
         }},
        {"png", true, kRender, [](Options& o, const std::string& v) { o.pngDir = v; }},
        {"contact-sheet", true, kRender, [](Options& o, const std::string& v) { o.contactSheet = v; }},
        {"ops", true, kRender | kSettings, [](Options& o, const std::string& v) { o.opsDir = v; }},
        {"progress", false, kRender | kPattern, [](Options& o, const std::string&) { o.progress = true; }},
        {"quiet", false, kRender | kPattern, [](Options& o, const std::string&) { o.quiet = true; }},
        // settings files
        {"settings", true, kRender | kSettings, [](Options& o, const std::string& v) { o.settingsFile = v; }},
        {"settings-json", true, kRender | kSettings, [](Options& o, const std::string& v) { o.settingsJson = v; }},
        {"save-settings", true, kRender | kSettings, [](Options& o, const std::string& v) { o.saveSettings = v; }},
        {"save-settings-json", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.saveSettingsJson = v; }},
        // the title
        {"title", true, kRender | kSettings,
         [](Options& o, const std::string& v) {
             o.title.title = parseTitleText("--title", v, true);
             if (o.title.title->empty()) bad("--title", v, "a title needs at least one character");
             if (o.title.title->size() > kMaxTitleChars) bad("--title", v, "at most 1000 characters");
         }},
        {"font", true, kRender | kSettings,
         [](Options& o, const std::string& v) {
             o.title.font = parseTitleText("--font", fontValue(v), false);
             if (o.title.font->empty()) bad("--font", v, "empty");
             if (o.title.font->size() > kMaxFontChars) bad("--font", v, "at most 80 characters");
         }},
        {"size", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.size = parseIntIn("--size", v, 10, 500); }},
        {"depth", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.depth = parseIntIn("--depth", v, 0, 20); }},
        {"align", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.alignment = parseAlignment("--align", v); }},
        {"line-spacing", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.lineSpacing = parseIntIn("--line-spacing", v, 20, 200); }},
        {"position", true, kRender | kSettings,
         [](Options& o, const std::string& v) {
             double lo[3] = {-10, -10, -100}, hi[3] = {10, 10, 0};
             o.title.position = parseTriple("--position", v, lo, hi);
         }},
        {"rotation", true, kRender | kSettings,
         [](Options& o, const std::string& v) {
             double lo[3] = {-360, -360, -360}, hi[3] = {360, 360, 360};
             auto r = parseTriple("--rotation", v, lo, hi);
             // Stored as 0 up to 360, a negative angle plus 360.
             for (float& a : r) a = a < 0 ? a + 360.0f : a >= 360.0f ? a - 360.0f : a;
             o.title.rotation = r;
         }},
        {"face-texture", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.faceTexture = v; }},
        {"side-texture", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.sideTexture = v; }},
        {"shadows", true, kRender | kSettings,
         [](Options& o, const std::string& v) {
             bool on = false;
             if (!parseBool(v, on)) bad("--shadows", v, "expected on or off");
             o.title.shadowMode = on ? 2 : 0;
         }},
        // motion
        {"fly-in", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.flyInDirection = parseDirection("--fly-in", v, false); }},
        {"fly-in-depth", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.flyInDepth = parseDepthMode("--fly-in-depth", v, false); }},
        {"fly-in-duration", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.flyInDuration = parseDuration("--fly-in-duration", v); }},
        {"fly-out", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.flyOutDirection = parseDirection("--fly-out", v, true); }},
        {"fly-out-depth", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.flyOutDepth = parseDepthMode("--fly-out-depth", v, true); }},
        {"fly-out-duration", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.flyOutDuration = parseDuration("--fly-out-duration", v); }},
        {"spin", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.spinAxes = parseSpinAxes("--spin", v); }},
        {"spin-speed", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.spinSpeed = parseSpinSpeed("--spin-speed", v); }},
        {"spin-reverse", false, kRender | kSettings,
         [](Options& o, const std::string& v) {
             bool on = true;
             if (!v.empty() && !parseBool(v, on)) bad("--spin-reverse", v, "expected yes or no");
             o.title.spinReverse = on ? 1 : 0;
         }},
        {"fade-in", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.fadeIn = parseDuration("--fade-in", v); }},
        {"fade-out", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.title.fadeOut = parseDuration("--fade-out", v); }},
    };
    return table;
}

const char* commandName(Command c) {
    switch (c) {
        case Command::Render:
            return "render";
        case Command::Settings:
            return "settings";
        case Command::Pattern:
            return "pattern";
        case Command::Probe:
            return "probe";
        case Command::Help:
            return "help";
    }
    return "?";
}

}  // namespace

// ---- [SECTION] parseCommandLine ---------------------------------------------

Options parseCommandLine(int argc, char** argv) {
    Options o;
    if (argc < 2) return o;
    const std::string command = argv[1];
    if (command == "render") {
        o.command = Command::Render;
    } else if (command == "settings") {
        o.command = Command::Settings;
    } else if (command == "pattern") {
        o.command = Command::Pattern;
    } else if (command == "probe") {
        o.command = Command::Probe;
    } else if (command == "help" || command == "--help" || command == "-h") {
        o.command = Command::Help;
        if (argc > 2) o.helpTopic = argv[2];
        return o;
    } else {
        throw UsageError("unknown command '" + command +
                         "' (commands: render, settings, pattern, probe, help)");
    }
    const unsigned mask = o.command == Command::Render     ? kRender
                          : o.command == Command::Settings ? kSettings
                          : o.command == Command::Pattern  ? kPattern
                                                           : kProbe;

    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            o.helpTopic = command;
            o.command = Command::Help;
            return o;
        }
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            throw UsageError("unexpected argument '" + arg + "' (options start with --; see zelhost help " +
                             command + ")");
        }
        std::string name = arg.substr(2), value;
        bool hasValue = false;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        const auto& table = optionTable();
        const auto entry =
            std::find_if(table.begin(), table.end(), [&](const OptionEntry& s) { return name == s.name; });
        if (entry == table.end()) {
            throw UsageError("unknown option --" + name + " (see zelhost help " + command + ")");
        }
        if (!(entry->commands & mask)) {
            throw UsageError("--" + name + " does not apply to zelhost " + commandName(o.command));
        }
        if (entry->takesValue && !hasValue) {
            if (i + 1 >= argc) throw UsageError("--" + name + " needs a value");
            value = argv[++i];
        } else if (!entry->takesValue && hasValue && name != "spin-reverse") {
            throw UsageError("--" + name + " takes no value");
        }
        entry->apply(o, value);
    }

    if (o.input && (o.format || o.duration)) {
        throw UsageError(std::string(o.format ? "--format" : "--duration") +
                         " is for the test pattern; the input file has its own");
    }
    if (o.nullOutput && o.output) throw UsageError("--null and --out exclude each other");
    return o;
}

// ---- [SECTION] Help -----------------------------------------------------------

std::string helpText(const std::string& topic) {
    if (topic == "probe") {
        return R"(usage: zelhost probe [--in FILE] [--format FORMAT] [--duration TIME] [--field-order ORDER]

Prints, as key=value lines, what a render would see: the frame size, rate
and scan, the number of frames and of the plug-in's fields (the effect's
length), the length in seconds and the audio codec. Without --in, the test
pattern's.
)";
    }
    if (topic == "render" || topic == "settings" || topic == "pattern") {
        std::string text;
        if (topic == "render") {
            text = R"(usage: zelhost render [--in FILE] [--out FILE] [options]

Puts an animated 3D title over a video (or over a moving test pattern) and
writes the result as a new video.

Input and output
  --in FILE              video to put the title over (any format FFmpeg reads);
                         without it a moving test pattern is rendered
  --format FORMAT        test pattern format WxH@RATE[i|ibff|p], pal, ntsc
                         (default 720x576@25i: interlaced, top field first)
  --duration TIME        test pattern length (default 10s)
  --field-order ORDER    tff, bff or progressive: overrides what the input says
  --out FILE             output video; the container follows the extension
                         (default title.mp4, or title.mkv without libx264)
  --null                 render, but write no video
  --codec NAME           video encoder (default libx264, else ffv1)
  --crf N                constant quality of encoders that have one (libx264
                         default 18; lower is better)
  --preset NAME          encoder speed preset (libx264 default fast)
  --no-audio             do not copy the input's audio
  --frames A:B           render frames A to B-1 only (numbered from 0 in the
                         whole input; "A:" and a B past the end run to the
                         end); the title keeps the timing of the whole clip
  --png DIR              also write each frame as DIR/frame_NNNNNN.png
  --contact-sheet FILE   also write one PNG of 8 evenly spaced frames
  --ops DIR              operator directory with quillon.so
                         (default $ZELOPS, else the build's ops/)
  --progress             key=value progress blocks on stdout
  --quiet                no progress line on stderr
)";
        } else if (topic == "settings") {
            text = R"(usage: zelhost settings [options] [--save-settings FILE | --save-settings-json FILE]

Builds a settings record from the plug-in's defaults, a settings file and
the title options, and saves it; without a --save option the record is
printed as JSON. Durations in seconds or frames need the timing of the
video they are for: --format (default pal) and, to check them against the
effect's length, --duration.
)";
        } else {
            text = R"(usage: zelhost pattern --out FILE [--format FORMAT] [--duration TIME] [--codec NAME]

Writes the built-in moving test pattern, without a title, as a video file.
)";
            return text;
        }
        text += R"(
Settings files
  --settings FILE            start from a stored 2524-byte settings record
  --settings-json FILE       start from settings in JSON form
  --save-settings FILE       save the run's settings record
  --save-settings-json FILE  the same in JSON form

Title (each option overrides the settings file and the plug-in's defaults)
  --title TEXT           the title; \n starts a new line (at most 1000 characters)
  --font NAME            font family, Standard, or a font file
  --size N               height of a capital M in 1/200 scene units, 10..500
  --depth N              extrusion in tenths of half the text size, 0..20
  --align ALIGN          left, center, right
  --line-spacing PERCENT 20..200
  --position X,Y,Z       rest position in scene units (x, y -10..10, z -100..0)
  --rotation X,Y,Z       rest rotation in degrees
  --face-texture IMAGE   picture on the faces: a JPEG or PNG file, or an image
                         pool path /imagepool/...
  --side-texture IMAGE   picture on the side walls
  --shadows on|off

Motion (TIME: 2.5s or 2.5 seconds, 50f frames, 100fields fields)
  --fly-in DIR           movement: none, up, up-right, right, down-right, down,
                         down-left, left, up-left; or from-left, from-top, ...
  --fly-in-depth MODE    none, near (from z = 0), far (from z = -50)
  --fly-in-duration TIME
  --fly-out DIR          movement, or to-left, to-top, ...
  --fly-out-depth MODE   none, near (to z = 0), far (to z = -50)
  --fly-out-duration TIME
  --spin AXES            none, x, y, z, xy, yz, xz, xyz
  --spin-speed SPEED     slow, normal, fast
  --spin-reverse[=no]
  --fade-in TIME
  --fade-out TIME
)";
        return text;
    }
    return R"(usage: zelhost COMMAND [options]

Commands
  render     put a 3D title over a video (or a test pattern) and write a video
  settings   build, convert and save title settings
  pattern    write the moving test pattern as a video
  probe      what a render of a file would see (size, scan, frames, fields)
  help CMD   the options of a command

Example
  zelhost render --fly-in from-left --fly-in-duration 2s --spin y \
      --fade-out 1s --out out/title.mp4 --contact-sheet out/title.png
)";
}

}  // namespace zh
