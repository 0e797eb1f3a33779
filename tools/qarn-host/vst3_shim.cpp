#include "vst3_shim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "host_loop.h"
#include "system.h"
#include "vst3/abi/gui.h"
#include "vst3/abi/vst.h"

namespace host {

namespace {

using namespace vst3;

template <class Vtbl>
const Vtbl& vt(void* iface) {
    return **static_cast<const Vtbl* const*>(iface);
}

void release(void* iface) {
    if (iface) vt<FUnknownVtbl>(iface).release(iface);
}

void* query(void* iface, const Iid& iid) {
    void* out = nullptr;
    if (!iface || vt<FUnknownVtbl>(iface).queryInterface(iface, iid.bytes, &out) != kResultOk) return nullptr;
    return out;
}

// Our host objects live as long as the shim: reference counts are not kept.
const FUnknownVtbl kHostUnknown = {[](void*, const char*, void** obj) {
                                       if (obj) *obj = nullptr;
                                       return kNoInterface;
                                   },
                                   [](void*) -> uint32 { return 1; }, [](void*) -> uint32 { return 1; }};

struct Stream {
    const IBStreamVtbl* vtbl;
    std::vector<char> bytes;
    std::size_t pos = 0;
};

const IBStreamVtbl kStreamVtbl = {
    kHostUnknown,
    [](void* s, void* buffer, int32 n, int32* got) {
        auto& st = *static_cast<Stream*>(s);
        const std::size_t k = std::min(st.bytes.size() - st.pos, static_cast<std::size_t>(std::max(n, 0)));
        if (k) std::memcpy(buffer, st.bytes.data() + st.pos, k);
        st.pos += k;
        if (got) *got = static_cast<int32>(k);
        return kResultOk;
    },
    [](void* s, void* buffer, int32 n, int32* wrote) {
        auto& st = *static_cast<Stream*>(s);
        if (n < 0 || !buffer) return kInvalidArgument;
        st.bytes.insert(st.bytes.end(), static_cast<char*>(buffer), static_cast<char*>(buffer) + n);
        if (wrote) *wrote = n;
        return kResultOk;
    },
    [](void* s, int64 pos, int32 mode, int64* result) {
        auto& st = *static_cast<Stream*>(s);
        const int64 base = mode == kSeekSet ? 0 : mode == kSeekCur ? static_cast<int64>(st.pos) : static_cast<int64>(st.bytes.size());
        const int64 to = base + pos;
        if (to < 0 || to > static_cast<int64>(st.bytes.size())) return kInvalidArgument;
        st.pos = static_cast<std::size_t>(to);
        if (result) *result = to;
        return kResultOk;
    },
    [](void* s, int64* pos) {
        if (!pos) return kInvalidArgument;
        *pos = static_cast<int64>(static_cast<Stream*>(s)->pos);
        return kResultOk;
    },
};

struct Queue {
    const IParamValueQueueVtbl* vtbl;
    ParamID id;
    std::vector<std::pair<int32, double>> points;
};

const IParamValueQueueVtbl kQueueVtbl = {
    kHostUnknown,
    [](void* q) { return static_cast<Queue*>(q)->id; },
    [](void* q) { return static_cast<int32>(static_cast<Queue*>(q)->points.size()); },
    [](void* q, int32 i, int32* offset, ParamValue* value) {
        const auto& pts = static_cast<Queue*>(q)->points;
        if (i < 0 || i >= static_cast<int32>(pts.size()) || !offset || !value) return kInvalidArgument;
        *offset = pts[static_cast<std::size_t>(i)].first;
        *value = pts[static_cast<std::size_t>(i)].second;
        return kResultOk;
    },
    [](void*, int32, ParamValue, int32*) { return kResultFalse; },
};

struct Changes {
    const IParameterChangesVtbl* vtbl;
    std::vector<Queue> queues;

