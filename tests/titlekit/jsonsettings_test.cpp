// jsonsettings_test.cpp: the JSON form of the settings record and the
// settings files: a saved record loads back byte for byte, a file written
// before reads as it always has, missing keys keep the record, and unknown
// keys, values of the wrong kind or range and oversized files are refused
// with a message naming the key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "failure.h"
#include "scratchdir.h"
#include "titlefields.h"
#include "titlesettings.h"

namespace {

// A frame here is two fields, so "10f" counts as 20 fields and "2s" as 100. loaded() uses this
// format unless a test passes another.
const zh::VideoFormat kPal{};                                                   // 50 fields a second
// With progressive scan a frame is one field: "10f" stays 10 and "2s" gives 50, half of what kPal
// gives for the same text.
const zh::VideoFormat kProgressive{1280, 720, {25, 1}, zh::Scan::Progressive};  // 25 fields a second

// Fills the whole record with 0x11, gaps between fields included. Used as the target of a load, it
// exposes a byte the loader left alone, which a zeroed target would hide wherever the expected
// value is 0.
TitleSettings patterned() {
    TitleSettings s;
    std::memset(&s, 0x11, sizeof s);
    return s;
}

// Equal records, or the offset of the first byte that differs.
::testing::AssertionResult sameBytes(const TitleSettings& a, const TitleSettings& b) {
    // The comparison runs over raw bytes rather than fields because unusual() holds NaNs: a NaN
    // never compares equal to itself as a float, while its bytes do. It also covers bytes that no
    // named field owns.
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    for (size_t i = 0; i < sizeof a; ++i) {
        // Stops at the first difference. The offset can be matched against the layout of
        // TitleSettings to find the field at fault.
        if (x[i] != y[i]) return ::testing::AssertionFailure() << "the records differ at offset " << i;
    }
    return ::testing::AssertionSuccess();
}

// Sets the tag, size, two words and path, and leaves serviceData as the caller had it. The path
// must fit t.path with its terminator, since strcpy checks no bound; bytes behind the terminator
// also keep their old values, so callers start from a zeroed record.
void setTexture(TextureReference& t, uint32_t word1, uint32_t word2, const char* path) {
    t.tag[0] = 'X', t.tag[1] = 'T';
    t.recordSize = 112;
    t.serviceWord1 = word1;
    t.serviceWord2 = word2;
    std::strcpy(t.path, path);
}

// The record the plug-in makes of a never-written one.
TitleSettings pluginDefaults() {
    // Zeroing first matters: the fields not assigned below are the ones kDefaultsJson shows as
    // "none", 0, false or 0.0.
    TitleSettings s{};
    // U+E00E separates lines inside the record; the JSON form shows it as \n, giving
    // "Solvane\nQuillon".
    zh::writeText(s.titleText, u"Solvane\uE00EQuillon");
    zh::writeText(s.fontName, u"Standard");
    s.textSize = 130;
    // The first word is printed in decimal as "attributes" (0xDDFF00FF is 3724476671) and the
    // second as "serial".
    setTexture(s.faceTexture, 0xDDFF00FF, 78208, "/imagepool/color/sys/colorful_plasma_smooth_w.jpg");
    setTexture(s.sideTexture, 0x80FF00FF, 125824, "/imagepool/grey/sys/gold_smooth.jpg");
    s.depthTenths = 7;
    s.alignment = 1;
    s.lineSpacing = 80;
    s.restPosition[2] = -15;
    s.spinSpeed = 1;
    // These appear in the JSON as the -1.0 widths of "bevel" and "outline", not under "reserved".
    s.reservedVector[0] = s.reservedVector[1] = -1;
    s.reservedCount = 32;
    // The JSON lists the four colours in decimal, so 0x007F7F7F becomes 8355711. The second one,
    // 0x00323232, is there as 3289650 and its value also shows as the outline colour "#323232".
    s.reservedColours[0] = 0x007F7F7F, s.reservedColours[1] = 0x00323232;
    s.reservedColours[2] = 0x007F7F7F, s.reservedColours[3] = 0x00FFFFFF;
    return s;
}

// The plug-in's defaults as `zelhost settings` has always printed them.
const char* const kDefaultsJson = R"({
  "title": "Solvane\nQuillon",
  "font": "Standard",
  "size": 130,
  "depth": 7,
  "alignment": "center",
  "lineSpacing": 80,
  "shaping": false,
  "position": [
    0.0,
    0.0,
    -15.0
  ],
  "rotation": [
    0.0,
    0.0,
    0.0
  ],
  "faceTexture": {
    "path": "/imagepool/color/sys/colorful_plasma_smooth_w.jpg",
    "kind": "XT",
    "recordSize": 112,
    "attributes": 3724476671,
    "serial": 78208,
    "reserved": "00000000000000000000000000000000000000000000000000000000000000000000"
  },
  "sideTexture": {
    "path": "/imagepool/grey/sys/gold_smooth.jpg",
    "kind": "XT",
    "recordSize": 112,
    "attributes": 2164195583,
    "serial": 125824,
    "reserved": "00000000000000000000000000000000000000000000000000000000000000000000"
  },
  "flyIn": {
    "direction": "none",
    "depth": "none",
    "fields": 0
  },
  "flyOut": {
    "direction": "none",
    "depth": "none",
    "fields": 0
  },
  "spin": {
    "axes": "none",
    "speed": "normal",
    "reverse": false
  },
  "fadeIn": {
    "fields": 0
  },
  "fadeOut": {
    "fields": 0
  },
  "reserved": {
    "colours": [
      8355711,
      3289650,
      8355711,
      16777215
    ],
    "padding": "0000",
    "duration1": 0,
    "duration2": 0,
    "count": 32
  },
  "bevel": {
    "width": -1.0,
    "segments": 0.0
  },
  "outline": {
    "width": -1.0,
    "colour": "#323232"
  },
  "shadowMode": 0
}
)";

