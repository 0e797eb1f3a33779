#include "host_loop.h"

#include <algorithm>

#include "system.h"

#if !defined(_WIN32)
#include <poll.h>
#endif

namespace host {

namespace {

void removeKey(std::vector<HostLoop::Entry>& v, std::uintptr_t key) {
    v.erase(std::remove_if(v.begin(), v.end(), [key](const HostLoop::Entry& e) { return e.key == key; }), v.end());
}

bool hasKey(const std::vector<HostLoop::Entry>& v, std::uintptr_t key) {
    return std::any_of(v.begin(), v.end(), [key](const HostLoop::Entry& e) { return e.key == key; });
}

}  // namespace

void HostLoop::addTimer(std::uintptr_t key, double periodSeconds, Callback callback, void* context) {
    timers_.push_back({key, -1, periodSeconds, clockSeconds() + periodSeconds, callback, context});
}

void HostLoop::removeTimer(std::uintptr_t key) {
    removeKey(timers_, key);
}

void HostLoop::addDescriptor(std::uintptr_t key, int fd, Callback callback, void* context) {
    descriptors_.push_back({key, fd, 0.0, 0.0, callback, context});
}

void HostLoop::removeDescriptor(std::uintptr_t key) {
    removeKey(descriptors_, key);
}

bool HostLoop::hasTimer(std::uintptr_t key) const {
    return hasKey(timers_, key);
}

bool HostLoop::hasDescriptor(std::uintptr_t key) const {
    return hasKey(descriptors_, key);
}

void HostLoop::service() {
    // Copies: a callback may remove itself or another.
#if !defined(_WIN32)
    for (const Entry& e : std::vector<Entry>(descriptors_)) {
        pollfd p{e.fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && hasKey(descriptors_, e.key))
            e.callback(e.context, e.key, e.fd);
    }
#endif
    const double now = clockSeconds();
    for (const Entry& t : std::vector<Entry>(timers_)) {
        if (now < t.due || !hasKey(timers_, t.key))
            continue;
        // A long stall starts afresh rather than in a burst.
        for (Entry& mine : timers_)
            if (mine.key == t.key)
                mine.due = now - t.due > t.period ? now + t.period : t.due + t.period;
        t.callback(t.context, t.key, -1);
    }
}

}  // namespace host
