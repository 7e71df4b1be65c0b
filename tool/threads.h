// Threads started with a stack of a stated size. A new thread's stack
// otherwise depends on the system, and on POSIX systems on the stack limit
// the process was started with (ulimit -s), so that work which fits one
// machine's default could crash under another's. files_posix.cpp and
// files_windows.cpp start them, the only places that know the operating
// system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace threads {

using body_fn = void (*)(void *argument);

// One thread: what it runs, and the system's handle while it runs.
struct thread {
    body_fn body = nullptr;
    void *argument = nullptr;
    alignas(8) unsigned char handle[16] = {};
    bool running = false;
};

// Starts body(argument) on a new thread whose stack holds at least
// stack_bytes (rounded up to what the system takes). The record must stay
// put until join. False when the system gives no thread.
bool start(thread &t, body_fn body, void *argument, std::size_t stack_bytes);

// Waits for a started thread to end.
void join(thread &t);

}  // namespace threads