// Values away from every default, including numbers without a name, a
// value no finite float has and bytes the host never looks at.
TitleSettings unusual() {
    // Fields not set below stay zero, so the round trip compares defined bytes throughout.
    TitleSettings s{};
    // The title tests the text conversion: a backslash that JSON must escape, a letter outside
    // ASCII, and a line separator at the very end, which must not be trimmed.
    zh::writeText(s.titleText, u"Zwei\uE00EZeilen \\ und \u00DFchen\uE00E");
    zh::writeText(s.fontName, u"/fonts/Some Face.otf");
    s.textSize = 65535;
    setTexture(s.faceTexture, 1, 2, "/imagepool/a/b.png");
    // The bytes run 0, 7, 14 and so on, all different, so a byte that is shifted, swapped or
    // dropped on the way through the JSON breaks the comparison.
    for (uint8_t i = 0; i < sizeof s.faceTexture.serviceData; ++i)
        s.faceTexture.serviceData[i] = uint8_t(i * 7);
    // The side texture names no picture at all: its path is empty.
    s.sideTexture.tag[0] = 'A', s.sideTexture.tag[1] = 'b';
    // The largest 32-bit value; it survives only if the number is handled as unsigned from end to
    // end.
    s.sideTexture.recordSize = 0xFFFFFFFF;
    s.padding[0] = 0xAB, s.padding[1] = 0x01;
    // Above 2147483647, so a detour through a signed 32-bit integer would change it.
    s.depthTenths = 4000000000u;
    // The names left, center and right cover 0 to 2 only, so 7 has to travel as a number.
    s.alignment = 7;
    s.lineSpacing = 5;
    // 0.1f has no exact decimal form, so enough digits must be written to get the same float back.
    // JSON has no number for NaN, yet its bytes must return too.
    s.restPosition[0] = 0.1f, s.restPosition[1] = std::nanf(""), s.restPosition[2] = -99.75f;
    s.restRotation[0] = 359.5f, s.restRotation[1] = 1e-3f, s.restRotation[2] = 180;
    s.flyInDirection = 3, s.flyInDepth = 2, s.flyInFields = 12345;
    s.flyOutDirection = 99, s.flyOutDepth = -1, s.flyOutFields = -4;
    s.spinAxes = 6, s.spinSpeed = 9;
    s.fadeInFields = 2, s.fadeOutFields = INT32_MAX;
    // Neither 0 nor 1: writing the switch as plain true or false would lose the 3.
    s.spinReverse = 3;
    s.shadowMode = 5;
    s.reservedDuration1 = INT32_MIN, s.reservedDuration2 = 77;
    s.reservedVector[0] = std::nanf(""), s.reservedVector[1] = 2.5f, s.reservedVector[2] = -1;
    // -8 has bits other than bit 0 set, so "shaping" must carry it as a number.
    s.reservedCount = 1, s.textOptions = -8;
    s.reservedColours[0] = 0, s.reservedColours[1] = 0xFFFFFFFF, s.reservedColours[2] = 3;
    s.reservedColours[3] = 0x00ABCDEF;
    return s;
}