    void add(ParamID id, int32 offset, double value) {
        for (Queue& q : queues)
            if (q.id == id) {
                q.points.push_back({offset, value});
                return;
            }
        queues.push_back({&kQueueVtbl, id, {{offset, value}}});
    }
};

const IParameterChangesVtbl kChangesVtbl = {
    kHostUnknown,
    [](void* c) { return static_cast<int32>(static_cast<Changes*>(c)->queues.size()); },
    [](void* c, int32 i) -> IParamValueQueue* {
        auto& qs = static_cast<Changes*>(c)->queues;
        if (i < 0 || i >= static_cast<int32>(qs.size())) return nullptr;
        return reinterpret_cast<IParamValueQueue*>(&qs[static_cast<std::size_t>(i)]);
    },
    [](void*, const ParamID*, int32*) -> IParamValueQueue* { return nullptr; },
};

struct Events {
    const IEventListVtbl* vtbl;
    std::vector<Event> list;
};

const IEventListVtbl kEventsVtbl = {
    kHostUnknown,
    [](void* e) { return static_cast<int32>(static_cast<Events*>(e)->list.size()); },
    [](void* e, int32 i, Event* out) {
        const auto& list = static_cast<Events*>(e)->list;
        if (i < 0 || i >= static_cast<int32>(list.size()) || !out) return kInvalidArgument;
        *out = list[static_cast<std::size_t>(i)];
        return kResultOk;
    },
    [](void*, Event*) { return kResultFalse; },
};

std::string utf8(const char16* text, std::size_t units) {
    std::string s;
    for (std::size_t i = 0; i < units && text[i]; ++i) s += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return s;
}

// The VST 2.4 build's unique ID: djb2 over the effect name.
std::int32_t nameHash(const std::string& name) {
    std::uint32_t h = 5381;
    for (unsigned char c : name) h = h * 33u + c;
    return static_cast<std::int32_t>(h);
}

class Shim;

// The run loop qarn-host offers a view on Linux, serviced from the editor
// window's loop (serviceVst3). Main thread only.
struct RunLoop {
    const IRunLoopVtbl* vtbl;
    HostLoop loop;

    static RunLoop& of(void* s) { return *static_cast<RunLoop*>(s); }
    static std::uintptr_t key(const void* handler) { return reinterpret_cast<std::uintptr_t>(handler); }
};

const IRunLoopVtbl kRunLoopVtbl = {
    kHostUnknown,
    [](void* s, IEventHandler* h, FileDescriptor fd) {
        if (!h || fd < 0) return kInvalidArgument;
        RunLoop::of(s).loop.addDescriptor(RunLoop::key(h), fd, [](void*, std::uintptr_t k, int d) {
            auto* handler = reinterpret_cast<IEventHandler*>(k);
            handler->vtbl->onFDIsSet(handler, d);
        }, nullptr);
        return kResultOk;
    },
    [](void* s, IEventHandler* h) {
        RunLoop::of(s).loop.removeDescriptor(RunLoop::key(h));
        return kResultOk;
    },
    [](void* s, ITimerHandler* h, TimerInterval ms) {
        if (!h || ms == 0) return kInvalidArgument;
        RunLoop::of(s).loop.addTimer(RunLoop::key(h), static_cast<double>(ms) / 1000.0, [](void*, std::uintptr_t k, int) {
            auto* handler = reinterpret_cast<ITimerHandler*>(k);
            handler->vtbl->onTimer(handler);
        }, nullptr);
        return kResultOk;
    },
    [](void* s, ITimerHandler* h) {
        RunLoop::of(s).loop.removeTimer(RunLoop::key(h));
        return kResultOk;
    },
};

struct Frame {
    const IPlugFrameVtbl* vtbl;
    Shim* shim;
};

struct Handler {
    const IComponentHandlerVtbl* vtbl;
    Shim* shim;
};

class Shim {
public:
    vst::AEffect effect{};
    vst::AudioMasterCallback master = nullptr;
    void* component = nullptr;
    void* processor = nullptr;
    void* controller = nullptr;
    void* midiMapping = nullptr;
    std::vector<ParamID> ids;  // the visible parameters, in the controller's order
    std::string name, vendor;

    ~Shim() {
        closeEditor();
        stop();
        if (component) vt<IComponentVtbl>(component).base.terminate(component);
        release(midiMapping);
        release(controller);
        release(processor);
        release(component);
    }

    static Shim& of(vst::AEffect* e) { return *static_cast<Shim*>(e->object); }

