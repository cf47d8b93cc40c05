// titlefields.cpp: the table of the title settings' fields and everything
// that walks it (see titlefields.h).
//
// [SECTION] JSON reading
// [SECTION] Codecs: one kind of field each
// [SECTION] The table
// [SECTION] Options onto the record
// [SECTION] JSON form
// [SECTION] Help
#include "titlefields.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "runfiles.h"
#include "titlerecord.h"

namespace zh {

namespace fs = std::filesystem;
// Written in the table's order; read into ordered maps, whose insertion
// is logarithmic (the ordered form's is linear, and a file of many keys
// would take quadratic time).
using json = nlohmann::ordered_json;
using JsonIn = nlohmann::json;

namespace {

// ---- [SECTION] JSON reading --------------------------------------------------

std::string hexOf(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool hexInto(const std::string& hex, uint8_t* bytes, size_t n) {
    if (hex.size() != 2 * n) return false;
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    for (size_t i = 0; i < n; ++i) {
        const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = uint8_t(hi * 16 + lo);
    }
    return true;
}

json floatJson(float v) {
    return std::isfinite(v) ? json(double(v)) : json(nullptr);
}

json tripleJson(const float (&v)[3]) {
    return json::array({floatJson(v[0]), floatJson(v[1]), floatJson(v[2])});
}

json namedJson(const char* name, int32_t value) {
    return name ? json(name) : json(value);
}

json textureJson(const TextureReference& ref, const std::optional<std::string>& file) {
    json t;
    t["path"] = file ? *file : poolPathOf(ref);
    t["kind"] = std::string(reinterpret_cast<const char*>(ref.tag), 2);
    t["recordSize"] = ref.recordSize;
    t["attributes"] = ref.serviceWord1;
    t["serial"] = ref.serviceWord2;
    t["reserved"] = hexOf(ref.serviceData, sizeof ref.serviceData);
    return t;
}

// Reading: each accessor names the key in its message, after prefix
// ("settings file F: "). An override (--set KEY=VALUE) names its key in the
// prefix already (omitKey) and is a bad option value, not a failing run.
struct JsonReader {
    std::string prefix;
    const VideoFormat& format;
    std::string omitKey{};
    bool usage = false;

    [[noreturn]] void fail(const std::string& key, const std::string& why) const {
        const std::string text = prefix + (key == omitKey ? std::string() : key + ": ") + why;
        if (usage) throw UsageError(text);
        throw RunError(text);
    }
    void keysIn(const JsonIn& j, const std::string& where, const std::vector<std::string>& keys) const {
        if (!j.is_object()) fail(where.empty() ? "top level" : where, "expected an object");
        for (const auto& [k, v] : j.items()) {
            if (std::find(keys.begin(), keys.end(), k) == keys.end()) {
                fail(where + (where.empty() ? "" : ".") + k, "unknown key");
            }
        }
    }
    int64_t integer(const JsonIn& j, const std::string& key, int64_t lo, int64_t hi) const {
        if (!j.is_number_integer() && !j.is_number_unsigned()) fail(key, "expected a whole number");
        const int64_t v = j.is_number_unsigned()
                              ? int64_t(std::min<uint64_t>(j.get<uint64_t>(), uint64_t(hi) + 1))
                              : j.get<int64_t>();
        if (v < lo || v > hi) fail(key, "expected " + std::to_string(lo) + " to " + std::to_string(hi));
        return v;
    }
    float number(const JsonIn& j, const std::string& key) const {
        if (j.is_null()) return std::nanf("");
        if (!j.is_number()) fail(key, "expected a number");
        return float(j.get<double>());
    }
    void triple(const JsonIn& j, const std::string& key, float (&out)[3]) const {
        if (!j.is_array() || j.size() != 3) fail(key, "expected three numbers");
        for (size_t i = 0; i < 3; ++i) out[i] = number(j[i], key);
    }
    std::string text(const JsonIn& j, const std::string& key) const {
        if (!j.is_string()) fail(key, "expected a text");
        return j.get<std::string>();
    }
    // A name through the command-line parser, or any 32-bit number.
    template <typename Parse>
    int32_t named(const JsonIn& j, const std::string& key, Parse parse) const {
        if (j.is_number_integer()) return int32_t(integer(j, key, INT32_MIN, INT32_MAX));
        try {
            return parse(text(j, key));
        } catch (const UsageError& e) {
            fail(key, e.what());
        }
    }
    int32_t duration(const JsonIn& j, const std::string& key) const {
        if (j.is_number_integer()) return int32_t(integer(j, key, INT32_MIN, INT32_MAX));
        try {
            const int64_t fields = durationFields(parseDuration(key, text(j, key)), format);
            if (fields > INT32_MAX) fail(key, "too long");
            return int32_t(fields);
        } catch (const UsageError& e) {
            fail(key, e.what());
        }
    }
    void texture(const JsonIn& j, const std::string& key, TextureReference& ref,
                 std::optional<std::string>& file) const {
        keysIn(j, key, {"path", "kind", "recordSize", "attributes", "serial", "reserved"});
        if (j.contains("path")) {
            // An empty path is a record that names no picture (a zero-filled
            // one, say), not a picture file without a name.
            const std::string path = text(j["path"], key + ".path");
            if (path.empty() || isPoolPath(path)) {
                try {
                    setPoolPath(ref, path, key);
                } catch (const UsageError& e) {
                    fail(key + ".path", e.what());
                }
                file.reset();
            } else {
                file = path;
            }
        }
        if (j.contains("kind")) {
            const std::string kind = text(j["kind"], key + ".kind");
            if (kind.size() != 2) fail(key + ".kind", "expected two characters");
            std::memcpy(ref.tag, kind.data(), 2);
        }
        if (j.contains("recordSize"))
            ref.recordSize = uint32_t(integer(j["recordSize"], key + ".recordSize", 0, UINT32_MAX));
        if (j.contains("attributes"))
            ref.serviceWord1 = uint32_t(integer(j["attributes"], key + ".attributes", 0, UINT32_MAX));
        if (j.contains("serial"))
            ref.serviceWord2 = uint32_t(integer(j["serial"], key + ".serial", 0, UINT32_MAX));
        if (j.contains("reserved") &&
            !hexInto(text(j["reserved"], key + ".reserved"), ref.serviceData, sizeof ref.serviceData)) {
            fail(key + ".reserved", "expected " + std::to_string(2 * sizeof ref.serviceData) + " hex digits");
        }
    }
};

// What an option's value is applied to.
struct ApplyContext {
    const VideoFormat& format;
    uint32_t length;  // fields, 0 = unknown
    TitleSettings& settings;
    TextureFiles& files;
};

}  // namespace

// ---- [SECTION] Codecs: one kind of field each -----------------------------------

struct FieldCodec {
    ValueMode mode = ValueMode::Required;
    // Applied after every other value: it asks the file system.
    bool readsFiles = false;
    // A second key of the same JSON object that is read into the field too.
    const char* jsonAlias = nullptr;
    // The key ("group.key") earlier versions wrote the field under: read
    // before the field's own key (which wins), never written.
    const char* formerJson = nullptr;
    // Durations of one span must fit the effect together; the span's name
    // starts the message ("the fly-in and the fly-out").
    const char* span = nullptr;
    int32_t TitleSettings::*spanMember = nullptr;

