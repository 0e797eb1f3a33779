// The CLAP face of the plug-in core: one clap::Plugin record over an
// Ombrik::Plug, with the extensions audio-ports, note-ports, params, state,
// latency and, where the core has an editor, gui (with timer-support and
// posix-fd-support on Linux; see clap/gui.h).
//
// Translation only: parameter ids are the core's indices; a parameter
// with choices is a stepped enum whose plain values are the choice
// numbers, any other is the core's 0..1; texts, the state bytes and the
// audio are the core's. activate sets the rate and block size and resumes
// the core (which prepares and resets it), deactivate suspends it, reset
// resets it; start/stop_processing only bracket process.
//
// Threads, as the format assigns them: process, reset, startProcessing and
// stopProcessing on the host's audio thread (no allocation, lock or wait:
// every buffer they use is a member); params.flush on the audio thread
// while active, else on the main thread, never at once with process;
// onMainThread and everything else on the host's main thread. Calls out of
// order or with bad input get a safe answer.
//
// A mapping learned inside process (or a program chosen over MIDI) is a
// change the project must save, but markDirty is the main thread's: the
// audio thread raises a flag and asks for a callback, onMainThread tells
// the host. Values moved by MIDI go out marked not to be recorded: the host
// records the controller itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "clap/abi/clap.h"
#include "clap/abi/ext.h"
#include "clap/abi/gui.h"
#include "clap/gui.h"
#include "core/plug.h"

namespace clap {

// A state larger than this is refused unread (the core's chunks are a few
// hundred bytes; its defaults file is capped at 1 MiB as well).
constexpr std::int64_t kMaxStateBytes = 1 << 20;

// What the adapter needs to know of the plug-in beyond the core.
struct PlugInfo {
    Ombrik::PlugFactory create;               // the entry point's factory
    int (*choiceCount)(int index);            // choices of a list parameter, 0 for a continuous one
    int (*choiceOf)(int index, float value);  // the choice a stored value shows
};

class Adapter {
public:
    // Main thread, from the factory. `host` must be valid until destroy.
    Adapter(const Host* host, const PluginDescriptor* desc, const PlugInfo& info);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // The record the host holds; destroy through it deletes this object.
    const Plugin* plugin() const { return &plugin_; }
    static Adapter* of(const Plugin* plugin);

    // For tests and tools: the core between init and destroy.
    Ombrik::Plug* plug() const { return plug_; }

    // Plain value <-> the core's stored value, for parameter `id`.
    double toPlain(Id id, float stored) const;
    float toStored(Id id, double plain) const;

private:
    struct ParamPoint {
        std::uint32_t offset;
        std::uint32_t index;
        float value;
    };
    static constexpr int kMaxEvents = 1024;
    static constexpr int kMaxPoints = 4096;
    static constexpr std::uint32_t kMaxFrames = 1u << 30;
    // A VstEvents header followed by room for every event of one block.
    struct EventBlock {
        vst::VstEvents head;
        vst::VstEvent* more[kMaxEvents];
    };
    // Edit gestures from the main thread to the next process or flush:
    // one producer, one consumer, no lock. Entry: index << 1 | begin.
    static constexpr std::uint32_t kGestureSlots = 256;

    // The core's host callback (version, time, edits).
    static vst::VstIntPtr hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                       vst::VstIntPtr value, void* ptr, float opt);
    // The core's chunk loads (main thread), whoever started them.
    static void onLoad(void* context, bool starting);

    // clap::Plugin.
    bool init();
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    std::int32_t process(const Process* p);
    const void* extension(const char* id) const;
    // Extensions.
    std::uint32_t paramCount() const;
    bool paramInfo(std::uint32_t index, ParamInfo* info) const;
    bool paramValue(Id id, double* value) const;
    bool valueToText(Id id, double value, char* text, std::uint32_t capacity) const;
    bool textToValue(Id id, const char* text, double* value) const;
    void flush(const InputEvents* in, const OutputEvents* out);
    bool save(const OStream* stream);
    bool load(const IStream* stream);
    std::uint32_t latency() const;

    // Audio thread (or flush) helpers.
    void collectEvents(const InputEvents* in, std::uint32_t frames, bool applyNow);
    void addMidi(std::uint32_t offset, std::uint8_t status, std::uint8_t d1, std::uint8_t d2);
    void fillTime(const EventTransport* transport);
    template <typename Sample>
    void runSegments(Sample** in, Sample** out, std::uint32_t frames);
    void tellHost(const OutputEvents* out);
    // The values a MIDI message moved while the core cut the block at it.
    void noteMidiMoves(bool before);
    bool pushGesture(const OutputEvents* out, std::uint16_t type, Id id);
    void requestFlush() const;
    // Main thread: a dirty mark the audio thread left.
    void onMainThread();

    static const PluginAudioPorts kAudioPorts;
    static const PluginNotePorts kNotePorts;
    static const PluginParams kParams;
    static const PluginState kState;
    static const PluginLatency kLatency;
    static const PluginGui kGui;
    static const PluginTimerSupport kTimerSupport;
    static const PluginPosixFdSupport kPosixFdSupport;

    Plugin plugin_;
    const Host* host_;
    PlugInfo info_;
    Ombrik::Plug* plug_ = nullptr;
    const HostParams* hostParams_ = nullptr;  // null when the host has none
    const HostState* hostState_ = nullptr;
    Gui gui_{host_};  // after host_
    bool active_ = false;       // main thread
    int loading_ = 0;           // chunk loads under way (main thread)
    bool hostLoading_ = false;  // the host's own state load is under way
    std::vector<char> stateBuffer_;

    // Main thread -> audio thread.
    std::atomic<bool> resync_{true};  // values changed wholesale: the host rereads them
    // Audio thread -> main thread: the project changed (a mapping learned,
    // a program chosen over MIDI); onMainThread tells the host.
    std::atomic<bool> dirtyPending_{false};
    std::atomic<bool> inProcess_{false};  // set by process around the core's work
    std::atomic<std::uint32_t> gestureHead_{0}, gestureTail_{0};
    std::uint32_t gestures_[kGestureSlots] = {};

    // Audio thread (process and flush) only.
    std::vector<float> told_;  // each value as the host last heard it
    std::vector<float> beforeMidi_;          // the values before a segment's MIDI
    std::vector<std::uint8_t> movedByMidi_;  // 1: not yet told, and MIDI moved it
    vst::VstTimeInfo time_{};
    bool timeValid_ = false;
    int numPoints_ = 0;
    ParamPoint points_[kMaxPoints];
    int numMidi_ = 0;
    vst::VstMidiEvent midi_[kMaxEvents];
    EventBlock block_{};
    float silence_[2] = {};
};

}  // namespace clap
