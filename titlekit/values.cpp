// values.cpp: the value parsers shared by the command line and the JSON
// settings form (see values.h).
#include "values.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "quillon.h"

namespace zh {

namespace {

constexpr char16_t kLineBreak = QUILLON_LINE_BREAK;

// One accepted word and its number. Words must be in lower case, because parseNamed lowers only
// the user's text before comparing.
struct Named {
    const char* name;
    int value;
};

// Tries the words first, then a plain number from 0 to maxNumber, so a number in range passes even
// if no word stands for it. No return is needed at the end because badValue always throws.
template <size_t N>
int parseNamed(const std::string& what, const std::string& text, const Named (&names)[N], int maxNumber,
               const std::string& choices) {
    const std::string key = lowerCase(text);
    for (const Named& n : names) {
        if (key == n.name) return n.value;
    }
    long long v = 0;
    if (parseInteger(text, v) && v >= 0 && v <= maxNumber) return int(v);
    badValue(what, text, "expected " + choices + " or 0 to " + std::to_string(maxNumber));
}

// UTF-8 decoding into code points; false on a malformed sequence.
bool decodeUtf8(const std::string& s, std::vector<char32_t>& out) {
    // The lead byte gives the number of continuation bytes, and each of those adds six bits: E2 82
    // AC starts with 2, becomes 0x82 and then 0x20AC. A continuation byte in the lead position
    // matches no case and is refused.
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
            // A sequence cut off by the end of the text is malformed, and this check also keeps
            // the index inside the string.
            if (i + size_t(k) >= s.size()) return false;
            const auto d = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point each length may carry, indexed by the number of continuation
        // bytes. It refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
        // reach.
        const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return true;
}

// Writes at most three bytes, enough up to U+FFFF. The caller passes single 16-bit units and
// replaces surrogates first, since their encoding would not be valid UTF-8.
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

// Movement numbers run clockwise from up. directionName searches this table too, so each number
// should keep a single name here.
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

[[noreturn]] void badValue(const std::string& what, const std::string& text, const std::string& why) {
    throw UsageError("bad value '" + text + "' for " + what + ": " + why);
}

// The argument of tolower must be an unsigned char value, as a negative char is undefined. The
// length does not change, which lets parseDuration cut the original text by a suffix found in the
// lowered one.
std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool parseDouble(const std::string& text, double& out) {
    // strtod would skip leading white space, and for an empty text it would stop at the terminator
    // and look successful, so both are refused beforehand.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The whole text must be used up, so "25x" fails. errno catches values out of range, and
    // isfinite refuses "inf" and "nan", which strtod accepts.
    return errno == 0 && end && *end == '\0' && std::isfinite(out);
}

// Takes decimal digits with an optional sign, under the same rules as parseDouble. A number too
// large for long long fails through errno instead of being clamped.
bool parseInteger(const std::string& text, long long& out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// The result is narrowed to int after the check, so lo and hi must themselves fit an int.
int parseIntIn(const std::string& what, const std::string& text, long long lo, long long hi) {
    long long v = 0;
    if (!parseInteger(text, v)) badValue(what, text, "expected a whole number");
    if (v < lo || v > hi)
        badValue(what, text, "expected " + std::to_string(lo) + " to " + std::to_string(hi));
    return int(v);
}

std::array<float, 3> parseTriple(const std::string& what, const std::string& text,
                                 const std::array<double, 3>& lo, const std::array<double, 3>& hi) {
    std::array<float, 3> out{};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', start);
        // The first two parts must be followed by a comma and the third must not. "1,2" fails at
        // the second part and "1,2,3,4" at the third.
        if ((i < 2) != (comma != std::string::npos)) badValue(what, text, "expected three numbers X,Y,Z");
        const std::string part = text.substr(start, i < 2 ? comma - start : std::string::npos);
        double v = 0;
        if (!parseDouble(part, v)) badValue(what, text, "expected three numbers X,Y,Z");
        // The range is checked in double, before the value is narrowed to float. The message
        // prints the bounds as whole numbers, so they should be given as such.
        if (v < lo[i] || v > hi[i]) {
            const char axis[] = {char('x' + i), '\0'};
            badValue(what, text,
                     std::string(axis) + " must lie in " + std::to_string(int(lo[i])) + " to " +
                         std::to_string(int(hi[i])));
        }
        out[size_t(i)] = float(v);
        // After the third part comma is npos and this wraps to 0, which does no harm because the
        // loop ends there.
        start = comma + 1;
    }
    return out;
}

bool parseBool(const std::string& text, bool& out) {
    const std::string key = lowerCase(text);
    // The comma operator sets out and then returns true. A word that is not recognised leaves out
    // as it was.
    if (key == "yes" || key == "on" || key == "true" || key == "1") return out = true, true;
    if (key == "no" || key == "off" || key == "false" || key == "0") return out = false, true;
    return false;
}

Duration parseDuration(const std::string& what, const std::string& text) {
    Duration d;
    d.text = text;
    std::string number = text;
    const std::string key = lowerCase(text);
    // Takes the unit off the end of number. The text must be longer than the suffix, so a bare "s"
    // keeps its letter and then fails as a number.
    auto strip = [&](std::string_view suffix, Duration::Unit unit) {
        if (key.size() > suffix.size() &&
            key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0) {
            number = text.substr(0, text.size() - suffix.size());
            d.unit = unit;
            return true;
        }
        return false;
    };
    // The long words come before the single letters: with "s" tried first, "100fields" would
    // become "100field". A number without a unit counts as seconds.
    if (!strip("fields", Duration::Unit::Fields) && !strip("frames", Duration::Unit::Frames) &&
        !strip("f", Duration::Unit::Frames) && !strip("s", Duration::Unit::Seconds)) {
        d.unit = Duration::Unit::Seconds;
    }
    if (!parseDouble(number, d.value) || d.value < 0) {
        badValue(what, text, "expected a duration such as 2.5s (seconds), 50f (frames) or 100fields");
    }
    // Half a second is meaningful, half a frame is not: "2.5s" passes and "2.5f" is refused.
    if (d.unit != Duration::Unit::Seconds && d.value != std::floor(d.value)) {
        badValue(what, text, "frames and fields are whole numbers");
    }
    // Keeps the conversions to int64_t in durationFields far from overflow.
    if (d.value > 1e7) badValue(what, text, "too long");
    return d;
}

int64_t durationFields(const Duration& d, const VideoFormat& format) {
    switch (d.unit) {
        case Duration::Unit::Fields:
            return int64_t(d.value);
        case Duration::Unit::Frames:
            return int64_t(d.value) * format.fieldsPerFrame();
        case Duration::Unit::Seconds:
            // Rounds to whole frames before multiplying, so the result never splits a frame. At 25
            // frames a second, 2.5s is 62.5 frames, rounded to 63, which makes 126 fields at two
            // fields per frame.
            return std::llround(d.value * format.framesPerSecond()) * format.fieldsPerFrame();
    }
    return 0;
}

// The side names are tried first, then the plain movements and numbers. For a fly-in, "from-left"
// and "right" both give 3, since a title coming from the left moves right.
int parseDirection(const std::string& what, const std::string& text, bool flyOut) {
    const std::string key = lowerCase(text);
    // Choosing between the tables in one expression works because they have the same length. A row
    // added to one needs a row in the other.
    for (const Named& n : flyOut ? kToNames : kFromNames) {
        if (key == n.name) return n.value;
    }
    return parseNamed(what, text, kDirections, QUILLON_DIRECTION_MAX,
                      flyOut ? "a movement (none, up, up-right, right, down-right, down, down-left, left, "
                               "up-left), to-left, to-top, ..."
                             : "a movement (none, up, up-right, right, down-right, down, down-left, left, "
                               "up-left), from-left, from-top, ...");
}

// Returns the plain movement, so a value entered as "from-left" comes back as "right". The result
// is null for a number outside the table.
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
    // The words swap numbers between the two ends: "near" is 1 for a fly-in but 2 for a fly-out. A
    // plain number is taken as it stands, so it means different things at each end.
    const Named out[] = {{"none", 0}, {"far", 1}, {"near", 2}};
    return flyOut ? parseNamed(what, text, out, QUILLON_DEPTH_MODE_MAX, "none, near (z = 0), far (z = -50)")
                  : parseNamed(what, text, in, QUILLON_DEPTH_MODE_MAX, "none, near (z = 0), far (z = -50)");
}

// The inverse of parseDepthMode, and it needs the same flyOut to give back the same word; null for
// an unknown mode.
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
    std::string key = lowerCase(text);
    // The axes may come in either order: sorting turns "zx" into "xz", which gives 7. A repeated
    // letter such as "xx" is caught by adjacent_find and falls through to the error below.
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
    // Handles "none", plain numbers and the refusal. It is given text rather than the sorted key,
    // so the message quotes what the user wrote.
    return parseNamed(what, text, none, QUILLON_SPIN_AXES_MAX, "none, x, y, z, xy, yz, xz, xyz");
}

