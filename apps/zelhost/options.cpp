// options.cpp: parsing and checking the command line (see options.h).
// The title options come from the table of title fields (titlefields.h).
//
// [SECTION] Option table
// [SECTION] parseCommandLine
// [SECTION] Help
#include "options.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace zh {

namespace {

// ---- [SECTION] Option table ------------------------------------------------

enum Uses : unsigned { kRender = 1, kSettings = 2, kPattern = 4, kProbe = 8, kAll = 15 };

// One option of the run. The name is stored without its dashes, since parseCommandLine strips them
// before the lookup.
struct OptionEntry {
    const char* name;
    // False makes the option a flag: parseCommandLine refuses --name=x for it and calls apply with
    // an empty string.
    bool takesValue;
    // An OR of Uses bits, tested against the one bit of the running command. An option with
    // kRender | kProbe is refused under pattern, for example.
    unsigned commands;
    // Called while the arguments are still being read, in command line order, so a repeated option
    // overwrites its earlier value. It must not look at other options, as those may still follow;
    // checks across options belong after the loop in parseCommandLine.
    std::function<void(Options&, const std::string& value)> apply;
};

// Reads one side of A:B. An empty side gives nullopt, which the caller turns into "from the start"
// or "to the end". The whole text is passed along with the part so that the message quotes what
// the user typed, not just one half.
std::optional<int64_t> parseFrameNumber(const std::string& what, const std::string& text,
                                        const std::string& part) {
    if (part.empty()) return std::nullopt;
    long long v = 0;
    // The sign is checked apart from the parsing: "-5" is a valid integer but no frame number.
    if (!parseInteger(part, v) || v < 0) badValue(what, text, "expected frame numbers A:B with 0 <= A < B");
    return v;
}

// Built on the first call and kept for the whole run. parseCommandLine holds an iterator into it
// while it handles an argument, so it has to be returned by reference and never changed.
const std::vector<OptionEntry>& optionTable() {
    static const std::vector<OptionEntry> table = {
        // input and output
        {"in", true, kRender | kProbe, [](Options& o, const std::string& v) { o.input = v; }},
        {"format", true, kAll,
         [](Options& o, const std::string& v) { o.format = parseVideoFormat("--format", v); }},
        {"field-order", true, kAll,
         [](Options& o, const std::string& v) {
             // Only the comparison uses the lower-case copy, so TFF and Top are accepted while the
             // error message still shows the user's own spelling.
             const std::string k = lowerCase(v);
             if (k == "tff" || k == "top") {
                 o.fieldOrder = Scan::TopFieldFirst;
             } else if (k == "bff" || k == "bottom") {
                 o.fieldOrder = Scan::BottomFieldFirst;
             } else if (k == "progressive" || k == "p") {
                 o.fieldOrder = Scan::Progressive;
             } else {
                 badValue("--field-order", v, "expected tff, bff or progressive");
             }
         }},
        {"duration", true, kAll,
         [](Options& o, const std::string& v) {
             o.duration = parseDuration("--duration", v);
             // The length is stored first and checked after. Zero and negative numbers are refused
             // here because the parsed value is all this needs; whether the length suits the input
             // is not known yet.
             if (o.duration->value <= 0) badValue("--duration", v, "must be longer than 0");
         }},
        {"frame-rate", true, kRender | kProbe,
         [](Options& o, const std::string& v) { o.frameRate = parseFrameRate("--frame-rate", v); }},
        {"allow-playlists", false, kRender | kProbe,
         [](Options& o, const std::string&) { o.allowPlaylists = true; }},
        {"out", true, kRender | kPattern, [](Options& o, const std::string& v) { o.output = v; }},
        {"null", false, kRender, [](Options& o, const std::string&) { o.nullOutput = true; }},
        {"codec", true, kRender | kPattern, [](Options& o, const std::string& v) { o.codec = v; }},
        {"crf", true, kRender | kPattern,
         [](Options& o, const std::string& v) { o.crf = parseIntIn("--crf", v, 0, 63); }},
        {"preset", true, kRender | kPattern, [](Options& o, const std::string& v) { o.preset = v; }},
        {"no-audio", false, kRender, [](Options& o, const std::string&) { o.noAudio = true; }},
        {"frames", true, kRender | kPattern,
         [](Options& o, const std::string& v) {
             // A range is half open: "10:20" gives firstFrame 10 and endFrame 20, ten frames.
             // ":20" starts at 0, "10:" leaves endFrame unset, and ":" alone selects the whole
             // clip.
             const size_t colon = v.find(':');
             // A single number is no range. The lines below count on badValue not returning: with
             // npos, both substr calls would yield the whole text and "50" would be read as 50:50.
             if (colon == std::string::npos)
                 badValue("--frames", v, "expected frame numbers A:B with 0 <= A < B");
             o.firstFrame = parseFrameNumber("--frames", v, v.substr(0, colon)).value_or(0);
             o.endFrame = parseFrameNumber("--frames", v, v.substr(colon + 1));
             // Tested only when an end was given, since an open range cannot be empty by its
             // numbers. "5:5" and "9:5" are both refused, which keeps endFrame - firstFrame at 1
             // or more.
             if (o.endFrame && *o.endFrame <= o.firstFrame) {
                 badValue("--frames", v, "expected frame numbers A:B with 0 <= A < B");
             }
         }},
        {"png", true, kRender, [](Options& o, const std::string& v) { o.pngDir = v; }},
        {"contact-sheet", true, kRender, [](Options& o, const std::string& v) { o.contactSheet = v; }},
        {"alpha", false, kRender, [](Options& o, const std::string&) { o.alpha = true; }},
        {"premultiplied", false, kRender, [](Options& o, const std::string&) { o.premultiplied = true; }},
        {"key", true, kRender, [](Options& o, const std::string& v) { o.keyFile = v; }},
        {"pix-fmt", true, kRender | kPattern, [](Options& o, const std::string& v) { o.pixFmt = v; }},
        {"ops", true, kRender | kSettings, [](Options& o, const std::string& v) { o.opsDir = v; }},
        {"render-workers", true, kRender,
         [](Options& o, const std::string& v) {
             o.renderWorkers = parseIntIn("--render-workers", v, 1, kMaxRenderWorkers);
         }},
        {"progress", false, kRender | kPattern, [](Options& o, const std::string&) { o.progress = true; }},
        {"quiet", false, kRender | kPattern, [](Options& o, const std::string&) { o.quiet = true; }},
        {"verbose", false, kAll, [](Options& o, const std::string&) { o.verbose = true; }},
        // settings files
        {"settings", true, kRender | kSettings, [](Options& o, const std::string& v) { o.settingsFile = v; }},
        {"settings-json", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.settingsJson = v; }},
        {"save-settings", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.saveSettings = v; }},
        {"save-settings-json", true, kRender | kSettings,
         [](Options& o, const std::string& v) { o.saveSettingsJson = v; }},
        {"template", true, kRender | kSettings, [](Options& o, const std::string& v) { o.templateName = v; }},
        {"set", true, kRender | kSettings,
         [](Options& o, const std::string& v) {
             // The first '=' splits, so the value may hold more of them: "title=a=b" gives key
             // "title" and value "a=b". An empty key is refused, but "title=" is accepted and
             // carries an empty value.
             const size_t eq = v.find('=');
             if (eq == std::string::npos || eq == 0) badValue("--set", v, "expected KEY=VALUE");
             // Appended rather than overwritten, so several --set options add up and keep their
             // order, and a repeated key stays in the list twice. Whether a key exists is not
             // checked here.
             o.overrides.emplace_back(v.substr(0, eq), v.substr(eq + 1));
         }},
    };
    return table;
}

