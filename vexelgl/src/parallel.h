// parallel.h: independent CPU work spread over a few threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

// Calls work(i) once for every i in [0, count): on the calling thread and up
// to seven other threads (no more than the process may run on, and one per
// `grain` items), returning when all calls have. The other threads are the
// live WorkerPool's, or started for the call when there is none. The calls
// must be independent and make no GL call. The first exception one of them
// throws is rethrown here after the others finished.
void parallelFor(size_t count, size_t grain, const std::function<void(size_t)>& work);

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
    bool run(size_t helpers, const std::function<void()>& body);

  private:
    void serve();

    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::mutex busy_;  // held by the caller of run()
    const std::function<void()>* body_ = nullptr;
    unsigned long long generation_ = 0;
    size_t wanted_ = 0;   // helpers still to join the current body
    size_t running_ = 0;  // helpers inside it
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vx
