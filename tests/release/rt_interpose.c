// The interposer: the C library's allocation, lock and wait functions,
// defined in the executable so that the dlopened plug-in binds to them, each
// forwarding to the next definition (dlsym RTLD_NEXT). A call made while the
// calling thread is marked (inside a process entry point) is counted; the
// first one keeps its return addresses.
//
// Try-locks (pthread_mutex_trylock, sem_trywait, the rwlock try variants)
// never wait and are allowed. Sleeping and yielding are waits.
//
// Threading: any thread. The mark is per thread; the counters are atomic.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <linux/futex.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "rt_interpose.h"

// Exported so that the dlopened plug-in's references to these functions resolve to the
// executable's definitions.
#define EXPORT __attribute__((visibility("default")))
// initial-exec TLS is reached without a call into the dynamic loader, which could itself allocate
// or lock from inside these functions.
#define TLS __attribute__((tls_model("initial-exec")))

// ---- the next definitions -------------------------------------------------

static void* (*next_malloc)(size_t);
static void* (*next_calloc)(size_t, size_t);
static void* (*next_realloc)(void*, size_t);
static void (*next_free)(void*);
static void* (*next_aligned_alloc)(size_t, size_t);
static int (*next_posix_memalign)(void**, size_t, size_t);
static void* (*next_memalign)(size_t, size_t);
static void* (*next_valloc)(size_t);
static void* (*next_pvalloc)(size_t);
static int (*next_mutex_lock)(pthread_mutex_t*);
static int (*next_mutex_timedlock)(pthread_mutex_t*, const struct timespec*);
static int (*next_mutex_clocklock)(pthread_mutex_t*, clockid_t, const struct timespec*);
static int (*next_rwlock_rdlock)(pthread_rwlock_t*);
static int (*next_rwlock_wrlock)(pthread_rwlock_t*);
static int (*next_rwlock_timedrdlock)(pthread_rwlock_t*, const struct timespec*);
static int (*next_rwlock_timedwrlock)(pthread_rwlock_t*, const struct timespec*);
static int (*next_spin_lock)(pthread_spinlock_t*);
static int (*next_cond_wait)(pthread_cond_t*, pthread_mutex_t*);
static int (*next_cond_timedwait)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
static int (*next_cond_clockwait)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
static int (*next_sem_wait)(sem_t*);
static int (*next_sem_timedwait)(sem_t*, const struct timespec*);
static int (*next_sem_clockwait)(sem_t*, clockid_t, const struct timespec*);
static int (*next_join)(pthread_t, void**);
static int (*next_nanosleep)(const struct timespec*, struct timespec*);
static int (*next_clock_nanosleep)(clockid_t, int, const struct timespec*, struct timespec*);
static int (*next_usleep)(useconds_t);
static int (*next_sched_yield)(void);
static long (*next_syscall)(long, ...);

// dlsym itself may calloc before the allocator is known: those few blocks
// come from here and are never freed.
static _Alignas(64) char g_boot[64 * 1024];
// Bytes handed out from g_boot so far. It grows in 64-byte steps and is never rewound.
static size_t g_bootUsed;
// Set while resolve runs, so that malloc and calloc reached from inside dlsym take boot memory
// instead of recursing.
static int g_resolving;

static void* bootAlloc(size_t n) {
    // Sizes round up to a multiple of 64 so that each block stays 64-aligned: 10 becomes 64 and 65
    // becomes 128. Past the end of the 64 KiB, NULL is returned.
    n = (n + 63) & ~(size_t)63;
    size_t at = __atomic_fetch_add(&g_bootUsed, n, __ATOMIC_RELAXED);
    return at + n <= sizeof g_boot ? g_boot + at : NULL;
}

// Boot blocks are recognised by their address, so free, realloc and the counters can leave them
// alone.
static int fromBoot(const void* p) {
    return (const char*)p >= g_boot && (const char*)p < g_boot + sizeof g_boot;
}

// A missing function ends the process. write goes straight to stderr, with no stdio that might
// allocate.
static void* need(const char* name) {
    void* p = dlsym(RTLD_NEXT, name);
    if (!p) {
        static const char msg[] = "rt-guard: a C library function is missing\n";
        (void)!write(2, msg, sizeof msg - 1);
        abort();
    }
    return p;
}

#define RESOLVE(var, name) *(void**)(&(var)) = need(name)

