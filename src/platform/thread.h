// OS threads for the worker pool. Only the files under win32/ and posix/
// include OS headers; the build picks one of them.
#pragma once

#include <cstdint>

namespace platform {

// A joinable OS thread with the default stack. Not copyable. start: any
// thread; join: any thread but the one it waits for. Destroying a thread
// that was not joined lets it run on (the handle is closed, nobody waits).
class Thread {
public:
    using Entry = void (*)(void* arg);

    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs entry(arg) on a new thread. False when the OS refuses, or when this
    // object still holds a thread that was not joined. Allocates.
    bool start(Entry entry, void* arg);
    // Waits without time-out for the thread to end; nothing when not started.
    void join();
    bool started() const { return started_; }
    // The OS's id of the thread (the Win32 thread id, the pthread_t on POSIX);
    // 0 when not started.
    std::uint64_t id() const { return id_; }

private:
    std::uintptr_t handle_ = 0;
    std::uint64_t id_ = 0;
    bool started_ = false;
};

// The calling thread's id, comparable with Thread::id(). Any thread.
std::uint64_t currentThreadId();

// Names the calling thread for debuggers and tools; never fails loudly.
// POSIX keeps the first 15 bytes. Any thread; may allocate.
void setCurrentThreadName(const char* name);

// Blocks the calling thread for about `ms` milliseconds. Any thread.
void sleepMilliseconds(std::uint32_t ms);

}  // namespace platform
