// interrupt.h: how SIGINT and SIGTERM end a run of zelhost, and how a run
// ends with the list of what it has made (the leftover list of runfiles.h,
// which this header brings along).
//
// A command holds a StopWatch for its whole length. It blocks both signals
// in the calling thread (and so in every thread started after it) and waits
// for them on a thread of its own:
//   - the first signal asks the run to stop: stopSignal() turns non-zero, and
//     the render loop, the reading and writing threads, the index pass and
//     FFmpeg's I/O (stopCallback) wind down and throw Interrupted; the
//     objects that made partial files remove them on the way out;
//   - a second signal, or the first one still unanswered kStopGraceMs later
//     (a blocking read of a pipe, a long call into the plug-in), removes at
//     once everything on the leftover list, prints one line and ends the
//     process with status 128 + signal.
// The leftover list holds every file and directory the run made: partial
// files, directories made for outputs, the hidden PNG directory, the run's
// image pool and the outputs already moved into place. finishRun() empties
// it when the run has succeeded, or removes it all when a signal came first.
// A command that holds a StopWatch must call finishRun() once all its
// outputs are in place: a StopWatch destroyed before that removes whatever
// is still listed, as for a failed run.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "runfiles.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace zh {

// Thrown when SIGINT or SIGTERM stopped a run (nothing was left behind); the
// exit status is 128 + signal.
struct Interrupted {
    int signal;
};

// How long the first signal waits for the run to wind down by itself.
inline constexpr int kStopGraceMs = 500;

// The signal that asked the run to stop, or 0.
int stopSignal();
// Throws Interrupted once a signal asked the run to stop.
void throwIfStopped();
// For AVFormatContext::interrupt_callback and avio_open2: FFmpeg's blocking
// loops give up (AVERROR_EXIT) once a signal came.
AVIOInterruptCB stopCallback();

// True while a progress line stands unfinished on a terminal, so that a
// message first ends it.
void setOpenProgressLine(bool open);
bool openProgressLine();

class StopWatch {
  public:
    StopWatch();   // throws RunError when the signals cannot be watched
    ~StopWatch();  // stands down: a signal from now on changes nothing
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

  private:
    void watch();
    int signalFd_ = -1, wakeFd_ = -1;
    std::thread thread_;
};

// ---- The end of a run ------------------------------------------------------------

// The run has succeeded: empties the leftover list (runfiles.h), and the
// StopWatch no longer ends the process. When a signal came first, removes
// everything listed instead and throws Interrupted.
void finishRun();
// One part of a longer run has succeeded (a row of a batch): what is listed
// (its outputs, in place) stays and leaves the list, and the StopWatch goes
// on watching for the parts still to come. When a signal came first,
// removes everything listed instead and throws Interrupted.
void finishPart();

}  // namespace zh
