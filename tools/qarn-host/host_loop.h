// The timers and descriptors qarn-host serves for a plug-in's editor (a
// VST 3 view's run loop, a CLAP plug-in's timer and fd support), from the
// editor window's loop every 10 ms: timers when due, descriptors when
// readable. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

class HostLoop {
public:
    // `key` names the entry for removal; the callback gets it back, with
    // the descriptor for a descriptor's entry.
    using Callback = void (*)(void* context, std::uintptr_t key, int fd);

    void addTimer(std::uintptr_t key, double periodSeconds, Callback callback, void* context);
    void removeTimer(std::uintptr_t key);
    void addDescriptor(std::uintptr_t key, int fd, Callback callback, void* context);
    void removeDescriptor(std::uintptr_t key);
    bool hasTimer(std::uintptr_t key) const;
    bool hasDescriptor(std::uintptr_t key) const;

    // Calls what is due. A callback may add or remove entries.
    void service();

    struct Entry {
        std::uintptr_t key;
        int fd;  // -1 for a timer
        double period, due;
        Callback callback;
        void* context;
    };

private:
    std::vector<Entry> timers_, descriptors_;
};

}  // namespace host
