// The real-time guard: in the build with the interposer (rt_guard.cpp), every
// allocation, free, blocking lock and wait that a thread makes while it is
// marked as inside a process call is counted, and the first one is kept with
// its return addresses. The build without it (rt_guard_off.cpp, used under
// the sanitizers, which bring their own allocator) counts nothing.
#pragma once

#include <cstdint>
#include <cstdio>

namespace rtguard {

// True when the calls are really intercepted.
bool active();

// Marks the calling thread as inside a process entry point. Not nested.
void enter();
void leave();

// Forbidden calls seen so far (all threads) and the first one's report.
std::uint64_t violations();
void printFirst(std::FILE* out);
// Forgets the count and the first report (after the self-test). Any thread,
// while no thread is marked.
void resetViolations();

// Live heap bytes as the allocator counts them (usable sizes), all threads;
// 0 when not active.
std::int64_t liveBytes();

// Prepares backtrace() outside any marked region: its first call loads the
// unwinder, which allocates.
void warmUp();

// RAII marker for a process call.
struct Scope {
    Scope() { enter(); }
    ~Scope() { leave(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace rtguard
