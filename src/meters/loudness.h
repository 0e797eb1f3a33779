// The pieces of BS.1770 loudness that are not per sample: the K-weighting
// filter for any rate, and the histogram behind the gated measures.
#pragma once

#include <cstdint>
#include <memory>

namespace meters {

// One second-order section, a0 = 1: y = b0 x + b1 x' + b2 x'' - a1 y' - a2 y''.
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// The two stages of K-weighting (the high shelf for the head, then the
// high-pass), from their analog prototypes by the bilinear transform with
// the corner prewarped, so that every rate gets its own coefficients; at
// 48 kHz they are the published ones. Any thread.
struct KWeighting {
    Biquad shelf;
    Biquad highpass;
};
KWeighting kWeighting(double rate);

// Loudness of a mean square (summed over the channels): -0.691 + 10 log10 ms;
// -inf for 0.
double loudnessOf(double meanSquare);

// Gating blocks by loudness in 0.01 LU bins from -70 to +10 LUFS (louder
// ones share the top bin), each bin with its count and its exact energy sum,
// kept as Fenwick trees: adding a block and every query cost about 13 steps
// and the memory (128 KiB) is the same for a session of any length. Blocks at
// or below -70 LUFS are not kept (the absolute gate).
//
// Made on a host thread (allocates); afterwards add, clear and the queries
// allocate nothing and belong to the one thread that owns the meter.
class GatedHistogram {
public:
    GatedHistogram();
    void clear();
    // A block's mean square; quiet ones are dropped.
    void add(double meanSquare);
    std::uint64_t blocks() const { return count_; }
    // The loudness of the blocks above the absolute gate and above
    // `relativeGate` LU under their own mean (BS.1770: -10); -inf when none.
    double gatedLoudness(double relativeGate) const;
    // The 10th to 95th percentile spread of the blocks that pass both gates
    // (relativeGate -20 for loudness range, EBU Tech 3342), in LU; 0 when
    // none pass.
    double percentileRange(double relativeGate, double low, double high) const;

    static constexpr int kBins = 8192;  // 8000 used; a power of two for the tree walk
    static constexpr double kBinsPerLu = 100.0;
    static constexpr double kFloor = -70.0;

private:
    struct Node {
        double count;
        double energy;
    };
    static int binOf(double loudness);
    Node prefix(int bins) const;  // sums over bins [0, bins)
    int binHolding(double rank) const;  // the bin of the block of 0-based rank
    // First bin whose blocks count as above the relative gate.
    int firstGatedBin(double relativeGate) const;
    double binLoudness(int bin) const;  // of the mean energy of its blocks

    std::unique_ptr<Node[]> tree_;  // 1-based, kBins + 1 entries
    std::uint64_t count_ = 0;
    double energy_ = 0.0;
};

}  // namespace meters
