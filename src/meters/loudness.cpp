#include "meters/loudness.h"

#include <cmath>
#include <cstring>

namespace meters {

namespace {

constexpr double kPi = 3.141592653589793;

// The analog prototypes behind BS.1770's 48 kHz coefficients: a shelf of
// +4 dB around 1682 Hz and a second-order high-pass at 38 Hz.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kHighpassHz = 38.13547087602444;
constexpr double kHighpassQ = 0.5003270373238773;

}  // namespace

KWeighting kWeighting(double rate) {
    KWeighting k;
    {
        const double K = std::tan(kPi * kShelfHz / rate);
        const double vh = std::pow(10.0, kShelfGainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + K / kShelfQ + K * K;
        k.shelf = {(vh + vb * K / kShelfQ + K * K) / a0, 2.0 * (K * K - vh) / a0, (vh - vb * K / kShelfQ + K * K) / a0,
                   2.0 * (K * K - 1.0) / a0, (1.0 - K / kShelfQ + K * K) / a0};
    }
    {
        // BS.1770 leaves the high-pass numerator unnormalized (1, -2, 1).
        const double K = std::tan(kPi * kHighpassHz / rate);
        const double a0 = 1.0 + K / kHighpassQ + K * K;
        k.highpass = {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / kHighpassQ + K * K) / a0};
    }
    return k;
}

double loudnessOf(double meanSquare) {
    return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10(meanSquare) : -HUGE_VAL;
}

GatedHistogram::GatedHistogram() : tree_(new Node[kBins + 1]) { clear(); }

void GatedHistogram::clear() {
    std::memset(tree_.get(), 0, sizeof(Node) * (kBins + 1));
    count_ = 0;
    energy_ = 0.0;
}

int GatedHistogram::binOf(double loudness) {
    const double b = std::floor((loudness - kFloor) * kBinsPerLu);
    if (!(b >= 0.0))
        return 0;
    return b < 7999.0 ? static_cast<int>(b) : 7999;
}

void GatedHistogram::add(double meanSquare) {
    const double l = loudnessOf(meanSquare);
    if (!(l > kFloor))
        return;
    ++count_;
    energy_ += meanSquare;
    for (int i = binOf(l) + 1; i <= kBins; i += i & -i) {
        tree_[i].count += 1.0;
        tree_[i].energy += meanSquare;
    }
}

GatedHistogram::Node GatedHistogram::prefix(int bins) const {
    Node s{0.0, 0.0};
    for (int i = bins; i > 0; i -= i & -i) {
        s.count += tree_[i].count;
        s.energy += tree_[i].energy;
    }
    return s;
}

int GatedHistogram::binHolding(double rank) const {
    // The largest position whose prefix count is at most `rank`.
    int pos = 0;
    for (int step = kBins; step > 0; step >>= 1) {
        const int next = pos + step;
        if (next <= kBins && tree_[next].count <= rank) {
            pos = next;
            rank -= tree_[next].count;
        }
    }
    return pos;  // 0-based bin
}

int GatedHistogram::firstGatedBin(double relativeGate) const {
    const double gate = loudnessOf(energy_ / static_cast<double>(count_)) + relativeGate;
    const int b = binOf(gate);
    if (gate < kFloor)
        return 0;
    // The gate's own bin counts when its middle lies above the gate: at most
    // 0.005 LU of blocks decided the wrong way.
    return kFloor + (b + 0.5) / kBinsPerLu > gate ? b : b + 1;
}

double GatedHistogram::binLoudness(int bin) const {
    const Node hi = prefix(bin + 1), lo = prefix(bin);
    return loudnessOf((hi.energy - lo.energy) / (hi.count - lo.count));
}

double GatedHistogram::gatedLoudness(double relativeGate) const {
    if (count_ == 0)
        return -HUGE_VAL;
    const Node below = prefix(firstGatedBin(relativeGate));
    const double n = static_cast<double>(count_) - below.count;
    if (n < 0.5)
        return -HUGE_VAL;
    return loudnessOf((energy_ - below.energy) / n);
}

double GatedHistogram::percentileRange(double relativeGate, double low, double high) const {
    if (count_ == 0)
        return 0.0;
    const Node below = prefix(firstGatedBin(relativeGate));
    const double n = static_cast<double>(count_) - below.count;
    if (n < 0.5)
        return 0.0;
    // Nearest rank within the gated blocks.
    const double lowRank = below.count + std::floor((n - 1.0) * low + 0.5);
    const double highRank = below.count + std::floor((n - 1.0) * high + 0.5);
    return binLoudness(binHolding(highRank)) - binLoudness(binHolding(lowRank));
}

}  // namespace meters
