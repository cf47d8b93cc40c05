// plan.cpp: reading parameter values into a plan (see plan.h).
#include "plan.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "titlefields.h"
#include "values.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace f0r {

namespace {

constexpr double kMaxTimeUnit = 3600;  // an hour per unit is the coarsest clock taken

// Six significant digits are enough for a message, and the longest result %g can give fits the 32
// bytes.
std::string numberText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Being noreturn, it may end a function that returns a value, as in parseFieldOrder. The exception
// goes no further than makePlan, which keeps its text as the plan's problem.
[[noreturn]] void bad(const std::string& what, const std::string& value, const std::string& why) {
    throw zh::UsageError("bad value '" + value + "' for " + what + ": " + why);
}

// The result points into the caller's characters, so it is valid only as long as they are. Line
// breaks are not stripped.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Digits only: a sign, a space or an empty text is refused. The limit of nine digits keeps the
// value at most 999999999, so parseRate can narrow it to int. After a refusal out may hold a
// partial value.
bool parseWhole(std::string_view s, long long& out) {
    if (s.empty() || s.size() > 9) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// "25", "30000/1001" or "29.97".
AVRational parseRate(const std::string& text) {
    const std::string usage = "expected frames per second such as 25, 29.97 or 30000/1001";
    const std::string_view s = trimmed(text);
    AVRational rate{0, 1};
    if (const size_t slash = s.find('/'); slash != std::string_view::npos) {
        long long num = 0, den = 0;
        // Only the ends of the whole text were trimmed, so "30000 / 1001" is refused. A zero
        // numerator passes here and is caught by the range check below.
        if (!parseWhole(s.substr(0, slash), num) || !parseWhole(s.substr(slash + 1), den) || den == 0)
            bad("frame-rate", text, usage);
        rate = av_make_q(int(num), int(den));
    } else {
        // strtod needs a terminated string, which a view does not promise.
        const std::string number(s);
        char* end = nullptr;
        const double r = number.empty() ? 0 : std::strtod(number.c_str(), &end);
        // For an empty text end is still null, so emptiness must be tested before *end is read.
        if (number.empty() || *end != '\0' || !std::isfinite(r) || r <= 0) bad("frame-rate", text, usage);
        // The nearest fraction with terms up to 100000: 29.97 becomes 2997/100, not 30000/1001.
        rate = av_d2q(r, 100000);
    }
    if (av_q2d(rate) < 1 || av_q2d(rate) > 240)
        bad("frame-rate", text, "the frame rate must lie in 1 to 240");
    return rate;
}

FieldOrder parseFieldOrder(const std::string& text) {
    const std::string_view s = trimmed(text);
    if (s == "tff") return FieldOrder::TopFirst;
    if (s == "bff") return FieldOrder::BottomFirst;
    if (s == "progressive") return FieldOrder::Progressive;
    if (s == "fields") return FieldOrder::Fields;
    bad("field-order", text, "expected tff, bff, progressive or fields");
}

// Blank means not given: the caller then leaves the plan's default in place.
std::optional<zh::Duration> optionalDuration(const char* what, const std::string& text) {
    if (trimmed(text).empty()) return std::nullopt;
    return zh::parseDuration(what, std::string(trimmed(text)));
}

// Relies on p.order through woven(), so it must run after readTiming.
void checkFrame(const Plan& p) {
    const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
    if (p.width < kMinSide || p.height < kMinSide || p.width > kMaxSide || p.height > kMaxSide) {
        throw zh::UsageError("a frame of " + size + " is not titled: width and height must lie in " +
                             std::to_string(kMinSide) + " to " + std::to_string(kMaxSide));
    }
    if (p.width % 2 || p.height % 2)
        throw zh::UsageError("a frame of " + size + " is not titled: width and height must be even");
    // Each field has half the rows and must itself be even: 576 rows give fields of 288, while 578
    // would give 289.
    if (p.woven() && p.height % 4) {
        throw zh::UsageError("an interlaced frame of " + size +
                             " is not titled: its height must be divisible by 4 (even fields)");
    }
}

void readTiming(const ParamValues& v, Plan& p) {
    const double unit = v.get(Param::TimeUnit);
    // NaN would pass both comparisons, so finiteness is tested on its own.
    if (!std::isfinite(unit) || unit < 0 || unit > kMaxTimeUnit) {
        bad("time-unit", numberText(unit),
            "expected the seconds per unit of the host's time (1 seconds, 0.001 milliseconds) or 0 to count "
            "frames");
    }
    p.timeUnit = unit;
    p.order = parseFieldOrder(v.str(Param::FieldOrder));
    const AVRational rate = parseRate(v.str(Param::FrameRate));
    // With single fields each host picture is half a frame: 25 frames per second make 50 pictures.
    p.picturesPerSecond = av_q2d(rate) * (p.order == FieldOrder::Fields ? 2 : 1);

    p.format.width = p.width;
    // The format describes the full frame, so host pictures of 288 rows that are single fields
    // count as 576.
    p.format.height = p.order == FieldOrder::Fields ? 2 * p.height : p.height;
    p.format.rate = rate;
    p.format.scan = p.order == FieldOrder::BottomFirst   ? zh::Scan::BottomFieldFirst
                    : p.order == FieldOrder::Progressive ? zh::Scan::Progressive
                                                         : zh::Scan::TopFieldFirst;

    // Start and length in whole frames of the material, as zelhost counts.
    if (const auto start = optionalDuration("start", v.str(Param::Start))) {
        // Fields become seconds on the host's clock: 100 fields at 25 frames per second and 2
        // fields per frame give 2 seconds.
        const int64_t fields = zh::durationFields(*start, p.format);
        p.startSeconds = double(fields) / (av_q2d(rate) * p.format.fieldsPerFrame());
    }
    if (const auto length = optionalDuration("length", v.str(Param::Length))) {
        const int64_t fields = zh::durationFields(*length, p.format);
        if (fields < 1) bad("length", v.str(Param::Length), "the effect needs at least one frame");
        // kOpenLength itself marks an effect without end, so a given length must stay below it.
        // Comparing in 64 bits first makes the narrowing below lossless.
        if (fields >= int64_t(kOpenLength)) bad("length", v.str(Param::Length), "too long");
        p.length = uint32_t(fields);
    }
}

void readTitle(const ParamValues& v, Plan& p) {
    p.settingsFile = std::string(trimmed(v.str(Param::Settings)));
    // Each text parameter is the zelhost option of the same name, parsed and
    // checked by its entry of the settings table.
    static constexpr std::pair<Param, const char*> kOptions[] = {
        {Param::Title, "title"},
        {Param::Font, "font"},
        {Param::FlyIn, "fly-in"},
        {Param::FlyOut, "fly-out"},
        {Param::Spin, "spin"},
        {Param::FlyInDuration, "fly-in-duration"},
        {Param::FlyOutDuration, "fly-out-duration"},
        {Param::FadeIn, "fade-in"},
        {Param::FadeOut, "fade-out"},
        {Param::Bevel, "bevel"},
        {Param::Outline, "outline"},
    };
    for (const auto& [param, option] : kOptions) {
        const std::string& text = v.str(param);
        // A title keeps its outer spaces, so one made only of spaces still counts as given.
        const std::string value = param == Param::Title ? text : std::string(trimmed(text));
        // An empty text sets no override, and the settings file or the defaults decide.
        if (value.empty()) continue;
        const zh::TitleField* field = zh::findTitleField(option);
        if (!field) throw std::logic_error(std::string("no settings field for ") + option);
        p.overrides.set(*field, field->parse(option, value));
    }

    const double size = v.get(Param::Size);
    // Written as a negated range so that NaN is refused too.
    if (!(size > 0 && size <= 1)) {
        bad("size", numberText(size), "expected more than 0 and at most 1 (0.5 keeps the settings' size)");
    }
    p.sizeScale = size;
}

}  // namespace

// The first failure ends the reading, so later members keep their defaults. The values and the
// size are stored before anything can fail, because sameTitle compares them.
std::shared_ptr<const Plan> makePlan(const ParamValues& values, int width, int height) {
    auto plan = std::make_shared<Plan>();
    plan->values = values;
    plan->width = width;
    plan->height = height;
    try {
        readTiming(values, *plan);
        checkFrame(*plan);
        readTitle(values, *plan);
    } catch (const std::exception& e) {
        plan->problem = e.what();
    }
    return plan;
}

int64_t pictureAt(const Plan& plan, double hostTime, int64_t counted) {
    double t = hostTime * plan.timeUnit;
    // Counting example: at 25 pictures per second, with 50 frames given before, t is 2 seconds.
    if (plan.timeUnit == 0 || !std::isfinite(t) || t < 0) t = double(counted) / plan.picturesPerSecond;
    // With start at 2 seconds and 25 pictures per second, t = 2.04 gives picture 1, and t = 1.96
    // gives -1.
    const double p = (t - plan.startSeconds) * plan.picturesPerSecond;
    // Far outside any effect; keeps the rounding within range.
    if (p > 1e15) return int64_t(1e15);
    if (p < -1e15) return -int64_t(1e15);
    // Rounding to the nearest picture absorbs small errors in the host's time: 0.9975 is still
    // picture 1.
    return std::llround(p);
}

// For a woven effect of 100 fields, picture 49 holds fields 98 and 99, and picture 50 gives
// nothing. The range is checked in 64 bits, before the narrowing, so negative pictures cannot wrap
// into it.
std::optional<uint32_t> fieldNumber(const Plan& plan, int64_t picture, int k) {
    const int64_t n = picture * plan.fieldsPerPicture() + k;
    if (n < 0 || n >= int64_t(plan.length)) return std::nullopt;
    return uint32_t(n);
}

}  // namespace f0r
