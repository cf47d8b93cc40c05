// options.h: the command line of zelhost, parsed and checked.
//
// Every value is checked here, before anything is opened, so a bad value
// ends the program with one message (UsageError) and nothing written.
// Values that need the run's timing (durations in seconds or frames) or
// files (textures, fonts) are kept as given and resolved later.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common.h"

namespace zh {

enum class Command { Render, Settings, Pattern, Probe, Help };

// A duration as the user wrote it: "2.5s", "50f", "100fields", "3".
struct Duration {
    enum class Unit { Seconds, Frames, Fields };
    double value = 0;
    Unit unit = Unit::Seconds;
    std::string text;  // as given, for messages
};

// Title settings given as options; each one present overrides the record.
struct TitleOptions {
    std::optional<std::u16string> title;  // line breaks already 0xE00E
    std::optional<std::u16string> font;
    std::optional<int> size;
    std::optional<int> depth;
    std::optional<int> alignment;
    std::optional<int> lineSpacing;
    std::optional<std::array<float, 3>> position;
    std::optional<std::array<float, 3>> rotation;
    std::optional<int> flyInDirection, flyInDepth, flyOutDirection, flyOutDepth;
    std::optional<Duration> flyInDuration, flyOutDuration, fadeIn, fadeOut;
    std::optional<int> spinAxes, spinSpeed, spinReverse;
    std::optional<int> shadowMode;
    std::optional<std::string> faceTexture, sideTexture;  // file or /imagepool/ path
};

struct Options {
    Command command = Command::Help;
    std::string helpTopic;

    // Input and output.
    std::optional<std::string> input;
    std::optional<VideoFormat> format;  // test pattern format
    std::optional<Scan> fieldOrder;     // overrides the input's scan
    std::optional<Duration> duration;   // test pattern length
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
    std::optional<std::string> opsDir;
    bool progress = false;
    bool quiet = false;

    // Settings files.
    std::optional<std::string> settingsFile, settingsJson, saveSettings, saveSettingsJson;

    TitleOptions title;
};

// Parses argv (argv[0] is the program). Throws UsageError.
Options parseCommandLine(int argc, char** argv);

// The help text of a command ("" for the overview).
std::string helpText(const std::string& topic);

// ---- value parsers, shared with the JSON settings form -------------------

// "2.5s", "2.5", "50f", "50frames", "100fields"; what names the value in
// messages. Throws UsageError.
Duration parseDuration(const std::string& what, const std::string& text);

// Direction of a fly-in or fly-out by name or number 0..8.
int parseDirection(const std::string& what, const std::string& text, bool flyOut);
const char* directionName(int direction);
// Depth mode by name (none, near, far) or number 0..2.
int parseDepthMode(const std::string& what, const std::string& text, bool flyOut);
const char* depthModeName(int mode, bool flyOut);
// Spin axes by name (none, x, y, z, xy, yz, xz, xyz in any letter order) or 0..7.
int parseSpinAxes(const std::string& what, const std::string& text);
const char* spinAxesName(int axes);
int parseSpinSpeed(const std::string& what, const std::string& text);
const char* spinSpeedName(int speed);
int parseAlignment(const std::string& what, const std::string& text);
const char* alignmentName(int alignment);

// UTF-8 to the 16-bit text of the record. A line feed becomes the line
// break code; with escapes (the command line) so does "\n", and "\\" is a
// backslash. Characters beyond 16 bits are refused. Throws UsageError.
std::u16string parseTitleText(const std::string& what, const std::string& utf8, bool escapes);
// The record's 16-bit text back to UTF-8; a line break becomes a line feed,
// or with escapes "\n" (and a backslash "\\").
std::string titleTextToUtf8(const std::u16string& text, bool escapes);

// WxH@RATE[i|ibff|p], "pal", "ntsc".
VideoFormat parseVideoFormat(const std::string& what, const std::string& text);

}  // namespace zh
