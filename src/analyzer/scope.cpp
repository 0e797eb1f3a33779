#include "analyzer/scope.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

struct ParamDecl {
    const char* name;
    int choices;
    float defaultValue;
    const char* const* names;
};

const char* const kFreqNames[] = {"lin", "log"};
const char* const kWeightNames[] = {"none", "3dB/oct", "4.5dB/oct", "6dB/oct", "12dB/oct", "dB(A)"};
const char* const kOffOn[] = {"off", "on"};
const char* const kModeNames[] = {"spectrum", "bargraph", "scope", "phase", "sonogram"};
const char* const kSyncNames[] = {"normal", "align"};
const char* const kDrawNames[] = {"phoshor", "lines"};
const char* const kPhaseTypeNames[] = {"normal", "left/right", "power"};
const char* const kBackgroundNames[] = {"light", "dark"};
const char* const kPaletteNames[] = {"cold", "warm"};
const char* const kSpeedNames[] = {"slow", "fast"};
const char* const kSonogramNames[] = {"stereo", "power"};

const ParamDecl kParams[Scope::kNumParams] = {
    {"freq", 2, 1.0f, kFreqNames},        {"weight", 6, 0.0f, kWeightNames},
    {"freeze", 2, 0.0f, kOffOn},          {"peaks", 2, 0.0f, kOffOn},
    {"mode", 5, 0.0f, kModeNames},        {"o.sync", 2, 0.0f, kSyncNames},
    {"o.draw", 2, 0.0f, kDrawNames},      {"p.zoom", 2, 0.0f, kOffOn},
    {"p.type", 3, 0.0f, kPhaseTypeNames}, {"bgcolor", 2, 0.0f, kBackgroundNames},
    {"palette", 2, 1.0f, kPaletteNames},  {"speed", 2, 0.0f, kSpeedNames},
    {"sg.draw", 2, 0.0f, kSonogramNames},
};

constexpr std::int32_t kCaptureBufferSize = static_cast<std::int32_t>(sizeof(analyzer::CaptureBuffer));
constexpr std::uint32_t kTail = analyzer::kKernelTaps;  // output frames one input frame reaches
constexpr std::uint32_t kPublishAfter = 128;            // captured frames before the first offer

}  // namespace

Scope::Scope(vst::AudioMasterCallback master) : Ombrik::Plug(master, kNumParams, kEffectName) {
    std::memset(&capture_, 0, sizeof capture_);
    // Builds the kernel in the first instance. On failure the instance
    // still passes audio through; prepare tries again.
    kernel_.acquire(analyzer::resampleKernelSlot());
    for (int i = 0; i < kNumParams; ++i) {
        Ombrik::ParamSlot& slot = params_[static_cast<std::uint32_t>(i)];
        slot.name = kParams[i].name;
        slot.label = "";
        slot.defaultValue = kParams[i].defaultValue;
        slot.flags = 0;
        params_.set(i, kParams[i].defaultValue);
    }
    editDescription_ = EditDescription{};
    editDescription_.editorWidth = 720;
    editDescription_.editorHeight = 330;
    editDescription_.dataSize = kCaptureBufferSize;
    editDescription_.parameterCount = kNumParams;
    editDescription_.accentColour = 0x88ffff;
    // No editor object yet: the core reports none to the host.
    setEditor(nullptr, nullptr);
    loadFactoryBank();
    loadDefaults();
    // The readings the user chose, whether or not an editor ever opens.
    readingsChosen(readingsChoice());
}

Scope::~Scope() {
    // The editor's controls read this plug-in until their window is gone.
    deleteEditor();
    delete[] accumulator_;
    accumulator_ = nullptr;
    kernel_.release();
}

void Scope::prepare() {
    reset();
    const float rate = getSampleRate();
    meter_.prepare(rate, 2);
    resampling_ = rate > 44100.0f;
    if (!resampling_)
        return;
    resampleRatio_ = static_cast<double>(44100.0f / rate);
    // The core accepts any finite positive rate; keep the conversion defined.
    integerRate_ = rate < 4294967040.0f ? static_cast<std::uint32_t>(rate) : 4294967040u;
    if (kernel_.released())
        kernel_.acquire(analyzer::resampleKernelSlot());
    const std::uint32_t frames = static_cast<std::uint32_t>(getBlockSize()) + kTail;
    auto* fresh = new (std::nothrow) analyzer::StereoFrame[frames]();
    if (fresh) {
        delete[] accumulator_;
        accumulator_ = fresh;
        accumulatorFrames_ = frames;
    } else if (accumulator_) {
        // Keep the old one: process cuts blocks to what it holds.
        std::memset(accumulator_, 0, sizeof(analyzer::StereoFrame) * accumulatorFrames_);
    }
    accumulatorOffset_ = 0;
    producedCount_ = 0;
}

void Scope::reset() {
    std::memset(&capture_, 0, sizeof capture_);
    capturedCount_ = 0;
    resamplePosition_ = 0.0;
}

