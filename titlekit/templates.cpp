// templates.cpp: title templates and their slots (see templates.h).
#include "templates.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "titlefields.h"

namespace zh {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Loads JSON title templates, checks them and fills their named slots to produce title settings.
// Loading separates the template's own description from the settings, checks marks and declared
// slots against each other, then applies the defaults once as a trial. Applying works on a copy of
// the stored form, replaces the marks in its texts and passes the result to parseJsonSettings. The
// stored form is const after loading, so one template can be applied many times with different
// values.
struct TitleTemplate::Settings {
    json form;  // the settings, without the "template" key
};

namespace {

// Accepts 1 to 64 characters. The ranges are spelled out, so the locale has no say.
bool slotNameOk(const std::string& name) {
    if (name.empty() || name.size() > 64 || !(name[0] >= 'a' && name[0] <= 'z')) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Calls each(name, start, end) for every "{name}" in text whose name could
// be a slot's.
template <typename Each>
void forEachSlotMark(const std::string& text, Each each) {
    // The search resumes just after the opening brace, not after the closing one, so a stray brace
    // hides no later mark: in "{a{b}" the first try gives "a{b", which is no slot name, and the
    // second gives "b".
    for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        const size_t close = text.find('}', open + 1);
        // With no closing brace left, no later opening brace can have one either.
        if (close == std::string::npos) return;
        const std::string name = text.substr(open + 1, close - open - 1);
        if (slotNameOk(name)) each(name, open, close + 1);
    }
}

// Every text in j, in place.
template <typename Visit>
void forEachText(json& j, Visit visit) {
    // Only values are visited: object keys are never searched for marks, and numbers, booleans and
    // nulls pass untouched.
    if (j.is_string()) {
        visit(j.get_ref<std::string&>());
    } else if (j.is_structured()) {
        for (auto& v : j) forEachText(v, visit);
    }
}

std::string readCapped(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RunError("cannot read the template " + path + ": " + std::strerror(errno));
    std::string text;
    char chunk[1 << 16];
    // The last, short read fails but still delivers bytes, so gcount decides whether there is a
    // chunk to append.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, size_t(in.gcount()));
        // Checked after each chunk, so an oversized file is given up at most one chunk past the
        // limit.
        if (text.size() > kMaxJsonSettingsBytes) {
            throw RunError("the template " + path + " is larger than " +
                           std::to_string(kMaxJsonSettingsBytes) + " bytes");
        }
    }
    if (in.bad()) throw RunError("cannot read the template " + path + ": " + std::strerror(errno));
    return text;
}

}  // namespace

TitleTemplate TitleTemplate::load(const std::string& path) {
    const std::string text = readCapped(path);
    // Always throws, so the code after a failed check can rely on what was checked.
    const auto fail = [&](const std::string& why) -> void {
        throw RunError("template " + path + ": " + why);
    };
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {
        fail(std::string("not valid JSON: ") + e.what());
    }
    if (!j.is_object()) fail("expected an object");

    TitleTemplate t;
    t.path_ = path;
    t.name_ = fs::path(path).stem().string();
    if (const auto it = j.find("template"); it != j.end()) {
        const json& about = *it;
        if (!about.is_object()) fail("template: expected an object");
        for (const auto& [k, v] : about.items()) {
            if (k != "description" && k != "slots") fail("template." + k + ": unknown key");
        }
        if (about.contains("description")) {
            if (!about["description"].is_string()) fail("template.description: expected a text");
            t.description_ = about["description"].get<std::string>();
        }
        if (about.contains("slots")) {
            const json& slots = about["slots"];
            if (!slots.is_object()) fail("template.slots: expected an object");
            for (const auto& [name, slot] : slots.items()) {
                const std::string key = "template.slots." + name;
                if (!slotNameOk(name))
                    fail(key + ": a slot's name is a-z, 0-9 and _, starting with a letter");
                if (isJsonSettingsKey(name) || name == "out" || name == "in")
                    fail(key + ": '" + name + "' is a settings key or a job column, not a slot name");
                if (!slot.is_object()) fail(key + ": expected an object");
                TemplateSlot s{name, {}, {}};
                for (const auto& [k, v] : slot.items()) {
                    if (k != "help" && k != "default") fail(key + "." + k + ": unknown key");
                    if (!v.is_string()) fail(key + "." + k + ": expected a text");
                    (k == "help" ? s.help : s.defaultText) = v.get<std::string>();
                }
                t.slots_.push_back(std::move(s));
            }
        }
        // The settings parser gets the form without this block, and braces in a description or
        // help text do not count as marks. It comes last here because about and slots refer into
        // j.
        j.erase("template");
    }

    // Each mark names a declared slot, and each slot is used.
    std::vector<std::string> used;
    forEachText(j, [&](std::string& s) {
        forEachSlotMark(s, [&](const std::string& name, size_t, size_t) {
            if (!t.hasSlot(name))
                fail("{" + name + "} is no slot of the template (template.slots declares them)");
            // A slot used twice is listed twice, which does no harm as only presence is looked up.
            used.push_back(name);
        });
    });
    for (const TemplateSlot& s : t.slots_) {
        if (std::find(used.begin(), used.end(), s.name) == used.end())
            fail("the slot " + s.name + " is used in none of the texts");
    }
    // Moves j away, so the mark checks have to be finished by now.
    t.settings_ = std::make_shared<const Settings>(Settings{std::move(j)});

    // The settings as the defaults fill them, onto a scratch record.
    TitleSettings scratch{};
    TextureFiles files;
    // Settings that cannot be parsed with the defaults in place thus fail at load, not at first
    // use. apply reads the path, name, slots and form, so all of them must be set before this
    // call.
    t.apply({}, VideoFormat{}, scratch, files);
    return t;
}

