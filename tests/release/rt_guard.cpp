// The guard with the interposer: the C side counts the C library's calls;
// here are the C++ allocation functions, every form of them, and the
// guard's interface.
#include <cstdlib>
#include <new>

#include "rt_guard.h"
#include "rt_interpose.h"

// Default visibility keeps these definitions in the dynamic symbol table even when the build hides
// symbols, so the plug-in's new and delete can bind to them.
#define EXPORT __attribute__((visibility("default")))

namespace {

// Counts the call under the given name when the thread is marked, then allocates. A zero size
// becomes 1, so new still returns a distinct non-null pointer.
void* allocate(const char* name, std::size_t n) {
    qrt_hit(name);
    return qrt_alloc(n ? n : 1);
}

void* allocateAligned(const char* name, std::size_t n, std::align_val_t align) {
    qrt_hit(name);
    // The alignment goes on to qrt_alloc_aligned, which raises any value below the pointer size.
    return qrt_alloc_aligned(static_cast<std::size_t>(align), n ? n : 1);
}

// Deleting null is neither counted as a forbidden call nor passed on.
void release(const char* name, void* p) {
    if (!p) return;
    qrt_hit(name);
    qrt_release(p);
}

}  // namespace

// The throwing forms turn a null result into std::bad_alloc; the nothrow forms below return the
// null.
EXPORT void* operator new(std::size_t n) {
    if (void* p = allocate("operator new", n)) return p;
    throw std::bad_alloc();
}
EXPORT void* operator new[](std::size_t n) {
    if (void* p = allocate("operator new[]", n)) return p;
    throw std::bad_alloc();
}
EXPORT void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate("operator new", n); }
EXPORT void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate("operator new[]", n); }
EXPORT void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = allocateAligned("operator new", n, a)) return p;
    throw std::bad_alloc();
}
EXPORT void* operator new[](std::size_t n, std::align_val_t a) {
    if (void* p = allocateAligned("operator new[]", n, a)) return p;
    throw std::bad_alloc();
}
EXPORT void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned("operator new", n, a);
}
EXPORT void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned("operator new[]", n, a);
}

// Every delete form, sized or aligned, ends in the same release, because freeing needs neither the
// size nor the alignment.
EXPORT void operator delete(void* p) noexcept { release("operator delete", p); }
EXPORT void operator delete[](void* p) noexcept { release("operator delete[]", p); }
EXPORT void operator delete(void* p, std::size_t) noexcept { release("operator delete", p); }
EXPORT void operator delete[](void* p, std::size_t) noexcept { release("operator delete[]", p); }
EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept { release("operator delete", p); }
EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { release("operator delete[]", p); }
EXPORT void operator delete(void* p, std::align_val_t) noexcept { release("operator delete", p); }
EXPORT void operator delete[](void* p, std::align_val_t) noexcept { release("operator delete[]", p); }
EXPORT void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release("operator delete", p); }
EXPORT void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release("operator delete[]", p); }
EXPORT void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release("operator delete", p);
}
EXPORT void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release("operator delete[]", p);
}

namespace rtguard {

// The interposing build is always active, and each call below passes straight to the C side.
bool active() { return true; }
void enter() { qrt_enter(); }
void leave() { qrt_leave(); }
std::uint64_t violations() { return qrt_violations(); }
void printFirst(std::FILE* out) { qrt_print_first(out); }
void resetViolations() { qrt_reset(); }
std::int64_t liveBytes() { return qrt_live_bytes(); }
void warmUp() { qrt_warm_up(); }

}  // namespace rtguard
