// The VST 3 face of the plug-in core: one object that is processor and
// controller at once (IComponent, IAudioProcessor, IEditController,
// IMidiMapping, IProcessContextRequirements).
//
// One object rather than a processor and a controller joined by messages:
// the core already keeps every parameter as one atomic value that the audio
// and GUI sides read without locks, and its chunk is the whole state, so a
// second copy of the parameters (and a message channel to keep it in step)
// would only add ways to disagree. Hosts find the controller by querying the
// component (getControllerClassId answers "not implemented").
//
// Threads, as the host calls them: process on the audio thread (no
// allocation, lock or wait: every buffer it uses is a member); everything
// else on the host's UI thread. The core is created by initialize and
// destroyed by terminate; calls outside that span get a safe answer.
#pragma once

#include "core/plug.h"
#include "vst3/abi/vst.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vst3 {

class View;

// The class ID of the audio effect, the same on every platform.
constexpr uint32 kClassIdWords[4] = {0x5A1C07E3, 0x9B2D4E61, 0x8C4F1A27, 0x3D60B915};
inline Iid classId() { return makeIid(kClassIdWords[0], kClassIdWords[1], kClassIdWords[2], kClassIdWords[3]); }

// Hidden proxy parameters that carry MIDI controllers into the core: one per
// controller number (the core ignores the channel), far above the real ids.
constexpr ParamID kProxyBase = 0x10000;
constexpr int kProxyCount = 129;  // control changes 0..127, then pitch bend
constexpr ParamID proxyId(int controller) {
    return kProxyBase + static_cast<ParamID>(controller == kCtrlPitchBend ? 128 : controller);
}

// A state larger than this is refused unread (the core's chunks are a few
// hundred bytes; its defaults file is capped at 1 MiB as well).
constexpr std::int64_t kMaxStateBytes = 1 << 20;

// What the component needs to know of the plug-in beyond the core.
struct PlugInfo {
    Ombrik::PlugFactory create;  // the entry point's factory
    int (*choiceCount)(int index);  // choices of a list parameter, 0 for a continuous one
};

class Component {
public:
    // Any thread. Creates the core with `info.create` at initialize.
    explicit Component(const PlugInfo& info);
    ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // The object as the host sees it; the reference count starts at 1.
    FUnknown* unknown() { return reinterpret_cast<FUnknown*>(&component_); }
    tresult queryInterface(const char* iid, void** obj);
    uint32 addRef();
    uint32 release();

    // For tests and tools: the core between initialize and terminate.
    Ombrik::Plug* plug() const { return plug_; }

    // UI thread: the view whose editor is open, null if none; the view sets
    // it as it attaches and clears it as it is removed.
    View* attachedView() const { return attachedView_; }
    void setAttachedView(View* view) { attachedView_ = view; }

    // UI thread: tells the host now of a change to save that happened on
    // another thread (a mapping learned, a program changed, both inside
    // process). The view's timer and the controller's calls come here.
    void flushDirty();

private:
    template <class Vtbl>
    struct Face {
        const Vtbl* vtbl;
        Component* owner;
    };
    template <class Vtbl>
    static Component& self(void* face) {
        return *static_cast<Face<Vtbl>*>(face)->owner;
    }

    struct ParamPoint {
        int32 offset;
        int32 index;
        float value;
    };
    // A VstEvents header followed by room for every event of one block.
    static constexpr int kMaxEvents = 1024;
    static constexpr int kMaxPoints = 4096;
    struct EventBlock {
        vst::VstEvents head;
        vst::VstEvent* more[kMaxEvents];
    };