// Parses text over a copy of the given record and returns the copy, so the caller's record stays
// as it was and absent keys show its values. The name "t.json" is what the expected error messages
// quote. A RunError from the parser passes straight through to the caller.
TitleSettings loaded(const std::string& text, TitleSettings into, const zh::VideoFormat& format = kPal,
                     zh::TextureFiles* files = nullptr) {
    // Takes the picture files when the caller wants none. Both branches of the conditional below
    // are lvalues of one type, so a caller's own object is handed on itself, not a copy, and can
    // be checked afterwards.
    zh::TextureFiles none;
    zh::parseJsonSettings(text, "t.json", format, into, files ? *files : none);
    return into;
}

// ---- Save and load ------------------------------------------------------------------

TEST(JsonForm, DefaultsAreWrittenAndReadAsAlways) {
    // The first check compares the complete text, so key order, indentation and the final newline
    // are fixed as well. The second reads that same text over the 0x11 pattern, so the defaults
    // must come from the file and not from the target.
    const zh::TextureFiles noFiles;
    EXPECT_EQ(zh::jsonSettingsText(pluginDefaults(), noFiles), kDefaultsJson);
    EXPECT_TRUE(sameBytes(loaded(kDefaultsJson, patterned()), pluginDefaults()));
}

TEST(JsonForm, SavedRecordLoadsBackByteForByte) {
    const zh::TextureFiles noFiles;
    for (const TitleSettings& original : {pluginDefaults(), unusual()}) {
        const std::string text = zh::jsonSettingsText(original, noFiles);
        // Loaded over a record holding other bytes everywhere: every byte of
        // the record has its place in the JSON form.
        EXPECT_TRUE(sameBytes(loaded(text, patterned()), original)) << text;
    }
}

// A picture file is held in TextureFiles, not in the record: the side path must come back in
// `back.side` while the record stays byte for byte the same.
TEST(JsonForm, PictureFilesTravelBesideTheRecord) {
    TitleSettings original = pluginDefaults();
    zh::TextureFiles files;
    files.side = "/pictures/side wall.png";
    const std::string text = zh::jsonSettingsText(original, files);

    zh::TextureFiles back;
    back.face = "/stale.png";  // a pool path in the file replaces an earlier picture file
    const TitleSettings s = loaded(text, original, kPal, &back);
    EXPECT_TRUE(sameBytes(s, original));
    EXPECT_FALSE(back.face);
    EXPECT_EQ(back.side, "/pictures/side wall.png");
}

