// Scope, the analyzer plug-in: thirteen display parameters on top of the
// core, audio passed through unchanged, and the newest audio captured for
// the editor.
#pragma once

#include <atomic>
#include <cstdint>

#include "analyzer/capture.h"
#include "analyzer/resample_kernel.h"
#include "analyzer/shared_table.h"
#include "core/edit_description.h"
#include "core/plug.h"
#include "meters/meter.h"

namespace QarnNUT {
class IEditBuilder;  // the editor's layout builder, implemented by Scope later
}

class Scope : public Ombrik::Plug {
public:
    enum Param : int {
        kFreq = 0,
        kWeight,
        kFreeze,
        kPeaks,
        kMode,
        kScopeSync,
        kScopeDraw,
        kPhaseZoom,
        kPhaseType,
        kBackground,
        kPalette,
        kSpeed,
        kSonogramDraw,
        kNumParams
    };

    static constexpr const char* kEffectName = "Qarn Analyzer";

    // Host thread. The first instance of the process builds the resampling
    // kernel here.
    explicit Scope(vst::AudioMasterCallback master);
    ~Scope() override;

    // Host thread during resume, never while process runs: allocates the
    // downsampler's accumulator for the current block size.
    void prepare() override;
    // Host thread during resume; audio thread on MIDI controller 120.
    // Clears the capture record; allocates nothing.
    void reset() override;
    // Audio thread: no allocation, no lock. Passes the input through,
    // captures it (downsampled to 44100 Hz above that rate) and offers the
    // record to the editor; with readings on, measures it at the host's rate.
    bool process(bool paramsChanged, const Ombrik::TimingInfo* timing, double** inputs, double** outputs,
                 int frames) override;
    void formatValue(int index, char* text, float value) override;
    // Any thread: how many choices parameter `index` has (0 out of range).
    static int choiceCount(int index);
    // Any thread: the choice a stored `value` of parameter `index` shows
    // (0 out of range), as formatValue names it.
    static int choiceOf(int index, float value);

    const EditDescription& editDescription() const { return editDescription_; }

    // Any thread: whether the audio side measures the readings (the
    // editor's choice). Turned on, they start afresh; off, the audio path
    // does nothing more than without them.
    void setReadings(bool on) {
        if (on && !readingsOn())
            meter_.requestReset();
        readingsOn_.store(on, std::memory_order_release);
    }
    bool readingsOn() const { return readingsOn_.load(std::memory_order_acquire); }
    // Any thread: the readings start afresh at the audio thread's next block.
    void resetReadings() { meter_.requestReset(); }
    // Any thread: the readings last published (every 100 ms of audio);
    // false before the first.
    bool readReadings(meters::Readings& out) const { return meter_.read(out); }

    // The core's readings hooks: the user's choice switches the meter and
    // the reset on play; the editor reads and resets through them.
    void readingsChosen(Ombrik::ReadingsChoice choice) override {
        resetOnPlay_.store(choice.resetOnPlay, std::memory_order_relaxed);
        setReadings(choice.measures());
    }
    bool readMeters(meters::Readings& out) const override { return readingsOn() && readReadings(out); }
    void resetMeters() override { resetReadings(); }
    // Audio thread: one atomic load, and a reset asked without waiting.
    void transportStarted() override {
        if (resetOnPlay_.load(std::memory_order_relaxed))
            meter_.requestReset();
    }

    // Inspection, for tests and tools. Not synchronized with process.
    const analyzer::CaptureBuffer& capture() const { return capture_; }
    std::uint32_t capturedCount() const { return capturedCount_; }
    bool resampling() const { return resampling_; }
    bool kernelReleased() const { return kernel_.released(); }

private:
    void storeFrames(const double* left, const double* right, int frames);
    void storeFrames(const analyzer::StereoFrame* frames, std::uint32_t count);
    void shiftAccumulator();
    void resampleChunk(const double* left, const double* right, int frames);

    analyzer::CaptureBuffer capture_;
    EditDescription editDescription_{};
    std::uint32_t capturedCount_ = 0;
    analyzer::SharedRef<analyzer::ResampleKernel> kernel_;  // released() is "kernelReleased"
    analyzer::StereoFrame* accumulator_ = nullptr;
    std::uint32_t accumulatorFrames_ = 0;  // block size + 32 when allocated
    std::uint32_t accumulatorOffset_ = 0;
    std::uint32_t producedCount_ = 0;
    bool resampling_ = false;
    double resamplePosition_ = 0.0;  // in output frames
    double resampleRatio_ = 1.0;     // 44100 / rate
    std::uint32_t integerRate_ = 44100;
    meters::Meter meter_;  // stereo at the host's rate, prepared on resume
    std::atomic<bool> readingsOn_{false};
    std::atomic<bool> resetOnPlay_{false};
};

// The entry point's factory for this module.
Ombrik::Plug* createScope(vst::AudioMasterCallback master);