const char* spinAxesName(int axes) {
    // Indexed by the stored number, so the order must match the table in parseSpinAxes, and there
    // must be an entry for each value up to QUILLON_SPIN_AXES_MAX.
    const char* names[] = {"none", "xyz", "x", "y", "z", "xy", "yz", "xz"};
    return axes >= 0 && axes <= QUILLON_SPIN_AXES_MAX ? names[axes] : nullptr;
}

int parseSpinSpeed(const std::string& what, const std::string& text) {
    const Named names[] = {{"slow", 0}, {"normal", 1}, {"fast", 2}};
    return parseNamed(what, text, names, QUILLON_SPIN_SPEED_MAX, "slow, normal, fast");
}

const char* spinSpeedName(int speed) {
    const char* names[] = {"slow", "normal", "fast"};
    return speed >= 0 && speed <= QUILLON_SPIN_SPEED_MAX ? names[speed] : nullptr;
}

int parseLetterMode(const std::string& what, const std::string& text) {
    // "none" is a second word for "whole"; letterModeName gives back only "whole".
    const Named names[] = {{"whole", QUILLON_LETTERS_WHOLE},     {"none", QUILLON_LETTERS_WHOLE},
                           {"cascade", QUILLON_LETTERS_CASCADE}, {"typewriter", QUILLON_LETTERS_TYPEWRITER},
                           {"wave", QUILLON_LETTERS_WAVE},       {"wave-turn", QUILLON_LETTERS_WAVE_TURN}};
    return parseNamed(what, text, names, QUILLON_LETTER_MODE_MAX,
                      "whole, cascade, typewriter, wave, wave-turn");
}