    // The option's text to a value (null: the field has no option).
    std::function<TitleValue(const std::string& what, const std::string& text)> parse;
    // A parsed value into the record; what is the option, for messages.
    std::function<void(const TitleValue& value, const std::string& what, ApplyContext& to)> apply;
    std::function<void(const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                       TextureFiles& files)>
        load;
    std::function<json(const TitleSettings& s, const TextureFiles& files)> save;
};

namespace {

using Codec = std::shared_ptr<const FieldCodec>;

Codec done(FieldCodec c) {
    return std::make_shared<const FieldCodec>(std::move(c));
}

// A 16-bit text of the record; escapes: "\n" on the command line is a line break.
template <size_t N>
Codec text(char16_t (TitleSettings::*member)[N], size_t maxChars, bool escapes, const char* emptyWhy,
           std::string (*prepare)(const std::string&) = nullptr) {
    static_assert(N > 1);
    const std::string tooLong = "at most " + std::to_string(maxChars) + " characters";
    FieldCodec c;
    c.parse = [=](const std::string& what, const std::string& v) -> TitleValue {
        std::u16string t = parseTitleText(what, prepare ? prepare(v) : v, escapes);
        if (t.empty()) badValue(what, v, emptyWhy);
        if (t.size() > maxChars) badValue(what, v, tooLong);
        return t;
    };
    c.apply = [=](const TitleValue& v, const std::string&, ApplyContext& to) {
        writeText(to.settings.*member, std::get<std::u16string>(v));
    };
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles&) {
        std::u16string t;
        try {
            t = parseTitleText(key, r.text(j, key), false);
        } catch (const UsageError& e) {
            r.fail(key, e.what());
        }
        if (t.size() > maxChars) r.fail(key, tooLong);
        writeText(s.*member, t);
    };
    c.save = [=](const TitleSettings& s, const TextureFiles&) {
        return json(titleTextToUtf8(readText(s.*member), false));
    };
    return done(std::move(c));
}

// A whole number; the JSON form takes the member type's whole range.
template <typename T>
FieldCodec storedWhole(T TitleSettings::*member) {
    FieldCodec c;
    c.apply = [=](const TitleValue& v, const std::string&, ApplyContext& to) {
        to.settings.*member = T(std::get<int32_t>(v));
    };
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles&) {
        s.*member = T(r.integer(j, key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    };
    c.save = [=](const TitleSettings& s, const TextureFiles&) { return json(s.*member); };
    return c;
}

template <typename T>
Codec stored(T TitleSettings::*member) {
    return done(storedWhole(member));
}

// ... and on the command line from lo to hi.
template <typename T>
Codec whole(T TitleSettings::*member, long long lo, long long hi) {
    FieldCodec c = storedWhole(member);
    c.parse = [=](const std::string& what, const std::string& v) -> TitleValue {
        return int32_t(parseIntIn(what, v, lo, hi));
    };
    return done(std::move(c));
}

// The names of one enumeration of the record.
struct Vocabulary {
    int (*parse)(const std::string& what, const std::string& text);
    const char* (*name)(int value);  // null for a number without a name
};

const Vocabulary kAlignments{parseAlignment, alignmentName};
const Vocabulary kFlyInDirections{
    [](const std::string& w, const std::string& t) { return parseDirection(w, t, false); }, directionName};
const Vocabulary kFlyOutDirections{
    [](const std::string& w, const std::string& t) { return parseDirection(w, t, true); }, directionName};
const Vocabulary kFlyInDepths{
    [](const std::string& w, const std::string& t) { return parseDepthMode(w, t, false); },
    [](int mode) { return depthModeName(mode, false); }};
const Vocabulary kFlyOutDepths{
    [](const std::string& w, const std::string& t) { return parseDepthMode(w, t, true); },
    [](int mode) { return depthModeName(mode, true); }};
const Vocabulary kSpinAxes{parseSpinAxes, spinAxesName};
const Vocabulary kSpinSpeeds{parseSpinSpeed, spinSpeedName};
const Vocabulary kLetterModes{parseLetterMode, letterModeName};
const Vocabulary kLetterOrders{parseLetterOrder, letterOrderName};

// An enumeration by name or number; JSON writes the name where there is one
// and takes any 32-bit number. jsonWhat names a JSON value in the parser's
// messages when that is not its key.
Codec named(int32_t TitleSettings::*member, const Vocabulary& words, const char* jsonWhat = nullptr) {
    FieldCodec c = storedWhole(member);
    c.parse = [=](const std::string& what, const std::string& v) -> TitleValue {
        return int32_t(words.parse(what, v));
    };
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles&) {
        const std::string what = jsonWhat ? jsonWhat : key;
        s.*member = r.named(j, key, [&](const std::string& v) { return words.parse(what, v); });
    };
    c.save = [=](const TitleSettings& s, const TextureFiles&) {
        return namedJson(words.name(s.*member), s.*member);
    };
    return done(std::move(c));
}

// Three floats; JSON writes a value that is not finite as null.
FieldCodec storedTriple(float (TitleSettings::*member)[3]) {
    FieldCodec c;
    c.apply = [=](const TitleValue& v, const std::string&, ApplyContext& to) {
        const auto& xyz = std::get<std::array<float, 3>>(v);
        std::copy(xyz.begin(), xyz.end(), to.settings.*member);
    };
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles&) { r.triple(j, key, s.*member); };
    c.save = [=](const TitleSettings& s, const TextureFiles&) { return tripleJson(s.*member); };
    return c;
}

// ... and "X,Y,Z" on the command line, each within its range. Angles are
// stored from 0 up to a full turn, a negative one plus a turn.
Codec triple(float (TitleSettings::*member)[3], std::array<double, 3> lo, std::array<double, 3> hi,
             bool angles) {
    FieldCodec c = storedTriple(member);
    c.parse = [=](const std::string& what, const std::string& v) -> TitleValue {
        std::array<float, 3> xyz = parseTriple(what, v, lo, hi);
        const auto turn = float(QUILLON_FULL_TURN_DEGREES);
        if (angles) {
            for (float& a : xyz) a = a < 0 ? a + turn : a >= turn ? a - turn : a;
        }
        return xyz;
    };
    return done(std::move(c));
}

// A duration in fields. The command line's may not be longer than the
// effect, alone or with the other durations of its span; JSON takes a
// number of fields or a text with a unit, under "fields" or "duration".
Codec duration(int32_t TitleSettings::*member, const char* span) {
    FieldCodec c;
    c.jsonAlias = "duration";
    c.span = span;
    c.spanMember = member;
    c.parse = [](const std::string& what, const std::string& v) -> TitleValue {
        return parseDuration(what, v);
    };
    c.apply = [=](const TitleValue& v, const std::string& what, ApplyContext& to) {
        const Duration& d = std::get<Duration>(v);
        const int64_t fields = durationFields(d, to.format);
        if (to.length > 0 && fields > int64_t(to.length)) {
            throw UsageError(what + " " + d.text + " (" + std::to_string(fields) +
                             " fields) is longer than the effect (" + std::to_string(to.length) + " fields)");
        }
        if (fields > INT32_MAX) throw UsageError(what + " " + d.text + " is too long");
        to.settings.*member = int32_t(fields);
    };
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles&) { s.*member = r.duration(j, key); };
    c.save = [=](const TitleSettings& s, const TextureFiles&) { return json(s.*member); };
    return done(std::move(c));
}