// The text options word: "shaping" holds it as true or false (bit 0 alone,
// or nothing), as a number when other bits are set. Files written before
// the key had the word under reserved.word; they load as they did, and the
// key of today wins over it.
TEST(JsonForm, ShapingIsTheTextOptionsBit) {
    // The searched strings include the line break and two-space indent before the key and the
    // comma after the value, so only a top-level "shaping" with exactly that value matches.
    const zh::TextureFiles noFiles;
    TitleSettings on = pluginDefaults();
    on.textOptions = QUILLON_TEXT_SHAPED;
    EXPECT_NE(zh::jsonSettingsText(on, noFiles).find("\n  \"shaping\": true,\n"), std::string::npos);
    TitleSettings other = pluginDefaults();
    // 6 is bits 1 and 2 without bit 0, so neither true nor false would describe it.
    other.textOptions = 6;
    EXPECT_NE(zh::jsonSettingsText(other, noFiles).find("\n  \"shaping\": 6,\n"), std::string::npos);

    const struct {
        const char* json;
        // The word before loading and the word expected after it. true and false replace the whole
        // word instead of changing bit 0: 4 becomes 1, not 5, and 5 becomes 0, not 4. The last two
        // cases give both keys in either order, and "shaping" wins each time.
        int32_t before, after;
    } cases[] = {
        {R"({"shaping": true})", 4, 1},
        {R"({"shaping": false})", 5, 0},
        {R"({"shaping": -8})", 1, -8},
        {R"({"reserved": {"word": 1}})", 0, 1},
        {R"({"reserved": {"word": 7}, "shaping": false})", 0, 0},
        {R"({"shaping": 2, "reserved": {"word": 7}})", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        TitleSettings into = patterned();
        into.textOptions = c.before;
        // Copied before the load, with only the options word changed, so the comparison also
        // proves that no other byte moved.
        TitleSettings expected = into;
        expected.textOptions = c.after;
        EXPECT_TRUE(sameBytes(loaded(c.json, into), expected));
    }

    // The defaults as they were written before: the word under "reserved".
    std::string former = kDefaultsJson;
    // Builds the older form by text edits: the "shaping" line is cut out, and "word" goes in
    // behind "count", the last key of its group, which is why the inserted text starts with a
    // comma.
    const std::string key = "  \"shaping\": false,\n", count = "    \"count\": 32";
    ASSERT_NE(former.find(key), std::string::npos);
    former.erase(former.find(key), key.size());
    former.insert(former.find(count) + count.size(), ",\n    \"word\": 0");
    EXPECT_TRUE(sameBytes(loaded(former, patterned()), pluginDefaults()));
}

// "slow" stands for 0. The "spin" group is present but holds only "speed", so its axes and reverse
// must keep the 0x11 pattern: keeping works key by key, not group by group.
TEST(JsonForm, MissingKeysKeepTheRecord) {
    TitleSettings expected = patterned();
    expected.textSize = 40;
    expected.spinSpeed = 0;
    EXPECT_TRUE(sameBytes(loaded(R"({"size": 40, "spin": {"speed": "slow"}})", patterned()), expected));
    EXPECT_TRUE(sameBytes(loaded("{}", patterned()), patterned()));
}

// One JSON text, the format it is read under, and the field counts expected for three of the
// durations.
struct DurationCase {
    const char* name;
    const char* json;
    zh::VideoFormat format;
    int32_t flyIn, flyOut, fadeOut;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of its bytes.
void PrintTo(const DurationCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonDurations : public ::testing::TestWithParam<DurationCase> {};

TEST_P(JsonDurations, CountFieldsOfTheFormat) {
    const DurationCase& c = GetParam();
    // Starts from a zeroed record, so a duration the JSON doesn't mention is expected as 0, as in
    // the last two columns of "both_keys".
    const TitleSettings s = loaded(c.json, TitleSettings{}, c.format);
    EXPECT_EQ(s.flyInFields, c.flyIn);
    EXPECT_EQ(s.flyOutFields, c.flyOut);
    EXPECT_EQ(s.fadeOutFields, c.fadeOut);
}

// Mixes the accepted forms: seconds, a bare number, which counts fields and so is 7 under both
// formats, and frames. It also shows that "fields" takes a text with a unit.
const char* const kDurations =
    R"({"flyIn": {"duration": "2s"}, "flyOut": {"fields": 7}, "fadeOut": {"fields": "10f"}})";

// The lambda turns each case's name into part of the test's name, so names must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonDurations,
    ::testing::Values(DurationCase{"interlaced", kDurations, kPal, 100, 7, 20},
                      DurationCase{"progressive", kDurations, kProgressive, 50, 7, 10},
                      // Both keys given: "duration" is read last.
                      DurationCase{"both_keys", R"({"flyIn": {"duration": 3, "fields": 9}})", kPal, 3, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Refused ------------------------------------------------------------------------

struct RefusedCase {
    const char* name;
    // A std::string and not a pointer, because some cases are joined together at run time, such as
    // the title of 1001 characters.
    std::string json;
    std::string message;
};

// Prints the name alone, which keeps the very long texts of some cases out of the test output.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonRefused : public ::testing::TestWithParam<RefusedCase> {};

// Compares the whole message, so the file name, the dotted path of the key and the reason are all
// fixed; rewording a message in the parser means changing its case here.
TEST_P(JsonRefused, NamesTheKey) {
    const RefusedCase& c = GetParam();
    EXPECT_EQ(zhtest::failureOf<zh::RunError>([&] { loaded(c.json, TitleSettings{}); }), c.message);
}

// "/imagepool/" is 11 bytes and 54 more make 65, one past the limit of 64.
const std::string kLongPool = "/imagepool/" + std::string(54, 'p');  // 65 bytes

// Several cases sit one step past a limit: 65536 for the size, 1001 characters of title, 81 of
// font. Others would wrap if merely cast, such as -1 for the unsigned depth or 4294967295 for the
// signed word. "1e8s" is 5,000,000,000 fields at 50 a second, more than an int32_t holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRefused,
    ::testing::Values(
        RefusedCase{"unknown_key", R"({"title": "x", "colour": 1})",
                    "settings file t.json: colour: unknown key"},
        RefusedCase{"unknown_in_group", R"({"flyIn": {"speed": 1}})",
                    "settings file t.json: flyIn.speed: unknown key"},
        RefusedCase{"unknown_in_texture", R"({"faceTexture": {"name": "x"}})",
                    "settings file t.json: faceTexture.name: unknown key"},
        RefusedCase{"alias_outside_durations", R"({"spin": {"duration": 1}})",
                    "settings file t.json: spin.duration: unknown key"},
        RefusedCase{"top_level_array", "[1]", "settings file t.json: top level: expected an object"},
        RefusedCase{"group_not_object", R"({"fadeIn": 5})",
                    "settings file t.json: fadeIn: expected an object"},
        RefusedCase{"size_range", R"({"size": 65536})", "settings file t.json: size: expected 0 to 65535"},
        RefusedCase{"size_negative", R"({"depth": -1})",
                    "settings file t.json: depth: expected 0 to 4294967295"},
        RefusedCase{"size_kind", R"({"size": "big"})", "settings file t.json: size: expected a whole number"},
        RefusedCase{
            "named", R"({"alignment": "middle"})",
            "settings file t.json: alignment: bad value 'middle' for alignment: expected left, center, "
            "right or 0 to 2"},
        RefusedCase{
            "fly_name", R"({"flyOut": {"direction": "from-left"}})",
            "settings file t.json: flyOut.direction: bad value 'from-left' for flyOut: expected a movement "
            "(none, up, up-right, right, down-right, down, down-left, left, up-left), to-left, to-top, ... "
            "or 0 to 8"},
        RefusedCase{
            "spin_name", R"({"spin": {"axes": "q"}})",
            "settings file t.json: spin.axes: bad value 'q' for spin.axes: expected none, x, y, z, xy, yz, "
            "xz, xyz or 0 to 7"},
        RefusedCase{"title_long", "{\"title\": \"" + std::string(1001, 'x') + "\"}",
                    "settings file t.json: title: at most 1000 characters"},
        RefusedCase{"font_long", "{\"font\": \"" + std::string(81, 'f') + "\"}",
                    "settings file t.json: font: at most 80 characters"},
        RefusedCase{"text_kind", R"({"title": 5})", "settings file t.json: title: expected a text"},
        RefusedCase{"triple_short", R"({"position": [1, 2]})",
                    "settings file t.json: position: expected three numbers"},
        RefusedCase{"triple_kind", R"({"reserved": {"vector": [1, "a", 2]}})",
                    "settings file t.json: reserved.vector: expected a number"},
        RefusedCase{"duration_text", R"({"fadeIn": {"duration": "soon"}})",
                    "settings file t.json: fadeIn.duration: bad value 'soon' for fadeIn.duration: expected a "
                    "duration such as 2.5s (seconds), 50f (frames) or 100fields"},
        RefusedCase{"duration_too_long", R"({"fadeIn": {"duration": "1e8s"}})",
                    "settings file t.json: fadeIn.duration: bad value '1e8s' for fadeIn.duration: too long"},
        RefusedCase{"switch_kind", R"({"spin": {"reverse": "x"}})",
                    "settings file t.json: spin.reverse: expected a whole number"},
        RefusedCase{"shaping_kind", R"({"shaping": "on"})",
                    "settings file t.json: shaping: expected true, false or a whole number"},
        RefusedCase{"former_word_range", R"({"reserved": {"word": 4294967295}})",
                    "settings file t.json: reserved.word: expected -2147483648 to 2147483647"},
        RefusedCase{"hex_digits", R"({"reserved": {"padding": "1"}})",
                    "settings file t.json: reserved.padding: expected 4 hex digits"},
        RefusedCase{"words_count", R"({"reserved": {"colours": [1, 2]}})",
                    "settings file t.json: reserved.colours: expected four numbers"},
        RefusedCase{"words_range", R"({"reserved": {"colours": [1, 2, 3, -1]}})",
                    "settings file t.json: reserved.colours: expected 0 to 4294967295"},
        RefusedCase{"texture_kind", R"({"sideTexture": {"kind": "XYZ"}})",
                    "settings file t.json: sideTexture.kind: expected two characters"},
        RefusedCase{"pool_path_long", "{\"faceTexture\": {\"path\": \"" + kLongPool + "\"}}",
                    "settings file t.json: faceTexture.path: the image-pool path '" + kLongPool +
                        "' for faceTexture is longer than 64 bytes"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(JsonRefused, TextThatIsNoJson) {
    const std::string message = zhtest::failureOf<zh::RunError>([] { loaded("{nope", TitleSettings{}); });
    // rfind with position 0 matches only at the start, so this is a prefix test; the detail after
    // the colon is left open.
    EXPECT_EQ(message.rfind("settings file t.json is not valid JSON: ", 0), 0u) << message;
}

// A text of many keys is refused at its cap, before any key is looked at
// (reading it into the ordered form took quadratic time: 80,000 keys, 10 s).
TEST(JsonRefused, ManyKeysStopAtTheValueCap) {
    // None of these keys is a known one, so getting the message about the cap, and not "unknown
    // key", shows that the values are counted first.
    std::string text = "{";
    for (int i = 0; i < 80000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    text += "}";
    EXPECT_EQ(zhtest::failureOf<zh::RunError>([&] { loaded(text, TitleSettings{}); }),
              "settings file t.json holds more than 4096 values");
    // Up to the cap, a valid key given many times is read as JSON reads it: the last one counts.
    std::string repeated = "{";
    // 4000 values stay below the cap of 4096. They cycle from 10 to 409, so the first (10) and the
    // last (409) differ and the check can tell which one was kept.
    for (int i = 0; i < 4000; ++i)
        repeated += (i ? ",\"size\":" : "\"size\":") + std::to_string(10 + i % 400);
    repeated += "}";
    EXPECT_EQ(loaded(repeated, TitleSettings{}).textSize, uint32_t(10 + 3999 % 400));
}

// ---- Settings files --------------------------------------------------------------------

class SettingsFiles : public ::testing::Test {
  protected:
    // Binary mode keeps the bytes as given. The stream is a temporary, destroyed at the end of its
    // statement, so the file is flushed and closed before its path is returned.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // GoogleTest builds a new fixture object for each test, so tests don't share this member.
    zhtest::ScratchDir dir;
};

// Takes the same record as the in-memory round trip through the functions that write and open a
// real file; `files` is empty when saved.
TEST_F(SettingsFiles, JsonRoundTripThroughAFile) {
    const TitleSettings original = unusual();
    zh::TextureFiles files;
    zh::saveJsonSettings(dir.path("s.json"), original, files);
    TitleSettings back = patterned();
    zh::loadJsonSettings(dir.path("s.json"), kPal, back, files);
    EXPECT_TRUE(sameBytes(back, original));
}

// The stored form is the bare record, so its file must have exactly the record's size, 2524 bytes.
TEST_F(SettingsFiles, StoredRecordRoundTrip) {
    const TitleSettings original = unusual();
    zh::saveRawSettings(dir.path("s.bin"), original);
    TitleSettings back = patterned();
    zh::loadRawSettings(dir.path("s.bin"), back);
    EXPECT_TRUE(sameBytes(back, original));
}

TEST_F(SettingsFiles, SizesAndReadErrorsAreRefused) {
    TitleSettings s{};
    zh::TextureFiles files;
    // The title alone fills the limit and the JSON around it adds 13 bytes. The title is also far
    // beyond 1000 characters, so the expected message shows that the file's size is checked before
    // its content.
    const std::string big =
        write("big.json", "{\"title\": \"" + std::string(zh::kMaxJsonSettingsBytes, 'x') + "\"}");
    EXPECT_EQ(zhtest::failureOf<zh::RunError>([&] { zh::loadJsonSettings(big, kPal, s, files); }),
              "the settings file " + big + " is larger than 1048576 bytes");
    // 2524 + 100 = 2624 bytes: surplus bytes are refused, not ignored.
    const std::string longer = write("long.bin", std::string(sizeof(TitleSettings) + 100, '\0'));
    EXPECT_EQ(zhtest::failureOf<zh::RunError>([&] { zh::loadRawSettings(longer, s); }),
              "the settings file " + longer + " has 2624 bytes, not 2524");
    const std::string shorter = write("short.bin", "short");
    EXPECT_EQ(zhtest::failureOf<zh::RunError>([&] { zh::loadRawSettings(shorter, s); }),
              "the settings file " + shorter + " has 5 bytes, not 2524");
    // A directory has a path but can't be read as a file. The expected text is the system's own
    // for that error, so the failure must be reported as a read error and not as a wrong size or
    // bad JSON.
    EXPECT_EQ(zhtest::failureOf<zh::RunError>([&] { zh::loadRawSettings(dir.dir(), s); }),
              "cannot read the settings file " + dir.dir() + ": Is a directory");
    EXPECT_EQ(zhtest::failureOf<zh::RunError>([&] { zh::loadJsonSettings(dir.dir(), kPal, s, files); }),
              "cannot read the settings file " + dir.dir() + ": Is a directory");
}

}  // namespace
