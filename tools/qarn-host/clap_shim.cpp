#include "clap_shim.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "clap/abi/clap.h"
#include "clap/abi/ext.h"
#include "clap/abi/gui.h"
#include "host_loop.h"
#include "system.h"

namespace host {

namespace {

using namespace clap;

// The VST 2.4 build's unique ID: djb2 over the effect name.
std::int32_t nameHash(const std::string& name) {
    std::uint32_t h = 5381;
    for (unsigned char c : name) h = h * 33u + c;
    return static_cast<std::int32_t>(h);
}

// The state streams move at most this many bytes a call, so that every
// state test drives the plug-in's loops over short reads and writes.
constexpr std::uint64_t kStreamStep = 7;

#if defined(_WIN32)
constexpr const char* kOurWindowApi = kWindowApiWin32;
#else
constexpr const char* kOurWindowApi = kWindowApiX11;
#endif

const PluginEntry* entryOf(void* module) {
    return static_cast<const PluginEntry*>(findSymbol(module, "clap_entry"));
}

// Events of one call, each in its own storage, in time order once sorted.
struct EventList {
    std::vector<std::vector<char>> events;
    InputEvents in{this, [](const InputEvents* l) { return static_cast<std::uint32_t>(self(l).events.size()); },
                   [](const InputEvents* l, std::uint32_t i) -> const EventHeader* {
                       auto& e = self(l).events;
                       return i < e.size() ? reinterpret_cast<const EventHeader*>(e[i].data()) : nullptr;
                   }};
    OutputEvents out{this, [](const OutputEvents* l, const EventHeader* h) {
                         if (!h || h->size < sizeof(EventHeader))
                             return false;
                         auto& e = static_cast<EventList*>(l->ctx)->events;
                         e.emplace_back(reinterpret_cast<const char*>(h), reinterpret_cast<const char*>(h) + h->size);
                         return true;
                     }};
    EventList() = default;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    static EventList& self(const InputEvents* l) { return *static_cast<EventList*>(l->ctx); }
    template <typename E>
    void push(const E& e) {
        const char* p = reinterpret_cast<const char*>(&e);
        events.emplace_back(p, p + sizeof e);
    }
    void sort() {
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
            return reinterpret_cast<const EventHeader*>(a.data())->time <
                   reinterpret_cast<const EventHeader*>(b.data())->time;
        });
    }
};

class Shim {
public:
    vst::AEffect effect{};
    vst::AudioMasterCallback master = nullptr;
    const Plugin* plugin = nullptr;
    const PluginParams* params = nullptr;
    const PluginState* state = nullptr;
    std::vector<ParamInfo> infos;  // in the plug-in's order
    std::string name, vendor;
    Host host{};
    HostParams hostParams{};
    HostState hostState{};
    HostGui hostGui{};
    HostTimerSupport hostTimers{};
    HostPosixFdSupport hostFds{};
    const PluginGui* gui = nullptr;
    const PluginTimerSupport* timerSupport = nullptr;
    const PluginPosixFdSupport* fdSupport = nullptr;
    HostLoop loop;  // the plug-in's timers and descriptors

