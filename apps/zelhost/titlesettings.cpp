// titlesettings.cpp: settings files, title options, font and picture checks
// (see titlesettings.h).
//
// [SECTION] Record helpers
// [SECTION] Stored form
// [SECTION] JSON form
// [SECTION] Options
// [SECTION] Checks
// [SECTION] RunImagePool
#include "titlesettings.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "zel/zelfonts.h"
#include "zel/zelimg.h"
#include "zel/zeltex.h"

namespace zh {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Fills a title record from a stored binary file, a JSON file and command-line options, writes it
// back in either form, and checks its font and pictures before a run. Each loader changes just the
// fields its source names, except the binary one, which replaces the whole record, so the order of
// calls decides which value wins. A texture path that starts with this prefix is kept in the
// record; any other path is a picture file kept beside it in TextureFiles. RunImagePool later
// copies such files into a temporary pool and puts pool paths in the record, which checkTextures
// needs in order to read them.
constexpr const char* kPoolPrefix = "/imagepool/";

// ---- [SECTION] Record helpers ----------------------------------------------

template <size_t N>
std::u16string readText(const char16_t (&field)[N]) {
    // A text that fills the whole array has no terminating zero, so the scan is bounded by N as
    // well as by the first zero.
    size_t n = 0;
    while (n < N && field[n] != 0) ++n;
    return std::u16string(field, n);
}

// Text beyond N - 1 units is cut without an error, so callers that want a message check the length
// first. Clearing the whole array first ends the text with a zero and leaves nothing of a longer
// old text in a saved record.
template <size_t N>
void writeText(char16_t (&field)[N], const std::u16string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1) * sizeof(char16_t));
}

// A path may fill the array without a terminating zero, which setPoolPath allows, so the length is
// bounded with strnlen.
std::string poolPathOf(const TextureReference& ref) {
    return std::string(ref.path, strnlen(ref.path, sizeof ref.path));
}

bool isPoolPath(const std::string& s) {
    return s.rfind(kPoolPrefix, 0) == 0;
}

// Throws before it touches ref, so a path that is too long leaves the old one in place. A path of
// exactly sizeof ref.path bytes is accepted and then has no terminating zero; read it back through
// poolPathOf.
void setPoolPath(TextureReference& ref, const std::string& path, const std::string& what) {
    if (path.size() > sizeof ref.path) {
        throw UsageError("the image-pool path '" + path + "' for " + what + " is longer than " +
                         std::to_string(sizeof ref.path) + " bytes");
    }
    std::memset(ref.path, 0, sizeof ref.path);
    std::memcpy(ref.path, path.data(), path.size());
}

// Writes through a temporary file beside the target, so a failing write
// leaves the old file (or none) rather than a partial one.
void writeFileAtomically(const std::string& path, const void* data, size_t size) {
    // The temporary file lies in the target's own directory because rename cannot cross file
    // systems. The process id keeps two running programs from writing to the same temporary file.
    const std::string temp = path + ".partial-" + std::to_string(getpid());
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw RunError("cannot write " + path + ": " + std::strerror(errno));
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that the file is closed whatever fwrite returned, and because buffered
    // data may fail to reach the disk only at this point. The rename runs only when both
    // succeeded.
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        // errno is saved because remove may overwrite it before the message is built.
        const int err = errno;
        std::remove(temp.c_str());
        throw RunError("cannot write " + path + ": " + std::strerror(err));
    }
}

// Writes two lower-case digits for each byte, high half first: 0xA7 becomes "a7". hexInto reads
// this form back.
std::string hexOf(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The text must have exactly two digits for each of the n bytes, in either case: "1f" gives 1 * 16
// + 15 = 31. A bad digit returns false with the bytes before it already stored, so callers treat
// false as the end of the load.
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

}  // namespace

// ---- [SECTION] Stored form ----------------------------------------------------

void loadRawSettings(const std::string& path, TitleSettings& settings) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RunError("cannot read the settings file " + path + ": " + std::strerror(errno));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is a plain memory image of the record with no header, so its size is the one thing
    // that can be checked. The field values are taken as they are.
    if (bytes.size() != sizeof(TitleSettings)) {
        throw RunError("the settings file " + path + " has " + std::to_string(bytes.size()) + " bytes, not " +
                       std::to_string(sizeof(TitleSettings)));
    }
    std::memcpy(&settings, bytes.data(), sizeof settings);
}

