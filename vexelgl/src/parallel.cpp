// parallel.cpp: see parallel.h.
#include "parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>

namespace vx {

namespace {

constexpr size_t kMaxThreads = 8;

// The processors this process may run on (taskset and cgroup CPU sets count).
size_t usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return size_t(std::max(1, CPU_COUNT(&set)));
    return std::max<size_t>(1, std::thread::hardware_concurrency());
}

// Computed once, on first use, so a later change of the CPU set does not alter the count.
size_t machineThreads() {
    static const size_t n = std::min(kMaxThreads, usableProcessors());
    return n;
}

std::atomic<WorkerPool*> livePool{nullptr};

}  // namespace

WorkerPool::WorkerPool() {
    WorkerPool* none = nullptr;
    // A pool that loses this exchange starts no threads and is not reachable through livePool.
    if (!livePool.compare_exchange_strong(none, this)) return;  // another one serves
    try {
        // Counting starts at 1 because the caller of run() works too: with 8 machine threads, 7
        // are started.
        for (size_t t = 1; t < machineThreads(); ++t) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the ones there serve.
    }
}

WorkerPool::~WorkerPool() {
    // The exchange clears livePool only if it points here, so destroying an unused second pool
    // leaves the live one registered.
    WorkerPool* self = this;
    livePool.compare_exchange_strong(self, nullptr);
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::serve() {
    unsigned long long seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        // Comparing generations keeps a helper from joining the same body twice; wanted_ limits
        // how many join.
        wake_.wait(hold, [&] { return stopping_ || (generation_ != seen && wanted_ > 0); });
        if (stopping_) return;
        seen = generation_;
        --wanted_;
        ++running_;
        const Borrowed<>* body = body_;
        hold.unlock();
        (*body)();
        hold.lock();
        if (--running_ == 0) done_.notify_all();
    }
}

bool WorkerPool::run(size_t helpers, Borrowed<> body) {
    // A second caller does not wait here: it gets false, and parallelFor then starts threads of
    // its own.
    const std::unique_lock<std::mutex> caller(busy_, std::try_to_lock);
    if (!caller.owns_lock()) return false;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        body_ = &body;
        wanted_ = std::min(helpers, threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    body();
    std::unique_lock<std::mutex> hold(lock_);
    wanted_ = 0;  // a helper not yet woken stays out: the work is done
    // body_ points at this call's parameter, so returning before running_ drops to 0 would leave
    // helpers with a dangling pointer.
    done_.wait(hold, [&] { return running_ == 0; });
    body_ = nullptr;
    return true;
}

void parallelFor(size_t count, size_t grain, Borrowed<size_t> work) {
    // Rounds down, so each thread has at least a full grain: 100 items at grain 30 allow 3
    // threads, 50 items run inline.
    const size_t threads = std::min(machineThreads(), count / std::max<size_t>(1, grain));
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<size_t> nextItem{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&] {
        try {
            // The atomic increment hands each index to one thread, and faster threads simply take
            // more.
            for (size_t i = nextItem++; i < count; i = nextItem++) work(i);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            // Moves the counter to the end, so items not yet taken are skipped while those in
            // progress finish.
            nextItem = count;
        }
    };
    const Borrowed<> body(run);
    WorkerPool* pool = livePool.load();
    if (!pool || !pool->run(threads - 1, body)) {
        std::vector<std::thread> helpers;
        helpers.reserve(threads - 1);
        try {
            for (size_t t = 1; t < threads; ++t) helpers.emplace_back(body);
        } catch (const std::system_error&) {
            // No more threads to be had: the ones there (and this one) do it all.
        }
        body();
        for (std::thread& t : helpers) t.join();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vx