    int indexOf(ParamID id) const {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id) return static_cast<int>(i);
        return -1;
    }

    void start() {
        if (active_) return;
        ProcessSetup setup{0, sampleSize_, block_, rate_};
        vt<IAudioProcessorVtbl>(processor).setupProcessing(processor, &setup);
        vt<IComponentVtbl>(component).setActive(component, 1);
        vt<IAudioProcessorVtbl>(processor).setProcessing(processor, 1);
        active_ = true;
    }
    void stop() {
        if (!active_) return;
        vt<IAudioProcessorVtbl>(processor).setProcessing(processor, 0);
        vt<IComponentVtbl>(component).setActive(component, 0);
        active_ = false;
    }

    // Main thread, while the audio thread may be in process(): the change
    // waits in its own list for the next block.
    void setParameter(int index, float value) {
        if (index < 0 || index >= static_cast<int>(ids.size())) return;
        vt<IEditControllerVtbl>(controller).setParamNormalized(controller, ids[static_cast<std::size_t>(index)], value);
        while (pendingLock_.test_and_set(std::memory_order_acquire)) {
        }
        pending_.push_back({ids[static_cast<std::size_t>(index)], value});
        pendingLock_.clear(std::memory_order_release);
    }
    float getParameter(int index) {
        if (index < 0 || index >= static_cast<int>(ids.size())) return 0.0f;
        return static_cast<float>(
            vt<IEditControllerVtbl>(controller).getParamNormalized(controller, ids[static_cast<std::size_t>(index)]));
    }

    // MIDI as a VST 3 host delivers it: controllers through the plug-in's
    // mapping, notes as events.
    void takeEvents(const vst::VstEvents* list) {
        if (!list) return;
        vst::VstEvent* const* slots = list->events;
        for (int i = 0; i < list->numEvents; ++i) {
            const vst::VstEvent* e = slots[i];
            if (!e || e->type != vst::kVstMidiType) continue;
            const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
            const int status = static_cast<unsigned char>(m->midiData[0]) & 0xF0;
            const int16 channel = static_cast<int16>(m->midiData[0] & 15);
            const int d1 = m->midiData[1] & 0x7F, d2 = m->midiData[2] & 0x7F;
            if (status == 0x80 || status == 0x90) {
                Event ev{};
                ev.sampleOffset = m->deltaFrames;
                const bool on = status == 0x90 && d2 > 0;
                ev.type = on ? Event::kNoteOnEvent : Event::kNoteOffEvent;
                if (on) {
                    ev.noteOn = NoteOnEvent{channel, static_cast<int16>(d1), 0.0f, d2 / 127.0f, 0, -1};
                } else {
                    ev.noteOff = NoteOffEvent{channel, static_cast<int16>(d1), (status == 0x90 ? 64 : d2) / 127.0f, -1, 0.0f};
                }
                events_.list.push_back(ev);
                continue;
            }
            int16 controllerNumber = -1;
            double value = 0.0;
            if (status == 0xB0) {
                controllerNumber = static_cast<int16>(d1), value = d2 / 127.0;
            } else if (status == 0xE0) {
                controllerNumber = kCtrlPitchBend, value = (d2 * 128 + d1) / 16383.0;
            } else if (status == 0xD0) {
                controllerNumber = kCtrlAfterTouch, value = d1 / 127.0;
            }
            ParamID id = 0;
            if (controllerNumber >= 0 && midiMapping &&
                vt<IMidiMappingVtbl>(midiMapping).getMidiControllerAssignment(midiMapping, 0, channel, controllerNumber,
                                                                              &id) == kResultTrue)
                changes_.add(id, m->deltaFrames, value);
        }
    }

