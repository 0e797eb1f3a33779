// Host-side test doubles for the CLAP plug-in, built on our own
// declarations: a host that offers the params, state, gui, timer and fd
// extensions and records what the plug-in asks of it, streams that move at most `step`
// bytes a call, event lists, and a helper that drives one process call.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "clap/abi/gui.h"
#include "clap/factory.h"
#include "platform/thread.h"

#if !defined(_WIN32)
#include <fcntl.h>
#endif

namespace clap_test {

using namespace clap;

// Records the plug-in's requests as text ("rescan 1", "dirty", "flush",
// "callback", "timer 10", "fd 42", "resize 1440x660", "unregister fd 42",
// ...). A main-thread call made on another thread is recorded as such
// ("dirty off the main thread"); with checkDescriptors, a descriptor
// (un)registered while closed or from inside the plug-in's onFd is too
// ("fd 5 (closed)", "unregister fd 5 (inside on_fd)").
struct TestHost {
    Host host{};
    HostParams params{};
    HostState state{};
    HostGui gui{};
    HostTimerSupport timers{};
    HostPosixFdSupport fds{};
    bool offerExtensions = true;
    bool offerTimers = true;   // timer and fd support
    bool refuseTimer = false;
    bool refuseResize = false;
    std::vector<std::string> calls;
    std::uint64_t mainThread = platform::currentThreadId();
    // The one timer and descriptor registered, if any.
    Id timer = kInvalidId;
    int fd = -1;
    bool checkDescriptors = false;
    bool inFdCallback = false;  // the test sets it around the plug-in's onFd
    // Called for an accepted resize, as a host calls the plug-in's setSize.
    void (*onResize)(void* context, std::uint32_t w, std::uint32_t h) = nullptr;
    void* resizeContext = nullptr;

    TestHost() {
        host.clapVersion = kVersion;
        host.hostData = this;
        host.name = "test";
        host.getExtension = [](const Host* h, const char* id) -> const void* {
            TestHost& t = of(h);
            if (!t.offerExtensions || !id)
                return nullptr;
            if (!std::strcmp(id, kExtParams))
                return &t.params;
            if (!std::strcmp(id, kExtState))
                return &t.state;
            if (!std::strcmp(id, kExtGui))
                return &t.gui;
            if (t.offerTimers && !std::strcmp(id, kExtTimerSupport))
                return &t.timers;
            if (t.offerTimers && !std::strcmp(id, kExtPosixFdSupport))
                return &t.fds;
            return nullptr;
        };
        host.requestRestart = host.requestProcess = [](const Host*) {};
        host.requestCallback = [](const Host* h) { of(h).calls.push_back("callback"); };
        params.rescan = [](const Host* h, std::uint32_t flags) {
            of(h).calls.push_back("rescan " + std::to_string(flags));
        };
        params.clear = [](const Host*, Id, std::uint32_t) {};
        params.requestFlush = [](const Host* h) { of(h).calls.push_back("flush"); };
        state.markDirty = [](const Host* h) {
            TestHost& t = of(h);
            t.calls.push_back(platform::currentThreadId() == t.mainThread ? "dirty" : "dirty off the main thread");
        };
        gui.resizeHintsChanged = [](const Host*) {};
        gui.requestResize = [](const Host* h, std::uint32_t w, std::uint32_t height) {
            TestHost& t = of(h);
            t.calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(height));
            if (t.refuseResize)
                return false;
            if (t.onResize)
                t.onResize(t.resizeContext, w, height);
            return true;
        };
        gui.requestShow = gui.requestHide = [](const Host*) { return false; };
        gui.closed = [](const Host*, bool) {};
        timers.registerTimer = [](const Host* h, std::uint32_t ms, Id* id) {
            TestHost& t = of(h);
            if (t.refuseTimer)
                return false;
            t.calls.push_back("timer " + std::to_string(ms));
            *id = t.timer = 7;
            return true;
        };
        timers.unregisterTimer = [](const Host* h, Id id) {
            of(h).calls.push_back("unregister timer " + std::to_string(id));
            of(h).timer = kInvalidId;
            return true;
        };
        fds.registerFd = [](const Host* h, int fd, std::uint32_t) {
            of(h).calls.push_back("fd " + std::to_string(fd) + of(h).descriptorNote(fd));
            of(h).fd = fd;
            return true;
        };
        fds.modifyFd = [](const Host*, int, std::uint32_t) { return true; };
        fds.unregisterFd = [](const Host* h, int fd) {
            of(h).calls.push_back("unregister fd " + std::to_string(fd) + of(h).descriptorNote(fd));
            of(h).fd = -1;
            return true;
        };
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;
    static TestHost& of(const Host* h) { return *static_cast<TestHost*>(h->hostData); }