// calloc is resolved first, since dlsym's own allocations come through it. Every pointer is filled
// in one pass, so a READY check on any one of them resolves them all.
static void resolve(void) {
    g_resolving = 1;
    RESOLVE(next_calloc, "calloc");
    RESOLVE(next_malloc, "malloc");
    RESOLVE(next_realloc, "realloc");
    RESOLVE(next_free, "free");
    RESOLVE(next_aligned_alloc, "aligned_alloc");
    RESOLVE(next_posix_memalign, "posix_memalign");
    RESOLVE(next_memalign, "memalign");
    RESOLVE(next_valloc, "valloc");
    RESOLVE(next_pvalloc, "pvalloc");
    RESOLVE(next_mutex_lock, "pthread_mutex_lock");
    RESOLVE(next_mutex_timedlock, "pthread_mutex_timedlock");
    RESOLVE(next_mutex_clocklock, "pthread_mutex_clocklock");
    RESOLVE(next_rwlock_rdlock, "pthread_rwlock_rdlock");
    RESOLVE(next_rwlock_wrlock, "pthread_rwlock_wrlock");
    RESOLVE(next_rwlock_timedrdlock, "pthread_rwlock_timedrdlock");
    RESOLVE(next_rwlock_timedwrlock, "pthread_rwlock_timedwrlock");
    RESOLVE(next_spin_lock, "pthread_spin_lock");
    RESOLVE(next_cond_wait, "pthread_cond_wait");
    RESOLVE(next_cond_timedwait, "pthread_cond_timedwait");
    RESOLVE(next_cond_clockwait, "pthread_cond_clockwait");
    RESOLVE(next_sem_wait, "sem_wait");
    RESOLVE(next_sem_timedwait, "sem_timedwait");
    RESOLVE(next_sem_clockwait, "sem_clockwait");
    RESOLVE(next_join, "pthread_join");
    RESOLVE(next_nanosleep, "nanosleep");
    RESOLVE(next_clock_nanosleep, "clock_nanosleep");
    RESOLVE(next_usleep, "usleep");
    RESOLVE(next_sched_yield, "sched_yield");
    RESOLVE(next_syscall, "syscall");
    g_resolving = 0;
}

// Priority 101 runs this ahead of constructors of default priority. The check skips the work when
// an earlier call has already resolved the pointers.
__attribute__((constructor(101))) static void resolveEarly(void) {
    if (!next_free) resolve();
}

// Resolves lazily for calls that arrive before the constructor has run.
#define READY(var) \
    do {           \
        if (!(var)) resolve(); \
    } while (0)

// ---- counting ---------------------------------------------------------------

static TLS __thread int t_marked;
static TLS __thread int t_busy;  // inside our own recording: nested calls pass
// Forbidden calls counted since start or since the last reset, across all threads.
static uint64_t g_count;
// 0 until a forbidden call claims the first-report slot; only that claimant writes the slot's name
// and frames.
static int g_haveFirst;
static const char* g_firstName;
static void* g_frames[48];
static int g_depth;
// Usable bytes of the live blocks allocated through these wrappers, with boot blocks excluded.
static int64_t g_live;

