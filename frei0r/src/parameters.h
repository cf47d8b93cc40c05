// parameters.h: the filter's frei0r parameters: their table (names, kinds,
// explanations, defaults) and the values one instance holds.
//
// Hosts differ in how they pass values (measured on Debian 12's versions):
//   - ffmpeg gives them by position once, as "a|b|c";
//   - MLT (melt) sets every parameter it was given again before each frame,
//     and never passes position parameters (there are none here);
//   - GStreamer offers doubles only within 0..1, sets every parameter with
//     its default at construction, and when a string property changes on a
//     running element passes the char* itself instead of a pointer to it.
// So numbers stay within 0..1, timing and names are texts with units
// ("2.5s", "50f", "from-left"), and a string argument is read whichever
// kind of pointer it is (readHostString).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace f0r {

// The order is the frei0r index (ffmpeg's position).
enum class Param {
    Settings,
    TimeUnit,
    Start,
    Length,
    FrameRate,
    FieldOrder,
    Title,
    Font,
    Size,
    FlyIn,
    FlyInDuration,
    FlyOut,
    FlyOutDuration,
    Spin,
    FadeIn,
    FadeOut,
    Bevel,
    Outline,
};
constexpr int kParamCount = 18;

enum class ParamKind { Number, Text };

struct ParamInfo {
    const char* name;  // also the MLT property and, as is, the GStreamer property
    ParamKind kind;
    const char* explanation;
    double defaultNumber;     // Number
    const char* defaultText;  // Text
};

// The table, indexed by int(Param).
const ParamInfo& paramInfo(int index);

// Longest text accepted from a host (a path or a title), in bytes.
constexpr size_t kMaxParamTextBytes = 4095;

// The values of one instance. Numbers are kept as the host gave them
// (checked when a frame is rendered, so a bad one gives one message and an
// untouched frame rather than a silent change).
struct ParamValues {
    std::array<double, kParamCount> number{};
    std::array<std::string, kParamCount> text{};

    ParamValues();  // the table's defaults
    // Equal values build the same title; numbers compare by their bits, so
    // a NaN equals itself.
    bool operator==(const ParamValues& other) const;

    double get(Param p) const { return number[size_t(p)]; }
    const std::string& str(Param p) const { return text[size_t(p)]; }
};

// The text behind a host's string argument: normally a pointer to a char*
// (frei0r's f0r_param_string*), but a bare char* from GStreamer's property
// change on a running element. When the argument's first bytes are the
// address of readable memory it is taken as the frei0r kind, else as the
// bare text. Memory is only read through a checked copy, so neither kind
// crashes. A null char* reads as "". Returns false (out untouched) for
// unreadable memory, text longer than kMaxParamTextBytes, or control
// characters other than tab and line breaks.
bool readHostString(const void* argument, std::string& out);

}  // namespace f0r