    Shim() {
        host.clapVersion = kVersion;
        host.hostData = this;
        host.name = "qarn-host";
        host.vendor = "Halvorix";
        host.url = "";
        host.version = "1.0";
        host.getExtension = [](const Host* h, const char* id) -> const void* {
            Shim& s = of(h);
            if (!id)
                return nullptr;
            if (!std::strcmp(id, kExtParams))
                return &s.hostParams;
            if (!std::strcmp(id, kExtState))
                return &s.hostState;
            if (!std::strcmp(id, kExtGui))
                return &s.hostGui;
#if !defined(_WIN32)
            if (!std::strcmp(id, kExtTimerSupport))
                return &s.hostTimers;
            if (!std::strcmp(id, kExtPosixFdSupport))
                return &s.hostFds;
#endif
            return nullptr;
        };
        host.requestRestart = [](const Host*) {};
        host.requestProcess = [](const Host*) {};
        host.requestCallback = [](const Host* h) { of(h).callbackWanted_ = true; };
        hostParams.rescan = [](const Host* h, std::uint32_t) {
            Shim& s = of(h);
            if (s.master)
                s.master(&s.effect, vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
        };
        hostParams.clear = [](const Host*, Id, std::uint32_t) {};
        hostParams.requestFlush = [](const Host* h) { of(h).flushWanted_ = true; };
        hostState.markDirty = [](const Host*) {};
        hostGui.resizeHintsChanged = [](const Host*) {};
        hostGui.requestResize = [](const Host* h, std::uint32_t w, std::uint32_t height) {
            return of(h).requestResize(w, height);
        };
        hostGui.requestShow = hostGui.requestHide = [](const Host*) { return false; };
        hostGui.closed = [](const Host*, bool) {};
        hostTimers.registerTimer = [](const Host* h, std::uint32_t ms, Id* id) {
            return of(h).registerTimer(ms, id);
        };
        hostTimers.unregisterTimer = [](const Host* h, Id id) {
            Shim& s = of(h);
            if (!s.loop.hasTimer(id))
                return false;
            s.loop.removeTimer(id);
            return true;
        };
        hostFds.registerFd = [](const Host* h, int fd, std::uint32_t) { return of(h).registerFd(fd); };
        hostFds.modifyFd = [](const Host* h, int fd, std::uint32_t) {
            return of(h).loop.hasDescriptor(static_cast<std::uintptr_t>(fd));
        };
        hostFds.unregisterFd = [](const Host* h, int fd) {
            Shim& s = of(h);
            if (fd < 0 || !s.loop.hasDescriptor(static_cast<std::uintptr_t>(fd)))
                return false;
            s.loop.removeDescriptor(static_cast<std::uintptr_t>(fd));
            return true;
        };
    }
    ~Shim() {
        closeEditor();
        stop();
        if (plugin)
            plugin->destroy(plugin);
    }

    static Shim& of(vst::AEffect* e) { return *static_cast<Shim*>(e->object); }
    static Shim& of(const Host* h) { return *static_cast<Shim*>(h->hostData); }

    // What the plug-in asked for from inside a call: done once the call is over.
    void service() {
        if (callbackWanted_) {
            callbackWanted_ = false;
            plugin->onMainThread(plugin);
        }
        if (flushWanted_ && !active_ && params) {
            flushWanted_ = false;
            EventList none, told;
            params->flush(plugin, &none.in, &told.out);
            tell(told);
        }
    }

    void start() {
        if (active_)
            return;
        active_ = plugin->activate(plugin, rate_, 1, static_cast<std::uint32_t>(std::max(block_, 1)));
        if (active_)
            plugin->startProcessing(plugin);
    }
    void stop() {
        if (!active_)
            return;
        plugin->stopProcessing(plugin);
        plugin->deactivate(plugin);
        active_ = false;
    }

    double plainOf(int index, float v) const {
        const ParamInfo& p = infos[static_cast<std::size_t>(index)];
        const double plain = p.minValue + static_cast<double>(v) * (p.maxValue - p.minValue);
        return (p.flags & kParamIsStepped) ? std::round(plain) : plain;
    }
    float normalOf(int index, double plain) const {
        const ParamInfo& p = infos[static_cast<std::size_t>(index)];
        return p.maxValue > p.minValue ? static_cast<float>((plain - p.minValue) / (p.maxValue - p.minValue)) : 0.0f;
    }
    int indexOf(Id id) const {
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (infos[i].id == id)
                return static_cast<int>(i);
        return -1;
    }

    void setParameter(int index, float value) {
        if (index < 0 || index >= static_cast<int>(infos.size()))
            return;
        EventParamValue e{};
        e.header = {sizeof e, 0, kCoreEventSpace, kEventParamValue, 0};
        e.paramId = infos[static_cast<std::size_t>(index)].id;
        e.cookie = infos[static_cast<std::size_t>(index)].cookie;
        e.noteId = -1;
        e.portIndex = e.channel = e.key = -1;
        e.value = plainOf(index, value);
        if (active_) {
            // To the audio thread, which takes the list when it is free.
            while (incomingLock_.test_and_set(std::memory_order_acquire)) {
            }
            incoming_.push(e);
            incomingLock_.clear(std::memory_order_release);
            return;
        }
        EventList one, told;
        one.push(e);
        params->flush(plugin, &one.in, &told.out);
        tell(told);
    }
    float getParameter(int index) {
        double plain = 0.0;
        if (index < 0 || index >= static_cast<int>(infos.size()) ||
            !params->getValue(plugin, infos[static_cast<std::size_t>(index)].id, &plain))
            return 0.0f;
        // A value still on its way in reads as the host set it.
        while (incomingLock_.test_and_set(std::memory_order_acquire)) {
        }
        for (const auto& raw : incoming_.events) {
            const auto* e = reinterpret_cast<const EventParamValue*>(raw.data());
            if (e->header.type == kEventParamValue && e->paramId == infos[static_cast<std::size_t>(index)].id)
                plain = e->value;
        }
        incomingLock_.clear(std::memory_order_release);
        return normalOf(index, plain);
    }

    // MIDI as a CLAP host delivers it: the three bytes at their frames.
    void takeEvents(const vst::VstEvents* list) {
        if (!list)
            return;
        for (int i = 0; i < list->numEvents; ++i) {
            const vst::VstEvent* e = list->events[i];
            if (!e || e->type != vst::kVstMidiType)
                continue;
            const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
            EventMidi ev{};
            ev.header = {sizeof ev, static_cast<std::uint32_t>(std::max(m->deltaFrames, 0)), kCoreEventSpace,
                         kEventMidi, 0};
            for (int k = 0; k < 3; ++k) ev.data[k] = static_cast<std::uint8_t>(m->midiData[k]);
            pending_.push(ev);
        }
    }

    // The plug-in's output events as VST 2.4 automation and gestures.
    void tell(const EventList& told) {
        if (!master)
            return;
        for (const auto& raw : told.events) {
            const auto* h = reinterpret_cast<const EventHeader*>(raw.data());
            if (h->spaceId != kCoreEventSpace)
                continue;
            if (h->type == kEventParamValue && h->size >= sizeof(EventParamValue)) {
                const auto* e = reinterpret_cast<const EventParamValue*>(h);
                const int index = indexOf(e->paramId);
                if (index >= 0)
                    master(&effect, vst::audioMasterAutomate, index, 0, nullptr, normalOf(index, e->value));
            } else if ((h->type == kEventParamGestureBegin || h->type == kEventParamGestureEnd) &&
                       h->size >= sizeof(EventParamGesture)) {
                const int index = indexOf(reinterpret_cast<const EventParamGesture*>(h)->paramId);
                if (index >= 0)
                    master(&effect,
                           h->type == kEventParamGestureBegin ? vst::audioMasterBeginEdit : vst::audioMasterEndEdit,
                           index, 0, nullptr, 0.0f);
            }
        }
    }

    template <typename Sample>
    void process(Sample** in, Sample** out, int frames, bool accumulate) {
        if (!active_ || frames < 0)
            return;
        std::vector<Sample> sum[2];
        Sample* target[2] = {out[0], out[1]};
        if (accumulate) {
            for (int c = 0; c < 2; ++c) sum[c].assign(static_cast<std::size_t>(frames), Sample());
            target[0] = sum[0].data(), target[1] = sum[1].data();
        }
        AudioBuffer inBuf{}, outBuf{};
        inBuf.channelCount = outBuf.channelCount = 2;
        if constexpr (sizeof(Sample) == 8) {
            inBuf.data64 = in;
            outBuf.data64 = target;
        } else {
            inBuf.data32 = reinterpret_cast<float**>(in);
            outBuf.data32 = reinterpret_cast<float**>(target);
        }
        EventTransport transport{};
        const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(
            master ? master(&effect, vst::audioMasterGetTime, 0, 0, nullptr, 0.0f) : 0);
        if (time) {
            transport.header = {sizeof transport, 0, kCoreEventSpace, kEventTransport, 0};
            if (time->flags & vst::kVstTempoValid)
                transport.flags |= kTransportHasTempo;
            if (time->flags & vst::kVstPpqPosValid)
                transport.flags |= kTransportHasBeatsTimeline;
            if (time->flags & vst::kVstTransportPlaying)
                transport.flags |= kTransportIsPlaying;
            if (time->flags & vst::kVstTimeSigValid)
                transport.flags |= kTransportHasTimeSignature;
            transport.flags |= kTransportHasSecondsTimeline;
            transport.tempo = time->tempo;
            transport.songPosBeats = static_cast<std::int64_t>(std::llround(time->ppqPos * kFixedPointFactor));
            transport.songPosSeconds =
                time->sampleRate > 0.0
                    ? static_cast<std::int64_t>(std::llround(time->samplePos / time->sampleRate * kFixedPointFactor))
                    : 0;
            transport.tsigNum = static_cast<std::uint16_t>(time->timeSigNumerator);
            transport.tsigDenom = static_cast<std::uint16_t>(time->timeSigDenominator);
        }
        if (!incomingLock_.test_and_set(std::memory_order_acquire)) {
            for (auto& e : incoming_.events) pending_.events.push_back(std::move(e));
            incoming_.events.clear();
            incomingLock_.clear(std::memory_order_release);
        }
        pending_.sort();
        EventList told;
        Process p{};
        p.steadyTime = steadyTime_;
        p.framesCount = static_cast<std::uint32_t>(frames);
        p.transport = time ? &transport : nullptr;
        p.audioInputs = &inBuf;
        p.audioOutputs = &outBuf;
        p.audioInputsCount = p.audioOutputsCount = 1;
        p.inEvents = &pending_.in;
        p.outEvents = &told.out;
        plugin->process(plugin, &p);
        steadyTime_ += frames;
        pending_.events.clear();
        tell(told);
        if (accumulate)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i) out[c][i] += sum[c][static_cast<std::size_t>(i)];
    }

