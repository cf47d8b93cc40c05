// options.h: the command line of zelhost, parsed and checked.
//
// Every value is checked here, before anything is opened, so a bad value
// ends the program with one message (UsageError) and nothing written.
// Values that need the run's timing (durations in seconds or frames) or
// files (textures, fonts) are kept as given and resolved later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common.h"
#include "titlefields.h"
#include "values.h"

namespace zh {

// How zelhost spells a title field in messages and help: "--" before the
// option's name ("--fade-in").
inline constexpr std::string_view kOptionPrefix = "--";

// The most render workers --render-workers takes (workers.h).
inline constexpr int kMaxRenderWorkers = 16;

enum class Command { Render, Settings, Pattern, Probe, Templates, Help };

struct Options {
    Command command = Command::Help;
    std::string helpTopic;

    // Input and output.
    std::optional<std::string> input;     // a file, a named pipe, or "-" for standard input
    std::optional<VideoFormat> format;    // test pattern format
    std::optional<Scan> fieldOrder;       // overrides the input's scan
    std::optional<Duration> duration;     // test pattern length, or the length of a piped input
    std::optional<AVRational> frameRate;  // puts the input's frames on this constant rate
    bool allowPlaylists = false;          // opens playlists and lists of files
    std::optional<std::string> output;
    bool nullOutput = false;
    std::optional<std::string> codec;
    std::optional<int> crf;
    std::optional<std::string> preset;
    bool noAudio = false;
    int64_t firstFrame = 0;
    std::optional<int64_t> endFrame;  // one past the last frame
    std::optional<std::string> pngDir;
    std::optional<std::string> contactSheet;
    bool alpha = false;                  // the title alone, with alpha, over nothing
    bool premultiplied = false;          // alpha outputs hold premultiplied colour
    std::optional<std::string> keyFile;  // the title's alpha as a second video (the key)
    std::optional<std::string> pixFmt;   // the encoder's pixel format
    std::optional<std::string> opsDir;
    bool progress = false;
    bool quiet = false;
    std::optional<int> renderWorkers;  // processes rendering fields side by side (default: from the CPUs)
    bool verbose = false;              // prints FFmpeg's and the plug-in's log records from level 2

    // Settings files.
    std::optional<std::string> settingsFile, settingsJson, saveSettings, saveSettingsJson;
    // --template NAME or a path: a settings file with slots (templates.h).
    std::optional<std::string> templateName;
    // --set KEY=VALUE in the order given: a key of the JSON form, applied
    // over the settings files and before the title options, or a slot of
    // the template.
    std::vector<std::pair<std::string, std::string>> overrides;

    TitleOptions title;
};

// Parses argv (argv[0] is the program). Throws UsageError.
Options parseCommandLine(int argc, char** argv);

// The help text of a command ("" for the overview).
std::string helpText(const std::string& topic);

}  // namespace zh
