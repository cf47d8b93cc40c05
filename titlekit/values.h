// values.h: the value parsers of the command-line host, shared by the command
// line and the JSON settings form: numbers, durations, the names of the
// settings' enumerations, title texts and video formats.
//
// A parser gets what names the value in messages ("--size", "spin.axes") and
// the text as given; a value it refuses throws UsageError with one message:
// "bad value 'TEXT' for WHAT: WHY".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common.h"

namespace zh {

// Throws UsageError("bad value 'text' for what: why").
[[noreturn]] void badValue(const std::string& what, const std::string& text, const std::string& why);

std::string lowerCase(std::string text);

// Whole text as a finite number / a whole number; false otherwise (also for
// leading white space).
bool parseDouble(const std::string& text, double& out);
bool parseInteger(const std::string& text, long long& out);
// A whole number from lo to hi.
int parseIntIn(const std::string& what, const std::string& text, long long lo, long long hi);
// "X,Y,Z", each within its lo..hi.
std::array<float, 3> parseTriple(const std::string& what, const std::string& text,
                                 const std::array<double, 3>& lo, const std::array<double, 3>& hi);
// yes/on/true/1 or no/off/false/0, in any case; false for anything else.
bool parseBool(const std::string& text, bool& out);

// A duration as the user wrote it: "2.5s", "50f", "100fields", "3".
struct Duration {
    enum class Unit { Seconds, Frames, Fields };
    double value = 0;
    Unit unit = Unit::Seconds;
    std::string text;  // as given, for messages
};

// "2.5s", "2.5", "50f", "50frames", "100fields".
Duration parseDuration(const std::string& what, const std::string& text);
// Fields of the plug-in for a duration: seconds and frames are rounded to
// whole frames, and an interlaced frame has two fields.
int64_t durationFields(const Duration& duration, const VideoFormat& format);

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
// Letter mode by name (whole or none, cascade, typewriter, wave, wave-turn)
// or number 0..4; letter order by name (first-to-last or reading,
// last-to-first or reverse, centre-out or center-out, shuffled) or 0..3.
int parseLetterMode(const std::string& what, const std::string& text);
const char* letterModeName(int mode);
int parseLetterOrder(const std::string& what, const std::string& text);
const char* letterOrderName(int order);
int parseAlignment(const std::string& what, const std::string& text);
const char* alignmentName(int alignment);

// UTF-8 to the 16-bit text of the record. A line feed becomes the line
// break code; with escapes (the command line) so does "\n", and "\\" is a
// backslash. Characters beyond 16 bits are refused.
std::u16string parseTitleText(const std::string& what, const std::string& utf8, bool escapes);
// The record's 16-bit text back to UTF-8; a line break becomes a line feed,
// or with escapes "\n" (and a backslash "\\").
std::string titleTextToUtf8(const std::u16string& text, bool escapes);

// Frames per second: "25", "29.97" (the broadcast rates become their exact
// fractions), "30000/1001"; 1 to 240.
AVRational parseFrameRate(const std::string& what, const std::string& text);
// The same for a part (rate) of a longer value (text), refused with usage.
AVRational parseFrameRate(const std::string& what, const std::string& rate, const std::string& text,
                          const std::string& usage);

// WxH@RATE[i|ibff|p], "pal", "ntsc".
VideoFormat parseVideoFormat(const std::string& what, const std::string& text);

}  // namespace zh
