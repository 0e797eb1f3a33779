#include "live/feed.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/platform.h"

namespace live {

void mapChannels(const float* interleaved, int frames, int channels, float* left, float* right) {
    if (channels <= 0) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    const std::size_t stride = static_cast<std::size_t>(channels);
    const int second = channels > 1 ? 1 : 0;
    for (int i = 0; i < frames; ++i) {
        const float* frame = interleaved + static_cast<std::size_t>(i) * stride;
        left[i] = frame[0];
        right[i] = frame[second];
    }
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

PluginFeed::PluginFeed(vst::AEffect* effect, double rate, FrameRing* tap)
    : effect_(effect), tap_(tap), rate_(rate), wantedRate_(rate) {
    effect_->dispatcher(effect_, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    effect_->dispatcher(effect_, vst::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    effect_->dispatcher(effect_, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
}

PluginFeed::~PluginFeed() {
    enabled_.store(false);
    while (!enter()) platform::yieldThread();
    effect_->dispatcher(effect_, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    leave();
}

void PluginFeed::tap(const float* interleaved, int frames, int channels, double rate) {
    int expected = 0;
    if (tapChannels_.load(std::memory_order_acquire) == 0) {
        tapRate_.store(rate, std::memory_order_relaxed);
        tapChannels_.compare_exchange_strong(expected, channels, std::memory_order_acq_rel);
    }
    if (tapChannels_.load(std::memory_order_acquire) != channels || tapRate_.load(std::memory_order_relaxed) != rate)
        return;
    if (!tap_->write(interleaved, static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels)))
        tapDropped_.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
}

void PluginFeed::onFrames(const float* interleaved, int frames, int channels, double rate) {
    // What a backend hands over is checked as a host's block would be.
    if (!interleaved || frames <= 0 || channels <= 0 || channels > 64 || !(rate >= 1000.0 && rate <= 768000.0))
        return;
    lastFramesAt_.store(steadySeconds(), std::memory_order_relaxed);
    framesIn_.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
    if (tap_)
        tap(interleaved, frames, channels, rate);
    if (rate != wantedRate_.load(std::memory_order_relaxed)) {
        wantedRate_.store(rate, std::memory_order_relaxed);  // service() takes it
        return;
    }
    if (!enabled_.load() || !enter())
        return;
    if (enabled_.load() && rate == rate_)
        run(interleaved, frames, channels);
    leave();
}

void PluginFeed::run(const float* interleaved, int frames, int channels) {
    float* in[2] = {in_[0], in_[1]};
    float* out[2] = {out_[0], out_[1]};
    for (int done = 0; done < frames; done += kBlock) {
        const int n = std::min(kBlock, frames - done);
        if (interleaved)
            mapChannels(interleaved + static_cast<std::size_t>(done) * static_cast<std::size_t>(channels), n, channels,
                        in_[0], in_[1]);
        else
            mapChannels(nullptr, n, 0, in_[0], in_[1]);
        effect_->processReplacing(effect_, in, out, n);
    }
}

void PluginFeed::onStatus(const char* problem) {
    const std::string line = problem ? problem : "";
    statusLock_.wait();
    if (line != status_) {
        status_ = line;
        statusChanged_ = true;
    }
    statusLock_.post();
}

std::string PluginFeed::status(bool* changed) {
    statusLock_.wait();
    if (changed)
        *changed = statusChanged_;
    statusChanged_ = false;
    std::string line = status_;
    statusLock_.post();
    return line;
}

void PluginFeed::service(double now) {
    const double wanted = wantedRate_.load(std::memory_order_relaxed);
    if (wanted != rate_) {
        // As a host changes its rate: never while a block runs.
        enabled_.store(false);
        while (!enter()) platform::yieldThread();
        effect_->dispatcher(effect_, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        effect_->dispatcher(effect_, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(wanted));
        effect_->dispatcher(effect_, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        rate_ = wanted;
        leave();
        enabled_.store(true);
    }
    const double last = lastFramesAt_.load(std::memory_order_relaxed);
    if (last >= 0.0 && now - last < 0.1) {
        silenceFrom_ = -1.0;
        return;
    }
    // Quiet: silence in real time, as much as the time since the last fill.
    if (silenceFrom_ < 0.0) {
        silenceFrom_ = now;
        return;
    }
    const int frames = static_cast<int>(std::lround(std::min(now - silenceFrom_, 0.1) * rate_));
    if (frames <= 0 || !enter())
        return;
    run(nullptr, frames, 0);
    leave();
    silenceFrom_ += frames / rate_;
    if (now - silenceFrom_ > 0.1)
        silenceFrom_ = now;
}

}  // namespace live