// The letter delay: a duration (reserved duration 1 of earlier versions).
Codec letterDelay() {
    FieldCodec c = *duration(&TitleSettings::reservedDuration1, nullptr);
    c.formerJson = "reserved.duration1";
    return done(std::move(c));
}

// A switch stored as on or 0. As a flag (ValueMode::Optional) the option
// alone means on and JSON writes true or false; otherwise JSON writes the
// number. JSON takes true, false or any 32-bit number.
Codec onOff(int32_t TitleSettings::*member, int32_t on, ValueMode mode, const char* why) {
    FieldCodec c = storedWhole(member);
    c.mode = mode;
    c.parse = [=](const std::string& what, const std::string& v) -> TitleValue {
        bool set = true;
        const bool bare = mode == ValueMode::Optional && v.empty();
        if (!bare && !parseBool(v, set)) badValue(what, v, why);
        return set ? on : 0;
    };
    const auto load = c.load;
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles& f) {
        if (j.is_boolean()) {
            s.*member = j.get<bool>() ? on : 0;
        } else {
            load(j, r, key, s, f);
        }
    };
    if (mode == ValueMode::Optional) {
        c.save = [=](const TitleSettings& s, const TextureFiles&) {
            const int32_t v = s.*member;
            return v == 0 || v == on ? json(v == on) : json(v);
        };
    }
    return done(std::move(c));
}

// One bit of a word of options, switched on or off by the option, which
// keeps the other bits. JSON holds the word without the bits that other
// fields of the table own (owned): true or false while no other bit is set
// (the word is the bit or 0), else the number, so that every bit is kept;
// it takes either, and leaves the owned bits as they are.
Codec optionBit(int32_t TitleSettings::*member, int32_t bit, int32_t owned, const char* formerJson) {
    FieldCodec c;
    c.formerJson = formerJson;
    c.parse = [](const std::string& what, const std::string& v) -> TitleValue {
        bool set = false;
        if (!parseBool(v, set)) badValue(what, v, "expected on or off");
        return int32_t(set ? 1 : 0);
    };
    const auto setBit = [=](TitleSettings& s, bool set) {
        s.*member = set ? s.*member | bit : s.*member & ~bit;
    };
    c.apply = [=](const TitleValue& v, const std::string&, ApplyContext& to) {
        setBit(to.settings, std::get<int32_t>(v) != 0);
    };
    c.load = [=](const json& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles&) {
        const int32_t kept = s.*member & owned;
        if (j.is_boolean()) {
            s.*member = kept | (j.get<bool>() ? bit : 0);
        } else if (j.is_number_integer() || j.is_number_unsigned()) {
            s.*member = kept | (int32_t(r.integer(j, key, INT32_MIN, INT32_MAX)) & ~owned);
        } else {
            r.fail(key, "expected true, false or a whole number");
        }
    };
    c.save = [=](const TitleSettings& s, const TextureFiles&) {
        const int32_t v = s.*member & ~owned;
        return (v & ~bit) == 0 ? json(v != 0) : json(v);
    };
    return done(std::move(c));
}

// Bits shift to shift + width - 1 of a word of options, as a number from 0
// up; the option and the JSON value set them and keep the other bits.
FieldCodec storedBits(int32_t TitleSettings::*member, int shift, int width) {
    const uint32_t mask = ((1u << width) - 1u) << shift;
    const auto maxValue = int64_t((1u << width) - 1u);
    FieldCodec c;
    c.apply = [=](const TitleValue& v, const std::string&, ApplyContext& to) {
        const auto bits = (uint32_t(std::get<int32_t>(v)) << shift) & mask;
        to.settings.*member = int32_t((uint32_t(to.settings.*member) & ~mask) | bits);
    };
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles&) {
        const auto bits = (uint32_t(r.integer(j, key, 0, maxValue)) << shift) & mask;
        s.*member = int32_t((uint32_t(s.*member) & ~mask) | bits);
    };
    c.save = [=](const TitleSettings& s, const TextureFiles&) {
        return json((uint32_t(s.*member) & mask) >> shift);
    };
    return c;
}