void qrt_hit(const char* name) {
    // Unmarked threads return at once. t_busy lets calls made by the recording itself, such as
    // backtrace, pass uncounted.
    if (!t_marked || t_busy) return;
    ++t_busy;
    __atomic_fetch_add(&g_count, 1, __ATOMIC_RELAXED);
    int expected = 0;
    // Only the thread that moves g_haveFirst from 0 to 1 records the name and frames, so later
    // violations only add to the count.
    if (__atomic_compare_exchange_n(&g_haveFirst, &expected, 1, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        g_firstName = name;
        g_depth = backtrace(g_frames, 48);  // warmed up: no allocation
    }
    --t_busy;
}

void qrt_enter(void) { t_marked = 1; }
void qrt_leave(void) { t_marked = 0; }
uint64_t qrt_violations(void) { return __atomic_load_n(&g_count, __ATOMIC_ACQUIRE); }
int64_t qrt_live_bytes(void) { return __atomic_load_n(&g_live, __ATOMIC_RELAXED); }

// g_haveFirst is cleared last, with release, after the name and depth are reset, so a later
// violation can claim the slot anew.
void qrt_reset(void) {
    __atomic_store_n(&g_count, 0, __ATOMIC_RELAXED);
    g_depth = 0;
    g_firstName = NULL;
    __atomic_store_n(&g_haveFirst, 0, __ATOMIC_RELEASE);
}

void qrt_warm_up(void) {
    void* frames[4];
    backtrace(frames, 4);
}

// dladdr names each frame as a symbol plus its offset from the load base of its object; frames
// outside any known object print as raw addresses.
void qrt_print_first(FILE* out) {
    if (!__atomic_load_n(&g_haveFirst, __ATOMIC_ACQUIRE)) return;
    fprintf(out, "first forbidden call: %s, from\n", g_firstName ? g_firstName : "?");
    for (int i = 0; i < g_depth; ++i) {
        Dl_info info;
        memset(&info, 0, sizeof info);
        if (dladdr(g_frames[i], &info) && info.dli_fname)
            fprintf(out, "  #%d %s (%s+0x%lx)\n", i, info.dli_sname ? info.dli_sname : "?", info.dli_fname,
                    (unsigned long)((char*)g_frames[i] - (char*)info.dli_fbase));
        else
            fprintf(out, "  #%d %p\n", i, g_frames[i]);
    }
}

static void* counted(void* p) {
    // Measured with malloc_usable_size, so the counts are the allocator's real block sizes, not
    // the sizes asked for. counted and uncount use the same measure on each block.
    if (p && !fromBoot(p)) __atomic_fetch_add(&g_live, (int64_t)malloc_usable_size(p), __ATOMIC_RELAXED);
    return p;
}

static void uncount(void* p) {
    if (p && !fromBoot(p)) __atomic_fetch_sub(&g_live, (int64_t)malloc_usable_size(p), __ATOMIC_RELAXED);
}

// For operator new and delete, which count their own name.
void* qrt_alloc(size_t n) {
    // No qrt_hit here, because the operator new wrappers have already counted the call under their
    // own name.
    READY(next_malloc);
    return counted(next_malloc(n));
}
void* qrt_alloc_aligned(size_t align, size_t n) {
    void* p = NULL;
    READY(next_posix_memalign);
    // posix_memalign needs an alignment of at least the pointer size, so on a 64-bit build an
    // alignment of 4 is raised to 8.
    return next_posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, n) == 0 ? counted(p) : NULL;
}
void qrt_release(void* p) {
    // Null and boot blocks are ignored. The live count drops before the block is freed, while it
    // can still be measured.
    if (!p || fromBoot(p)) return;
    READY(next_free);
    uncount(p);
    next_free(p);
}

// ---- allocation -------------------------------------------------------------

EXPORT void* malloc(size_t n) {
    if (!next_malloc) {
        // While resolve runs, malloc is served from g_boot and is neither counted nor checked.
        if (g_resolving) return bootAlloc(n);
        resolve();
    }
    qrt_hit("malloc");
    return counted(next_malloc(n));
}

EXPORT void* calloc(size_t count, size_t n) {
    if (!next_calloc) {
        if (g_resolving) return bootAlloc(count * n);  // zeroed static storage
        resolve();
    }
    qrt_hit("calloc");
    return counted(next_calloc(count, n));
}

EXPORT void* realloc(void* p, size_t n) {
    if (fromBoot(p)) {  // never happens in practice; copy out to be safe
        void* q = malloc(n);
        if (q) memcpy(q, p, n < 256 ? n : 256);
        return q;
    }
    READY(next_realloc);
    qrt_hit("realloc");
    // The old block leaves the live count before the call, because a successful realloc may free
    // it. A failed call adds it back, except when n is zero.
    uncount(p);
    void* q = next_realloc(p, n);
    if (!q && p && n) counted(p);  // failed: the old block lives on
    return counted(q);
}

EXPORT void free(void* p) {
    // free(NULL) and boot blocks return before any check, so they are never counted as violations.
    if (!p || fromBoot(p)) return;
    READY(next_free);
    qrt_hit("free");
    uncount(p);
    next_free(p);
}

EXPORT void* aligned_alloc(size_t align, size_t n) {
    READY(next_aligned_alloc);
    qrt_hit("aligned_alloc");
    return counted(next_aligned_alloc(align, n));
}

EXPORT int posix_memalign(void** out, size_t align, size_t n) {
    READY(next_posix_memalign);
    qrt_hit("posix_memalign");
    int r = next_posix_memalign(out, align, n);
    // Only a successful call counts the block; *out is not read otherwise.
    if (r == 0) counted(*out);
    return r;
}

EXPORT void* memalign(size_t align, size_t n) {
    READY(next_memalign);
    qrt_hit("memalign");
    return counted(next_memalign(align, n));
}

