// pthreads behind platform::Thread.
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/thread.h"

namespace platform {

namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "pthread_t must fit the handle field");

// Owned by the new thread, so the Thread object may go away before it runs.
struct StartRecord {
    Thread::Entry entry;
    void* arg;
};

void* threadMain(void* p) {
    StartRecord record = *static_cast<StartRecord*>(p);
    delete static_cast<StartRecord*>(p);
    record.entry(record.arg);
    return nullptr;
}

pthread_t toPthread(std::uintptr_t handle) {
    pthread_t t;
    std::memcpy(&t, &handle, sizeof t);
    return t;
}

std::uintptr_t fromPthread(pthread_t t) {
    std::uintptr_t handle = 0;
    std::memcpy(&handle, &t, sizeof t);
    return handle;
}

}  // namespace

Thread::~Thread() {
    if (started_)
        pthread_detach(toPthread(handle_));
}

bool Thread::start(Entry entry, void* arg) {
    if (started_)
        return false;
    auto* record = new (std::nothrow) StartRecord{entry, arg};
    if (!record)
        return false;
    pthread_t t;
    if (pthread_create(&t, nullptr, threadMain, record) != 0) {
        delete record;
        return false;
    }
    handle_ = fromPthread(t);
    id_ = handle_;
    started_ = true;
    return true;
}

void Thread::join() {
    if (!started_)
        return;
    pthread_join(toPthread(handle_), nullptr);
    started_ = false;
    handle_ = 0;
    id_ = 0;
}

std::uint64_t currentThreadId() {
    return fromPthread(pthread_self());
}

void setCurrentThreadName(const char* name) {
    // Linux refuses names over 15 bytes; cut at a character boundary.
    char buffer[16] = {};
    std::size_t length = std::strlen(name);
    if (length > 15) {
        length = 15;
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(buffer, name, length);
    pthread_setname_np(pthread_self(), buffer);
}

void sleepMilliseconds(std::uint32_t ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
