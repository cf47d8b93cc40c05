// overrides_test.cpp: one key of the JSON form set from outside (--set
// KEY=VALUE) and title templates with slots. An override leaves the record
// exactly as a settings file holding that value does; unknown keys and bad
// values are refused with one line naming them; every shipped template
// loads, fills its slots and refuses slots it lacks; a template file with
// an undeclared or unused slot is refused.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "failure.h"
#include "scratchdir.h"
#include "templates.h"
#include "titlefields.h"

namespace {

namespace fs = std::filesystem;
// The default-built format, passed wherever settings are applied. Under it a second counts 50
// fields: the spelling tests see 10s reported as 500 fields.
const zh::VideoFormat kPal{};

// Sets all bytes to 0x11, padding included, so that two records can be compared whole with memcmp.
// A zeroed record would hide an override that writes 0 or false; over this pattern such a write
// shows.
TitleSettings patterned() {
    TitleSettings s;
    std::memset(&s, 0x11, sizeof s);
    return s;
}

// Reads the title back out of the record as UTF-8, so the tests compare what was stored and not
// what was passed in.
std::string titleOf(const TitleSettings& s) {
    return zh::titleTextToUtf8(zh::readText(s.titleText), false);
}

struct OverrideCase {
    const char* key;
    const char* value;  // as --set takes it
    const char* json;   // the same value in a settings file
};

TEST(Overrides, LandInTheRecordAsTheSameValueFromAFile) {
    // A plain word needs no quotes, while a value in quotes is read as a JSON string, so the
    // backslash and n in the third row become a line break. A dotted key such as flyIn.direction
    // stands for one member of a nested object, and flyIn alone takes the whole object.
    const OverrideCase cases[] = {
        {"size", "130", R"({"size": 130})"},
        {"title", "Evening", R"({"title": "Evening"})"},
        {"title", "\"Two\\nlines\"", R"({"title": "Two\nlines"})"},
        {"title", "Ünïcode “quotes”", R"({"title": "Ünïcode “quotes”"})"},
        {"alignment", "right", R"({"alignment": "right"})"},
        {"alignment", "2", R"({"alignment": 2})"},
        {"position", "[1.5, -2, -20]", R"({"position": [1.5, -2, -20]})"},
        {"flyIn.direction", "from-left", R"({"flyIn": {"direction": "from-left"}})"},
        {"flyIn.fields", "2s", R"({"flyIn": {"fields": "2s"}})"},
        {"flyIn.duration", "50", R"({"flyIn": {"duration": 50}})"},
        {"flyIn", R"({"direction": "up", "fields": "1s"})",
         R"({"flyIn": {"direction": "up", "fields": "1s"}})"},
        {"spin.reverse", "true", R"({"spin": {"reverse": true}})"},
        {"shaping", "true", R"({"shaping": true})"},
        {"faceTexture.path", "/imagepool/grey/sys/gold_smooth.jpg",
         R"({"faceTexture": {"path": "/imagepool/grey/sys/gold_smooth.jpg"}})"},
        {"reserved.colours", "[1, 2, 3, 4]", R"({"reserved": {"colours": [1, 2, 3, 4]}})"},
        {"reserved.vector", "[0.5, null, 3]", R"({"reserved": {"vector": [0.5, null, 3]}})"},
    };
    for (const OverrideCase& c : cases) {
        // Both records start from the same bytes, so whatever neither call writes agrees, and a
        // difference can only come from the key under test.
        TitleSettings fromSet = patterned(), fromFile = patterned();
        zh::TextureFiles filesSet, filesFile;
        zh::applyJsonOverride(c.key, c.value, "--set", kPal, fromSet, filesSet);
        zh::parseJsonSettings(c.json, "case", kPal, fromFile, filesFile);
        EXPECT_EQ(std::memcmp(&fromSet, &fromFile, sizeof fromSet), 0) << c.key << "=" << c.value;
        const TitleSettings before = patterned();
        // Equal results would also come from two calls that wrote nothing, hence this second
        // comparison with an untouched record. A new row needs a value that differs from the 0x11
        // pattern.
        EXPECT_NE(std::memcmp(&fromSet, &before, sizeof fromSet), 0) << c.key << " changed nothing";
    }
}

TEST(Overrides, LaterOnesWinAndOthersStay) {
    TitleSettings s = patterned();
    zh::TextureFiles files;
    zh::applyJsonOverride("size", "100", "--set", kPal, s, files);
    zh::applyJsonOverride("depth", "3", "--set", kPal, s, files);
    // The second size replaces the first, 100 giving way to 120, and must leave the depth set
    // between them at 3. Each call changes the record it is given and does not start afresh.
    zh::applyJsonOverride("size", "120", "--set", kPal, s, files);
    EXPECT_EQ(s.textSize, 120);
    EXPECT_EQ(s.depthTenths, 3);
}

TEST(Overrides, RefusedWithOneLineNamingKeyAndValue) {
    // Longer than the 1000 characters a title may have. The string is declared before the table
    // because the table keeps a pointer into it.
    const std::string kLongTitle(1200, 'x');
    // A message starts with the override as it was typed and then gives the reason. For a fault
    // inside an object value the reason carries the full path, flyIn.bogus, and a very long value
    // is cut short with dots.
    const struct {
        const char* key;
        const char* value;
        const char* message;
    } cases[] = {
        {"sise", "130",
         "--set sise=130: unknown settings key sise (the keys are those of a settings file as zelhost "
         "settings "
         "prints it)"},
        {"flyIn.speed", "1",
         "--set flyIn.speed=1: unknown settings key flyIn.speed (the keys are those of a "
         "settings file as zelhost settings prints it)"},
        {"size", "abc", "--set size=abc: expected a whole number"},
        {"alignment", "middle",
         "--set alignment=middle: bad value 'middle' for alignment: expected left, center, "
         "right or 0 to 2"},
        {"position", "[1, 2]", "--set position=[1, 2]: expected three numbers"},
        {"flyIn", R"({"bogus": 1})", R"(--set flyIn={"bogus": 1}: flyIn.bogus: unknown key)"},
        {"title", kLongTitle.c_str(),
         "--set title=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...: at most 1000 characters"},
    };
    for (const auto& c : cases) {
        TitleSettings s = patterned();
        zh::TextureFiles files;
        // A bad override is a UsageError. A template file that does not load, further down, is a
        // RunError, so callers can tell the two apart by type.
        const std::string got = zhtest::failureOf<zh::UsageError>(
            [&] { zh::applyJsonOverride(c.key, c.value, "--set", kPal, s, files); });
        EXPECT_EQ(got, c.message);
        EXPECT_EQ(got.find('\n'), std::string::npos);
    }
}

TEST(Overrides, KeysAreThoseOfTheForm) {
    // A group such as flyIn is a key in its own right beside its members, which is what lets an
    // override set the whole object.
    for (const char* key : {"title", "flyIn", "flyIn.direction", "flyIn.duration", "reserved.padding"})
        EXPECT_TRUE(zh::isJsonSettingsKey(key)) << key;
    // Refused here are names the form lacks, an empty part before or after the dot, and a path
    // below a plain value, as in size.x. The word template belongs to template files and is no
    // setting.
    for (const char* key : {"name", "flyIn.", "flyIn.bogus", ".size", "size.x", "template"})
        EXPECT_FALSE(zh::isJsonSettingsKey(key)) << key;
    // Every key the form lists is one an override takes.
    for (const std::string& key : zh::jsonSettingsKeys()) EXPECT_TRUE(zh::isJsonSettingsKey(key)) << key;
}

// ---- Templates --------------------------------------------------------------------------

const std::string kShipped = std::string(VX_SOURCE_DIR) + "/titlekit/templates";

TEST(Templates, EveryShippedOneLoadsAndFillsItsSlots) {
    const std::vector<zh::TitleTemplate> all = zh::templatesIn(kShipped);
    // Stops the test when the directory yields too few templates; over an empty list the loop
    // below would pass without checking anything.
    ASSERT_GE(all.size(), 4u);
    for (const zh::TitleTemplate& t : all) {
        SCOPED_TRACE(t.name());
        EXPECT_FALSE(t.description().empty());
        ASSERT_FALSE(t.slots().empty());
        TitleSettings defaults{}, filled{};
        zh::TextureFiles files;
        // With no values given, each slot falls back to its default text. The result goes into a
        // record of its own, to be compared with the filled one at the end.
        t.apply({}, kPal, defaults, files);
        std::map<std::string, std::string> values;
        // Picks a value by the look of the default text: a default like 5s starts with a digit and
        // ends in s, so it gets 3s, while a slot called name gets <name>, which is easy to find
        // again in the title.
        for (const zh::TemplateSlot& s : t.slots()) {
            EXPECT_FALSE(s.help.empty()) << s.name;
            EXPECT_FALSE(s.defaultText.empty()) << s.name;
            // Duration slots take a duration; text slots a marked text.
            values[s.name] =
                s.defaultText.back() == 's' && std::isdigit(s.defaultText[0]) ? "3s" : "<" + s.name + ">";
        }
        t.apply(values, kPal, filled, files);
        const std::string title = titleOf(filled);
        for (const auto& [name, value] : values) {
            // A duration does not show up in the title, so only the marked texts are searched for.
            // A shipped template must therefore use each of its text slots in the title.
            if (value[0] == '<') {
                EXPECT_NE(title.find(value), std::string::npos) << name << " in " << title;
            }
        }
        // A brace left in the title would be a slot that was not filled, so the shipped titles
        // cannot contain literal braces.
        EXPECT_EQ(title.find('{'), std::string::npos) << title;
        EXPECT_NE(titleOf(defaults), title);
    }
}

TEST(Templates, ValuesGoInAsTheyAreAndUnknownSlotsAreRefused) {
    const zh::TitleTemplate t = zh::TitleTemplate::load(kShipped + "/name-role.json");
    TitleSettings s{};
    zh::TextureFiles files;
    // The value for name looks like a slot itself and holds quotes and a line break. It must come
    // out unchanged, so filled-in text is not searched for slots again and cannot break the JSON
    // around it.
    t.apply({{"name", "{role} \"quoted\"\nand more"}, {"role", "Camera"}}, kPal, s, files);
    EXPECT_EQ(titleOf(s), "{role} \"quoted\"\nand more\nCamera");
    EXPECT_EQ(zhtest::failureOf<zh::UsageError>([&] {
                  t.apply({{"nmae", "x"}}, kPal, s, files);
              }),
              "the template name-role has no slot nmae");
    // A filled title past the record's length is the settings' refusal.
    EXPECT_NE(zhtest::failureOf<zh::RunError>([&] {
                  t.apply({{"name", std::string(100000, 'x')}}, kPal, s, files);
              }).find("at most 1000 characters"),
              std::string::npos);
}

TEST(Templates, BadTemplateFilesAreRefused) {
    zhtest::ScratchDir dir;
    // The rows break one rule each: a slot used but not declared, declared but not used, named
    // like a setting, or spelt with a capital, then an unknown key, a wrong type, a bad setting
    // and JSON that stops early.
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {R"({"title": "{name}"})", "{name} is no slot of the template"},
        {R"({"template": {"slots": {"name": {}}}, "title": "x"})",
         "the slot name is used in none of the texts"},
        {R"({"template": {"slots": {"size": {}}}, "title": "{size}"})", "is a settings key or a job column"},
        {R"({"template": {"slots": {"Name": {}}}, "title": "{Name}"})", "a slot's name is a-z"},
        {R"({"template": {"slot": {}}, "title": "x"})", "template.slot: unknown key"},
        {R"({"template": {"slots": {"n": {"help": 3}}}, "title": "{n}"})", "expected a text"},
        {R"({"template": {}, "size": "big"})", "size: expected a whole number"},
        {R"({"template": {}, )", "not valid JSON"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.path("t.json");
        // The stream is a temporary that closes at the end of the statement, so the text is
        // written out before the load. Opening it again empties the file left by the previous row.
        std::ofstream(path) << c.text;
        // Only the load runs here and nothing is applied, so even the bad size in the table has to
        // be found while the file is read.
        const std::string got = zhtest::failureOf<zh::RunError>([&] { zh::TitleTemplate::load(path); });
        EXPECT_NE(got.find(c.why), std::string::npos) << c.text << ": " << got;
    }
    // Braces that name no possible slot are text.
    const std::string path = dir.path("braces.json");
    // Blanks, an empty name, and a capital with a hyphen cannot be slot names, so these braces
    // stay. The file also has no template object, which is allowed when no slot is used.
    std::ofstream(path) << R"({"title": "{ a } {} {X-1}"})";
    TitleSettings s{};
    zh::TextureFiles files;
    zh::TitleTemplate::load(path).apply({}, kPal, s, files);
    EXPECT_EQ(titleOf(s), "{ a } {} {X-1}");
}

}  // namespace