    std::intptr_t getChunk(void** data) {
        std::vector<char> bytes;
        OStream os{&bytes, [](const OStream* s, const void* buffer, std::uint64_t n) -> std::int64_t {
                       auto& b = *static_cast<std::vector<char>*>(s->ctx);
                       if (!buffer)
                           return -1;
                       const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, kStreamStep));
                       b.insert(b.end(), static_cast<const char*>(buffer), static_cast<const char*>(buffer) + k);
                       return static_cast<std::int64_t>(k);
                   }};
        if (!state || !state->save(plugin, &os))
            return 0;
        chunk_ = std::move(bytes);
        *data = chunk_.data();
        return static_cast<std::intptr_t>(chunk_.size());
    }
    void setChunk(const void* data, std::intptr_t size) {
        if (!state)
            return;
        struct Reader {
            const char* bytes;
            std::size_t size, pos;
        } r{static_cast<const char*>(data), data && size > 0 ? static_cast<std::size_t>(size) : 0, 0};
        IStream is{&r, [](const IStream* s, void* buffer, std::uint64_t n) -> std::int64_t {
                       auto& rd = *static_cast<Reader*>(s->ctx);
                       const std::size_t k =
                           static_cast<std::size_t>(std::min<std::uint64_t>({n, rd.size - rd.pos, kStreamStep}));
                       if (k)
                           std::memcpy(buffer, rd.bytes + rd.pos, k);
                       rd.pos += k;
                       return static_cast<std::int64_t>(k);
                   }};
        // The plug-in says no without a box (it cannot ask inside the call): say so.
        if (!state->load(plugin, &is))
            std::fprintf(stderr, "[host] state refused\n");
    }
    std::string paramName(int index) const {
        return index >= 0 && index < static_cast<int>(infos.size()) ? infos[static_cast<std::size_t>(index)].name : "";
    }
    std::string paramDisplay(int index) {
        char text[256] = {};
        if (index < 0 || index >= static_cast<int>(infos.size()))
            return "";
        if (!params->valueToText(plugin, infos[static_cast<std::size_t>(index)].id, plainOf(index, getParameter(index)),
                                 text, sizeof text))
            return "";
        return text;
    }

    // The editor, as a CLAP host embeds one: created once, sized, given our
    // window, shown; destroyed on close. The plug-in's timers and
    // descriptors are served from the window's loop (serviceClap).
    bool hasEditor() const {
        return gui && gui->isApiSupported(plugin, kOurWindowApi, false);
    }
    bool createEditor() {
        if (!guiCreated_)
            guiCreated_ = hasEditor() && gui->create(plugin, kOurWindowApi, false);
        return guiCreated_;
    }
    vst::ERect* editorRect() {
        std::uint32_t w = 0, h = 0;
        if (!createEditor() || !gui->getSize(plugin, &w, &h))
            return nullptr;
        rect_ = vst::ERect{0, 0, static_cast<std::int16_t>(h), static_cast<std::int16_t>(w)};
        return &rect_;
    }
    bool openEditor(void* parent) {
        if (!parent || !createEditor())
            return false;
        Window window{};
        window.api = kOurWindowApi;
#if defined(_WIN32)
        window.win32 = parent;
#else
        window.x11 = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent));
