#include "core/params.h"

#include <cmath>

namespace Ombrik {

namespace {

// The step k of a value already on the grid, or -1. In single precision
// trunc(v x 64001) lands one step too high for a few hundred grid values, so
// those are recognised first and kept where they are.
int gridStep(float value) {
    if (!(value >= 0.0f && value <= 1.0f)) return -1;
    const int k = static_cast<int>(std::lrintf(value * 64000.0f));
    return static_cast<float>(k) * 1.5625e-5f == value ? k : -1;
}

}  // namespace

int encodeStep(float value) {
    const int k = gridStep(value);
    if (k >= 0) return k;
    float x = value * 64001.0f;
    if (x > 64000.0f) x = 64000.0f;
    if (!(x >= 0.0f)) return 0;
    return static_cast<int>(x);
}

float quantize(float value) {
    // Rebuilt from the step so that -0.0 is stored as +0.0 (a host would
    // show "-0.00").
    if (const int k = gridStep(value); k >= 0)
        return static_cast<float>(k) * 1.5625e-5f;
    float x = value * 64001.0f;
    if (x > 64000.0f) x = 64000.0f;
    if (!(x >= 0.0f)) return 0.0f;  // negative or NaN
    const int q = static_cast<int>(x);
    const float candidate = static_cast<float>(q) * 1.5625e-5f;
    if (candidate > 1.0f) return 1.0f;
    return candidate;
}

ParamTable::ParamTable(std::uint32_t count) : count_(count), slots_(new ParamSlot[count ? count : 1]) {}

void ParamTable::set(std::int64_t index, float value) {
    if (!valid(index)) return;
    slots_[index].value.store(quantize(value), std::memory_order_relaxed);
}

}  // namespace Ombrik
