// renderer.cpp: the render thread (see renderer.h).
#include "renderer.h"

#include "location.h"
#include "scene.h"
#include "zel/logger.h"
#include "zel/zelfx.h"

namespace f0r {

namespace {

// Allocated on the heap and never freed, so a get() or stop() during static destruction still has
// a mutex to lock.
std::mutex& lifeMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
// Never destroyed while it runs: a host may end the process without
// deinitialising the module, with the thread waiting for work.
Renderer* running = nullptr;

}  // namespace

Renderer& Renderer::get() {
    std::lock_guard lock(lifeMutex());
    if (!running) running = new Renderer;
    return *running;
}

// Deleting joins the thread with lifeMutex held, so a get() made meanwhile waits and then starts a
// new renderer. References handed out earlier end here, so no caller may still be using one.
void Renderer::stop() {
    std::lock_guard lock(lifeMutex());
    delete running;
    running = nullptr;
}

// thread_ is the last member declared, so the mutex, the conditions and the queue exist before
// loop() uses them.
Renderer::Renderer() : thread_([this] { loop(); }) {}

Renderer::~Renderer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    // Jobs already queued are still rendered before the thread ends, so this join also waits for
    // the inputs those jobs are owed.
    if (thread_.joinable()) thread_.join();
}

void Renderer::submit(RenderJob& job) {
    {
        std::lock_guard lock(mutex_);
        job.next = nullptr;
        if (tail_)
            tail_->next = &job;
        else
            head_ = &job;
        tail_ = &job;
    }
    work_.notify_all();
}

// A null input sets inputGiven too; otherwise the thread would wait for this field forever.
void Renderer::giveInput(RenderJob& job, int k, HostImage* input) {
    {
        std::lock_guard lock(mutex_);
        job.fields[k].input = input;
        job.fields[k].inputGiven = true;
    }
    work_.notify_all();
}

void Renderer::waitDone(RenderJob& job, int k) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return job.fields[k].done; });
}

// Called back from inside scene.render(). It gives the picture out once, and only for the number
// being rendered; other requests get null.
HostImage* Renderer::fieldSource(void* user, int32_t source, uint32_t number) {
    auto* self = static_cast<Renderer*>(user);
    FieldJob* f = self->rendering_;
    if (source != 0 || !f || !f->input || f->number != number) return nullptr;
    HostImage* img = f->input;
    f->input = nullptr;  // the plug-in owns it now
    return img;
}

int32_t Renderer::fieldSink(void* user, HostImage* image) {
    auto* self = static_cast<Renderer*>(user);
    FieldJob* f = self->rendering_;
    // A picture that comes with no field rendering, or second for the same field, is freed here
    // because no job will hold it.
    if (!f || f->output) {
        opFreeImage(image);
        return -1;
    }
    f->output = image;
    return 0;
}

void Renderer::loop() {
    // The GL driver's working memory of one field serves the next one, as in
    // zelhost: handed back to the system, it is faulted in again every field.
    opKeepFreedMemory();
    zelfxSetFieldSource(&Renderer::fieldSource, this);
    zelfxSetFieldSink(&Renderer::fieldSink, this);
    {
        Scene scene;
        for (;;) {
            RenderJob* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || head_ != nullptr; });
                if (!head_) break;  // stopping with nothing queued
                job = head_;
                head_ = job->next;
                if (!head_) tail_ = nullptr;
            }
            // The caller may drop the job once its last field is done.
            const int count = job->count;
            std::string failure;
            const bool ready = scene.use(job->plan, failure);
            for (int k = 0; k < count; ++k) {
                FieldJob& f = job->fields[k];
                {
                    std::unique_lock lock(mutex_);
                    work_.wait(lock, [&] { return f.inputGiven; });
                }
                if (ready && f.input) {
                    rendering_ = &f;
                    const int32_t result = scene.render(f.number);
                    rendering_ = nullptr;
                    if (result != 0 || !f.output) {
                        failure = "the title plug-in failed on field " + std::to_string(f.number) +
                                  zh::takePluginReports();
                        opFreeImage(f.output);
                        f.output = nullptr;
                    }
                }
                // A field the plug-in did not take (or that was not rendered).
                opFreeImage(f.input);
                f.input = nullptr;
                if (loggerRecordCount() > 0) loggerClear();
                {
                    std::lock_guard lock(mutex_);
                    if (!failure.empty() && job->failure.empty()) job->failure = failure;
                    f.done = true;
                }
                done_.notify_all();
            }
        }
    }
    zelfxSetFieldSource(nullptr, nullptr);
    zelfxSetFieldSink(nullptr, nullptr);
}

}  // namespace f0r
