// parallel.h: independent CPU work spread over a few threads.
#pragma once

#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace vx {

// A callable borrowed for the length of one call, without the allocation a
// std::function may make (the texture check runs every frame).
template <class... Args>
class Borrowed {
  public:
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, Borrowed>)
        Borrowed(F&& f)  // implicit: taken from any callable, as a std::function is
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, Args... a) { (*static_cast<std::remove_reference_t<F>*>(o))(a...); }) {}
    void operator()(Args... a) const { call_(object_, a...); }

  private:
    void* object_;
    void (*call_)(void*, Args...);
};

// Calls work(i) once for every i in [0, count): on the calling thread and up
// to seven other threads (no more than the process may run on, and one per
// `grain` items), returning when all calls have. The other threads are the
// live WorkerPool's, or started for the call when there is none. The calls
// must be independent and make no GL call. The first exception one of them
// throws is rethrown here after the others finished.
void parallelFor(size_t count, size_t grain, Borrowed<size_t> work);

// Threads kept between parallelFor calls, so that short work (a texture
// check every frame) does not pay for starting threads. The library keeps
// one while its GL context lives; at most one is live at a time (a second
// one stays unused).
class WorkerPool {
  public:
    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs body on the calling thread and on up to `helpers` pool threads;
    // returns when every one of them has returned. False without running
    // anything when the pool is busy with another caller's body.
    bool run(size_t helpers, Borrowed<> body);

  private:
    void serve();

    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::mutex busy_;  // held by the caller of run()
    const Borrowed<>* body_ = nullptr;
    unsigned long long generation_ = 0;
    size_t wanted_ = 0;   // helpers still to join the current body
    size_t running_ = 0;  // helpers inside it
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vx