// ... by name on the command line; JSON writes the name where there is one
// and takes a name or a number that fits the bits.
Codec namedBits(int32_t TitleSettings::*member, int shift, int width, const Vocabulary& words) {
    FieldCodec c = storedBits(member, shift, width);
    const uint32_t mask = ((1u << width) - 1u) << shift;
    c.parse = [=](const std::string& what, const std::string& v) -> TitleValue {
        return int32_t(words.parse(what, v));
    };
    const auto load = c.load;
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles& f) {
        if (j.is_string()) {
            const int32_t v = r.named(j, key, [&](const std::string& t) { return words.parse(key, t); });
            s.*member = int32_t((uint32_t(s.*member) & ~mask) | ((uint32_t(v) << shift) & mask));
        } else {
            load(j, r, key, s, f);
        }
    };
    c.save = [=](const TitleSettings& s, const TextureFiles&) {
        const auto v = int32_t((uint32_t(s.*member) & mask) >> shift);
        return namedJson(words.name(v), v);
    };
    return done(std::move(c));
}

// ... as a whole number from lo to hi on the command line.
Codec wholeBits(int32_t TitleSettings::*member, int shift, int width, long long lo, long long hi) {
    FieldCodec c = storedBits(member, shift, width);
    c.parse = [=](const std::string& what, const std::string& v) -> TitleValue {
        return int32_t(parseIntIn(what, v, lo, hi));
    };
    return done(std::move(c));
}

// ... as a duration of 1 to the bits' largest number of fields (the
// command line's TIME); JSON takes fields or a text with a unit.
Codec durationBits(int32_t TitleSettings::*member, int shift, int width) {
    FieldCodec c = storedBits(member, shift, width);
    const uint32_t mask = ((1u << width) - 1u) << shift;
    const auto maxValue = int64_t((1u << width) - 1u);
    c.parse = [](const std::string& what, const std::string& v) -> TitleValue {
        return parseDuration(what, v);
    };
    c.apply = [=](const TitleValue& v, const std::string& what, ApplyContext& to) {
        const Duration& d = std::get<Duration>(v);
        const int64_t fields = durationFields(d, to.format);
        if (fields < 1 || fields > maxValue) {
            throw UsageError(what + " " + d.text + " (" + std::to_string(fields) + " fields) is not 1 to " +
                             std::to_string(maxValue) + " fields");
        }
        to.settings.*member = int32_t((uint32_t(to.settings.*member) & ~mask) | (uint32_t(fields) << shift));
    };
    const auto load = c.load;
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles& f) {
        if (!j.is_string()) return load(j, r, key, s, f);
        const int32_t fields = r.duration(j, key);
        if (fields < 0 || fields > maxValue)
            r.fail(key, "expected 0 to " + std::to_string(maxValue) + " fields");
        s.*member = int32_t((uint32_t(s.*member) & ~mask) | (uint32_t(fields) << shift));
    };
    return done(std::move(c));
}

// An image-pool picture, or on the command line and in JSON a picture file
// (copied into the run's pool later).
Codec texture(TextureReference TitleSettings::*member, std::optional<std::string> TextureFiles::*file) {
    FieldCodec c;
    c.readsFiles = true;
    c.parse = [](const std::string&, const std::string& v) -> TitleValue { return v; };
    c.apply = [=](const TitleValue& v, const std::string& what, ApplyContext& to) {
        const std::string& path = std::get<std::string>(v);
        if (isPoolPath(path)) {
            setPoolPath(to.settings.*member, path, what);
            (to.files.*file).reset();
            return;
        }
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) throw UsageError(what + ": no picture file " + path);
        to.files.*file = fs::absolute(path, ec).lexically_normal().string();
    };
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles& files) { r.texture(j, key, s.*member, files.*file); };
    c.save = [=](const TitleSettings& s, const TextureFiles& files) {
        return textureJson(s.*member, files.*file);
    };
    return done(std::move(c));
}

// Bytes as hex digits (JSON only).
template <size_t N>
Codec bytes(uint8_t (TitleSettings::*member)[N]) {
    FieldCodec c;
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles&) {
        if (!hexInto(r.text(j, key), s.*member, N))
            r.fail(key, "expected " + std::to_string(2 * N) + " hex digits");
    };
    c.save = [=](const TitleSettings& s, const TextureFiles&) { return json(hexOf(s.*member, N)); };
    return done(std::move(c));
}

// Four 32-bit words (JSON only).
Codec fourWords(uint32_t (TitleSettings::*member)[4]) {
    FieldCodec c;
    c.load = [=](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                 TextureFiles&) {
        if (!j.is_array() || j.size() != 4) r.fail(key, "expected four numbers");
        for (size_t i = 0; i < 4; ++i) (s.*member)[i] = uint32_t(r.integer(j[i], key, 0, UINT32_MAX));
    };
    c.save = [=](const TitleSettings& s, const TextureFiles&) {
        const uint32_t(&w)[4] = s.*member;
        return json::array({w[0], w[1], w[2], w[3]});
    };
    return done(std::move(c));
}

// A font file given by a relative path becomes absolute, since the font
// service takes only absolute paths as files.
std::string fontValue(const std::string& text) {
    if (text.find('/') != std::string::npos && text[0] != '/') {
        if (char* real = realpath(text.c_str(), nullptr)) {
            std::string out = real;
            std::free(real);
            return out;
        }
    }
    return text;
}

std::string rangeText(long long lo, long long hi) {
    return std::to_string(lo) + ".." + std::to_string(hi);
}

// [SECTION] Bevel and outline
//
// The record's reserved vector holds bevel width, outline width and bevel
// segments, its second reserved colour the outline's (quillon.h). On the
// command line a width past the range is clamped with one warning; a
// negative width or "none" turns the edge off.

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

