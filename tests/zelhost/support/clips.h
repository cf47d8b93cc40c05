// clips.h: what the host's end-to-end tests need around the program: short
// clips made with FFmpeg's libraries, decoding what zelhost wrote, running
// zelhost, and a scratch directory per test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scratchdir.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

namespace zhtest {

enum class Scan { Progressive, TopFirst, BottomFirst };

struct ClipShape {
    int width = 352;
    int height = 288;
    AVRational rate{25, 1};
    Scan scan = Scan::TopFirst;
    int frames = 6;
    std::string codec = "ffv1";  // an encoder name
    bool audio = false;          // a 1 kHz tone as 16-bit PCM
};

// Field number n of frame k (t = 0 the field shown first) and the frame
// rows it holds: parity 0 the even rows, 1 the odd ones, -1 all of them.
int rowParity(const ClipShape& shape, int t);
int fieldsPerFrame(const ClipShape& shape);

// Paints frame k of a clip (8-bit 4:2:0 planes).
using Painter = std::function<void(AVFrame* frame, int k, const ClipShape& shape)>;

// Bright (Y 180) left of edgeX(n), dark (Y 40) right of it, in the rows of
// each field n: a moving edge in which every field shows its own moment.
int edgeX(uint32_t n);
void paintMovingEdge(AVFrame* frame, int k, const ClipShape& shape);
// Plain black.
void paintBlack(AVFrame* frame, int k, const ClipShape& shape);

// Encodes a clip (Matroska, MP4, ... by the name), interlaced ones flagged
// with their field order. Fails the test on an error.
void writeClip(const std::string& path, const ClipShape& shape, const Painter& paint);

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;
    bool interlaced = false, topFieldFirst = false;
    int lumaAt(int x, int row) const { return y[size_t(row) * size_t(width) + size_t(x)]; }
};

struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    AVRational rate{0, 1};
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
    std::string codec;
    std::vector<Picture> frames;
    bool hasAudio = false;
    double audioSeconds = 0;
};

// Every frame of the video (as 8-bit 4:2:0) and the length of the audio.
Decoded decodeFile(const std::string& path);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
    long maxRssKb = 0;  // the peak resident memory of the run
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs build/bin/zelhost with args; env entries are added to (or replace
// those of) the test's environment. LP_NUM_THREADS is 2 unless given.
RunResult runZelhost(const std::vector<std::string>& args, const Env& env = {});

// Starts zelhost without waiting; its output goes to the two files, its
// standard input comes from stdinFd when one is given (else /dev/null).
pid_t startZelhost(const std::vector<std::string>& args, const Env& env, const std::string& outFile,
                   const std::string& errFile, int stdinFd = -1);
// The exit status (or 128 + signal); maxRssKb, when given, gets the peak
// resident memory of the process.
int waitStatus(pid_t pid, long* maxRssKb = nullptr);
// The same, but a process still running after seconds is killed and -2
// returned (a hang).
int waitStatusWithin(pid_t pid, double seconds);

std::string readText(const std::string& path);
// Every name in dir, hidden ones too (sorted).
std::vector<std::string> listDir(const std::string& dir);
// The lines of s without empty ones.
std::vector<std::string> lines(const std::string& s);

// s quoted for the shell.
std::string quoted(const std::string& s);
// Runs a shell command and returns what it printed (its stderr dropped);
// fails the test when the command fails.
std::vector<uint8_t> capture(const std::string& command);
std::string captureText(const std::string& command);

}  // namespace zhtest
