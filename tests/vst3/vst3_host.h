// Host-side test doubles for the VST 3 component, built on our own
// declarations: a memory stream that moves at most `step` bytes a call,
// parameter changes (the host's, and the list it hands for ours), a
// component handler that records (with IComponentHandler2 when asked), and
// a helper that drives one process call.
#pragma once

#include "platform/thread.h"
#include "vst3/component.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vst3_test {

using namespace vst3;

// The vtable of an interface pointer.
template <class Vtbl>
const Vtbl& vt(void* iface) {
    return **static_cast<const Vtbl* const*>(iface);
}

inline void* query(Component& c, const Iid& iid) {
    void* p = nullptr;
    if (c.queryInterface(iid.bytes, &p) != kResultOk) return nullptr;
    c.release();  // the test's own reference keeps the object
    return p;
}

// Reads and writes at most `step` bytes a call; `failAfter` bytes (if set)
// make the next call fail.
struct MemoryStream {
    const IBStreamVtbl* vtbl = &kVtbl;
    std::vector<char> bytes;
    std::size_t pos = 0;
    int32 step = 1 << 20;
    long failAfter = -1;

    static MemoryStream& of(void* s) { return *static_cast<MemoryStream*>(s); }
    static const IBStreamVtbl kVtbl;
};

inline const IBStreamVtbl MemoryStream::kVtbl = {
    {[](void*, const char*, void** obj) {
         *obj = nullptr;
         return kNoInterface;
     },
     [](void*) -> uint32 { return 1; }, [](void*) -> uint32 { return 1; }},
    [](void* s, void* buffer, int32 n, int32* got) {
        MemoryStream& m = of(s);
        if (m.failAfter >= 0 && static_cast<long>(m.pos) >= m.failAfter) return kResultFalse;
        const std::size_t left = m.bytes.size() - m.pos;
        const std::size_t k = std::min<std::size_t>({left, static_cast<std::size_t>(n), static_cast<std::size_t>(m.step)});
        std::memcpy(buffer, m.bytes.data() + m.pos, k);
        m.pos += k;
        if (got) *got = static_cast<int32>(k);
        return kResultOk;
    },
    [](void* s, void* buffer, int32 n, int32* wrote) {
        MemoryStream& m = of(s);
        if (m.failAfter >= 0 && static_cast<long>(m.bytes.size()) >= m.failAfter) return kResultFalse;
        const int32 k = std::min(n, m.step);
        m.bytes.insert(m.bytes.end(), static_cast<char*>(buffer), static_cast<char*>(buffer) + k);
        if (wrote) *wrote = k;
        return kResultOk;
    },
    [](void*, int64, int32, int64*) { return kNotImplemented; },
    [](void* s, int64* pos) {
        *pos = static_cast<int64>(of(s).pos);
        return kResultOk;
    },
};

// One queue per parameter id, points in the order added; the plug-in's
// output changes arrive the same way.
struct ParamChanges {
    struct Queue {
        const IParamValueQueueVtbl* vtbl;
        ParamID id;
        std::vector<std::pair<int32, double>> points;
    };
    const IParameterChangesVtbl* vtbl = &kVtbl;
    std::vector<Queue> queues;

    void add(ParamID id, int32 offset, double value) {
        for (auto& q : queues)
            if (q.id == id) {
                q.points.push_back({offset, value});
                return;
            }
        queues.push_back({&kQueueVtbl, id, {{offset, value}}});
    }
    static const IParameterChangesVtbl kVtbl;
    static const IParamValueQueueVtbl kQueueVtbl;
};

inline const FUnknownVtbl kInertUnknown = {[](void*, const char*, void** obj) {
                                               *obj = nullptr;
                                               return kNoInterface;
                                           },
                                           [](void*) -> uint32 { return 1; }, [](void*) -> uint32 { return 1; }};

inline const IParamValueQueueVtbl ParamChanges::kQueueVtbl = {
    kInertUnknown,
    [](void* q) { return static_cast<Queue*>(q)->id; },
    [](void* q) { return static_cast<int32>(static_cast<Queue*>(q)->points.size()); },
    [](void* q, int32 i, int32* offset, ParamValue* value) {
        auto& pts = static_cast<Queue*>(q)->points;
        if (i < 0 || i >= static_cast<int32>(pts.size())) return kInvalidArgument;
        *offset = pts[static_cast<std::size_t>(i)].first;
        *value = pts[static_cast<std::size_t>(i)].second;
        return kResultOk;
    },
    [](void* q, int32 offset, ParamValue value, int32* index) {
        auto& pts = static_cast<Queue*>(q)->points;
        pts.push_back({offset, value});
        if (index) *index = static_cast<int32>(pts.size()) - 1;
        return kResultOk;
    },
};

inline const IParameterChangesVtbl ParamChanges::kVtbl = {
    kInertUnknown,
    [](void* s) { return static_cast<int32>(static_cast<ParamChanges*>(s)->queues.size()); },
    [](void* s, int32 i) -> IParamValueQueue* {
        auto& qs = static_cast<ParamChanges*>(s)->queues;
        if (i < 0 || i >= static_cast<int32>(qs.size())) return nullptr;
        return reinterpret_cast<IParamValueQueue*>(&qs[static_cast<std::size_t>(i)]);
    },
    [](void* s, const ParamID* id, int32* index) -> IParamValueQueue* {
        auto& qs = static_cast<ParamChanges*>(s)->queues;
        std::size_t i = 0;
        while (i < qs.size() && qs[i].id != *id) ++i;
        if (i == qs.size()) qs.push_back({&kQueueVtbl, *id, {}});
        if (index) *index = static_cast<int32>(i);
        return reinterpret_cast<IParamValueQueue*>(&qs[i]);
    },
};

