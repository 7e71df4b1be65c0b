// A pool of threads that stay for a whole pass and do numbered items of
// work, job after job, so that the next job's items start as soon as a
// thread is free of the one before: no thread waits at a job's end while
// there is another job to take from.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "threads.h"

class work_pool {
public:
    // Jobs posted and not yet waited for, at most.
    static constexpr std::size_t max_jobs = 2;
    static constexpr std::size_t max_threads = 1024;

    using work_fn = void (*)(void *context, std::size_t item);

    work_pool() = default;
    work_pool(const work_pool &) = delete;
    work_pool &operator=(const work_pool &) = delete;
    // Items not yet taken are dropped; the threads finish the ones they
    // have and end.
    ~work_pool();

    // The stack of a thread when start is not told: room for work that
    // keeps little on it.
    static constexpr std::size_t default_stack_bytes = std::size_t{256} * 1024;

    // Starts up to threads threads (at most max_threads), each with a stack
    // of stack_bytes whatever the process's stack limit, and returns how
    // many run: fewer when the system gives no more.
    std::size_t start(std::size_t threads, std::size_t stack_bytes = default_stack_bytes);
    std::size_t threads() const { return started_; }

    // Posts items 0 to count - 1 of work(context, item), taken in order
    // after the items of the jobs posted before; returns the job's ticket.
    // At most max_jobs may be posted and not waited for.
    std::uint64_t post(work_fn work, void *context, std::size_t count);

    // Returns once every item of the ticket's job, and of the jobs posted
    // before it, is done; what the items wrote is then visible to the
    // caller.
    void wait(std::uint64_t ticket);

private:
    struct job {
        work_fn work = nullptr;
        void *context = nullptr;
        std::size_t count = 0;
        std::size_t next = 0;  // the next item to take
        std::size_t left = 0;  // items not yet done
    };

    void run();
    static void run_thread(void *pool);
    // The job with an item to take, if any: the oldest posted.
    job *takeable();

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable job_done_;
    std::array<job, max_jobs> jobs_{};  // job of ticket t at t % max_jobs
    std::uint64_t posted_ = 0;          // tickets given
    std::uint64_t front_ = 0;           // the oldest ticket with items to take
    std::uint64_t retired_ = 0;         // the oldest ticket not yet waited for
    bool stopping_ = false;
    std::array<threads::thread, max_threads> threads_;
    std::size_t started_ = 0;
};