const char* letterModeName(int mode) {
    // The position stands for the mode, so this order must follow the values of the
    // QUILLON_LETTERS_ constants that parseLetterMode uses.
    const char* names[] = {"whole", "cascade", "typewriter", "wave", "wave-turn"};
    return mode >= 0 && mode <= QUILLON_LETTER_MODE_MAX ? names[mode] : nullptr;
}

int parseLetterOrder(const std::string& what, const std::string& text) {
    // Several orders have two spellings. letterOrderName returns the first one listed for each, so
    // a saved name can be parsed again.
    const Named names[] = {{"first-to-last", QUILLON_ORDER_READING}, {"reading", QUILLON_ORDER_READING},
                           {"last-to-first", QUILLON_ORDER_REVERSE}, {"reverse", QUILLON_ORDER_REVERSE},
                           {"centre-out", QUILLON_ORDER_CENTRE_OUT}, {"center-out", QUILLON_ORDER_CENTRE_OUT},
                           {"shuffled", QUILLON_ORDER_SHUFFLED}};
    return parseNamed(what, text, names, QUILLON_ORDER_SHUFFLED,
                      "first-to-last, last-to-first, centre-out, shuffled");
}

const char* letterOrderName(int order) {
    const char* names[] = {"first-to-last", "last-to-first", "centre-out", "shuffled"};
    return order >= 0 && order <= QUILLON_ORDER_SHUFFLED ? names[order] : nullptr;
}

int parseAlignment(const std::string& what, const std::string& text) {
    const Named names[] = {{"left", 0}, {"center", 1}, {"centre", 1}, {"right", 2}};
    return parseNamed(what, text, names, QUILLON_ALIGN_MAX, "left, center, right");
}

const char* alignmentName(int alignment) {
    const char* names[] = {"left", "center", "right"};
    return alignment >= 0 && alignment <= QUILLON_ALIGN_MAX ? names[alignment] : nullptr;
}