    template <typename Sample>
    void process(Sample** in, Sample** out, int frames, bool accumulate) {
        const int32 size = sizeof(Sample) == 8 ? kSample64 : kSample32;
        if (size != sampleSize_ && active_) {
            stop();
            sampleSize_ = size;
            start();
        }
        sampleSize_ = size;
        {
            // A block never waits for the main thread: a busy list waits a block.
            if (!pendingLock_.test_and_set(std::memory_order_acquire)) {
                for (const auto& p : pending_) changes_.add(p.first, 0, p.second);
                pending_.clear();
                pendingLock_.clear(std::memory_order_release);
            }
        }
        std::vector<Sample> sum[2];
        Sample* target[2] = {out[0], out[1]};
        if (accumulate) {
            for (int c = 0; c < 2; ++c) sum[c].assign(static_cast<std::size_t>(std::max(frames, 0)), Sample());
            target[0] = sum[0].data(), target[1] = sum[1].data();
        }
        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = 2;
        if constexpr (sizeof(Sample) == 8) {
            inBus.channelBuffers64 = in;
            outBus.channelBuffers64 = target;
        } else {
            inBus.channelBuffers32 = reinterpret_cast<float**>(in);
            outBus.channelBuffers32 = reinterpret_cast<float**>(target);
        }
        ProcessContext context{};
        const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(
            master ? master(&effect, vst::audioMasterGetTime, 0, 0, nullptr, 0.0f) : 0);
        if (time) {
            context.sampleRate = time->sampleRate;
            context.projectTimeSamples = static_cast<int64>(time->samplePos);
            context.projectTimeMusic = time->ppqPos;
            context.tempo = time->tempo;
            context.timeSigNumerator = time->timeSigNumerator;
            context.timeSigDenominator = time->timeSigDenominator;
            if (time->flags & vst::kVstTempoValid) context.state |= ProcessContext::kTempoValid;
            if (time->flags & vst::kVstPpqPosValid) context.state |= ProcessContext::kProjectTimeMusicValid;
            if (time->flags & vst::kVstTransportPlaying) context.state |= ProcessContext::kPlaying;
        }
        ProcessData data{};
        data.symbolicSampleSize = size;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = reinterpret_cast<IParameterChanges*>(&changes_);
        data.inputEvents = reinterpret_cast<IEventList*>(&events_);
        data.processContext = time ? &context : nullptr;
        vt<IAudioProcessorVtbl>(processor).process(processor, &data);
        changes_.queues.clear();
        events_.list.clear();
        if (accumulate)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i) out[c][i] += sum[c][static_cast<std::size_t>(i)];
    }

    std::intptr_t getChunk(void** data) {
        Stream s{&kStreamVtbl, {}, 0};
        if (vt<IComponentVtbl>(component).getState(component, reinterpret_cast<IBStream*>(&s)) != kResultOk) return 0;
        chunk_ = std::move(s.bytes);
        *data = chunk_.data();
        return static_cast<std::intptr_t>(chunk_.size());
    }
    void setChunk(const void* data, std::intptr_t size) {
        Stream s{&kStreamVtbl, {}, 0};
        if (data && size > 0) s.bytes.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        // The plug-in says no without a box (it cannot ask inside the call): say so.
        if (vt<IComponentVtbl>(component).setState(component, reinterpret_cast<IBStream*>(&s)) != kResultOk)
            std::fprintf(stderr, "[host] state refused\n");
    }
    std::string paramTitle(int index) {
        ParameterInfo info{};
        if (index < 0 || index >= static_cast<int>(ids.size()) ||
            vt<IEditControllerVtbl>(controller).getParameterInfo(controller, paramInfoIndex_[static_cast<std::size_t>(index)],
                                                                 &info) != kResultOk)
            return "";
        return utf8(info.title, 128);
    }
    std::string paramUnits(int index) {
        ParameterInfo info{};
        if (index < 0 || index >= static_cast<int>(ids.size()) ||
            vt<IEditControllerVtbl>(controller).getParameterInfo(controller, paramInfoIndex_[static_cast<std::size_t>(index)],
                                                                 &info) != kResultOk)
            return "";
        return utf8(info.units, 128);
    }
    std::string paramDisplay(int index) {
        if (index < 0 || index >= static_cast<int>(ids.size())) return "";
        String128 text = {};
        const ParamID id = ids[static_cast<std::size_t>(index)];
        auto& c = vt<IEditControllerVtbl>(controller);
        if (c.getParamStringByValue(controller, id, c.getParamNormalized(controller, id), text) != kResultOk) return "";
        return utf8(text, 128);
    }