// The record has room for pool paths only, so a picture file cannot be expressed in it and is
// refused before anything is written.
void saveRawSettings(const std::string& path, const TitleSettings& settings, const TextureFiles& files) {
    if (files.any()) {
        throw UsageError(
            "--save-settings: a texture given as a picture file cannot be stored in a settings record; "
            "name it by an image-pool path, or use --save-settings-json");
    }
    writeFileAtomically(path, &settings, sizeof settings);
}

// ---- [SECTION] JSON form --------------------------------------------------------

namespace {

// JSON has no NaN or infinity, so both are written as null, which JsonReader::number reads back as
// NaN.
json floatJson(float v) {
    return std::isfinite(v) ? json(double(v)) : json(nullptr);
}

json tripleJson(const float (&v)[3]) {
    return json::array({floatJson(v[0]), floatJson(v[1]), floatJson(v[2])});
}

// A value without a name is written as its number. JsonReader::named accepts numbers too, so a
// record with an unknown value survives saving and loading.
json namedJson(const char* name, int32_t value) {
    return name ? json(name) : json(value);
}

json textureJson(const TextureReference& ref, const std::optional<std::string>& file) {
    json t;
    // A picture file takes the place of the record's path. After RunImagePool has run, the record
    // holds a path into the temporary pool, which would be useless in a saved file.
    t["path"] = file ? *file : poolPathOf(ref);
    // The tag is two bytes, not a terminated string, so its length is given explicitly and a zero
    // byte is kept.
    t["kind"] = std::string(reinterpret_cast<const char*>(ref.tag), 2);
    t["recordSize"] = ref.recordSize;
    t["attributes"] = ref.serviceWord1;
    t["serial"] = ref.serviceWord2;
    t["reserved"] = hexOf(ref.serviceData, sizeof ref.serviceData);
    return t;
}

// Reading: each accessor names the key in its message.
struct JsonReader {
    std::string source;
    // This is a reference, so the caller's format must outlive the reader. It is needed to turn
    // durations given as text into fields.
    const VideoFormat& format;