#endif
        return gui->setParent(plugin, &window) && gui->show(plugin);
    }
    void closeEditor() {
        if (guiCreated_)
            gui->destroy(plugin);
        guiCreated_ = false;
    }
    // The plug-in asks for room: the host's answer to audioMasterSizeWindow.
    bool requestResize(std::uint32_t w, std::uint32_t h) {
        if (!guiCreated_ || w > 32767 || h > 32767 || !master ||
            !master(&effect, vst::audioMasterSizeWindow, static_cast<std::int32_t>(w), static_cast<std::intptr_t>(h),
                    nullptr, 0.0f))
            return false;
        gui->setSize(plugin, w, h);
        return true;
    }
    bool registerTimer(std::uint32_t ms, Id* id) {
        if (!id || ms == 0 || !timerSupport)
            return false;
        *id = nextTimer_++;
        loop.addTimer(
            *id, ms / 1000.0,
            [](void* s, std::uintptr_t key, int) {
                Shim& shim = *static_cast<Shim*>(s);
                shim.timerSupport->onTimer(shim.plugin, static_cast<Id>(key));
            },
            this);
        return true;
    }
    bool registerFd(int fd) {
        if (fd < 0 || !fdSupport || loop.hasDescriptor(static_cast<std::uintptr_t>(fd)))
            return false;
        loop.addDescriptor(
            static_cast<std::uintptr_t>(fd), fd,
            [](void* s, std::uintptr_t, int d) {
                Shim& shim = *static_cast<Shim*>(s);
                shim.fdSupport->onFd(shim.plugin, d, kPosixFdRead);
            },
            this);
        return true;
    }

    void setSampleRate(double rate) { rate_ = rate; }
    void setBlockSize(int block) { block_ = block; }