// Stores planar frames into the ring in runs up to its end, interleaving two
// frames at a time.
void Scope::storeFrames(const double* left, const double* right, int frames) {
    capturedCount_ += static_cast<std::uint32_t>(frames);
    while (frames > 0) {
        const std::uint32_t at = capture_.writeIndex;
        const int run = std::min(frames, static_cast<int>(analyzer::kRingFrames - at));
        double* dst = &capture_.frames[at].left;
        int i = 0;
        for (; i + 2 <= run; i += 2) {
            const __m128d l = _mm_loadu_pd(left + i), r = _mm_loadu_pd(right + i);
            _mm_storeu_pd(dst + 2 * i, _mm_unpacklo_pd(l, r));
            _mm_storeu_pd(dst + 2 * i + 2, _mm_unpackhi_pd(l, r));
        }
        for (; i < run; ++i) capture_.frames[at + static_cast<std::uint32_t>(i)] = {left[i], right[i]};
        capture_.writeIndex = (at + static_cast<std::uint32_t>(run)) & (analyzer::kRingFrames - 1);
        left += run;
        right += run;
        frames -= run;
    }
}

void Scope::storeFrames(const analyzer::StereoFrame* frames, std::uint32_t count) {
    capturedCount_ += count;
    while (count > 0) {
        const std::uint32_t at = capture_.writeIndex;
        const std::uint32_t run = std::min(count, analyzer::kRingFrames - at);
        std::memcpy(&capture_.frames[at], frames, sizeof(analyzer::StereoFrame) * run);
        capture_.writeIndex = (at + run) & (analyzer::kRingFrames - 1);
        frames += run;
        count -= run;
    }
}

// Moves the tail that reaches past the frames stored last to the front.
void Scope::shiftAccumulator() {
    accumulatorOffset_ += producedCount_;
    producedCount_ = 0;
    if (accumulatorOffset_ == 0)
        return;
    std::memmove(accumulator_, accumulator_ + accumulatorOffset_, sizeof(analyzer::StereoFrame) * kTail);
    std::memset(accumulator_ + kTail, 0, sizeof(analyzer::StereoFrame) * accumulatorOffset_);
    accumulatorOffset_ = 0;
}

namespace {

// acc[k] += tap[k] x v for k = 0..31, v = (L', R').
inline void scatterOne(double* acc, const double* taps, __m128d v) {
    for (int k = 0; k < analyzer::kKernelTaps; ++k) {
        double* out = acc + 2 * k;
        _mm_storeu_pd(out, _mm_add_pd(_mm_loadu_pd(out), _mm_mul_pd(_mm_set1_pd(taps[k]), v)));
    }
}

// Products of taps k and k + 1 with one frame: (t_k L', t_k R') and
// (t_k+1 L', t_k+1 R'), from one load of the tap pair.
struct TapPair {
    __m128d lo, hi;
};
inline TapPair products(const double* taps, int k, __m128d splatL, __m128d splatR) {
    const __m128d t = _mm_loadu_pd(taps + k);
    const __m128d l = _mm_mul_pd(t, splatL);
    const __m128d r = _mm_mul_pd(t, splatR);
    return {_mm_unpacklo_pd(l, r), _mm_unpackhi_pd(l, r)};
}

inline __m128d add(double* out, __m128d a) {
    return _mm_add_pd(_mm_loadu_pd(out), a);
}

// Two consecutive input frames, the second `delta` (0 or 1) output frames
// later. Each output frame takes the first frame's product, then the
// second's: the sums of two scatterOne calls, without the round trip
// through memory in between.
inline void scatterTwo(double* acc, const double* t0, double l0, double r0, const double* t1, double l1, double r1,
                       bool delta) {
    constexpr int n = analyzer::kKernelTaps;
    const __m128d l0s = _mm_set1_pd(l0), r0s = _mm_set1_pd(r0);
    const __m128d l1s = _mm_set1_pd(l1), r1s = _mm_set1_pd(r1);
    if (!delta) {
        for (int k = 0; k < n; k += 2) {
            const TapPair a = products(t0, k, l0s, r0s);
            const TapPair b = products(t1, k, l1s, r1s);
            double* out = acc + 2 * k;
            _mm_storeu_pd(out, _mm_add_pd(add(out, a.lo), b.lo));
            _mm_storeu_pd(out + 2, _mm_add_pd(add(out + 2, a.hi), b.hi));
        }
        return;
    }
    // The second frame's tap j lands on output frame j + 1.
    TapPair a = products(t0, 0, l0s, r0s);
    TapPair b = products(t1, 0, l1s, r1s);
    _mm_storeu_pd(acc, add(acc, a.lo));
    _mm_storeu_pd(acc + 2, _mm_add_pd(add(acc + 2, a.hi), b.lo));
    __m128d carry = b.hi;
    for (int k = 2; k < n; k += 2) {
        a = products(t0, k, l0s, r0s);
        b = products(t1, k, l1s, r1s);
        double* out = acc + 2 * k;
        _mm_storeu_pd(out, _mm_add_pd(add(out, a.lo), carry));
        _mm_storeu_pd(out + 2, _mm_add_pd(add(out + 2, a.hi), b.lo));
        carry = b.hi;
    }
    _mm_storeu_pd(acc + 2 * n, add(acc + 2 * n, carry));
}

}  // namespace