float edgeWidth(const std::string& what, const std::string& text) {
    const std::string t = lowerCase(trimmed(text));
    if (t == "none" || t == "off") return -1.0f;
    double w = 0;
    if (!parseDouble(t, w) || std::isnan(w))
        badValue(what, text, "expected a width in 1/200 scene units or none");
    if (w > QUILLON_EDGE_WIDTH_MAX) {
        std::cerr << "warning: " << what << ": width " << text << " clamped to " << QUILLON_EDGE_WIDTH_MAX
                  << "\n";
        w = QUILLON_EDGE_WIDTH_MAX;
    }
    return w < 0 ? -1.0f : float(w);
}

// "#RRGGBB", "RRGGBB" or "0xRRGGBB".
uint32_t edgeColour(const std::string& what, const std::string& text) {
    std::string t = trimmed(text);
    if (!t.empty() && t[0] == '#') t = t.substr(1);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.size() != 6 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        badValue(what, text, "expected a colour #RRGGBB");
    return uint32_t(std::strtoul(t.c_str(), nullptr, 16));
}

std::string colourText(uint32_t rgb) {
    char out[8];
    std::snprintf(out, sizeof out, "#%06X", unsigned(rgb & 0xFFFFFFu));
    return out;
}

// Whether JSON gives this member of an edge object.
const JsonIn* memberOf(const JsonIn& j, const char* name) {
    return j.contains(name) ? &j[name] : nullptr;
}

// --bevel WIDTH[,SEGMENTS] (segments 1 flat, 2 to 8 round; default 1);
// JSON "bevel": {"width": W, "segments": N}.
Codec bevel() {
    FieldCodec c;
    c.parse = [](const std::string& what, const std::string& v) -> TitleValue {
        const size_t comma = v.find(',');
        const float width = edgeWidth(what, v.substr(0, comma));
        float segments = 1;
        if (comma != std::string::npos) {
            long long n = 0;
            if (!parseInteger(trimmed(v.substr(comma + 1)), n))
                badValue(what, v, "expected WIDTH[,SEGMENTS] with whole segments");
            const long long kept = std::clamp<long long>(n, 1, QUILLON_BEVEL_SEGMENTS_MAX);
            if (kept != n)
                std::cerr << "warning: " << what << ": segments " << n << " clamped to " << kept << "\n";
            segments = float(kept);
        }
        return std::array<float, 3>{width, segments, 0};
    };
    c.apply = [](const TitleValue& v, const std::string&, ApplyContext& to) {
        const auto& b = std::get<std::array<float, 3>>(v);
        QUILLON_BEVEL_WIDTH(to.settings) = b[0];
        QUILLON_BEVEL_SEGMENTS(to.settings) = b[1];
    };
    // Earlier versions kept the three floats as "reserved.vector".
    c.formerJson = "reserved.vector";
    c.load = [](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                TextureFiles&) {
        if (j.is_array()) return r.triple(j, key, s.reservedVector);
        r.keysIn(j, key, {"width", "segments"});
        if (const JsonIn* w = memberOf(j, "width")) QUILLON_BEVEL_WIDTH(s) = r.number(*w, key + ".width");
        if (const JsonIn* n = memberOf(j, "segments"))
            QUILLON_BEVEL_SEGMENTS(s) = r.number(*n, key + ".segments");
    };
    c.save = [](const TitleSettings& s, const TextureFiles&) {
        return json{{"width", floatJson(QUILLON_BEVEL_WIDTH(s))},
                    {"segments", floatJson(QUILLON_BEVEL_SEGMENTS(s))}};
    };
    return done(std::move(c));
}

// --outline WIDTH[,COLOUR]; JSON "outline": {"width": W, "colour": "#RRGGBB"}.
Codec outline() {
    FieldCodec c;
    c.parse = [](const std::string& what, const std::string& v) -> TitleValue {
        const size_t comma = v.find(',');
        const float width = edgeWidth(what, v.substr(0, comma));
        if (comma == std::string::npos) return std::array<float, 3>{width, 0, 0};
        // Colours up to 2^24 are exact in a float.
        return std::array<float, 3>{width, float(edgeColour(what, v.substr(comma + 1))), 1};
    };
    c.apply = [](const TitleValue& v, const std::string&, ApplyContext& to) {
        const auto& o = std::get<std::array<float, 3>>(v);
        QUILLON_OUTLINE_WIDTH(to.settings) = o[0];
        uint32_t& word = QUILLON_OUTLINE_COLOUR(to.settings);
        if (o[2] != 0) word = (word & 0xFF000000u) | uint32_t(o[1]);
    };
    c.load = [](const JsonIn& j, const JsonReader& r, const std::string& key, TitleSettings& s,
                TextureFiles&) {
        r.keysIn(j, key, {"width", "colour"});
        if (const JsonIn* w = memberOf(j, "width")) QUILLON_OUTLINE_WIDTH(s) = r.number(*w, key + ".width");
        if (const JsonIn* colour = memberOf(j, "colour")) {
            try {
                // The word's top byte (no part of the colour) stays as it was.
                QUILLON_OUTLINE_COLOUR(s) = (QUILLON_OUTLINE_COLOUR(s) & 0xFF000000u) |
                                            edgeColour(key + ".colour", r.text(*colour, key + ".colour"));
            } catch (const UsageError& e) {
                r.fail(key + ".colour", e.what());
            }
        }
    };
    c.save = [](const TitleSettings& s, const TextureFiles&) {
        return json{{"width", floatJson(QUILLON_OUTLINE_WIDTH(s))},
                    {"colour", colourText(QUILLON_OUTLINE_COLOUR(s))}};
    };
    return done(std::move(c));
}

constexpr const char* kFlySpan = "the fly-in and the fly-out";
constexpr const char* kFadeSpan = "the fade-in and the fade-out";
// The bits of textOptions the letters' fields own.
constexpr int32_t kLetterBits = int32_t(QUILLON_LETTER_MODE_MASK | QUILLON_LETTER_ORDER_MASK | 0xFFFF0000u);

}  // namespace

// ---- [SECTION] The table ------------------------------------------------------------

