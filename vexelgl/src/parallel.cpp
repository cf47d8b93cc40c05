// parallel.cpp: see parallel.h.
#include "parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

namespace {

// The processors this process may run on (taskset and cgroup CPU sets count).
size_t usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max<size_t>(1, std::thread::hardware_concurrency());
}

}  // namespace

void parallelFor(size_t count, size_t grain, const std::function<void(size_t)>& work) {
    constexpr size_t kMaxThreads = 8;
    static const size_t machine = usableProcessors();
    const size_t threads = std::min({kMaxThreads, machine, count / std::max<size_t>(1, grain)});
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<size_t> nextItem{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&] {
        try {
            for (size_t i = nextItem++; i < count; i = nextItem++) work(i);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            nextItem = count;
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
        for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones there (and this one) do it all.
    }
    run();
    for (std::thread& t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vx