EXPORT void* valloc(size_t n) {
    READY(next_valloc);
    qrt_hit("valloc");
    return counted(next_valloc(n));
}

EXPORT void* pvalloc(size_t n) {
    READY(next_pvalloc);
    qrt_hit("pvalloc");
    return counted(next_pvalloc(n));
}

// ---- locks and waits ----------------------------------------------------------

#define FORWARD(next, name, ...) \
    READY(next);                 \
    qrt_hit(name);               \
    return next(__VA_ARGS__)

// Each lock wrapper counts every call from a marked thread, whether or not the lock was free.
EXPORT int pthread_mutex_lock(pthread_mutex_t* m) { FORWARD(next_mutex_lock, "pthread_mutex_lock", m); }
EXPORT int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t) {
    FORWARD(next_mutex_timedlock, "pthread_mutex_timedlock", m, t);
}
EXPORT int pthread_mutex_clocklock(pthread_mutex_t* m, clockid_t c, const struct timespec* t) {
    FORWARD(next_mutex_clocklock, "pthread_mutex_clocklock", m, c, t);
}
EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t* l) { FORWARD(next_rwlock_rdlock, "pthread_rwlock_rdlock", l); }
EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t* l) { FORWARD(next_rwlock_wrlock, "pthread_rwlock_wrlock", l); }
EXPORT int pthread_rwlock_timedrdlock(pthread_rwlock_t* l, const struct timespec* t) {
    FORWARD(next_rwlock_timedrdlock, "pthread_rwlock_timedrdlock", l, t);
}
EXPORT int pthread_rwlock_timedwrlock(pthread_rwlock_t* l, const struct timespec* t) {
    FORWARD(next_rwlock_timedwrlock, "pthread_rwlock_timedwrlock", l, t);
}
EXPORT int pthread_spin_lock(pthread_spinlock_t* l) { FORWARD(next_spin_lock, "pthread_spin_lock", l); }
EXPORT int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    FORWARD(next_cond_wait, "pthread_cond_wait", c, m);
}
EXPORT int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t) {
    FORWARD(next_cond_timedwait, "pthread_cond_timedwait", c, m, t);
}
EXPORT int pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const struct timespec* t) {
    FORWARD(next_cond_clockwait, "pthread_cond_clockwait", c, m, k, t);
}
EXPORT int sem_wait(sem_t* s) { FORWARD(next_sem_wait, "sem_wait", s); }
EXPORT int sem_timedwait(sem_t* s, const struct timespec* t) { FORWARD(next_sem_timedwait, "sem_timedwait", s, t); }
EXPORT int sem_clockwait(sem_t* s, clockid_t c, const struct timespec* t) {
    FORWARD(next_sem_clockwait, "sem_clockwait", s, c, t);
}
// pthread_join and every sleep count as waits, as does sched_yield below.
EXPORT int pthread_join(pthread_t t, void** r) { FORWARD(next_join, "pthread_join", t, r); }
EXPORT int nanosleep(const struct timespec* t, struct timespec* rest) {
    FORWARD(next_nanosleep, "nanosleep", t, rest);
}
EXPORT int clock_nanosleep(clockid_t c, int flags, const struct timespec* t, struct timespec* rest) {
    FORWARD(next_clock_nanosleep, "clock_nanosleep", c, flags, t, rest);
}
EXPORT int usleep(useconds_t us) { FORWARD(next_usleep, "usleep", us); }
EXPORT int sched_yield(void) { FORWARD(next_sched_yield, "sched_yield"); }

// Futex waits made through syscall(), as std::atomic::wait and the C++
// semaphores do. Six arguments are always passed on: the kernel ignores the
// ones the call does not use.
EXPORT long syscall(long number, ...) {
    // Six longs are read whatever the call's own argument count, since va_arg cannot tell how many
    // were passed.
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
    va_end(ap);
    READY(next_syscall);
    if (number == SYS_futex) {
        // FUTEX_CMD_MASK strips the private and clock flags, so FUTEX_WAIT_PRIVATE is seen as
        // FUTEX_WAIT. Wakes and other operations are not counted.
        const int op = (int)a[1] & FUTEX_CMD_MASK;
        if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI || op == FUTEX_WAIT_REQUEUE_PI)
            qrt_hit("futex wait");
    }
    // Every syscall, futex or not, is passed on with all six values.
    return next_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