std::u16string parseTitleText(const std::string& what, const std::string& utf8, bool escapes) {
    std::vector<char32_t> cps;
    if (!decodeUtf8(utf8, cps)) badValue(what, utf8, "not valid UTF-8 text");
    std::u16string out;
    for (size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i];
        // Only \n and a doubled backslash are escapes. A backslash before another character, or at
        // the end of the text, is kept as it is.
        if (escapes && c == U'\\' && i + 1 < cps.size() && (cps[i + 1] == U'n' || cps[i + 1] == U'\\')) {
            // The increment consumes the second character of the pair, so an escaped backslash
            // followed by n stays a backslash and an n.
            out += cps[++i] == U'n' ? kLineBreak : u'\\';
            continue;
        }
        if (c == U'\n') {
            out += kLineBreak;
            continue;
        }
        // Each character must fit one 16-bit unit, as no surrogate pairs are written. A zero is
        // refused below because readText would end the text there.
        if (c > 0xFFFF) badValue(what, utf8, "characters beyond U+FFFF cannot be drawn");
        if (c == 0) badValue(what, utf8, "contains a zero character");
        out += char16_t(c);
    }
    return out;
}

// With escapes on, line breaks and backslashes are written so that parseTitleText reads them back
// the same. Units are taken one at a time, so a surrogate pair gives two replacement characters.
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

// Parses rate but quotes text in errors, so parseVideoFormat can pass just the rate part and still
// show the whole format.
AVRational parseFrameRate(const std::string& what, const std::string& rate, const std::string& text,
                          const std::string& usage) {
    AVRational out{0, 1};
    const size_t slash = rate.find('/');
    if (slash != std::string::npos) {
        long long num = 0, den = 0;
        // The upper limit makes both numbers fit the int fields of AVRational, and a zero
        // denominator never reaches the division.
        if (!parseInteger(rate.substr(0, slash), num) || !parseInteger(rate.substr(slash + 1), den) ||
            num <= 0 || den <= 0 || num > 1000000 || den > 1000000) {
            badValue(what, text, usage);
        }
        out = av_make_q(int(num), int(den));
    } else {
        double r = 0;
        if (!parseDouble(rate, r) || r <= 0) badValue(what, text, usage);
        // The broadcast rates are the fractions players expect.
        const struct {
            double shown;
            AVRational exact;
        } ntscRates[] = {{23.976, {24000, 1001}}, {29.97, {30000, 1001}}, {59.94, {60000, 1001}}};
        out = av_d2q(r, 100000);
        for (const auto& n : ntscRates) {
            // The tolerance also takes in rounded forms: 23.98 is 0.004 away from 23.976 and
            // becomes 24000/1001, while 24 is 0.024 away and stays 24.
            if (std::fabs(r - n.shown) < 0.006) out = n.exact;
        }
    }
    // Checked on the final fraction, so it covers both ways of writing a rate.
    if (av_q2d(out) < 1 || av_q2d(out) > 240) badValue(what, text, "the frame rate must lie in 1 to 240");
    return out;
}

AVRational parseFrameRate(const std::string& what, const std::string& text) {
    return parseFrameRate(what, text, text, "expected frames per second such as 25, 29.97 or 30000/1001");
}

VideoFormat parseVideoFormat(const std::string& what, const std::string& text) {
    const std::string key = lowerCase(text);
    VideoFormat f;
    // A default VideoFormat stands for pal, so changing the defaults of that type changes what
    // this word means.
    if (key == "pal") return f;
    if (key == "ntsc") {
        f.width = 720, f.height = 480, f.rate = {30000, 1001}, f.scan = Scan::BottomFieldFirst;
        return f;
    }
    const std::string usage =
        "expected WxH@RATE with an optional i (top field first), ibff or p, "
        "such as 720x576@25i, 1920x1080@29.97ibff, 1280x720@50p, or pal, ntsc";
    const size_t x = key.find('x'), at = key.find('@');
    if (x == std::string::npos || at == std::string::npos || at < x) badValue(what, text, usage);
    long long w = 0, h = 0;
    if (!parseInteger(key.substr(0, x), w) || !parseInteger(key.substr(x + 1, at - x - 1), h))
        badValue(what, text, usage);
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
    f.rate = parseFrameRate(what, rate, text, usage);
    if (w < 16 || h < 16 || w > 8192 || h > 8192)
        badValue(what, text, "width and height must lie in 16 to 8192");
    const long long fieldH = f.scan == Scan::Progressive ? h : h / 2;
    // An interlaced height must divide by 4 so that each field has an even number of lines: 576
    // gives fields of 288, while 486 would give 243 and is refused.
    if (w % 2 || h % (f.scan == Scan::Progressive ? 2 : 4) || fieldH < 8) {
        badValue(what, text, "the width and the height of each field must be even");
    }
    f.width = int(w), f.height = int(h);
    return f;
}

}  // namespace zh
