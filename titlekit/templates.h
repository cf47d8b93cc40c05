// templates.h: title templates: settings files in the JSON form with named
// text slots, filled in per title ("{name}" and "{role}" in the title).
//
// A template is a settings file (titlefields.h) with one more top-level
// key, "template", that documents it:
//
//   {
//     "template": {
//       "description": "Lower third: a name over a role, bottom left",
//       "slots": {
//         "name": {"help": "the person's name", "default": "Ada Quill"},
//         "role": {"help": "their role, under the name", "default": "Reporter"}
//       }
//     },
//     "title": "{name}\n{role}",
//     ...
//   }
//
// Every text of the settings may hold slots: "{NAME}" for a slot the
// template declares is replaced by the slot's value (its default when none
// is given); other braces stay as they are. A value is put in as it is: a
// value holding "{role}" is not filled again. Slot names are lower-case
// letters, digits and '_', starting with a letter, and are none of the
// settings' own keys, so a key names either a setting or a slot.
//
// Loading checks the whole file once: the "template" object, the slots
// (each declared slot used, each "{name}" in a text declared) and the
// settings themselves, so a template that loads fails later only on what
// the filled values bring (a title past its length, say).
//
// Does not: find fonts or pictures (titlesettings.h checks those), or
// know where templates are installed (the front end says).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "quillon.h"
#include "titlerecord.h"

namespace zh {

struct TemplateSlot {
    std::string name;
    std::string help;
    std::string defaultText;
};

// A template file is read up to kMaxJsonSettingsBytes (titlefields.h).
class TitleTemplate {
  public:
    // Reads and checks a template file; a settings file without the
    // "template" key is a template without slots. Throws RunError.
    static TitleTemplate load(const std::string& path);

    // The file's name without ".json" ("lower-third"), its path, and what
    // its "template" object says.
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    const std::string& description() const { return description_; }
    const std::vector<TemplateSlot>& slots() const { return slots_; }
    bool hasSlot(const std::string& name) const;

    // Puts the template's settings into the record as a settings file
    // would (missing keys keep what the record holds), its slots filled
    // with values (by slot name; a slot not named takes its default).
    // Throws UsageError for a value of a slot the template lacks, RunError
    // for settings the filled values make invalid.
    void apply(const std::map<std::string, std::string>& values, const VideoFormat& format,
               TitleSettings& settings, TextureFiles& files) const;

  private:
    struct Settings;
    std::string name_, path_, description_;
    std::vector<TemplateSlot> slots_;
    std::shared_ptr<const Settings> settings_;
};

// The templates of a directory: every NAME.json in it, by name. Throws
// RunError for one that does not load.
std::vector<TitleTemplate> templatesIn(const std::string& dir);
// The file of --template VALUE: a path (it holds a '/' or ends in ".json")
// as it is, else dir/VALUE.json. Throws UsageError when there is none.
std::string templatePath(const std::string& value, const std::string& dir);

}  // namespace zh
