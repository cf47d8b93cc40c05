// workers.h: fields rendered side by side by worker processes.
//
// The rendering library keeps one GL context per process, used from one
// thread, so a render that wants more than one field in flight runs more
// processes: each worker is a fork of zelhost made once the title's settings
// are built, with its own use of the plug-in (its own copy of the record
// and work area) and, from its prepare on, its own library context.
//
// Fields go round the workers in turn: field k of the run to worker
// k mod count. Each worker has kSlotsPerWorker slots in one shared mapping,
// each with room for one input field (planar 4:2:0) and one rendered field
// (packed YUVA). The main thread copies a decoded field into the next slot
// of its worker and sends a short message on the worker's socket; the
// worker copies it into a host image for the plug-in, renders, copies what
// the plug-in put out into the same slot and answers. A collector thread
// reads the answers in field order and hands each rendered field, still in
// its slot beside the input field it was rendered over, to the encoder; the
// slot is free again once the encoder has woven it (release). The output is
// therefore the one-process output, field for field: every field is
// rendered from the same settings and the same field number, and arrives in
// order.
//
// With a matte (matte.h) a slot holds two rendered fields instead: the
// worker renders the field over flat black and over flat white itself, so
// no input pixels go to it; a video frame the host composes over waits with
// the field's slot in the main process and goes out with it.
//
// Failures: a worker whose plug-in cannot build the title or fails on a
// field answers with the message the one-process run would give; a worker
// that dies (its socket ends) fails the run with one line naming the worker,
// how it ended and the field it had. Either way the run stops, the fields
// in flight are dropped and nothing is written. Workers die with the main
// process (PR_SET_PDEATHSIG) and end by themselves when their socket is
// closed; the destructor kills and reaps any still running.
//
// Threads: the constructor, waitReady, submit, endInput and finish are the
// main thread's; the collector thread calls deliver; release may come from
// any thread (the writing thread).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common.h"
#include "options.h"
#include "titleoperator.h"
#include "video/source.h"
#include "zel/zelimg.h"

namespace zh {

// CPUs this process may run on (sched_getaffinity), at least 1.
int availableCpus();

// How many render workers a run uses: requested (--render-workers) when
// given, else one per two CPUs the process may run on, at most
// kMaxRenderWorkers (options.h) and at most one per two fields of the run.
int renderWorkerCount(int requested, int cpus, int64_t fields);

// The LP_NUM_THREADS a worker runs llvmpipe with: the CPUs shared out over
// the workers, at least 1.
int workerRasterThreads(int cpus, int workers);

// A rendered field in its slot, borrowed until release(slot).
struct WorkerField {
    HostImage image{};         // plane0 points into the shared mapping (with a matte: over black)
    HostImage overWhite{};     // with a matte: the render over white; else plane0 null
    HostImage under{};         // without: the input field rendered over (format 7)
    AVFrame* video = nullptr;  // the frame submitted with the field, to be taken over
    uint32_t number = 0;
    int64_t time = 0, duration = 0;  // of the field's frame (FieldPicture)
    int slot = 0;
};

class RenderWorkers {
  public:
    static constexpr int kSlotsPerWorker = 2;

    // Forks count workers. Each one prepares the plug-in (op, as the main
    // process built it) for an effect of length fields with flags and then
    // renders the fields it is sent (with matte: each over black and over
    // white). Throws RunError when the processes or the shared mapping
    // cannot be made.
    RenderWorkers(TitleOperator& op, const VideoFormat& f, int count, uint32_t length, uint32_t flags,
                  bool matte = false);
    ~RenderWorkers();
    RenderWorkers(const RenderWorkers&) = delete;
    RenderWorkers& operator=(const RenderWorkers&) = delete;

    // Waits for every worker's prepare: empty when all built the title, else
    // the run's failure message.
    std::string waitReady();
    // Starts the collector thread, which calls deliver with each rendered
    // field in field order; deliver returning false stops the run.
    void start(std::function<bool(WorkerField&)> deliver);

    // Copies the field into the next worker's slot (waiting until the
    // encoder has released it), frees the image and sends it on; with a
    // matte only its number goes, and its frame (if any) waits with the
    // slot. False (the image and frame freed) once the run has failed or
    // stopped.
    bool submit(FieldPicture field);
    // The slot of a delivered field may take a new field.
    void release(int slot);
    // No more fields: the workers end once they have answered.
    void endInput();
    // Waits for the collector and the workers to end; the run's failure
    // message, empty when every field came back.
    std::string finish();
    // Stops the run with a failure (the first one stays).
    void fail(const std::string& why);

    int count() const { return int(workers_.size()); }
    // Bytes of the shared mapping (all slots of all workers).
    size_t sharedBytes() const { return mapBytes_; }

  private:
    struct Worker {
        pid_t pid = -1;
        int fd = -1;  // the main process's end of the worker's socket
        uint64_t sent = 0;
        bool ended = false;
    };
    struct InFlight {
        uint32_t number = 0;
        int64_t time = 0, duration = 0;
        bool busy = false;
        AVFrame* video = nullptr;  // until delivered
    };

    uint8_t* slotBase(int slot) const { return map_ + size_t(slot) * slotBytes_; }
    void collect();
    std::string describeEnd(int index, const std::string& at);
    void stopAll();

    VideoFormat format_;
    bool matte_ = false;
    std::vector<Worker> workers_;
    uint8_t* map_ = nullptr;
    size_t mapBytes_ = 0, slotBytes_ = 0, inputBytes_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<InFlight> slots_;
    uint64_t submitted_ = 0;
    bool inputEnded_ = false, stopped_ = false;
    std::string failure_;

    std::function<bool(WorkerField&)> deliver_;
    std::thread collector_;
};

}  // namespace zh
