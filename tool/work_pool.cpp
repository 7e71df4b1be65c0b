/*
 * Hands numbered items of posted jobs to threads that share one mutex. Each thread claims an item
 * under the lock, runs it unlocked, then counts it off; the last item of a job wakes the waiter.
 */
#include "work_pool.h"

#include <algorithm>

work_pool::~work_pool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so a thread about to sleep cannot miss the wake-up.
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::size_t t = 0; t < started_; ++t) {
        threads::join(threads_[t]);
    }
}

void work_pool::run_thread(void *pool) { static_cast<work_pool *>(pool)->run(); }

std::size_t work_pool::start(std::size_t threads, std::size_t stack_bytes) {
    const std::size_t wanted = std::min(threads, max_threads);
    for (; started_ < wanted; ++started_) {
        if (!threads::start(threads_[started_], run_thread, this, stack_bytes)) {
            break;  // no more threads to be had: the ones running do the work
        }
    }
    return started_;
}

std::uint64_t work_pool::post(work_fn work, void *context, std::size_t count) {
    std::uint64_t ticket = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ticket = posted_++;
        jobs_[ticket % max_jobs] = job{work, context, count, 0, count};
    }
    work_ready_.notify_all();
    return ticket;
}

void work_pool::wait(std::uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Retires tickets in order: waiting for ticket 1 covers ticket 0, and a ticket already retired
    // returns at once.
    for (; retired_ <= ticket; ++retired_) {
        const job &j = jobs_[retired_ % max_jobs];
        job_done_.wait(lock, [&j] { return j.left == 0; });
    }
}

work_pool::job *work_pool::takeable() {
    // Passes jobs whose items are all taken, though some may still be running.
    for (; front_ < posted_; ++front_) {
        job &j = jobs_[front_ % max_jobs];
        if (j.next < j.count) {
            return &j;
        }
    }
    return nullptr;
}

void work_pool::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        job *j = nullptr;
        work_ready_.wait(lock, [&] { return stopping_ || (j = takeable()) != nullptr; });
        if (stopping_) {
            return;
        }
        // Claimed under the lock, so no two threads get the same item. left still counts it, which
        // keeps wait from returning and the slot from reuse while j is used unlocked.
        const std::size_t item = j->next++;
        lock.unlock();
        j->work(j->context, item);
        lock.lock();
        if (--j->left == 0) {
            job_done_.notify_all();
        }
    }
}
