// workqueue.h: a bounded first-in first-out queue between two threads.
//
// push blocks while the queue is full, pop while it is empty. close() ends
// the stream: pushes are refused, pops drain what is left and then report
// the end; cancel() also drops what is left. Items still queued when the queue is destroyed are handed to the
// discard function, so nothing leaks when a run stops early.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace zh {

template <typename T>
class WorkQueue {
public:
    WorkQueue(size_t capacity, std::function<void(T&)> discard) : capacity_(capacity), discard_(std::move(discard)) {}
    ~WorkQueue() {
        for (T& item : items_) discard_(item);
    }
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // False (the item is discarded) once the queue is closed.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) {
            lock.unlock();
            discard_(item);
            return false;
        }
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // The next item, or nothing once the queue is closed and drained.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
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
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(items_);
            notEmpty_.notify_all();
            notFull_.notify_all();
        }
        for (T& item : dropped) discard_(item);
    }

private:
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<T> items_;
    size_t capacity_;
    bool closed_ = false;
    std::function<void(T&)> discard_;
};

}  // namespace zh