// The word for a command as the user types it, for error messages. The switch has no default
// label, so a compiler can warn when a new Command is left out.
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
        case Command::Templates:
            return "templates";
        case Command::Help:
            return "help";
    }
    return "?";
}

}  // namespace

// ---- [SECTION] parseCommandLine ---------------------------------------------

Options parseCommandLine(int argc, char** argv) {
    Options o;
    // With no command the defaults go back untouched. main tells this case from a request for help
    // by argc < 2, and then prints to stderr and exits with 2.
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
    } else if (command == "templates") {
        o.command = Command::Templates;
        // argc counts the program and the command, so more than 2 means any further word, --help
        // included. The early return also skips the mask below, which has no bit for this command.
        if (argc > 2) throw UsageError("zelhost templates takes no arguments");
        return o;
    } else if (command == "help" || command == "--help" || command == "-h") {
        o.command = Command::Help;
        // The topic is taken as typed. helpText answers one it does not know with the general
        // text, so it needs no check here.
        if (argc > 2) o.helpTopic = argv[2];
        return o;
    } else {
        // edit, batch, plan and join are listed although no branch above tests for them: main runs
        // those before it calls this function.
        throw UsageError(
            "unknown command '" + command +
            "' (commands: render, settings, pattern, probe, edit, batch, templates, plan, join, help)");
    }
    // The last arm stands for probe without testing for it, because templates, help and unknown
    // words have left the function by now. A new command with options needs an arm of its own, or
    // its options would be judged as probe's.
    const unsigned mask = o.command == Command::Render     ? kRender
                          : o.command == Command::Settings ? kSettings
                          : o.command == Command::Pattern  ? kPattern
                                                           : kProbe;

    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Works at any place among the options, but the ones before it have already been parsed,
        // so an error in them is reported first. The return skips the checks across options, so
        // "render --null --out x --help" still prints help.
        if (arg == "--help" || arg == "-h") {
            o.helpTopic = command;
            o.command = Command::Help;
            return o;
        }
        // The size test also refuses a bare "--", which would leave an empty name. Single-dash
        // words and loose file names end here too, as no command read by this loop takes
        // positional arguments.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            throw UsageError("unexpected argument '" + arg + "' (options start with --; see zelhost help " +
                             command + ")");
        }
        std::string name = arg.substr(2), value;
        // Kept apart from the value's text so that "--out=" counts as given but empty and does not
        // swallow the next argument.
        bool hasValue = false;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            // The value has to be copied out before resize cuts it off the name. Splitting at the
            // first '=' lets "--set=a.b=1" arrive as name "set" and value "a.b=1", which the set
            // entry then splits again.
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        // An option of the run, or a title setting (those apply to the
        // commands that build a settings record).
        const auto& table = optionTable();
        const auto entry =
            std::find_if(table.begin(), table.end(), [&](const OptionEntry& e) { return name == e.name; });
        // Title fields are searched only when the table has no match, so a table entry wins over a
        // title field of the same name. Past the next check exactly one of the two is found: where
        // field is null, entry can be dereferenced.
        const TitleField* field = entry == table.end() ? findTitleField(name) : nullptr;
        if (entry == table.end() && !field) {
            throw UsageError("unknown option --" + name + " (see zelhost help " + command + ")");
        }
        const unsigned commands = field ? kRender | kSettings : entry->commands;
        // For a title field the field itself decides. If its mode is neither Required nor None,
        // both checks below let it pass: a value counts only after '=', and without one parse gets
        // an empty string.
        const ValueMode mode = field               ? field->valueMode()
                               : entry->takesValue ? ValueMode::Required
                                                   : ValueMode::None;
        // Comes before the checks on the value, so an option given to the wrong command is
        // reported as that and not as lacking a value.
        if (!(commands & mask)) {
            throw UsageError("--" + name + " does not apply to zelhost " + commandName(o.command));
        }
        if (mode == ValueMode::Required && !hasValue) {
            if (i + 1 >= argc) throw UsageError("--" + name + " needs a value");
            // The next argument is taken whatever it looks like, so values may start with a dash,
            // as "--in -" needs. Moving i keeps the loop from reading the value as an option.
            value = argv[++i];
        } else if (mode == ValueMode::None && hasValue) {
            throw UsageError("--" + name + " takes no value");
        }
        if (field) {
            // Title settings go to o.title and --set pairs to o.overrides, so how the two were
            // mixed on the command line is not recorded. Which one wins is settled where the
            // record is built.
            o.title.set(*field, field->parse("--" + name, value));
        } else {
            entry->apply(o, value);
        }
    }

    // --duration may also give the length of a piped input, which only
    // opening the input tells.
    if (o.input && o.format) throw UsageError("--format is for the test pattern; the input file has its own");
    // These checks run after the loop because each depends on two options that may come in either
    // order. Each is a pair of fields, so it also holds for commands that accept just one of the
    // two: there the other stays unset.
    if (!o.input && o.frameRate)
        throw UsageError("--frame-rate is for an input; the test pattern has --format");
    if (o.nullOutput && o.output) throw UsageError("--null and --out exclude each other");
    if (o.templateName && o.settingsJson)
        throw UsageError("--template and --settings-json exclude each other (a template is a settings file)");
    if (o.premultiplied && !o.alpha)
        throw UsageError("--premultiplied is for the title alone: give it with --alpha");
    if (o.keyFile && o.nullOutput)
        throw UsageError("--key writes a second video beside the output; --null writes none");
    if (o.keyFile && o.output && *o.keyFile == *o.output)
        throw UsageError("--key names the output itself; name another file");
    return o;
}