private:
    EventList pending_;  // audio thread (or the main thread while inactive)
    std::atomic_flag incomingLock_ = ATOMIC_FLAG_INIT;
    EventList incoming_;  // values from the main thread while active, under incomingLock_
    std::vector<char> chunk_;
    double rate_ = 44100.0;
    int block_ = 1024;
    bool active_ = false;
    bool flushWanted_ = false;
    bool callbackWanted_ = false;
    bool guiCreated_ = false;
    vst::ERect rect_{};
    Id nextTimer_ = 1;
    std::int64_t steadyTime_ = 0;
};

void writeText(void* ptr, const std::string& text) {
    if (ptr)
        std::snprintf(static_cast<char*>(ptr), 256, "%s", text.c_str());
}

std::intptr_t dispatch(vst::AEffect* e, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                       float opt) {
    if (!e || !e->object)
        return 0;
    Shim& s = Shim::of(e);
    std::intptr_t result = 0;
    switch (opcode) {
        case vst::effClose:
            e->object = nullptr;
            delete &s;
            return 1;
        case vst::effGetEffectName:
            writeText(ptr, s.name);
            result = 1;
            break;
        case vst::effGetVendorString:
            writeText(ptr, s.vendor);
            result = 1;
            break;
        case vst::effGetProductString:
            writeText(ptr, s.vendor + " " + s.name);
            result = 1;
            break;
        case vst::effGetParamName:
            writeText(ptr, s.paramName(index));
            break;
        case vst::effGetParamLabel:
            writeText(ptr, "");
            break;
        case vst::effGetParamDisplay:
            writeText(ptr, s.paramDisplay(index));
            break;
        case vst::effSetSampleRate:
            s.setSampleRate(opt);
            break;
        case vst::effSetBlockSize:
            s.setBlockSize(static_cast<int>(value));
            break;
        case vst::effMainsChanged:
            if (value)
                s.start();
            else
                s.stop();
            break;
        case vst::effGetChunk:
            result = ptr ? s.getChunk(static_cast<void**>(ptr)) : 0;
            break;
        case vst::effSetChunk:
            s.setChunk(ptr, value);
            break;
        case vst::effProcessEvents:
            s.takeEvents(static_cast<const vst::VstEvents*>(ptr));
            result = 1;
            break;
        case vst::effGetProgramName:
            writeText(ptr, "");
            break;
        case vst::effCanBeAutomated:
            result = 1;
            break;
        case vst::effEditGetRect:
            if (ptr) {
                vst::ERect* r = s.editorRect();
                *static_cast<vst::ERect**>(ptr) = r;
                result = r ? 1 : 0;
            }
            break;
        case vst::effEditOpen:
            result = s.openEditor(ptr) ? 1 : 0;
            break;
        case vst::effEditClose:
            s.closeEditor();
            break;
        case vst::effEditIdle:
            s.loop.service();
            break;
        default:
            break;
    }
    s.service();
    return result;
}

}  // namespace