// Scatters every input frame over the 32 output frames after its position;
// an output frame is final once the position has passed it. `frames` is at
// most the accumulator's size less the tail.
void Scope::resampleChunk(const double* left, const double* right, int frames) {
    shiftAccumulator();
    const double r = resampleRatio_;
    double position = resamplePosition_;
    const analyzer::ResampleKernel& kernel = *kernel_.get();
    double* acc = &accumulator_->left;
    // The position is never negative, so truncation is its floor.
    auto slot = [](double p) { return static_cast<std::int64_t>(p); };
    auto taps = [&](double p, std::int64_t ip) {
        const int phase = static_cast<int>((p - static_cast<double>(ip)) * 4096.0);
        return kernel.taps[4095 - phase];
    };
    int i = 0;
    for (; i + 1 < frames; i += 2) {
        const std::int64_t ip0 = slot(position);
        const double* t0 = taps(position, ip0);
        const double p1 = position + r;
        const std::int64_t ip1 = slot(p1);
        const double* t1 = taps(p1, ip1);
        scatterTwo(acc + 2 * ip0, t0, left[i] * r * 4096.0, right[i] * r * 4096.0, t1, left[i + 1] * r * 4096.0,
                   right[i + 1] * r * 4096.0, ip1 != ip0);
        position = p1 + r;
    }
    if (i < frames) {
        const std::int64_t ip = slot(position);
        const __m128d v = _mm_set_pd(right[i] * r * 4096.0, left[i] * r * 4096.0);
        scatterOne(acc + 2 * ip, taps(position, ip), v);
        position += r;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(slot(position));
    producedCount_ = n;
    storeFrames(accumulator_, n);
    resamplePosition_ = position - static_cast<double>(n);
}

bool Scope::process(bool, const Ombrik::TimingInfo*, double** inputs, double** outputs, int frames) {
    if (frames < 0)
        frames = 0;
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(frames);
    if (inputs[0] != outputs[0])
        std::memmove(outputs[0], inputs[0], bytes);
    if (inputs[1] != outputs[1])
        std::memmove(outputs[1], inputs[1], bytes);

    if (readingsOn_.load(std::memory_order_acquire))
        meter_.process(inputs, frames);

    const bool frozen = params_[kFreeze].get() > 0.5f;
    const double* left = inputs[0];
    const double* right = inputs[1];
    if (!resampling_) {
        if (!frozen)
            storeFrames(left, right, frames);
        else
            capturedCount_ += static_cast<std::uint32_t>(frames);
    } else if (frozen || !accumulator_ || kernel_.released()) {
        // Without an accumulator or kernel (memory was short) nothing is
        // captured, as if frozen; the audio still passes.
        if (accumulator_)
            shiftAccumulator();
        capturedCount_ += static_cast<std::uint32_t>(static_cast<std::uint64_t>(frames) * 44100u / integerRate_);
    } else {
        // A host may raise the block size without a resume; cut the block
        // to what the accumulator holds rather than write past it.
        const int chunk = static_cast<int>(accumulatorFrames_ - kTail);
        for (int pos = 0; pos < frames; pos += chunk) {
            const int n = frames - pos < chunk ? frames - pos : chunk;
            resampleChunk(left + pos, right + pos, n);
        }
    }

    if (capturedCount_ > kPublishAfter) {
        if (Ombrik::IParamNotify* notify = editorNotify())
            notify->publishDisplayData(&capture_);
    }
    return true;
}

void Scope::formatValue(int index, char* text, float value) {
    if (index < 0 || index >= kNumParams) {
        std::snprintf(text, 16, "%.2f", static_cast<double>(value));
        return;
    }
    std::strcpy(text, kParams[index].names[choiceOf(index, value)]);
}

int Scope::choiceCount(int index) { return index >= 0 && index < kNumParams ? kParams[index].choices : 0; }

int Scope::choiceOf(int index, float value) {
    if (index < 0 || index >= kNumParams)
        return 0;
    const int choices = kParams[index].choices;
    if (choices == 2)
        return value >= 0.5f ? 1 : 0;  // NaN gives the first name
    float x = value * static_cast<float>(choices);
    const float last = static_cast<float>(choices - 1);
    if (x > last)
        x = last;
    return x > 0.0f ? static_cast<int>(x) : 0;
}

Ombrik::Plug* createScope(vst::AudioMasterCallback master) {
    return new Scope(master);
}