    void setSampleRate(double rate) { rate_ = rate; }
    void setBlockSize(int block) { block_ = block; }
    // Lists the parameters the controller does not hide.
    void scanParameters() {
        auto& c = vt<IEditControllerVtbl>(controller);
        const int32 count = c.getParameterCount(controller);
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo info{};
            if (c.getParameterInfo(controller, i, &info) != kResultOk || (info.flags & ParameterInfo::kIsHidden)) continue;
            ids.push_back(info.id);
            paramInfoIndex_.push_back(i);
        }
    }

    // ---- the editor: the "editor" view, as effEdit* opcodes ----
    bool hasEditor() {
        void* view = vt<IEditControllerVtbl>(controller).createView(controller, kEditorViewName);
        release(view);
        return view != nullptr;
    }
    vst::ERect* editorRect() {
        if (!view_) view_ = vt<IEditControllerVtbl>(controller).createView(controller, kEditorViewName);
        ViewRect r{};
        if (!view_ || vt<IPlugViewVtbl>(view_).getSize(view_, &r) != kResultOk) return nullptr;
        rect_ = vst::ERect{0, 0, static_cast<std::int16_t>(r.bottom - r.top), static_cast<std::int16_t>(r.right - r.left)};
        return &rect_;
    }
    bool openEditor(void* parent) {
        if (attached_) return false;
        if (!view_) view_ = vt<IEditControllerVtbl>(controller).createView(controller, kEditorViewName);
        if (!view_) return false;
        auto& v = vt<IPlugViewVtbl>(view_);
#if defined(_WIN32)
        const char* type = kPlatformTypeHwnd;
#else
        const char* type = kPlatformTypeX11EmbedWindowId;
#endif
        if (v.isPlatformTypeSupported(view_, type) != kResultTrue) return false;
        v.setFrame(view_, reinterpret_cast<IPlugFrame*>(&frame_));
        attached_ = v.attached(view_, parent, type) == kResultOk;
        return attached_;
    }
    void closeEditor() {
        if (!view_) return;
        if (attached_) vt<IPlugViewVtbl>(view_).removed(view_);
        attached_ = false;
        vt<IPlugViewVtbl>(view_).setFrame(view_, nullptr);
        release(view_);
        view_ = nullptr;
    }
    void serviceRunLoop() { runLoop_.loop.service(); }
    // The view asks for room: the host's answer to audioMasterSizeWindow.
    tresult resizeView(void* view, ViewRect* r) {
        if (!r || view != view_) return kInvalidArgument;
        if (!master || !master(&effect, vst::audioMasterSizeWindow, r->right - r->left, r->bottom - r->top, nullptr, 0.0f))
            return kResultFalse;
        vt<IPlugViewVtbl>(view_).onSize(view_, r);
        return kResultTrue;
    }
    RunLoop* runLoop() { return &runLoop_; }

    Handler handler{nullptr, this};

private:
    Changes changes_{&kChangesVtbl, {}};  // audio thread
    std::atomic_flag pendingLock_ = ATOMIC_FLAG_INIT;
    std::vector<std::pair<ParamID, double>> pending_;
    Events events_{&kEventsVtbl, {}};
    std::vector<int32> paramInfoIndex_;
    std::vector<char> chunk_;
    double rate_ = 44100.0;
    int32 block_ = 1024;
    int32 sampleSize_ = kSample32;
    bool active_ = false;
    void* view_ = nullptr;
    bool attached_ = false;
    vst::ERect rect_{};
    RunLoop runLoop_{&kRunLoopVtbl, {}};
    Frame frame_{&kFrameVtbl, this};
    static const IPlugFrameVtbl kFrameVtbl;
};

const IPlugFrameVtbl Shim::kFrameVtbl = {
    {[](void* f, const char* iid, void** obj) {
         if (!obj) return kInvalidArgument;
         *obj = nullptr;
#if !defined(_WIN32)
         if (iidEquals(iid, kIRunLoopIid)) {
             *obj = static_cast<Frame*>(f)->shim->runLoop();
             return kResultOk;
         }
#endif
         if (iidEquals(iid, kIPlugFrameIid) || iidEquals(iid, kFUnknownIid)) {
             *obj = f;
             return kResultOk;
         }
         return kNoInterface;
     },
     [](void*) -> uint32 { return 1; }, [](void*) -> uint32 { return 1; }},
    [](void* f, IPlugView* view, ViewRect* r) { return static_cast<Frame*>(f)->shim->resizeView(view, r); },
};