bool isClapPath(const std::string& path) {
    return path.size() > 5 && path.compare(path.size() - 5, 5, ".clap") == 0;
}

vst::AEffect* openClap(const std::string& path, vst::AudioMasterCallback master, void*& module, std::string& error) {
    module = openModule(path, error);
    if (!module) {
        error = "cannot load CLAP module " + path + ": " + error;
        return nullptr;
    }
    auto fail = [&](const std::string& why) -> vst::AEffect* {
        error = path + ": " + why;
        closeModule(module);
        module = nullptr;
        return nullptr;
    };
    const PluginEntry* entry = entryOf(module);
    if (!entry || !compatible(entry->clapVersion) || !entry->init || !entry->getFactory)
        return fail("no usable clap_entry");
    if (!entry->init(path.c_str()))
        return fail("the entry's init failed");
    const auto* factory = static_cast<const PluginFactory*>(entry->getFactory(kPluginFactoryId));
    const PluginDescriptor* desc =
        factory && factory->getPluginCount(factory) > 0 ? factory->getPluginDescriptor(factory, 0) : nullptr;
    if (!desc || !desc->id) {
        entry->deinit();
        return fail("no plug-in factory or no plug-in in it");
    }
    auto* shim = new Shim;
    shim->master = master;
    shim->name = desc->name ? desc->name : "";
    shim->vendor = desc->vendor ? desc->vendor : "";
    shim->plugin = factory->createPlugin(factory, &shim->host, desc->id);
    if (!shim->plugin || !shim->plugin->init(shim->plugin)) {
        delete shim;
        entry->deinit();
        return fail("the plug-in could not be created and initialized");
    }
    shim->params = static_cast<const PluginParams*>(shim->plugin->getExtension(shim->plugin, kExtParams));
    shim->state = static_cast<const PluginState*>(shim->plugin->getExtension(shim->plugin, kExtState));
    shim->gui = static_cast<const PluginGui*>(shim->plugin->getExtension(shim->plugin, kExtGui));
    shim->timerSupport =
        static_cast<const PluginTimerSupport*>(shim->plugin->getExtension(shim->plugin, kExtTimerSupport));
    shim->fdSupport =
        static_cast<const PluginPosixFdSupport*>(shim->plugin->getExtension(shim->plugin, kExtPosixFdSupport));
    if (shim->params)
        for (std::uint32_t i = 0, n = shim->params->count(shim->plugin); i < n; ++i) {
            ParamInfo info{};
            if (shim->params->getInfo(shim->plugin, i, &info) && !(info.flags & kParamIsHidden))
                shim->infos.push_back(info);
        }

    vst::AEffect& e = shim->effect;
    e.magic = vst::kEffectMagic;
    e.object = shim;
    e.numPrograms = 1;
    e.numParams = static_cast<std::int32_t>(shim->infos.size());
    e.numInputs = e.numOutputs = 2;
    e.flags = vst::effFlagsCanReplacing | vst::effFlagsCanDoubleReplacing |
              (shim->state ? vst::effFlagsProgramChunks : 0) | (shim->hasEditor() ? vst::effFlagsHasEditor : 0);
    e.uniqueID = nameHash(shim->name);
    e.version = 1;
    e.ioRatio = 1.0f;
    e.dispatcher = dispatch;
    e.setParameter = [](vst::AEffect* a, std::int32_t i, float v) { Shim::of(a).setParameter(i, v); };
    e.getParameter = [](vst::AEffect* a, std::int32_t i) { return Shim::of(a).getParameter(i); };
    e.processReplacing = [](vst::AEffect* a, float** in, float** out, std::int32_t n) {
        Shim::of(a).process(in, out, n, false);
    };
    e.process = [](vst::AEffect* a, float** in, float** out, std::int32_t n) { Shim::of(a).process(in, out, n, true); };
    e.processDoubleReplacing = [](vst::AEffect* a, double** in, double** out, std::int32_t n) {
        Shim::of(a).process(in, out, n, false);
    };
    return &e;
}

void serviceClap(vst::AEffect* effect) {
    if (effect && effect->dispatcher == dispatch && effect->object)
        Shim::of(effect).loop.service();
}

void closeClap(void* module) {
    if (!module)
        return;
    if (const PluginEntry* entry = entryOf(module))
        if (entry->deinit)
            entry->deinit();
    closeModule(module);
}

}  // namespace host
