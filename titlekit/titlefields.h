// titlefields.h: the one table of the title settings' fields. Each field of
// the plug-in's record that the host shows stands in it once: its option,
// its JSON key, the record member it sets, its parser and its range. The
// command line, the JSON load and save, the overlay of options onto the
// record and the help text all walk this table.
//
// Adding a setting is one entry in titleFields() (titlefields.cpp): a
// command-line option, a JSON key, or both.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common.h"
#include "quillon.h"
#include "titlerecord.h"
#include "values.h"

namespace zh {

// A value as the command line gave it, checked but not yet put into the
// record: numbers and names as the record stores them, texts as 16-bit
// texts, durations as written (they need the run's timing), texture paths
// as given (they need the file system).
using TitleValue = std::variant<int32_t, std::u16string, std::array<float, 3>, Duration, std::string>;

// How an option takes its value.
enum class ValueMode {
    None,      // --quiet
    Required,  // --size 130 or --size=130
    Optional,  // --spin-reverse alone, or --spin-reverse=no
};

enum class HelpSection { Title, Motion };

// How one kind of field is parsed, put into the record and written as JSON
// (titlefields.cpp).
struct FieldCodec;

struct TitleField {
    const char* option = nullptr;  // without "--"; null for a field only the JSON form has
    const char* valueName = "";    // in the help: "N", "TEXT"; "[=no]" stands right after the option
    HelpSection section = HelpSection::Title;
    std::string help{};          // one line of the help, or several separated by '\n'
    const char* json = nullptr;  // key, "group.key" inside an object of the JSON form
    std::shared_ptr<const FieldCodec> codec;

    ValueMode valueMode() const;
    // The option's value checked, for messages named what. Throws UsageError.
    TitleValue parse(const std::string& what, const std::string& text) const;
};

// Every field, in the order of the JSON form (which is also the order in
// which options are applied and listed in the help).
const std::vector<TitleField>& titleFields();
// The field of an option name without "--", or null.
const TitleField* findTitleField(std::string_view option);

// The title options given; each one present overrides the record, and a
// field given twice keeps its last value.
struct TitleOptions {
    std::map<const TitleField*, TitleValue> values;

    void set(const TitleField& field, TitleValue value) { values.insert_or_assign(&field, std::move(value)); }
    const TitleValue* find(const TitleField& field) const;
};

// Applies every option given. length (fields, 0 = unknown) bounds the
// durations given here. Values are put in first; texture files are looked
// up last, so a bad value is reported before the file system is asked.
// Throws UsageError for a duration longer than the effect or a texture path
// that does not fit the record; its message names the field as the front
// end spells it: optionPrefix and the option's name ("--" for zelhost's
// "--fade-in", "" for the frei0r filter's "fade-in").
void applyTitleOptions(const TitleOptions& options, const VideoFormat& format, uint32_t length,
                       TitleSettings& settings, TextureFiles& files, std::string_view optionPrefix);

// The JSON form: every field by its key. Missing keys keep what the record
// holds, unknown keys are refused. Durations are numbers of fields, or texts
// with a unit ("2s", "50f") converted with format. source names the text in
// messages. Throws RunError.
void parseJsonSettings(const std::string& text, const std::string& source, const VideoFormat& format,
                       TitleSettings& settings, TextureFiles& files);
std::string jsonSettingsText(const TitleSettings& settings, const TextureFiles& files);

// ---- Overrides: one key of the JSON form set from outside ---------------------------
// key is a key of the JSON form, dotted for a key inside one of its objects
// ("size", "flyIn.direction"; "flyIn" sets the object's keys it holds).
bool isJsonSettingsKey(std::string_view key);
// Every key of the form, dotted, in the form's order.
std::vector<std::string> jsonSettingsKeys();
// Sets key to value exactly as a settings file holding {"key": value} (or
// {"group": {"key": value}}) would: value is JSON text ("130", "true",
// "[0, 1, 0]", "\"left\""); a value that is not JSON is a text, so
// title=Evening needs no quotes. Messages start with what, the key and the
// value ("--set size=abc: expected a whole number"). Throws UsageError for
// an unknown key or a bad value.
void applyJsonOverride(const std::string& key, const std::string& value, std::string_view what,
                       const VideoFormat& format, TitleSettings& settings, TextureFiles& files);

// A settings text holds at most kMaxJsonSettingsValues values (numbers,
// texts, objects, arrays...), and is refused at the first one past it.
inline constexpr size_t kMaxJsonSettingsValues = 4096;
// The same through a file of at most kMaxJsonSettingsBytes; path "-" saves
// to stdout. Throw RunError.
inline constexpr size_t kMaxJsonSettingsBytes = size_t(1) << 20;
void loadJsonSettings(const std::string& path, const VideoFormat& format, TitleSettings& settings,
                      TextureFiles& files);
void saveJsonSettings(const std::string& path, const TitleSettings& settings, const TextureFiles& files);

// The help of the title options: a "Title" and a "Motion" block, each
// option written with optionPrefix before its name.
std::string titleOptionsHelp(std::string_view optionPrefix);

}  // namespace zh
