#include "meters/meter.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace meters {

namespace {

// A correlation needs signal on both sides: below -150 dB mean square a
// channel counts as silent.
constexpr double kQuiet = 1e-15;

double decibels(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -HUGE_VAL; }

double correlationOf(double lr, double ll, double rr, double frames) {
    const double quiet = kQuiet * frames;
    const bool left = ll > quiet, right = rr > quiet;
    if (!left && !right)
        return std::numeric_limits<double>::quiet_NaN();
    if (!left || !right)
        return 0.0;  // one side alone: nothing in common
    return std::clamp(lr / std::sqrt(ll * rr), -1.0, 1.0);
}

}  // namespace

ReadingsBoard::ReadingsBoard() {
    for (auto& w : words_) w.store(0, std::memory_order_relaxed);
}

void ReadingsBoard::publish(const Readings& r) {
    std::uint64_t words[kWords];
    std::memcpy(words, &r, sizeof words);
    const std::uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);  // odd: a write is on
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
}

bool ReadingsBoard::read(Readings& out) const {
    std::uint64_t words[kWords];
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before == 0)
            return false;
        if (before & 1u)
            continue;
        for (int i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before) {
            std::memcpy(&out, words, sizeof out);
            return true;
        }
    }
    return false;
}

Meter::Meter() { prepare(48000.0, 2); }

void Meter::prepare(double rate, int channels) {
    rate_ = rate >= 8000.0 ? rate : 8000.0;  // NaN too
    channels_ = channels == 1 ? 1 : 2;
    stepFrames_ = static_cast<int>(std::lround(std::min(rate_, 1e8) / 10.0));
    const KWeighting k = kWeighting(rate_);
    const Biquad* stages[2] = {&k.shelf, &k.highpass};
    for (int s = 0; s < 2; ++s) {
        const double c[5] = {stages[s]->b0, stages[s]->b1, stages[s]->b2, stages[s]->a1, stages[s]->a2};
        for (int i = 0; i < 5; ++i) coeff_[5 * s + i][0] = coeff_[5 * s + i][1] = c[i];
    }
    std::memset(state_, 0, sizeof state_);
    truePeak_.prepare(rate_);
    clearMeasures();
    resetsSeen_ = resetRequests_.load(std::memory_order_acquire);
    board_.publish(measure());
}

void Meter::requestReset() { resetRequests_.fetch_add(1, std::memory_order_acq_rel); }

// The filters and the true peak's history run on through a reset: the
// signal does not start again, only the counting.
void Meter::clearMeasures() {
    stepLeft_ = stepFrames_;
    stepEnergy_ = stepLr_ = stepLl_ = stepRr_ = 0.0;
    for (int c = 0; c < 2; ++c) {
        stepSample_[c] = stepTrue_[c] = 0.0;
        lastSample_[c] = lastTrue_[c] = maxSample_[c] = maxTrue_[c] = 0.0;
    }
    steps_ = 0;
    std::memset(energy_, 0, sizeof energy_);
    std::memset(products_, 0, sizeof products_);
    totalLr_ = totalLl_ = totalRr_ = 0.0;
    momentary_ = shortTerm_ = momentaryMax_ = shortTermMax_ = integrated_ = -HUGE_VAL;
    range_ = 0.0;
    frames_ = 0;
    blocks_.clear();
    shortTerms_.clear();
}

void Meter::process(const double* const* in, int frames) {
    const std::uint32_t requested = resetRequests_.load(std::memory_order_acquire);
    if (requested != resetsSeen_) {
        resetsSeen_ = requested;
        clearMeasures();
        truePeak_.skipPointsBeforeNow();
        ++generation_;
        board_.publish(measure());
    }
    if (frames <= 0)
        return;
    const double* left = in[0];
    const double* right = channels_ == 2 ? in[1] : nullptr;
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, stepLeft_);
        measureSpan(left + done, right ? right + done : nullptr, n);
        done += n;
        frames_ += static_cast<std::uint64_t>(n);
        stepLeft_ -= n;
        if (stepLeft_ == 0) {
            endStep();
            stepLeft_ = stepFrames_;
        }
    }
}