// ---- [SECTION] Help -----------------------------------------------------------

std::string helpText(const std::string& topic) {
    // The usage texts are written by hand, apart from optionTable: an option added to the table
    // works at once but appears in no help until it is added here as well.
    if (topic == "probe") {
        return R"(usage: zelhost probe [--in FILE] [--format FORMAT] [--duration TIME] [--field-order ORDER]
                     [--frame-rate RATE] [--allow-playlists] [--verbose]

Prints, as key=value lines, what a render would see: the frame size, rate
and scan, the number of frames and of the plug-in's fields (the effect's
length), the length in seconds, the audio codec and whether the frames keep
times of their own (a variable frame rate). Without --in, the test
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
  --in FILE              video to put the title over (any format FFmpeg reads),
                         a named pipe, or - for standard input; without it a
                         moving test pattern is rendered
  --format FORMAT        test pattern format WxH@RATE[i|ibff|p], pal, ntsc
                         (default 720x576@25i: interlaced, top field first)
  --duration TIME        test pattern length (default 10s); for a pipe or
                         standard input, its length (else the one it states)
  --field-order ORDER    tff, bff or progressive: overrides what the input says
  --frame-rate RATE      put the input's frames on a constant rate, repeating
                         and dropping frames (else a file keeps its frames'
                         times)
  --allow-playlists      also open playlists and lists of files, which show
                         other files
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
  --alpha                the title alone over nothing, with alpha (ProRes 4444
                         .mov, qtrle .mov, png .mov, ffv1 .mkv, libvpx-vp9
                         .webm, --png DIR); --in gives only size, rate, scan
                         and length
  --premultiplied        alpha outputs hold premultiplied colour (default
                         straight)
  --key FILE             also write the title's alpha as luma (white opaque,
                         limited range), frame by frame beside the output
  --pix-fmt NAME         the encoder's pixel format (default: the input's
                         where the encoder takes it, else the nearest)
  --ops DIR              operator directory with quillon.so
                         (default $ZELOPS, else the build's ops/)
  --render-workers N     render N fields side by side, each in a process of
                         its own (default: one per two CPUs the program may
                         run on, at most 16); 1 renders in the program itself
  --progress             key=value progress blocks on stdout
  --quiet                no progress line on stderr
  --verbose              print FFmpeg's and the plug-in's log records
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
            // Returns before the shared part below, since pattern accepts neither settings files
            // nor title options.
            return text;
        }
        text += R"(