bool TitleTemplate::hasSlot(const std::string& name) const {
    return std::any_of(slots_.begin(), slots_.end(), [&](const TemplateSlot& s) { return s.name == name; });
}

void TitleTemplate::apply(const std::map<std::string, std::string>& values, const VideoFormat& format,
                          TitleSettings& settings, TextureFiles& files) const {
    // Unknown names are refused before any work; a slot missing from values is no error and takes
    // its default.
    for (const auto& [name, value] : values) {
        if (!hasSlot(name)) throw UsageError("the template " + name_ + " has no slot " + name);
    }
    // A copy, since the replacement below edits the texts in place.
    json form = settings_->form;
    forEachText(form, [&](std::string& s) {
        if (s.find('{') == std::string::npos) return;
        std::string out;
        // Start of the text not yet copied to out. For "Hi {name}!" with name = Ann, the mark
        // spans 3 to 9: "Hi " and "Ann" are appended, from becomes 9, and the rest adds "!".
        size_t from = 0;
        forEachSlotMark(s, [&](const std::string& name, size_t start, size_t end) {
            if (start < from) return;  // inside a mark already replaced
            const auto it = values.find(name);
            // Always found, because load refuses a mark that names no declared slot.
            const auto slot = std::find_if(slots_.begin(), slots_.end(),
                                           [&](const TemplateSlot& t) { return t.name == name; });
            out.append(s, from, start - from);
            // The value goes into out while the scan stays on s, so a value that itself contains
            // "{name}" is kept literally and not expanded again.
            out += it != values.end() ? it->second : slot->defaultText;
            from = end;
        });
        out.append(s, from, std::string::npos);
        s = std::move(out);
    });
    // dump escapes quotes and line breaks in the filled texts, so a value stays inside its string
    // and cannot change the structure of the form.
    parseJsonSettings(form.dump(), "template " + path_, format, settings, files);
}

std::vector<TitleTemplate> templatesIn(const std::string& dir) {
    std::vector<std::string> paths;
    std::error_code ec;
    // A failure to open the directory or to step on sets ec, which ends the loop and is reported
    // after it.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".json" && it->is_regular_file(ec))
            paths.push_back(it->path().string());
    }
    if (ec) throw RunError("cannot read the template directory " + dir + ": " + ec.message());
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(paths.begin(), paths.end());
    std::vector<TitleTemplate> out;
    // One template that fails to load makes the whole call throw.
    for (const std::string& p : paths) out.push_back(TitleTemplate::load(p));
    return out;
}

std::string templatePath(const std::string& value, const std::string& dir) {
    // A slash or a .json ending marks a path: "news" becomes news.json in dir, while "news.json"
    // is looked up as given, relative to the working directory. A bare ".json" is too short to
    // count as a path.
    const bool isPath = value.find('/') != std::string::npos ||
                        (value.size() > 5 && value.compare(value.size() - 5, 5, ".json") == 0);
    const std::string path = isPath ? value : (fs::path(dir) / (value + ".json")).string();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw UsageError("--template " + value + ": no template " + path +
                         (isPath ? "" : " (zelhost templates lists those installed)"));
    }
    return path;
}

}  // namespace zh