// One pass over the raw samples: K-weighted energy, the products for the
// correlation and the sample peaks, left and right in the two lanes (a
// single channel leaves the right lane at zero); then the true peak.
void Meter::measureSpan(const double* left, const double* right, int frames) {
    const __m128d b0 = _mm_load_pd(coeff_[0]), b1 = _mm_load_pd(coeff_[1]), b2 = _mm_load_pd(coeff_[2]);
    const __m128d a1 = _mm_load_pd(coeff_[3]), a2 = _mm_load_pd(coeff_[4]);
    const __m128d c0 = _mm_load_pd(coeff_[5]), c1 = _mm_load_pd(coeff_[6]), c2 = _mm_load_pd(coeff_[7]);
    const __m128d d1 = _mm_load_pd(coeff_[8]), d2 = _mm_load_pd(coeff_[9]);
    __m128d s1 = _mm_load_pd(state_[0]), s2 = _mm_load_pd(state_[1]);
    __m128d t1 = _mm_load_pd(state_[2]), t2 = _mm_load_pd(state_[3]);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m128d energy = _mm_setzero_pd(), squares = _mm_setzero_pd(), cross = _mm_setzero_pd();
    __m128d peak = _mm_setzero_pd();
    for (int i = 0; i < frames; ++i) {
        const __m128d x = right ? _mm_set_pd(right[i], left[i]) : _mm_set_sd(left[i]);
        squares = _mm_add_pd(squares, _mm_mul_pd(x, x));
        cross = _mm_add_pd(cross, _mm_mul_pd(x, _mm_shuffle_pd(x, x, 1)));
        peak = _mm_max_pd(peak, _mm_and_pd(x, absMask));
        // Transposed direct form II, shelf then high-pass.
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), s1);
        s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), s2);
        s2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        const __m128d z = _mm_add_pd(_mm_mul_pd(c0, y), t1);
        t1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(c1, y), _mm_mul_pd(d1, z)), t2);
        t2 = _mm_sub_pd(_mm_mul_pd(c2, y), _mm_mul_pd(d2, z));
        energy = _mm_add_pd(energy, _mm_mul_pd(z, z));
    }
    // States that decayed to nothing go to zero before they turn denormal.
    const __m128d tiny = _mm_set1_pd(1e-30);
    auto flush = [&](__m128d v) { return _mm_and_pd(v, _mm_cmpgt_pd(_mm_and_pd(v, absMask), tiny)); };
    _mm_store_pd(state_[0], flush(s1));
    _mm_store_pd(state_[1], flush(s2));
    _mm_store_pd(state_[2], flush(t1));
    _mm_store_pd(state_[3], flush(t2));

    double e[2], sq[2], cr[2], pk[2];
    _mm_storeu_pd(e, energy);
    _mm_storeu_pd(sq, squares);
    _mm_storeu_pd(cr, cross);
    _mm_storeu_pd(pk, peak);
    stepEnergy_ += e[0] + e[1];
    if (right) {
        stepLl_ += sq[0];
        stepRr_ += sq[1];
        stepLr_ += cr[0];
    } else {  // one channel is its own partner
        stepLl_ += sq[0];
        stepRr_ += sq[0];
        stepLr_ += sq[0];
    }
    const int channels = right ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
        stepSample_[c] = std::max(stepSample_[c], pk[c]);
        const double tp = truePeak_.process(c, c == 0 ? left : right, frames);
        stepTrue_[c] = std::max(stepTrue_[c], static_cast<double>(tp));
    }
}

void Meter::endStep() {
    energy_[steps_ % kShortSteps] = stepEnergy_;
    double* p = products_[steps_ % kMomentarySteps];
    p[0] = stepLr_;
    p[1] = stepLl_;
    p[2] = stepRr_;
    ++steps_;
    totalLr_ += stepLr_;
    totalLl_ += stepLl_;
    totalRr_ += stepRr_;

    // The windows reach back before the reset as silence.
    double m = 0.0, s = 0.0;
    const int newest = static_cast<int>((steps_ - 1) % kShortSteps);
    for (int i = 0; i < kShortSteps; ++i) {
        const double e = energy_[(newest + kShortSteps - i) % kShortSteps];
        s += e;
        if (i < kMomentarySteps)
            m += e;
    }
    const double momentaryMs = m / (kMomentarySteps * static_cast<double>(stepFrames_));
    const double shortMs = s / (kShortSteps * static_cast<double>(stepFrames_));
    momentary_ = loudnessOf(momentaryMs);
    shortTerm_ = loudnessOf(shortMs);
    momentaryMax_ = std::max(momentaryMax_, momentary_);
    shortTermMax_ = std::max(shortTermMax_, shortTerm_);
    // Gating blocks of 400 ms every 100 ms (75 % overlap), whole ones only.
    if (steps_ >= kMomentarySteps) {
        blocks_.add(momentaryMs);
        integrated_ = blocks_.gatedLoudness(-10.0);
    }
    // Loudness range from 3 s windows every second (overlapping by 2 s), as
    // libebur128 samples them, so that the two agree on material whose
    // level moves.
    if (steps_ >= kShortSteps && (steps_ - kShortSteps) % 10 == 0) {
        shortTerms_.add(shortMs);
        range_ = shortTerms_.percentileRange(-20.0, 0.10, 0.95);
    }
    for (int c = 0; c < 2; ++c) {
        lastSample_[c] = stepSample_[c];
        lastTrue_[c] = std::max(stepTrue_[c], stepSample_[c]);
        maxSample_[c] = std::max(maxSample_[c], lastSample_[c]);
        maxTrue_[c] = std::max(maxTrue_[c], lastTrue_[c]);
        stepSample_[c] = stepTrue_[c] = 0.0;
    }
    stepEnergy_ = stepLr_ = stepLl_ = stepRr_ = 0.0;
    board_.publish(measure());
}

Readings Meter::measure() const {
    Readings r;
    r.momentary = momentary_;
    r.shortTerm = shortTerm_;
    r.integrated = integrated_;
    r.range = range_;
    r.momentaryMax = momentaryMax_;
    r.shortTermMax = shortTermMax_;
    for (int c = 0; c < 2; ++c) {
        const int from = channels_ == 1 ? 0 : c;
        r.truePeak[c] = decibels(lastTrue_[from]);
        r.samplePeak[c] = decibels(lastSample_[from]);
        r.samplePeakMax[c] = decibels(std::max(maxSample_[from], stepSample_[from]));
        r.truePeakMax[c] = decibels(std::max({maxTrue_[from], stepTrue_[from], stepSample_[from]}));
    }
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (const auto& p : products_) {
        lr += p[0];
        ll += p[1];
        rr += p[2];
    }
    r.correlation = correlationOf(lr, ll, rr, kMomentarySteps * static_cast<double>(stepFrames_));
    r.correlationTotal = correlationOf(totalLr_ + stepLr_, totalLl_ + stepLl_, totalRr_ + stepRr_,
                                       static_cast<double>(frames_ > 0 ? frames_ : 1));
    r.seconds = static_cast<double>(frames_) / rate_;
    r.channels = static_cast<std::uint32_t>(channels_);
    r.generation = generation_;
    return r;
}

}  // namespace meters