Settings files
  --settings FILE            start from a stored 2524-byte settings record
  --settings-json FILE       start from settings in JSON form
  --save-settings FILE       save the run's settings record
  --save-settings-json FILE  the same in JSON form
  --template NAME|FILE       start from a template (zelhost templates lists
                             the installed ones and their slots)
  --set KEY=VALUE            set one key of the JSON form (dotted inside its
                             objects: flyIn.direction=left), the value as a
                             JSON file holds it (a text needs no quotes), over
                             the settings files and before the options below;
                             or fill a slot of the template (--set name=Ada)

)";
        // The title options are listed by titleOptionsHelp rather than spelled out here; render
        // and settings both end with this same list.
        text += titleOptionsHelp(kOptionPrefix);
        return text;
    }
    // Reached for an empty topic and for any word not handled above, so a mistyped topic gets the
    // list of commands instead of an error.
    return R"(usage: zelhost COMMAND [options]

Commands
  render     put a 3D title over a video (or a test pattern) and write a video
  settings   build, convert and save title settings
  pattern    write the moving test pattern as a video
  probe      what a render of a file would see (size, scan, frames, fields)
  edit       edit title settings in the control panel, with a live preview
  batch      render many titles, one per row of a CSV or JSON-lines file
  templates  the installed title templates and their slots
  plan       frame ranges for a render split into pieces (render --frames)
  join       join the pieces of a render into one video, by copy
  help CMD   the options of a command

Example
  zelhost render --fly-in from-left --fly-in-duration 2s --spin y \
      --fade-out 1s --out out/title.mp4 --contact-sheet out/title.png
)";
}

}  // namespace zh