const std::vector<TitleField>& titleFields() {
    using S = TitleSettings;
    using H = HelpSection;
    constexpr double xy = QUILLON_REST_XY_MAX, zMin = QUILLON_REST_Z_MIN, zMax = QUILLON_REST_Z_MAX;
    constexpr double turn = QUILLON_FULL_TURN_DEGREES;
    // In the order of the JSON form, which is also the order in which options
    // are applied and in which each help section lists them (so --shadows,
    // whose shadowMode follows the fades in the JSON form, stands last).
    // The fly-in and fly-out names are parsed for JSON as "flyIn" and
    // "flyOut", the names their messages have always used.
    static const std::vector<TitleField> fields = {
        {"title", "TEXT", H::Title,
         "the title; \\n starts a new line (at most " + std::to_string(QUILLON_TITLE_MAX_CHARS) +
             " characters)",
         "title", text(&S::titleText, QUILLON_TITLE_MAX_CHARS, true, "a title needs at least one character")},
        {"font", "NAME", H::Title, "font family, Standard, or a font file", "font",
         text(&S::fontName, QUILLON_FONT_MAX_CHARS, false, "empty", fontValue)},
        {"size", "N", H::Title,
         "height of a capital M in 1/200 scene units, " +
             rangeText(QUILLON_TEXT_SIZE_MIN, QUILLON_TEXT_SIZE_MAX),
         "size", whole(&S::textSize, QUILLON_TEXT_SIZE_MIN, QUILLON_TEXT_SIZE_MAX)},
        {"depth", "N", H::Title,
         "extrusion in tenths of half the text size, " + rangeText(0, QUILLON_DEPTH_TENTHS_MAX), "depth",
         whole(&S::depthTenths, 0, QUILLON_DEPTH_TENTHS_MAX)},
        {"align", "ALIGN", H::Title, "left, center, right", "alignment", named(&S::alignment, kAlignments)},
        {"line-spacing", "PERCENT", H::Title, rangeText(QUILLON_LINE_SPACING_MIN, QUILLON_LINE_SPACING_MAX),
         "lineSpacing", whole(&S::lineSpacing, QUILLON_LINE_SPACING_MIN, QUILLON_LINE_SPACING_MAX)},
        {"shaping", "on|off", H::Title,
         "typeset the title: kerning, ligatures, joined and\nright-to-left scripts (default off)", "shaping",
         optionBit(&S::textOptions, QUILLON_TEXT_SHAPED, kLetterBits, "reserved.word")},
        {"position", "X,Y,Z", H::Title,
         "rest position in scene units (x, y " + rangeText(-QUILLON_REST_XY_MAX, QUILLON_REST_XY_MAX) +
             ", z " + rangeText(QUILLON_REST_Z_MIN, QUILLON_REST_Z_MAX) + ")",
         "position", triple(&S::restPosition, {-xy, -xy, zMin}, {xy, xy, zMax}, false)},
        {"rotation", "X,Y,Z", H::Title, "rest rotation in degrees", "rotation",
         triple(&S::restRotation, {-turn, -turn, -turn}, {turn, turn, turn}, true)},
        {"face-texture", "IMAGE", H::Title,
         "picture on the faces: a JPEG or PNG file, or an image\npool path /imagepool/...", "faceTexture",
         texture(&S::faceTexture, &TextureFiles::face)},
        {"side-texture", "IMAGE", H::Title, "picture on the side walls", "sideTexture",
         texture(&S::sideTexture, &TextureFiles::side)},
        {"fly-in", "DIR", H::Motion,
         "movement: none, up, up-right, right, down-right, down,\ndown-left, left, up-left; or from-left, "
         "from-top, ...",
         "flyIn.direction", named(&S::flyInDirection, kFlyInDirections, "flyIn")},
        {"fly-in-depth", "MODE", H::Motion, "none, near (from z = 0), far (from z = -50)", "flyIn.depth",
         named(&S::flyInDepth, kFlyInDepths, "flyIn")},
        {"fly-in-duration", "TIME", H::Motion, "", "flyIn.fields", duration(&S::flyInFields, kFlySpan)},
        {"fly-out", "DIR", H::Motion, "movement, or to-left, to-top, ...", "flyOut.direction",
         named(&S::flyOutDirection, kFlyOutDirections, "flyOut")},
        {"fly-out-depth", "MODE", H::Motion, "none, near (to z = 0), far (to z = -50)", "flyOut.depth",
         named(&S::flyOutDepth, kFlyOutDepths, "flyOut")},
        {"fly-out-duration", "TIME", H::Motion, "", "flyOut.fields", duration(&S::flyOutFields, kFlySpan)},
        {"spin", "AXES", H::Motion, "none, x, y, z, xy, yz, xz, xyz", "spin.axes",
         named(&S::spinAxes, kSpinAxes)},
        {"spin-speed", "SPEED", H::Motion, "slow, normal, fast", "spin.speed",
         named(&S::spinSpeed, kSpinSpeeds)},
        {"spin-reverse", "[=no]", H::Motion, "", "spin.reverse",
         onOff(&S::spinReverse, 1, ValueMode::Optional, "expected yes or no")},
        {"fade-in", "TIME", H::Motion, "", "fadeIn.fields", duration(&S::fadeInFields, kFadeSpan)},
        {"fade-out", "TIME", H::Motion, "", "fadeOut.fields", duration(&S::fadeOutFields, kFadeSpan)},
        {"letters", "MODE", H::Motion,
         "letters that move on their own: whole (the title as one),\ncascade, typewriter, wave, wave-turn",
         "letters.mode", namedBits(&S::textOptions, QUILLON_LETTER_MODE_SHIFT, 4, kLetterModes)},
        {"letter-delay", "TIME", H::Motion, "from one letter to the next (0: the whole title at once)",
         "letters.delay", letterDelay()},
        {"letter-order", "ORDER", H::Motion, "first-to-last, last-to-first, centre-out, shuffled",
         "letters.order", namedBits(&S::textOptions, QUILLON_LETTER_ORDER_SHIFT, 2, kLetterOrders)},
        {"wave-amplitude", "N", H::Motion,
         "wave: rise in 1/100 of the text size, or turn in degrees,\n1..255", "letters.waveAmplitude",
         wholeBits(&S::textOptions, QUILLON_WAVE_AMPLITUDE_SHIFT, 8, 1, 255)},
        {"wave-period", "TIME", H::Motion, "wave: one rise and fall, 1 to 255 fields", "letters.wavePeriod",
         durationBits(&S::textOptions, QUILLON_WAVE_PERIOD_SHIFT, 8)},
        // The reserved colours before the outline, whose colour is one of
        // them, so that the outline's own key wins; bevel and outline hold
        // the reserved vector (bevel.width, outline.width, bevel.segments).
        {.json = "reserved.colours", .codec = fourWords(&S::reservedColours)},
        {"bevel", "WIDTH[,SEGMENTS]", H::Title,
         "bevelled edges inside the letters, width in 1/200 scene\nunits (0.." +
             std::to_string(QUILLON_EDGE_WIDTH_MAX) + ", none); segments 1 flat, 2..8 round",
         "bevel", bevel()},
        {"outline", "WIDTH[,COLOUR]", H::Title,
         "a band of that width around the faces (0.." + std::to_string(QUILLON_EDGE_WIDTH_MAX) +
             ", none),\nin colour #RRGGBB (default #323232)",
         "outline", outline()},
        {"shadows", "on|off", H::Title, "", "shadowMode",
         onOff(&S::shadowMode, QUILLON_SHADOW_MODE_ON, ValueMode::Required, "expected on or off")},
        // Only in the JSON form, so that it keeps every byte of the record.
        {.json = "reserved.padding", .codec = bytes(&S::padding)},
        {.json = "reserved.duration2", .codec = stored(&S::reservedDuration2)},
        {.json = "reserved.count", .codec = stored(&S::reservedCount)},
    };
    return fields;
}

