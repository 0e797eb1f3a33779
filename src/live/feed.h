// The live program's host side: what a source captures goes into the
// plug-in's process on the capture thread, as a host's audio thread would
// give it. Mono is shown on both channels, more than two channels give
// their first two; a new rate is taken as a host takes one (suspend, set
// the rate, resume), on the main thread while the capture thread drops
// what comes meanwhile. A source that sends nothing is fed silence, so the
// picture goes quiet instead of standing still.
#pragma once

#include <atomic>
#include <string>

#include "live/frame_ring.h"
#include "live/source.h"
#include "platform/platform.h"
#include "vst/vst24.h"

namespace live {

// `frames` frames of `channels` interleaved samples onto two channels.
// Any thread; no allocation.
void mapChannels(const float* interleaved, int frames, int channels, float* left, float* right);

class PluginFeed final : public SourceSink {
public:
    static constexpr int kBlock = 512;

    // Main thread: sets the plug-in's block size and rate and resumes it.
    // `tap`, if given, receives every frame as it came (for recording).
    PluginFeed(vst::AEffect* effect, double rate, FrameRing* tap = nullptr);
    // Main thread: suspends the plug-in. The source must be closed first.
    ~PluginFeed() override;
    PluginFeed(const PluginFeed&) = delete;
    PluginFeed& operator=(const PluginFeed&) = delete;

    // Capture thread: no allocation, no lock, no wait.
    void onFrames(const float* interleaved, int frames, int channels, double rate) override;
    // Capture or main thread.
    void onStatus(const char* problem) override;

    // Main thread, about every 10 ms (`now` in seconds of a steady clock):
    // takes a new rate, and feeds silence once the source has been quiet
    // for 100 ms.
    void service(double now);
    // Main thread: the status line and whether it changed since the last call.
    std::string status(bool* changed = nullptr);
    // The rate the plug-in runs at. Main thread.
    double rate() const { return rate_; }
    // The format of the tapped frames: 0 until the first frames came.
    // Frames of another channel count or rate are not tapped. Any thread.
    int tapChannels() const { return tapChannels_.load(std::memory_order_acquire); }
    double tapRate() const { return tapRate_.load(std::memory_order_acquire); }
    // Frames that came from the source, and tapped ones the ring had no room for.
    std::uint64_t framesIn() const { return framesIn_.load(std::memory_order_relaxed); }
    std::uint64_t tapDropped() const { return tapDropped_.load(std::memory_order_relaxed); }

private:
    // One thread at a time runs the plug-in: a try, never a wait.
    bool enter() { return !busy_.exchange(true, std::memory_order_acquire); }
    void leave() { busy_.store(false, std::memory_order_release); }
    void run(const float* interleaved, int frames, int channels);
    void tap(const float* interleaved, int frames, int channels, double rate);

    vst::AEffect* effect_;
    FrameRing* tap_;
    double rate_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> enabled_{true};
    std::atomic<double> wantedRate_;
    std::atomic<double> lastFramesAt_{-1.0};  // steady seconds; < 0: none yet
    double silenceFrom_ = -1.0;               // main thread
    std::atomic<int> tapChannels_{0};
    std::atomic<double> tapRate_{0.0};
    std::atomic<std::uint64_t> framesIn_{0}, tapDropped_{0};
    float in_[2][kBlock] = {}, out_[2][kBlock] = {};
    platform::Semaphore statusLock_{1, 1};  // a mutex, never taken on the frames' path
    std::string status_;
    bool statusChanged_ = false;
};

// Seconds of a steady clock, as service() takes them. Any thread.
double steadySeconds();

}  // namespace live