    // The core's chunk loads (UI thread), whoever started them.
    static void onLoad(void* context, bool starting);
    // A change the host's parameters do not show (a mapping learned or
    // removed, a program changed): IComponentHandler2::setDirty on the UI
    // thread, at once there, else from the next UI-thread call. Any thread;
    // no allocation, lock or wait.
    void markDirty();
    // The host heard of every value from the UI thread (edits, its own
    // values, a load's restart): process stops comparing against old ones.
    void valuesToldOnUiThread() { resync_.store(true, std::memory_order_release); }
    // Audio thread: values that moved inside process (mapped controllers,
    // program changes) go to the host as output parameter changes.
    void reportMovedValues(IParameterChanges* out, int32 frames);
    // Host callback the core calls (version, time, automation).
    static vst::VstIntPtr hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                       vst::VstIntPtr value, void* ptr, float opt);

    // IPluginBase.
    tresult initialize(FUnknown* context);
    tresult terminate();
    // IComponent.
    int32 busCount(MediaType type, BusDirection dir) const;
    tresult busInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) const;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state);
    tresult setActive(TBool state);
    tresult setState(IBStream* stream);
    tresult getState(IBStream* stream);
    // IAudioProcessor.
    tresult setBusArrangements(const SpeakerArrangement* inputs, int32 numIns, const SpeakerArrangement* outputs,
                               int32 numOuts) const;
    tresult setupProcessing(const ProcessSetup* setup);
    tresult process(ProcessData* data);
    // IEditController.
    int32 parameterCount() const;
    tresult parameterInfo(int32 index, ParameterInfo* info) const;
    tresult stringByValue(ParamID id, ParamValue value, TChar* string) const;
    tresult valueByString(ParamID id, const TChar* string, ParamValue* value) const;
    ParamValue paramNormalized(ParamID id) const;
    tresult setParamNormalized(ParamID id, ParamValue value);
    tresult setComponentHandler(IComponentHandler* handler);
    void* createView(FIDString name);
    // IMidiMapping.
    tresult midiAssignment(int32 bus, int16 channel, CtrlNumber controller, ParamID* id) const;

    // Audio thread helpers.
    void collectChanges(IParameterChanges* changes, int32 frames);
    void collectEvents(IEventList* events, int32 frames);
    void addMidi(int32 offset, unsigned char status, unsigned char d1, unsigned char d2);
    void fillTime(const ProcessContext* context, int32 offset);
    // A host value applied: the host knows it, nothing to report back.
    void applyPoint(const ParamPoint& p) {
        plug_->setParameter(p.index, p.value);
        told_[static_cast<std::uint32_t>(p.index)] = plug_->getParameter(p.index);
    }
    template <typename Sample>
    void runSegments(Sample** in, Sample** out, int32 frames);

    template <class Vtbl>
    static constexpr FUnknownVtbl unknownSlots();
    static const IComponentVtbl kComponentVtbl;
    static const IAudioProcessorVtbl kProcessorVtbl;
    static const IEditControllerVtbl kControllerVtbl;
    static const IMidiMappingVtbl kMidiMappingVtbl;
    static const IProcessContextRequirementsVtbl kContextVtbl;

    Face<IComponentVtbl> component_{&kComponentVtbl, this};
    Face<IAudioProcessorVtbl> processor_{&kProcessorVtbl, this};
    Face<IEditControllerVtbl> controller_{&kControllerVtbl, this};
    Face<IMidiMappingVtbl> midiMapping_{&kMidiMappingVtbl, this};
    Face<IProcessContextRequirementsVtbl> context_{&kContextVtbl, this};

    std::atomic<uint32> refs_{1};
    PlugInfo info_;
    Ombrik::Plug* plug_ = nullptr;
    int initCount_ = 0;  // initialize calls not yet matched by terminate
    IComponentHandler* handler_ = nullptr;  // UI thread only
    IComponentHandler2* handler2_ = nullptr;  // the same host's, when it has one; UI thread only
    std::atomic<std::uint64_t> uiThread_{0};  // the thread that initialized and set the handler
    std::atomic<bool> dirtyPending_{false};   // markDirty off the UI thread, not yet told
    std::atomic<bool> resync_{true};          // see valuesToldOnUiThread
    View* attachedView_ = nullptr;  // UI thread only
    int loading_ = 0;  // chunk loads under way: the host hears of them once, at the end
    std::vector<char> stateBuffer_;

    // Audio thread only.
    vst::VstTimeInfo time_{};
    bool timeValid_ = false;
    int32 numPoints_ = 0;
    ParamPoint points_[kMaxPoints];
    int32 numMidi_ = 0;
    vst::VstMidiEvent midi_[kMaxEvents];
    EventBlock block_{};
    float silence_[2] = {};
    std::atomic<float> proxyValues_[kProxyCount];
    std::vector<float> told_;  // each value as the host last heard it; sized at initialize
};

}  // namespace vst3