ValueMode TitleField::valueMode() const {
    return codec->mode;
}

TitleValue TitleField::parse(const std::string& what, const std::string& text) const {
    if (!codec->parse) throw UsageError(what + " is no option");
    return codec->parse(what, text);
}

const TitleField* findTitleField(std::string_view option) {
    for (const TitleField& f : titleFields()) {
        if (f.option && option == f.option) return &f;
    }
    return nullptr;
}

const TitleValue* TitleOptions::find(const TitleField& field) const {
    const auto it = values.find(&field);
    return it == values.end() ? nullptr : &it->second;
}

// ---- [SECTION] Options onto the record --------------------------------------------------

void applyTitleOptions(const TitleOptions& o, const VideoFormat& format, uint32_t length, TitleSettings& s,
                       TextureFiles& files, std::string_view optionPrefix) {
    const std::vector<TitleField>& fields = titleFields();
    ApplyContext to{format, length, s, files};
    const auto applyAll = [&](bool readsFiles) {
        for (const TitleField& f : fields) {
            if (!f.option || f.codec->readsFiles != readsFiles) continue;
            if (const TitleValue* v = o.find(f)) f.codec->apply(*v, std::string(optionPrefix) + f.option, to);
        }
    };
    applyAll(false);

    // The durations of a span, one of them given here, must fit the effect
    // together (a span is checked where its first field stands).
    for (size_t i = 0; i < fields.size() && length > 0; ++i) {
        const char* span = fields[i].codec->span;
        const auto inSpan = [&](const TitleField& f) {
            return f.codec->span && std::strcmp(f.codec->span, span) == 0;
        };
        if (!span || std::any_of(fields.begin(), fields.begin() + ptrdiff_t(i), inSpan)) continue;
        bool given = false;
        int64_t total = 0;
        std::string sum;
        for (const TitleField& f : fields) {
            if (!inSpan(f)) continue;
            given = given || o.find(f) != nullptr;
            total += s.*(f.codec->spanMember);
            sum += (sum.empty() ? "" : " + ") + std::to_string(s.*(f.codec->spanMember));
        }
        if (given && total > int64_t(length)) {
            throw UsageError(std::string(span) + " (" + sum + " fields) are longer than the effect (" +
                             std::to_string(length) + " fields)");
        }
    }

    applyAll(true);
}

// ---- [SECTION] JSON form --------------------------------------------------------------

namespace {

// "flyIn.direction" -> {"flyIn", "direction"}; "size" -> {"", "size"}.
std::pair<std::string, std::string> splitKey(const char* key) {
    const char* dot = std::strchr(key, '.');
    if (!dot) return {std::string(), key};
    return {std::string(key, dot), dot + 1};
}

// The keys of the top level (group == "") or of one group's object.
std::vector<std::string> keysOf(const std::string& group) {
    std::vector<std::string> keys;
    const auto add = [&](const std::string& k) {
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    };
    for (const TitleField& f : titleFields()) {
        for (const char* fullKey : {f.json, f.codec->formerJson}) {
            if (!fullKey) continue;
            const auto [fieldGroup, key] = splitKey(fullKey);
            if (group.empty()) {
                add(fieldGroup.empty() ? key : fieldGroup);
            } else if (fieldGroup == group) {
                add(key);
                if (f.codec->jsonAlias && fullKey == f.json) add(f.codec->jsonAlias);
            }
        }
    }
    return keys;
}

}  // namespace

namespace {

// A JSON text parsed, refused past kMaxJsonSettingsValues values. Throws
// TooManyValues or the parser's exception.
struct TooManyValues {};
JsonIn parseCapped(const std::string& text) {
    size_t values = 0;
    const JsonIn::parser_callback_t count = [&](int, JsonIn::parse_event_t event, JsonIn&) {
        if ((event == JsonIn::parse_event_t::value || event == JsonIn::parse_event_t::object_start ||
             event == JsonIn::parse_event_t::array_start) &&
            ++values > kMaxJsonSettingsValues) {
            throw TooManyValues{};
        }
        return true;
    };
    return JsonIn::parse(text, count);
}

// Every field of the form that j holds, onto the record.
void loadJsonObject(const JsonIn& j, const JsonReader& r, TitleSettings& s, TextureFiles& files) {
    r.keysIn(j, "", keysOf(""));
    std::vector<std::string> checkedGroups;
    for (const TitleField& f : titleFields()) {
        // A former key first, so that the field's own key wins.
        for (const char* fullKey : {f.codec->formerJson, f.json}) {
            if (!fullKey) continue;
            const auto [group, key] = splitKey(fullKey);
            const JsonIn* object = &j;
            if (!group.empty()) {
                const auto it = j.find(group);
                if (it == j.end()) continue;
                object = &*it;
                if (std::find(checkedGroups.begin(), checkedGroups.end(), group) == checkedGroups.end()) {
                    r.keysIn(*object, group, keysOf(group));
                    checkedGroups.push_back(group);
                }
            }
            const char* alias = fullKey == f.json ? f.codec->jsonAlias : nullptr;
            for (const char* name : {key.c_str(), alias}) {
                if (!name) continue;
                const auto value = object->find(name);
                if (value != object->end())
                    f.codec->load(*value, r, group.empty() ? name : group + "." + name, s, files);
            }
        }
    }
}

// A value for a message: long ones cut short.
std::string shown(const std::string& value) {
    constexpr size_t kShown = 40;
    return value.size() <= kShown ? value : value.substr(0, kShown) + "...";
}

}  // namespace