    [[noreturn]] void fail(const std::string& key, const std::string& why) const {
        throw RunError("settings file " + source + ": " + key + ": " + why);
    }
    // Unknown keys are errors, so a misspelt key is reported instead of being ignored. An empty
    // where stands for the top level; otherwise it goes before the key, so a stray "dept" in flyIn
    // is reported as "flyIn.dept".
    void keysIn(const json& j, const std::string& where, std::initializer_list<const char*> keys) const {
        if (!j.is_object()) fail(where.empty() ? "top level" : where, "expected an object");
        for (const auto& [k, v] : j.items()) {
            bool known = false;
            for (const char* key : keys) known = known || k == key;
            if (!known) fail(where + (where.empty() ? "" : ".") + k, "unknown key");
        }
    }
    int64_t integer(const json& j, const std::string& key, int64_t lo, int64_t hi) const {
        if (!j.is_number_integer() && !j.is_number_unsigned()) fail(key, "expected a whole number");
        // An unsigned value may be too large for int64_t and would turn negative in a plain cast.
        // It is first limited to hi + 1, which still fails the range check: with hi = 65535, the
        // value 2^64 - 1 becomes 65536 and is refused.
        const int64_t v = j.is_number_unsigned()
                              ? int64_t(std::min<uint64_t>(j.get<uint64_t>(), uint64_t(hi) + 1))
                              : j.get<int64_t>();
        if (v < lo || v > hi) fail(key, "expected " + std::to_string(lo) + " to " + std::to_string(hi));
        return v;
    }
    float number(const json& j, const std::string& key) const {
        // The counterpart of floatJson, which writes null for a value that is not finite.
        if (j.is_null()) return std::nanf("");
        if (!j.is_number()) fail(key, "expected a number");
        return float(j.get<double>());
    }
    void triple(const json& j, const std::string& key, float (&out)[3]) const {
        if (!j.is_array() || j.size() != 3) fail(key, "expected three numbers");
        for (size_t i = 0; i < 3; ++i) out[i] = number(j[i], key);
    }
    std::string text(const json& j, const std::string& key) const {
        if (!j.is_string()) fail(key, "expected a text");
        return j.get<std::string>();
    }
    // A name through the command-line parser, or any 32-bit number.
    template <typename Parse>
    int32_t named(const json& j, const std::string& key, Parse parse) const {
        // A number bypasses the name parser and is limited only by the 32-bit range, so values
        // without a name can be loaded.
        if (j.is_number_integer()) return int32_t(integer(j, key, INT32_MIN, INT32_MAX));
        try {
            return parse(text(j, key));
        } catch (const UsageError& e) {
            // The command-line parsers throw UsageError; here the fault lies in a file, so it is
            // thrown again as a RunError that names the file and the key.
            fail(key, e.what());
        }
    }
    // A whole number is a count of fields and needs no conversion. A text goes through the
    // command-line parser and durationFields: 10 seconds at 25 frames per second with 2 fields per
    // frame give 250 frames, or 500 fields.
    int32_t duration(const json& j, const std::string& key) const {
        if (j.is_number_integer()) return int32_t(integer(j, key, INT32_MIN, INT32_MAX));
        try {
            const int64_t fields = durationFields(parseDuration(key, text(j, key)), format);
            if (fields > INT32_MAX) fail(key, "too long");
            return int32_t(fields);
        } catch (const UsageError& e) {
            fail(key, e.what());
        }
    }
    void texture(const json& j, const std::string& key, TextureReference& ref,
                 std::optional<std::string>& file) const {
        keysIn(j, key, {"path", "kind", "recordSize", "attributes", "serial", "reserved"});
        // Each key is optional, and one that is absent leaves that part of the reference as it
        // was.
        if (j.contains("path")) {
            const std::string path = text(j["path"], key + ".path");
            if (isPoolPath(path)) {
                try {
                    setPoolPath(ref, path, key);
                } catch (const UsageError& e) {
                    fail(key + ".path", e.what());
                }
                // The newer pool path replaces a picture file set by an earlier source. Without
                // the reset the file would still win in textureJson and RunImagePool.
                file.reset();
            } else {
                // The path is kept as written and not looked up here. ref.path keeps its old value
                // until RunImagePool replaces it.
                file = path;
            }
        }
        if (j.contains("kind")) {
            const std::string kind = text(j["kind"], key + ".kind");
            // The size counts bytes, so two characters outside ASCII are refused; the copy below
            // needs exactly two bytes.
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

}  // namespace

// Picture files are allowed here, unlike in saveRawSettings, because a JSON path can name any
// file. The ordered JSON type writes the keys in the order in which they are assigned below.
void saveJsonSettings(const std::string& path, const TitleSettings& s, const TextureFiles& files) {
    json j;
    // The record's line break is a line feed in JSON texts.
    j["title"] = titleTextToUtf8(readText(s.titleText), false);
    j["font"] = titleTextToUtf8(readText(s.fontName), false);
    j["size"] = s.textSize;
    j["depth"] = s.depthTenths;
    j["alignment"] = namedJson(alignmentName(s.alignment), s.alignment);
    j["lineSpacing"] = s.lineSpacing;
    j["position"] = tripleJson(s.restPosition);
    j["rotation"] = tripleJson(s.restRotation);
    j["faceTexture"] = textureJson(s.faceTexture, files.face);
    j["sideTexture"] = textureJson(s.sideTexture, files.side);
    // A braced list whose elements are all pairs starting with a string becomes a JSON object.
    // Durations are written as whole numbers of fields, so loading them again does not depend on
    // the frame rate.
    j["flyIn"] = {{"direction", namedJson(directionName(s.flyInDirection), s.flyInDirection)},
                  {"depth", namedJson(depthModeName(s.flyInDepth, false), s.flyInDepth)},
                  {"fields", s.flyInFields}};
    j["flyOut"] = {{"direction", namedJson(directionName(s.flyOutDirection), s.flyOutDirection)},
                   {"depth", namedJson(depthModeName(s.flyOutDepth, true), s.flyOutDepth)},
                   {"fields", s.flyOutFields}};
    // reverse is written as true or false for 1 and 0. Any other value is written as a number so
    // that it is not lost.
    j["spin"] = {{"axes", namedJson(spinAxesName(s.spinAxes), s.spinAxes)},
                 {"speed", namedJson(spinSpeedName(s.spinSpeed), s.spinSpeed)},
                 {"reverse",
                  s.spinReverse == 0 || s.spinReverse == 1 ? json(s.spinReverse == 1) : json(s.spinReverse)}};
    j["fadeIn"] = {{"fields", s.fadeInFields}};
    j["fadeOut"] = {{"fields", s.fadeOutFields}};
    j["shadowMode"] = s.shadowMode;
    // These values are saved so that a record keeps its reserved fields on its way through JSON.
    // The four colours are plain numbers, not pairs, so their list becomes an array.
    j["reserved"] = {
        {"padding", hexOf(s.padding, sizeof s.padding)},
        {"duration1", s.reservedDuration1},
        {"duration2", s.reservedDuration2},
        {"vector", tripleJson(s.reservedVector)},
        {"count", s.reservedCount},
        {"word", s.reservedWord},
        {"colours",
         {s.reservedColours[0], s.reservedColours[1], s.reservedColours[2], s.reservedColours[3]}}};
    const std::string text = j.dump(2) + "\n";
    // "-" sends the text to standard output, where there is no target file to replace.
    if (path == "-") {
        std::cout << text << std::flush;
    } else {
        writeFileAtomically(path, text.data(), text.size());
    }
}

// Changes only the settings whose keys are present, so a file may hold just a few of them. Keys
// are applied one after another, and an error leaves the earlier ones in s; the record is complete
// only after a normal return.
void loadJsonSettings(const std::string& path, const VideoFormat& format, TitleSettings& s,
                      TextureFiles& files) {
    std::ifstream in(path);
    if (!in) throw RunError("cannot read the settings file " + path + ": " + std::strerror(errno));
    json j;
    try {
        j = json::parse(in);
    } catch (const json::exception& e) {
        throw RunError("settings file " + path + " is not valid JSON: " + e.what());
    }
    const JsonReader r{path, format};
    // Checking all top-level keys first means that a misspelt one is reported before any setting
    // changes.
    r.keysIn(
        j, "",
        {"title", "font", "size", "depth", "alignment", "lineSpacing", "position", "rotation", "faceTexture",
         "sideTexture", "flyIn", "flyOut", "spin", "fadeIn", "fadeOut", "shadowMode", "reserved"});
    if (j.contains("title")) {
        std::u16string t;
        try {
            t = parseTitleText("title", r.text(j["title"], "title"), false);
        } catch (const UsageError& e) {
            r.fail("title", e.what());
        }
        // writeText would cut a long text silently, so the length is checked first. The count is
        // in UTF-16 units, in which a character outside the basic plane takes two.
        if (t.size() > 1000) r.fail("title", "at most 1000 characters");
        writeText(s.titleText, t);
    }
    if (j.contains("font")) {
        std::u16string f;
        try {
            f = parseTitleText("font", r.text(j["font"], "font"), false);
        } catch (const UsageError& e) {
            r.fail("font", e.what());
        }
        if (f.size() > 80) r.fail("font", "at most 80 characters");
        writeText(s.fontName, f);
    }
    // The limits given to integer match the width of each field, so the narrowing casts here and
    // below lose nothing.
    if (j.contains("size")) s.textSize = uint16_t(r.integer(j["size"], "size", 0, UINT16_MAX));
    if (j.contains("depth")) s.depthTenths = uint32_t(r.integer(j["depth"], "depth", 0, UINT32_MAX));
    if (j.contains("alignment")) {
        s.alignment = r.named(j["alignment"], "alignment",
                              [](const std::string& v) { return parseAlignment("alignment", v); });
    }
    if (j.contains("lineSpacing"))
        s.lineSpacing = uint32_t(r.integer(j["lineSpacing"], "lineSpacing", 0, UINT32_MAX));
    if (j.contains("position")) r.triple(j["position"], "position", s.restPosition);
    if (j.contains("rotation")) r.triple(j["rotation"], "rotation", s.restRotation);
    if (j.contains("faceTexture")) r.texture(j["faceTexture"], "faceTexture", s.faceTexture, files.face);
    if (j.contains("sideTexture")) r.texture(j["sideTexture"], "sideTexture", s.sideTexture, files.side);
    // One pass for each end of the flight. The flag out picks the fields of the record and is
    // passed to the parsers, which can then treat names differently for the two directions.
    for (const bool out : {false, true}) {
        const char* key = out ? "flyOut" : "flyIn";
        if (!j.contains(key)) continue;
        const json& f = j[key];
        r.keysIn(f, key, {"direction", "depth", "fields", "duration"});
        const std::string k = key;
        if (f.contains("direction")) {
            (out ? s.flyOutDirection : s.flyInDirection) =
                r.named(f["direction"], k + ".direction",
                        [&](const std::string& v) { return parseDirection(k, v, out); });
        }
        if (f.contains("depth")) {
            (out ? s.flyOutDepth : s.flyInDepth) = r.named(
                f["depth"], k + ".depth", [&](const std::string& v) { return parseDepthMode(k, v, out); });
        }
        if (f.contains("fields"))
            (out ? s.flyOutFields : s.flyInFields) = r.duration(f["fields"], k + ".fields");
        // duration is read after fields and so wins when a file gives both. Both accept the same
        // forms, and saving writes only fields.
        if (f.contains("duration"))
            (out ? s.flyOutFields : s.flyInFields) = r.duration(f["duration"], k + ".duration");
    }
    if (j.contains("spin")) {
        const json& sp = j["spin"];
        r.keysIn(sp, "spin", {"axes", "speed", "reverse"});
        if (sp.contains("axes")) {
            s.spinAxes = r.named(sp["axes"], "spin.axes",
                                 [](const std::string& v) { return parseSpinAxes("spin.axes", v); });
        }
        if (sp.contains("speed")) {
            s.spinSpeed = r.named(sp["speed"], "spin.speed",
                                  [](const std::string& v) { return parseSpinSpeed("spin.speed", v); });
        }
        // Accepts both forms that saveJsonSettings writes: true or false for 1 and 0, or a number
        // for other values.
        if (sp.contains("reverse")) {
            s.spinReverse = sp["reverse"].is_boolean()
                                ? (sp["reverse"].get<bool>() ? 1 : 0)
                                : int32_t(r.integer(sp["reverse"], "spin.reverse", INT32_MIN, INT32_MAX));
        }
    }
    // As with the flights, duration is read last and overrides fields.
    for (const bool out : {false, true}) {
        const char* key = out ? "fadeOut" : "fadeIn";
        if (!j.contains(key)) continue;
        const json& f = j[key];
        r.keysIn(f, key, {"fields", "duration"});
        const std::string k = key;
        if (f.contains("fields"))
            (out ? s.fadeOutFields : s.fadeInFields) = r.duration(f["fields"], k + ".fields");
        if (f.contains("duration"))
            (out ? s.fadeOutFields : s.fadeInFields) = r.duration(f["duration"], k + ".duration");
    }
    if (j.contains("shadowMode")) {
        // true stands for mode 2, not 1. A number sets the mode directly, which is the form that
        // saveJsonSettings writes.
        s.shadowMode = j["shadowMode"].is_boolean()
                           ? (j["shadowMode"].get<bool>() ? 2 : 0)
                           : int32_t(r.integer(j["shadowMode"], "shadowMode", INT32_MIN, INT32_MAX));
    }
    if (j.contains("reserved")) {
        const json& rs = j["reserved"];
        r.keysIn(rs, "reserved", {"padding", "duration1", "duration2", "vector", "count", "word", "colours"});
        if (rs.contains("padding") &&
            !hexInto(r.text(rs["padding"], "reserved.padding"), s.padding, sizeof s.padding)) {
            r.fail("reserved.padding", "expected 4 hex digits");
        }
        if (rs.contains("duration1"))
            s.reservedDuration1 =
                int32_t(r.integer(rs["duration1"], "reserved.duration1", INT32_MIN, INT32_MAX));
        if (rs.contains("duration2"))
            s.reservedDuration2 =
                int32_t(r.integer(rs["duration2"], "reserved.duration2", INT32_MIN, INT32_MAX));
        if (rs.contains("vector")) r.triple(rs["vector"], "reserved.vector", s.reservedVector);
        if (rs.contains("count"))
            s.reservedCount = int32_t(r.integer(rs["count"], "reserved.count", INT32_MIN, INT32_MAX));
        if (rs.contains("word"))
            s.reservedWord = int32_t(r.integer(rs["word"], "reserved.word", INT32_MIN, INT32_MAX));
        if (rs.contains("colours")) {
            const json& c = rs["colours"];
            // The length is checked before the loop because the record's array has exactly four
            // places and each must be given.
            if (!c.is_array() || c.size() != 4) r.fail("reserved.colours", "expected four numbers");
            for (size_t i = 0; i < 4; ++i)
                s.reservedColours[i] = uint32_t(r.integer(c[i], "reserved.colours", 0, UINT32_MAX));
        }
    }
}

// ---- [SECTION] Options ------------------------------------------------------------

int64_t durationFields(const Duration& d, const VideoFormat& format) {
    switch (d.unit) {
        case Duration::Unit::Fields:
            // The cast drops any fraction, here and for frames below.
            return int64_t(d.value);
        case Duration::Unit::Frames:
            return int64_t(d.value) * format.fieldsPerFrame();
        case Duration::Unit::Seconds:
            // Seconds are rounded to whole frames before they are turned into fields, so the
            // result never ends inside a frame. At 25 frames per second with 2 fields per frame,
            // 1.5 seconds are 37.5 frames, rounded to 38, which gives 76 fields.
            return std::llround(d.value * format.framesPerSecond()) * format.fieldsPerFrame();
    }
    // Reached only if unit holds none of the values above.
    return 0;
}

// Options that were not given leave the record alone, so this is called after the settings files
// have been loaded. length is the effect's length in fields; 0 means unknown and turns off the
// checks against it.
void applyTitleOptions(const TitleOptions& o, const VideoFormat& format, uint32_t length, TitleSettings& s,
                       TextureFiles& files) {
    if (o.title) writeText(s.titleText, *o.title);
    if (o.font) writeText(s.fontName, *o.font);
    if (o.size) s.textSize = uint16_t(*o.size);
    if (o.depth) s.depthTenths = uint32_t(*o.depth);
    if (o.alignment) s.alignment = *o.alignment;
    if (o.lineSpacing) s.lineSpacing = uint32_t(*o.lineSpacing);
    if (o.position) std::copy(o.position->begin(), o.position->end(), s.restPosition);
    if (o.rotation) std::copy(o.rotation->begin(), o.rotation->end(), s.restRotation);
    if (o.flyInDirection) s.flyInDirection = *o.flyInDirection;
    if (o.flyInDepth) s.flyInDepth = *o.flyInDepth;
    if (o.flyOutDirection) s.flyOutDirection = *o.flyOutDirection;
    if (o.flyOutDepth) s.flyOutDepth = *o.flyOutDepth;
    if (o.spinAxes) s.spinAxes = *o.spinAxes;
    if (o.spinSpeed) s.spinSpeed = *o.spinSpeed;
    if (o.spinReverse) s.spinReverse = *o.spinReverse;
    if (o.shadowMode) s.shadowMode = *o.shadowMode;

    // Returns nothing for an option that was not given, so the stored duration stays. One duration
    // may be as long as the effect but not longer.
    const auto fieldsOf = [&](const std::optional<Duration>& d, const char* name) -> std::optional<int32_t> {
        if (!d) return std::nullopt;
        const int64_t fields = durationFields(*d, format);
        if (length > 0 && fields > int64_t(length)) {
            throw UsageError(std::string(name) + " " + d->text + " (" + std::to_string(fields) +
                             " fields) is longer than the effect (" + std::to_string(length) + " fields)");
        }
        // Matters when length is 0 or itself above the 32-bit range, since the check above then
        // does not keep the count within int32_t.
        if (fields > INT32_MAX) throw UsageError(std::string(name) + " " + d->text + " is too long");
        return int32_t(fields);
    };
    if (auto v = fieldsOf(o.flyInDuration, "--fly-in-duration")) s.flyInFields = *v;
    if (auto v = fieldsOf(o.flyOutDuration, "--fly-out-duration")) s.flyOutFields = *v;
    if (auto v = fieldsOf(o.fadeIn, "--fade-in")) s.fadeInFields = *v;
    if (auto v = fieldsOf(o.fadeOut, "--fade-out")) s.fadeOutFields = *v;
    // The sum is checked only if the command line set one of the two, but it uses the record's
    // values for both. With a length of 100 and a stored fly-out of 60, a fly-in of 50 fields
    // passes alone and fails here with 110. The sum is made in 64 bits so that it cannot overflow.
    if (length > 0 && (o.flyInDuration || o.flyOutDuration) &&
        int64_t(s.flyInFields) + s.flyOutFields > int64_t(length)) {
        throw UsageError("the fly-in and the fly-out (" + std::to_string(s.flyInFields) + " + " +
                         std::to_string(s.flyOutFields) + " fields) are longer than the effect (" +
                         std::to_string(length) + " fields)");
    }
    // The fades are checked apart from the flights, so a fade may overlap a flight.
    if (length > 0 && (o.fadeIn || o.fadeOut) &&
        int64_t(s.fadeInFields) + s.fadeOutFields > int64_t(length)) {
        throw UsageError("the fade-in and the fade-out (" + std::to_string(s.fadeInFields) + " + " +
                         std::to_string(s.fadeOutFields) + " fields) are longer than the effect (" +
                         std::to_string(length) + " fields)");
    }

    const auto texture = [&](const std::optional<std::string>& value, TextureReference& ref,
                             std::optional<std::string>& file, const char* what) {
        if (!value) return;
        if (isPoolPath(*value)) {
            setPoolPath(ref, *value, what);
            // Drops a picture file from a settings file, which would otherwise take precedence
            // over this pool path.
            file.reset();
            return;
        }
        std::error_code ec;
        // The error code makes a path that cannot be examined count as no file, instead of
        // throwing a filesystem exception.
        if (!fs::is_regular_file(*value, ec))
            throw UsageError(std::string(what) + ": no picture file " + *value);
        // The absolute path keeps its meaning when the settings are saved as JSON and loaded from
        // another directory.
        file = fs::absolute(*value, ec).lexically_normal().string();
    };
    texture(o.faceTexture, s.faceTexture, files.face, "--face-texture");
    texture(o.sideTexture, s.sideTexture, files.side, "--side-texture");
}

// ---- [SECTION] Checks --------------------------------------------------------------

void checkFont(const TitleSettings& s) {
    const std::u16string font16 = readText(s.fontName);
    const std::string font = titleTextToUtf8(font16, false);
    // An empty name and "Standard" are accepted without a lookup.
    if (font.empty() || font == "Standard") return;
    if (font[0] == '/') {
        FT_Face face = nullptr;
        // The face is obtained only to prove that the file opens, and is released at once. This
        // call takes the name in UTF-16, hence the two forms of the text.
        if (ftspObtainFace(font16.c_str(), &face) != 0) throw RunError("cannot open the font file " + font);
        ftspReleaseFace(face);
        return;
    }
    // The font service would quietly substitute another family for one that
    // is not installed; a command line asking for it by name means it.
    static const char* generic[] = {"sans-serif", "sans", "serif", "monospace", "mono", "cursive", "fantasy"};
    // A generic name stands for whichever family fontconfig is set up to use. The match then
    // carries that family's own name, so the comparison below would wrongly refuse it.
    for (const char* g : generic) {
        if (strcasecmp(font.c_str(), g) == 0) return;
    }
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) throw RunError("out of memory");
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.c_str()));
    // fontconfig requires both substitution steps before FcFontMatch. The null configuration means
    // the current one.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFontMatch gives the closest font even when the family is missing, so a result alone does
    // not prove that the family is installed; its names must be compared.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    std::string substitute;
    if (match) {
        FcChar8* family = nullptr;
        // A font can list several family names, for example in different languages, and a match
        // with one of them, ignoring case, is enough. The first is kept for the message. The
        // strings belong to match, so substitute takes a copy before the pattern is destroyed.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
            const char* name = reinterpret_cast<const char*>(family);
            if (i == 0) substitute = name;
            found = found || strcasecmp(name, font.c_str()) == 0;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    if (!found) {
        throw RunError("the font '" + font + "' is not installed" +
                       (substitute.empty() ? std::string() : " (the closest is '" + substitute + "')") +
                       "; name an installed family (fc-list : family), Standard, or a font file");
    }
}

// Reads each picture once so that a bad one ends the run early with a clear message. For picture
// files this must come after RunImagePool is constructed, because the images are read through the
// record's path, which is set there.
void checkTextures(const TitleSettings& s, const TextureFiles& files) {
    const struct {
        const TextureReference& ref;
        const std::optional<std::string>& file;
        const char* what;
    } textures[] = {{s.faceTexture, files.face, "face texture"}, {s.sideTexture, files.side, "side texture"}};
    for (const auto& t : textures) {
        // The cast relies on TextureReference having the same memory layout as
        // ZelTextureReference.
        HostImage* img =
            txGetOpImage(reinterpret_cast<const ZelTextureReference*>(&t.ref), ZEL_FORMAT_YUVA, 0);
        // The message names the user's own file when there is one, not its copy in the temporary
        // pool.
        if (!img) {
            throw RunError("cannot read the " + std::string(t.what) + " " +
                           (t.file ? *t.file : poolPathOf(t.ref)) +
                           (t.file ? " (JPEG and PNG pictures are read)"
                                   : " from the image pool " + std::string(zeltexGetPoolRoot())));
        }
        // The decoded image is not used; it is freed here so that the check leaves nothing
        // allocated.
        opFreeImage(img);
    }
}

// ---- [SECTION] RunImagePool -------------------------------------------------------

RunImagePool::RunImagePool(const TextureFiles& files, TitleSettings& s) {
    // Without picture files the current pool serves as it is. dir_ stays empty, which tells the
    // destructor that there is nothing to undo.
    if (!files.any()) return;
    // Kept as a copy before the root changes, since pool pictures named by the record are copied
    // from there.
    const fs::path oldRoot = zeltexGetPoolRoot();
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelhost-pool-XXXXXX";
    // mkdtemp replaces the six X characters in place, so templ then holds the name of the new
    // directory.
    if (!mkdtemp(templ.data()))
        throw RunError("cannot make a temporary image pool: " + std::string(std::strerror(errno)));
    dir_ = templ;
    const struct {
        TextureReference& ref;
        const std::optional<std::string>& file;
        const char* name;
    } textures[] = {{s.faceTexture, files.face, "face"}, {s.sideTexture, files.side, "side"}};
    // The destructor does not run when a constructor throws, so the handler below must remove the
    // directory itself.
    try {
        for (const auto& t : textures) {
            std::error_code ec;
            fs::path from, rel;
            if (t.file) {
                from = *t.file;
                // The copy gets a fixed short name, such as files/face, so its pool path fits into
                // the record however long the original path is.
                rel = fs::path("files") / t.name;
            } else {
                // A pool picture the record names keeps its path in the new pool.
                const std::string path = poolPathOf(t.ref);
                if (!isPoolPath(path) || path.find("..") != std::string::npos) continue;  // refused when read
                // The prefix is removed along with its final slash because joining an absolute
                // path would discard oldRoot. "/imagepool/a/b" is copied from a/b under the old
                // root to a/b under the new one.
                from = oldRoot / path.substr(std::strlen(kPoolPrefix));
                rel = path.substr(std::strlen(kPoolPrefix));
                if (!fs::is_regular_file(from, ec)) continue;  // reported by checkTextures
            }
            const fs::path to = fs::path(dir_) / rel;
            fs::create_directories(to.parent_path(), ec);
            // Overwriting is allowed because the face and the side may name the same pool picture,
            // and the second copy would otherwise fail.
            if (ec || !fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
                throw RunError("cannot copy " + from.string() +
                               " into the run's image pool: " + ec.message());
            }
            // Changes the caller's record, which keeps this path even after the pool is gone. Use
            // the record for rendering only while this object exists.
            if (t.file) setPoolPath(t.ref, std::string(kPoolPrefix) + rel.string(), t.name);
        }
        // The switch comes after all the copies, so a failed copy leaves the old pool in use.
        if (zeltexSetPoolRoot(dir_.c_str()) != 0) throw RunError("cannot use the image pool " + dir_);
    } catch (...) {
        // Errors from the removal are ignored so that the original exception reaches the caller.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        throw;
    }
}

// The object must live as long as pictures are read from the pool, since its end removes the
// directory with all the copies. The error code keeps remove_all from throwing out of the
// destructor.
RunImagePool::~RunImagePool() {
    if (dir_.empty()) return;
    zeltexSetPoolRoot(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

}  // namespace zh