    // What an epoll-based host gets wrong when a descriptor is (un)registered
    // closed, or from inside its own callback.
    std::string descriptorNote(int fd) const {
        std::string note;
#if !defined(_WIN32)
        if (checkDescriptors && fcntl(fd, F_GETFD) == -1)
            note += " (closed)";
#endif
        if (inFdCallback)
            note += " (inside on_fd)";
        return note;
    }
};

// Moves at most `step` bytes a call; after `failAfter` bytes (if set) the
// next call returns -1.
struct MemoryStream {
    std::vector<char> bytes;
    std::size_t pos = 0;
    std::uint64_t step = 1 << 20;
    long failAfter = -1;
    IStream in{this, [](const IStream* s, void* buffer, std::uint64_t n) -> std::int64_t {
                   MemoryStream& m = *static_cast<MemoryStream*>(s->ctx);
                   if (m.failAfter >= 0 && static_cast<long>(m.pos) >= m.failAfter)
                       return -1;
                   const std::size_t k = static_cast<std::size_t>(
                       std::min<std::uint64_t>({static_cast<std::uint64_t>(m.bytes.size() - m.pos), n, m.step}));
                   if (k)
                       std::memcpy(buffer, m.bytes.data() + m.pos, k);
                   m.pos += k;
                   return static_cast<std::int64_t>(k);
               }};
    OStream out{this, [](const OStream* s, const void* buffer, std::uint64_t n) -> std::int64_t {
                    MemoryStream& m = *static_cast<MemoryStream*>(s->ctx);
                    if (m.failAfter >= 0 && static_cast<long>(m.bytes.size()) >= m.failAfter)
                        return -1;
                    const std::size_t k = std::min<std::uint64_t>(n, m.step);
                    m.bytes.insert(m.bytes.end(), static_cast<const char*>(buffer),
                                   static_cast<const char*>(buffer) + k);
                    return static_cast<std::int64_t>(k);
                }};
    MemoryStream() = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

// Events in the order added; each kept in its own storage.
struct EventQueue {
    std::vector<std::vector<char>> events;
    InputEvents in{this, [](const InputEvents* l) { return static_cast<std::uint32_t>(self(l).events.size()); },
                   [](const InputEvents* l, std::uint32_t i) -> const EventHeader* {
                       auto& e = self(l).events;
                       return i < e.size() ? reinterpret_cast<const EventHeader*>(e[i].data()) : nullptr;
                   }};
    OutputEvents out{this, [](const OutputEvents* l, const EventHeader* h) {
                         auto* q = static_cast<EventQueue*>(l->ctx);
                         q->events.emplace_back(reinterpret_cast<const char*>(h),
                                                reinterpret_cast<const char*>(h) + h->size);
                         return true;
                     }};
    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    static EventQueue& self(const InputEvents* l) { return *static_cast<EventQueue*>(l->ctx); }
    template <typename E>
    void push(const E& e) {
        const char* p = reinterpret_cast<const char*>(&e);
        events.emplace_back(p, p + sizeof e);
    }
    void param(std::uint32_t time, Id id, double value) {
        EventParamValue e{};
        e.header = {sizeof e, time, kCoreEventSpace, kEventParamValue, 0};
        e.paramId = id;
        e.noteId = -1;
        e.portIndex = e.channel = e.key = -1;
        e.value = value;
        push(e);
    }
    void midi(std::uint32_t time, std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
        EventMidi e{};
        e.header = {sizeof e, time, kCoreEventSpace, kEventMidi, 0};
        e.data[0] = s, e.data[1] = d1, e.data[2] = d2;
        push(e);
    }
    // The output side as text: "value 3 1.000000", "begin 2", "end 2"; a
    // value the host is not to record ends in " (not recorded)".
    std::vector<std::string> told() const {
        std::vector<std::string> t;
        for (const auto& raw : events) {
            const auto* h = reinterpret_cast<const EventHeader*>(raw.data());
            if (h->type == kEventParamValue) {
                const auto* e = reinterpret_cast<const EventParamValue*>(h);
                t.push_back("value " + std::to_string(e->paramId) + " " + std::to_string(e->value) +
                            (h->flags & kEventDontRecord ? " (not recorded)" : ""));
            } else if (h->type == kEventParamGestureBegin || h->type == kEventParamGestureEnd) {
                const auto* e = reinterpret_cast<const EventParamGesture*>(h);
                t.push_back((h->type == kEventParamGestureBegin ? "begin " : "end ") + std::to_string(e->paramId));
            }
        }
        return t;
    }
};

// One plug-in made by a factory, initialized; activated unless told not to.
struct Instance {
    Instance(const Module& m, TestHost& h, bool activate = true, double rate = 44100.0, std::uint32_t maxBlock = 1024)
        : factory(static_cast<const PluginFactory*>(m.factory(kPluginFactoryId))),
          p(factory->createPlugin(factory, &h.host, factory->getPluginDescriptor(factory, 0)->id)) {
        p->init(p);
        if (activate)
            p->activate(p, rate, 1, maxBlock);
    }
    ~Instance() { p->destroy(p); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    template <typename Ext>
    const Ext& ext(const char* id) const {
        return *static_cast<const Ext*>(p->getExtension(p, id));
    }
    Ombrik::Plug& plug() const { return *Adapter::of(p)->plug(); }

    // One process call over stereo buffers (null ones when `in`/`out` are
    // null), with `events` in and the plug-in's events into `told`.
    template <typename Sample>
    std::int32_t process(std::vector<Sample>* in, std::vector<Sample>* out, std::uint32_t frames,
                         EventQueue* events = nullptr, EventQueue* told = nullptr, std::uint64_t constant = 0) {
        Sample* inPtr[2] = {in ? in[0].data() : nullptr, in ? in[1].data() : nullptr};
        Sample* outPtr[2] = {out ? out[0].data() : nullptr, out ? out[1].data() : nullptr};
        AudioBuffer inBuf{}, outBuf{};
        inBuf.channelCount = outBuf.channelCount = 2;
        inBuf.constantMask = constant;
        if constexpr (sizeof(Sample) == 8) {
            inBuf.data64 = inPtr;
            outBuf.data64 = outPtr;
        } else {
            inBuf.data32 = inPtr;
            outBuf.data32 = outPtr;
        }
        Process d{};
        d.framesCount = frames;
        d.audioInputs = in ? &inBuf : nullptr;
        d.audioOutputs = out ? &outBuf : nullptr;
        d.audioInputsCount = in ? 1 : 0;
        d.audioOutputsCount = out ? 1 : 0;
        d.inEvents = events ? &events->in : nullptr;
        d.outEvents = told ? &told->out : nullptr;
        d.transport = transport;
        const std::int32_t r = p->process(p, &d);
        lastConstant = outBuf.constantMask;
        return r;
    }

    const PluginFactory* factory;
    const Plugin* p;
    std::uint64_t lastConstant = 0;
    const EventTransport* transport = nullptr;  // the host's transport, given to every process call
};

}  // namespace clap_test
