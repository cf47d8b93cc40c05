// batch.h: zelhost batch, many titles in one process, and zelhost
// templates, the installed templates with their slots.
//
// zelhost batch JOBS renders one output per row of JOBS (jobrows.h) over a
// template or settings file given once. The column "out" names the output
// (under --out-dir), "in" an input clip (else --in, else the test pattern);
// every other column is a settings key or a slot of the template, applied
// as --set would (after the command line's own --set). All rows render in
// this process: the plug-in is loaded once, and one instance of the
// rendering library is kept for the whole batch (LibraryContextKeeper), so
// its context, programs and render targets outlive each row's scene, which
// the plug-in builds and releases per row.
//
// A row that fails is reported with its number and line and the batch goes
// on; the exit status is 1 when any row failed. A row whose output exists is
// skipped unless --force, so a batch run again after a stop resumes. Each
// output is written as zelhost render writes it (a partial file renamed into
// place when complete), and a row is over once its output has its name: a
// signal removes only the rows it stops.
//
// A rendered row's end (the encoder's flush, which for a short clip holds
// most of its encoding, the container's end, sync and rename) runs on a
// thread of its own while the next row renders; one row at most finishes
// so. Rows are reported in order, each once its output is in place or its
// end has failed.
#pragma once

#include <cstdint>
#include <string>

#include "common.h"

namespace zh {

int runBatchCommand(int argc, char** argv);
const char* batchHelpText();

int runTemplatesCommand();
const char* templatesHelpText();

// Keeps one instance of the rendering library in the operator directory
// alive, for frames of one size at a time, so that the library's context
// lives from one render to the next. Nothing is kept when the library
// cannot be opened (each render then builds its context again).
class LibraryContextKeeper {
  public:
    explicit LibraryContextKeeper(const std::string& opsDir);
    ~LibraryContextKeeper();
    LibraryContextKeeper(const LibraryContextKeeper&) = delete;
    LibraryContextKeeper& operator=(const LibraryContextKeeper&) = delete;

    // Before a render of f's fields (with no scene of the plug-in alive):
    // keeps the context for f's field size and pixel aspect.
    void keepFor(const VideoFormat& f);
    bool keeping() const { return instance_ != nullptr; }

  private:
    void release();
    void* module_ = nullptr;
    void* (*init_)(int32_t, int32_t, int32_t, int32_t) = nullptr;
    void (*exit_)(void*) = nullptr;
    void* instance_ = nullptr;
    int width_ = 0, height_ = 0, aspect_ = 0;
};

}  // namespace zh