// Edits the plug-in reports reach the host's callback as VST 2.4 automation.
const IComponentHandlerVtbl kHandlerVtbl = {
    kHostUnknown,
    [](void* h, ParamID id) {
        Shim& s = *static_cast<Handler*>(h)->shim;
        s.master(&s.effect, vst::audioMasterBeginEdit, s.indexOf(id), 0, nullptr, 0.0f);
        return kResultOk;
    },
    [](void* h, ParamID id, ParamValue v) {
        Shim& s = *static_cast<Handler*>(h)->shim;
        s.master(&s.effect, vst::audioMasterAutomate, s.indexOf(id), 0, nullptr, static_cast<float>(v));
        return kResultOk;
    },
    [](void* h, ParamID id) {
        Shim& s = *static_cast<Handler*>(h)->shim;
        s.master(&s.effect, vst::audioMasterEndEdit, s.indexOf(id), 0, nullptr, 0.0f);
        return kResultOk;
    },
    [](void*, int32) { return kResultOk; },
};

void writeText(void* ptr, const std::string& text) {
    if (ptr) std::snprintf(static_cast<char*>(ptr), 256, "%s", text.c_str());
}

std::intptr_t dispatch(vst::AEffect* e, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                       float opt) {
    if (!e || !e->object) return 0;
    Shim& s = Shim::of(e);
    switch (opcode) {
        case vst::effClose:
            e->object = nullptr;
            delete &s;
            return 1;
        case vst::effGetEffectName: writeText(ptr, s.name); return 1;
        case vst::effGetVendorString: writeText(ptr, s.vendor); return 1;
        case vst::effGetProductString: writeText(ptr, s.vendor + " " + s.name); return 1;
        case vst::effGetParamName: writeText(ptr, s.paramTitle(index)); return 0;
        case vst::effGetParamLabel: writeText(ptr, s.paramUnits(index)); return 0;
        case vst::effGetParamDisplay: writeText(ptr, s.paramDisplay(index)); return 0;
        case vst::effSetSampleRate: s.setSampleRate(opt); return 0;
        case vst::effSetBlockSize: s.setBlockSize(static_cast<int>(value)); return 0;
        case vst::effMainsChanged:
            if (value)
                s.start();
            else
                s.stop();
            return 0;
        case vst::effGetChunk: return ptr ? s.getChunk(static_cast<void**>(ptr)) : 0;
        case vst::effSetChunk: s.setChunk(ptr, value); return 0;
        case vst::effProcessEvents: s.takeEvents(static_cast<const vst::VstEvents*>(ptr)); return 1;
        case vst::effGetProgramName: writeText(ptr, ""); return 0;
        case vst::effCanBeAutomated: return 1;
        case vst::effEditGetRect: {
            if (!ptr) return 0;
            vst::ERect* r = s.editorRect();
            *static_cast<vst::ERect**>(ptr) = r;
            return r ? 1 : 0;
        }
        case vst::effEditOpen: return s.openEditor(ptr) ? 1 : 0;
        case vst::effEditClose: s.closeEditor(); return 0;
        case vst::effEditIdle: s.serviceRunLoop(); return 0;
        default: return 0;
    }
}

}  // namespace

bool isVst3Path(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return p.size() > 5 && p.compare(p.size() - 5, 5, ".vst3") == 0;
}

