// renderer.h: the one thread that owns the plug-in and its GL context.
//
// Hosts call a filter from any thread (MLT: one instance per worker thread;
// GStreamer: a streaming thread; all of them destroy instances elsewhere),
// while the rendering library must be called on the thread that made its
// context. So every call into the plug-in runs on a thread of this module,
// started at the first frame (constructing an instance stays cheap: GStreamer
// makes one at every registry scan) and stopped when the module is
// deinitialised with no instance left.
//
// A caller hands a job of up to four renders (one or two fields, each
// rendered once or, over a transparent frame, twice) and converts their
// pictures while the thread renders: it submits the job, gives each
// render's input as it is ready and takes each result as it is done, so the
// conversion of one field overlaps the rendering of another. A job may be
// submitted with its first inputs already given (FieldJob::inputGiven set),
// which wakes the thread once, to render. Jobs from several callers are
// rendered one after another, in the order they came.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "frames.h"
#include "plan.h"
#include "zel/zelimg.h"

namespace f0r {

struct FieldJob {
    uint32_t number = 0;          // of the field in the effect
    PictureRows rows;             // where it lies in the frame
    HostImage* input = nullptr;   // the caller's planar picture; the plug-in takes it
    HostImage* output = nullptr;  // the rendered picture, the caller's to free
    bool inputGiven = false;
    bool done = false;
};

struct RenderJob {
    static constexpr int kMaxRenders = 4;
    std::shared_ptr<const Plan> plan;
    FieldJob fields[kMaxRenders];  // rendered in this order
    int count = 0;
    std::string failure;  // why a field was not rendered (read once all are done)
    RenderJob* next = nullptr;
};

class Renderer {
  public:
    // The running renderer, started if need be.
    static Renderer& get();
    // Finishes the title and ends the thread, if it runs.
    static void stop();

    // Queues job; the caller keeps it alive until every field is done.
    void submit(RenderJob& job);
    // The input of field k (null when it could not be made: the field is not
    // rendered).
    void giveInput(RenderJob& job, int k, HostImage* input);
    // Waits until field k is done.
    void waitDone(RenderJob& job, int k);

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

  private:
    Renderer();
    ~Renderer();
    void loop();

    // The host's field services while a field renders.
    static HostImage* fieldSource(void* user, int32_t source, uint32_t number);
    static int32_t fieldSink(void* user, HostImage* image);

    std::mutex mutex_;
    std::condition_variable work_;  // the thread waits for jobs and inputs
    std::condition_variable done_;  // callers wait for fields
    RenderJob* head_ = nullptr;
    RenderJob* tail_ = nullptr;
    bool stopping_ = false;
    FieldJob* rendering_ = nullptr;  // render thread only
    std::thread thread_;
};

}  // namespace f0r
