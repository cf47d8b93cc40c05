// workqueue.h: a bounded first-in first-out queue between two threads.
//
// push blocks while the queue is full, pop while it is empty. close() ends
// the stream: pushes are refused, pops drain what is left and then report
// the end; cancel() also drops what is left. Items still queued when the queue is destroyed are handed to the
// discard function, so nothing leaks when a run stops early.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace zh {

template <typename T>
class WorkQueue {
  public:
    WorkQueue(size_t capacity, std::function<void(T&)> discard)
        : slots_(capacity), discard_(std::move(discard)) {}
    ~WorkQueue() { dropAll(); }
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // False (the item is discarded) once the queue is closed.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return closed_ || count_ < slots_.size(); });
        if (closed_) {
            lock.unlock();
            discard_(item);
            return false;
        }
        slots_[(head_ + count_) % slots_.size()] = std::move(item);
        ++count_;
        notEmpty_.notify_one();
        return true;
    }

    // The next item, or nothing once the queue is closed and drained.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return closed_ || count_ > 0; });
        if (count_ == 0) return std::nullopt;
        T item = std::move(slots_[head_]);
        head_ = (head_ + 1) % slots_.size();
        --count_;
        notFull_.notify_one();
        return item;
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    // Closes and discards what is queued: the consumer sees the end at once.
    void cancel() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropAll();
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

  private:
    void dropAll() {
        for (; count_ > 0; --count_, head_ = (head_ + 1) % slots_.size()) discard_(slots_[head_]);
    }

    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::vector<T> slots_;
    size_t head_ = 0, count_ = 0;
    bool closed_ = false;
    std::function<void(T&)> discard_;
};

}  // namespace zh