vst::AEffect* openVst3(const std::string& path, vst::AudioMasterCallback master, void*& module, std::string& error) {
    // A bundle folder names its module Contents/<arch>/<stem><suffix>; a
    // module file is loaded as it is.
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    const std::size_t slash = p.find_last_of("/\\");
    const std::string stem = p.substr(slash == std::string::npos ? 0 : slash + 1, p.size() - (slash == std::string::npos ? 0 : slash + 1) - 5);
    std::string firstError;
    module = openModule(p + "/Contents/" + vst3BundleArch() + "/" + stem + vst3ModuleSuffix(), firstError);
    if (!module) module = openModule(p, error);
    if (!module) {
        error = "cannot load VST 3 module " + path + ": " + firstError;
        return nullptr;
    }
    if (!enterVst3Module(module)) {
        error = path + ": the module's entry hook failed";
        closeVst3(module);
        module = nullptr;
        return nullptr;
    }
    using GetFactory = FUnknown* (*)();
    auto getFactory = reinterpret_cast<GetFactory>(findSymbol(module, "GetPluginFactory"));
    void* factory = getFactory ? getFactory() : nullptr;
    if (!factory) {
        error = path + " has no GetPluginFactory or no factory";
        closeVst3(module);
        module = nullptr;
        return nullptr;
    }
    auto* shim = new Shim;
    shim->master = master;
    auto& f = vt<IPluginFactoryVtbl>(factory);
    PFactoryInfo finfo{};
    f.getFactoryInfo(factory, &finfo);
    shim->vendor = finfo.vendor;
    void* factory2 = query(factory, kIPluginFactory2Iid);
    for (int32 i = 0; i < f.countClasses(factory) && !shim->component; ++i) {
        PClassInfo info{};
        if (f.getClassInfo(factory, i, &info) != kResultOk || std::strcmp(info.category, kVstAudioEffectClass) != 0)
            continue;
        shim->name.assign(info.name, strnlen(info.name, sizeof info.name));
        PClassInfo2 info2{};
        if (factory2 && vt<IPluginFactory2Vtbl>(factory2).getClassInfo2(factory2, i, &info2) == kResultOk && info2.vendor[0])
            shim->vendor.assign(info2.vendor, strnlen(info2.vendor, sizeof info2.vendor));
        void* component = nullptr;
        if (f.createInstance(factory, info.cid, kIComponentIid.bytes, &component) == kResultOk) shim->component = component;
    }
    release(factory2);
    release(factory);
    if (!shim->component || vt<IComponentVtbl>(shim->component).base.initialize(shim->component, nullptr) != kResultOk) {
        error = path + ": no audio effect class could be created and initialized";
        delete shim;
        closeVst3(module);
        module = nullptr;
        return nullptr;
    }
    shim->processor = query(shim->component, kIAudioProcessorIid);
    shim->controller = query(shim->component, kIEditControllerIid);
    shim->midiMapping = query(shim->component, kIMidiMappingIid);
    if (!shim->processor || !shim->controller) {
        error = path + ": qarn-host drives only components that are their own controller";
        delete shim;
        closeVst3(module);
        module = nullptr;
        return nullptr;
    }
    shim->handler.vtbl = &kHandlerVtbl;
    vt<IEditControllerVtbl>(shim->controller)
        .setComponentHandler(shim->controller, reinterpret_cast<IComponentHandler*>(&shim->handler));
    SpeakerArrangement stereo = kSpeakerStereo, stereoOut = kSpeakerStereo;
    vt<IAudioProcessorVtbl>(shim->processor).setBusArrangements(shim->processor, &stereo, 1, &stereoOut, 1);
    auto& comp = vt<IComponentVtbl>(shim->component);
    comp.activateBus(shim->component, kAudio, kInput, 0, 1);
    comp.activateBus(shim->component, kAudio, kOutput, 0, 1);
    if (comp.getBusCount(shim->component, kEvent, kInput) > 0) comp.activateBus(shim->component, kEvent, kInput, 0, 1);
    shim->scanParameters();

    vst::AEffect& e = shim->effect;
    e.magic = vst::kEffectMagic;
    e.object = shim;
    e.numPrograms = 1;
    e.numParams = static_cast<std::int32_t>(shim->ids.size());
    e.numInputs = e.numOutputs = 2;
    e.flags = vst::effFlagsCanReplacing | vst::effFlagsCanDoubleReplacing | vst::effFlagsProgramChunks |
              (shim->hasEditor() ? vst::effFlagsHasEditor : 0);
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

void serviceVst3(vst::AEffect* effect) {
    if (effect && effect->dispatcher == dispatch && effect->object) Shim::of(effect).serviceRunLoop();
}

void closeVst3(void* module) {
    if (!module) return;
    exitVst3Module(module);
    closeModule(module);
}

}  // namespace host