void parseJsonSettings(const std::string& text, const std::string& source, const VideoFormat& format,
                       TitleSettings& s, TextureFiles& files) {
    JsonIn j;
    try {
        j = parseCapped(text);
    } catch (const JsonIn::exception& e) {
        throw RunError("settings file " + source + " is not valid JSON: " + e.what());
    } catch (const TooManyValues&) {
        throw RunError("settings file " + source + " holds more than " +
                       std::to_string(kMaxJsonSettingsValues) + " values");
    }
    loadJsonObject(j, JsonReader{"settings file " + source + ": ", format}, s, files);
}

bool isJsonSettingsKey(std::string_view key) {
    const size_t dot = key.find('.');
    const std::string top(key.substr(0, dot));
    const std::vector<std::string> keys = keysOf("");
    if (std::find(keys.begin(), keys.end(), top) == keys.end()) return false;
    if (dot == std::string_view::npos) return true;
    const std::string rest(key.substr(dot + 1));
    const std::vector<std::string> inner = keysOf(top);
    if (!inner.empty()) return std::find(inner.begin(), inner.end(), rest) != inner.end();
    // A field whose value is an object of its own (a texture): its keys.
    for (const TitleField& f : titleFields()) {
        if (f.json && top == f.json) {
            const json saved = f.codec->save(TitleSettings{}, TextureFiles{});
            return saved.is_object() && saved.contains(rest);
        }
    }
    return false;
}

std::vector<std::string> jsonSettingsKeys() {
    std::vector<std::string> out;
    for (const std::string& top : keysOf("")) {
        out.push_back(top);
        for (const std::string& k : keysOf(top)) out.push_back(top + "." + k);
    }
    return out;
}

void applyJsonOverride(const std::string& key, const std::string& value, std::string_view what,
                       const VideoFormat& format, TitleSettings& s, TextureFiles& files) {
    const std::string label = std::string(what) + " " + key + "=" + shown(value) + ": ";
    if (!isJsonSettingsKey(key)) {
        throw UsageError(label + "unknown settings key " + key +
                         " (the keys are those of a settings file as zelhost settings prints it)");
    }
    // The value as a JSON file holds it; a text need not be quoted.
    JsonIn v;
    try {
        v = parseCapped(value);
    } catch (const TooManyValues&) {
        throw UsageError(label + "more than " + std::to_string(kMaxJsonSettingsValues) + " values");
    } catch (const JsonIn::exception&) {
        v = value;
    }
    JsonIn j = JsonIn::object();
    const size_t dot = key.find('.');
    if (dot == std::string::npos) {
        j[key] = std::move(v);
    } else {
        j[key.substr(0, dot)][key.substr(dot + 1)] = std::move(v);
    }
    loadJsonObject(j, JsonReader{label, format, key, true}, s, files);
}

std::string jsonSettingsText(const TitleSettings& s, const TextureFiles& files) {
    json j;
    for (const TitleField& f : titleFields()) {
        const auto [group, key] = splitKey(f.json);
        (group.empty() ? j[key] : j[group][key]) = f.codec->save(s, files);
    }
    return j.dump(2) + "\n";
}

void loadJsonSettings(const std::string& path, const VideoFormat& format, TitleSettings& s,
                      TextureFiles& files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RunError("cannot read the settings file " + path + ": " + std::strerror(errno));
    std::string text;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, size_t(in.gcount()));
        if (text.size() > kMaxJsonSettingsBytes) {
            throw RunError("the settings file " + path + " is larger than " +
                           std::to_string(kMaxJsonSettingsBytes) + " bytes");
        }
    }
    if (in.bad()) throw RunError("cannot read the settings file " + path + ": " + std::strerror(errno));
    parseJsonSettings(text, path, format, s, files);
}

void saveJsonSettings(const std::string& path, const TitleSettings& s, const TextureFiles& files) {
    const std::string text = jsonSettingsText(s, files);
    if (path == "-") {
        std::cout << text << std::flush;
    } else {
        writeFileAtomically(path, text.data(), text.size());
    }
}

// ---- [SECTION] Help ---------------------------------------------------------------------

std::string titleOptionsHelp(std::string_view optionPrefix) {
    const struct {
        HelpSection section;
        const char* heading;
    } blocks[] = {
        {HelpSection::Title, "Title (each option overrides the settings file and the plug-in's defaults)"},
        {HelpSection::Motion, "Motion (TIME: 2.5s or 2.5 seconds, 50f frames, 100fields fields)"},
    };
    constexpr size_t kUsageWidth = 22;  // the help text stands in column 25
    std::string out;
    for (const auto& block : blocks) {
        if (!out.empty()) out += "\n";
        out += std::string(block.heading) + "\n";
        for (const TitleField& f : titleFields()) {
            if (!f.option || f.section != block.section) continue;
            std::string usage = std::string(optionPrefix) + f.option;
            if (*f.valueName) usage.append(f.valueName[0] == '[' ? "" : " ").append(f.valueName);
            out += "  " + usage;
            size_t start = 0;
            for (bool first = true; start < f.help.size(); first = false) {
                const size_t end = std::min(f.help.find('\n', start), f.help.size());
                out += first ? std::string(kUsageWidth + 1 - std::min(usage.size(), kUsageWidth), ' ')
                             : "\n" + std::string(kUsageWidth + 3, ' ');
                out += f.help.substr(start, end - start);
                start = end + 1;
            }
            out += "\n";
        }
    }
    return out;
}

}  // namespace zh
