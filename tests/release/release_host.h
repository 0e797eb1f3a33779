// A bare VST 2.4 host for the release checks: the real module dlopened once,
// instances with a host callback that never allocates, a top-level X11
// window per editor and an audio thread that runs every instance's process
// calls inside the real-time guard's mark.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "vst/vst24.h"

namespace release {

// The plug-in module. Main thread. A VST 3 bundle (".vst3") is loaded per
// instance through qarn-host's shim, which shows it as an AEffect.
class Module {
public:
    bool load(const std::string& path, std::string& error);
    ~Module();
    vst::EntryProc entry() const { return entry_; }
    bool isVst3() const { return !vst3Path_.empty(); }
    const std::string& vst3Path() const { return vst3Path_; }

private:
    void* handle_ = nullptr;
    vst::EntryProc entry_ = nullptr;
    std::string vst3Path_;
};

// One plug-in instance and what the host tells it. The callback answers any
// thread without allocating.
class Instance {
public:
    // Calls the entry and effOpen. False when the module gives no instance.
    bool create(const Module& module);
    // effClose; the editor is the caller's business.
    void destroy();
    ~Instance() { destroy(); }

    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                           float opt = 0.0f);
    // Rate, block size and resume. GUI thread.
    void start(float rate, int block);
    void suspend() { dispatch(vst::effMainsChanged, 0, 0); }
    void resume() { dispatch(vst::effMainsChanged, 0, 1); }
    float parameter(int index) { return effect->getParameter(effect, index); }

    vst::AEffect* effect = nullptr;
    void* vst3Module = nullptr;  // the shim's module handle, for a VST 3 instance
    vst::VstTimeInfo time{};       // audio thread writes it between blocks
    std::atomic<int> automated{0};  // audioMasterAutomate calls
    std::atomic<int> displayUpdates{0};
    float rate = 44100.0f;
    int block = 512;

    static std::intptr_t callback(vst::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                  std::intptr_t value, void* ptr, float opt);
};

// A top-level window holding an instance's editor; one X connection shared by
// all of them. GUI thread.
class EditorHost {
public:
    bool connect(std::string& error);
    ~EditorHost();
    // A window of the editor's size, mapped, with the editor opened into it.
    // Returns the window id, 0 when the editor would not open.
    unsigned long open(Instance& instance);
    // effEditClose (unless `tellPlugin` is false: the host closes the
    // plug-in with its editor still open), then the window goes.
    void close(Instance& instance, unsigned long window, bool tellPlugin = true);
    // The host tears the window down (and the editor's window with it)
    // without telling the plug-in, as some hosts do before effEditClose.
    void destroyWindow(unsigned long window);
    // The window's pixels as the screen shows them (0xRRGGBB), empty when
    // they cannot be read.
    std::vector<std::uint32_t> grab(unsigned long window);
    // Reads pending X events and calls effEditIdle on every listed
    // instance; the host's idle timer, every 10-20 ms.
    void idle(const std::vector<Instance*>& instances);
    bool connected() const { return display_ != nullptr; }

private:
    void* display_ = nullptr;  // Display*
};

// The audio thread of the checks: blocks of `block` frames at real-time
// pace, through the three process entry points in turn, host time answered,
// with hooks for the MIDI and parameter traffic of each block.
class AudioThread {
public:
    static constexpr int kMaxFrames = 8192;
    static constexpr int kMaxEvents = 16;

    // What the check sends before a block's process call, on the audio
    // thread: fill `events` (up to kMaxEvents) and return their count; may
    // call setParameter (it is inside the mark).
    using BlockHook = int (*)(void* user, Instance& instance, std::uint64_t blockNumber,
                              vst::VstMidiEvent* events);

    AudioThread();
    // Starts the thread over `instances` (each already resumed).
    void start(const std::vector<Instance*>& instances, BlockHook hook, void* user);
    void stop();
    ~AudioThread() { stop(); }
    // Holds the thread between blocks (GUI thread), so the host may suspend,
    // reconfigure and resume; proceed() lets it go on with `block` frames.
    void pause();
    void proceed(int block);

    std::atomic<std::uint64_t> blocks{0};
    std::uint64_t calls[3] = {};  // replacing, double replacing, accumulating; read after stop

private:
    static void* run(void* self);
    void loop();

    std::vector<Instance*> instances_;
    BlockHook hook_ = nullptr;
    void* user_ = nullptr;
    unsigned long thread_ = 0;
    bool running_ = false;
    std::atomic<bool> stop_{false}, pauseWanted_{false}, paused_{false};
    std::atomic<int> block_{512};
    std::vector<float> in_[2], out_[2];
    std::vector<double> din_[2], dout_[2];
    std::vector<vst::VstMidiEvent> events_;
    std::vector<unsigned char> list_;
};

double seconds();  // monotonic clock
void sleepFor(double s);

}  // namespace release