// Records its calls as text, IComponentHandler2's setDirty with the
// thread it came on; `second` false: a host without IComponentHandler2.
struct Handler {
    const IComponentHandlerVtbl* vtbl = &kVtbl;
    struct Second {
        const IComponentHandler2Vtbl* vtbl;
        Handler* owner;
    } face2{&kVtbl2, this};
    bool second = true;
    int refs = 0;
    std::vector<std::string> calls;
    std::vector<std::uint64_t> dirtyThreads;
    static const IComponentHandlerVtbl kVtbl;
    static const IComponentHandler2Vtbl kVtbl2;
};

inline const FUnknownVtbl kHandlerUnknown = {
    [](void* h, const char* iid, void** obj) {
        Handler& self = *static_cast<Handler*>(h);
        *obj = nullptr;
        if (!self.second || !iidEquals(iid, kIComponentHandler2Iid)) return kNoInterface;
        ++self.refs;
        *obj = &self.face2;
        return kResultOk;
    },
    [](void* h) -> uint32 { return static_cast<uint32>(++static_cast<Handler*>(h)->refs); },
    [](void* h) -> uint32 { return static_cast<uint32>(--static_cast<Handler*>(h)->refs); }};

inline const IComponentHandler2Vtbl Handler::kVtbl2 = {
    {[](void* s, const char* iid, void** obj) {
         return kHandlerUnknown.queryInterface(static_cast<Second*>(s)->owner, iid, obj);
     },
     [](void* s) { return kHandlerUnknown.addRef(static_cast<Second*>(s)->owner); },
     [](void* s) { return kHandlerUnknown.release(static_cast<Second*>(s)->owner); }},
    [](void* s, TBool state) {
        Handler& h = *static_cast<Second*>(s)->owner;
        h.calls.push_back("dirty " + std::to_string(state));
        h.dirtyThreads.push_back(platform::currentThreadId());
        return kResultOk;
    },
    [](void*, FIDString) { return kNotImplemented; },
    [](void*) { return kNotImplemented; },
    [](void*) { return kNotImplemented; },
};

inline const IComponentHandlerVtbl Handler::kVtbl = {
    kHandlerUnknown,
    [](void* h, ParamID id) {
        static_cast<Handler*>(h)->calls.push_back("begin " + std::to_string(id));
        return kResultOk;
    },
    [](void* h, ParamID id, ParamValue v) {
        static_cast<Handler*>(h)->calls.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
        return kResultOk;
    },
    [](void* h, ParamID id) {
        static_cast<Handler*>(h)->calls.push_back("end " + std::to_string(id));
        return kResultOk;
    },
    [](void* h, int32 flags) {
        static_cast<Handler*>(h)->calls.push_back("restart " + std::to_string(flags));
        return kResultOk;
    },
};

// A component with its interfaces, initialized and active.
struct Instance {
    explicit Instance(const PlugInfo& info, int maxBlock = 1024, double rate = 44100.0)
        : c(new Component(info)),
          component(query(*c, kIComponentIid)),
          processor(query(*c, kIAudioProcessorIid)),
          controller(query(*c, kIEditControllerIid)) {
        vt<IComponentVtbl>(component).base.initialize(component, nullptr);
        ProcessSetup setup{0, kSample32, maxBlock, rate};
        vt<IAudioProcessorVtbl>(processor).setupProcessing(processor, &setup);
        vt<IComponentVtbl>(component).setActive(component, 1);
    }
    ~Instance() {
        vt<IComponentVtbl>(component).setActive(component, 0);
        vt<IComponentVtbl>(component).base.terminate(component);
        c->release();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // One process call; null buffers when `frames` is 0 and `nullBuffers`.
    template <typename Sample>
    tresult process(std::vector<Sample>* in, std::vector<Sample>* out, int32 frames, ParamChanges* changes = nullptr,
                    bool nullBuffers = false, uint64 inSilence = 0) {
        Sample* inPtr[2] = {in ? in[0].data() : nullptr, in ? in[1].data() : nullptr};
        Sample* outPtr[2] = {out ? out[0].data() : nullptr, out ? out[1].data() : nullptr};
        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.silenceFlags = inSilence;
        if constexpr (sizeof(Sample) == 8) {
            inBus.channelBuffers64 = inPtr;
            outBus.channelBuffers64 = outPtr;
        } else {
            inBus.channelBuffers32 = inPtr;
            outBus.channelBuffers32 = outPtr;
        }
        ProcessData d{};
        d.symbolicSampleSize = sizeof(Sample) == 8 ? kSample64 : kSample32;
        d.numSamples = frames;
        d.numInputs = nullBuffers ? 0 : 1;
        d.numOutputs = nullBuffers ? 0 : 1;
        d.inputs = nullBuffers ? nullptr : &inBus;
        d.outputs = nullBuffers ? nullptr : &outBus;
        d.inputParameterChanges = reinterpret_cast<IParameterChanges*>(changes);
        d.outputParameterChanges = reinterpret_cast<IParameterChanges*>(outChanges);
        d.processContext = context;
        const tresult r = vt<IAudioProcessorVtbl>(processor).process(processor, &d);
        lastSilence = outBus.silenceFlags;
        return r;
    }

    Component* c;
    void* component;
    void* processor;
    void* controller;
    uint64 lastSilence = 0;
    ProcessContext* context = nullptr;  // the host's time, given to every process call
    ParamChanges* outChanges = nullptr;  // the list process gets for its output changes
};

}  // namespace vst3_test
