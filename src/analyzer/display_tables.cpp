#include "analyzer/display_tables.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace analyzer {

TruncatingFpMode::TruncatingFpMode() : saved_(_mm_getcsr()) {
    _mm_setcsr(0xFFC0);
}

// Restores the caller's mode without the flags raised in between.
TruncatingFpMode::~TruncatingFpMode() {
    _mm_setcsr(saved_ & ~0x3Fu);
}

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kBinHz = 44100.0 / 8192.0;  // 5.38330078125

// A band's span runs from the first to the last bin whose |K|^2 exceeds
// this fraction of the kernel's peak. What a full-scale tone outside the
// span would have added is below 1e-21, under the bars' floor of 1e-20.
constexpr double kSpanCutoff = 1e-20;

double nuttall(double t) {
    return 0.355768 - 0.487396 * std::cos(2.0 * t) + 0.144232 * std::cos(4.0 * t) - 0.012604 * std::cos(6.0 * t);
}

void buildWindows(DisplayTables& t) {
    double sum = 0.0;
    for (int i = 0; i < kFftSize; ++i) {
        const double x = static_cast<double>(static_cast<float>(i) + 0.5f) * kPi / 8192.0;
        t.window[i] = nuttall(x);
        t.scopeWindow[i] = i < 4410 ? 0.5 * (1.0 - std::cos(x * 14.86077097505669)) : 0.0;
        sum += t.window[i];
    }
    for (double& w : t.window) w /= sum;
}

void buildAxis(DisplayTables& t) {
    const double ln10 = std::log(10.0);
    const double lnRange = std::log(0.001);
    t.logX[0] = 0.0f;
    for (int r = 0; r < kWeightRows; ++r) t.weighting[r][0] = 0.0f;
    t.inverseFrequency[0] = 0.0;
    for (int k = 1; k < kBins; ++k) {
        const double f = k * kBinHz;
        t.logX[k] = static_cast<float>(1.0 - std::log(f * 0.00005) / lnRange);
        const double decades = std::log(f * 0.001) / ln10;
        const double s = f * f;
        const double ra =
            s * s * 148840000.0 / (std::sqrt((s + 544496.41) * (s + 11599.29)) * (s + 424.36) * (s + 148840000.0));
        const double rows[kWeightRows] = {
            0.0, 10.0 * decades, 15.0 * decades, 20.0 * decades, 40.0 * decades, 20.0 * std::log(ra) / ln10 + 2.0};
        for (int r = 0; r < kWeightRows; ++r) t.weighting[r][k] = static_cast<float>(rows[r]) * 3.0f;
        t.inverseFrequency[k] = 1.0 / f;
    }
}

void buildGrid(DisplayTables& t) { gridColumns(720, t.gridX); }

// Band kernels: a Nuttall-windowed cosine at the band's centre frequency,
// 98304 / q samples long (at most 8192), transformed and scaled by
// sqrt(q / (window sum x 204800)). Bands of equal length share the window.
bool buildBands(DisplayTables& t) {
    std::unique_ptr<double[]> window(new (std::nothrow) double[kFftSize]);
    if (!window)
        return false;
    int windowLength = 0;
    double windowSum = 0.0;
    const TwiddleStep forward = twiddleStep(kFftSize, -1);
    for (int b = 0; b < kBands; ++b) {
        const double f = bandFrequency(b);
        const double q = f * 0.05;
        const double omega = f * 2.0 * kPi / 44100.0;
        const int n = bandKernelLength(b);
        if (n != windowLength) {
            windowLength = n;
            windowSum = 0.0;
            for (int i = 0; i < n; ++i) {
                window[i] = nuttall((i + 0.5) * kPi / n);
                windowSum += window[i];
            }
        }
        Complex* kernel = t.bandKernels[b];
        const double s = std::sin(0.5 * omega);
        const double wpr = -2.0 * s * s, wpi = std::sin(omega);
        double cr = 1.0, ci = 0.0;
        for (int i = 0; i < n; ++i) {
            kernel[i] = {cr * window[i], 0.0};
            const double nr = cr + wpr * cr - wpi * ci;
            ci = ci + wpi * cr + wpr * ci;
            cr = nr;
        }
        fftDif(kernel, kFftSize, forward);
        const double scale = std::sqrt(q / (windowSum * 204800.0));
        for (int i = 0; i < kFftSize; ++i) {
            kernel[i].re *= scale;
            kernel[i].im *= scale;
        }
    }
    return true;
}

std::uint32_t reversed13(std::uint32_t i) {
    std::uint32_t r = 0;
    for (int bit = 0; bit < 13; ++bit, i >>= 1) r = (r << 1) | (i & 1u);
    return r;
}

// |K|^2 per bin 0..4096 of every band, kept where it matters.
bool buildSpans(DisplayTables& t) {
    std::vector<double> power(kBins + 1);
    std::vector<std::uint32_t> slot(kBins + 1);  // where bin k sits in a kernel
    for (std::uint32_t k = 0; k <= kBins; ++k) slot[k] = reversed13(k);
    std::vector<double> kept;
    for (int b = 0; b < kBands; ++b) {
        for (std::uint32_t k = 0; k <= kBins; ++k) {
            const Complex c = t.bandKernels[b][slot[k]];
            power[k] = c.re * c.re + c.im * c.im;
        }
        double peak = 0.0;
        for (double p : power) peak = p > peak ? p : peak;
        const double limit = kSpanCutoff * peak;
        std::uint32_t first = 0, last = kBins;
        while (first < last && power[first] <= limit) ++first;
        while (last > first && power[last] <= limit) --last;
        t.bandSpans[b] = {first, last - first + 1, static_cast<std::uint32_t>(kept.size())};
        kept.insert(kept.end(), power.begin() + first, power.begin() + last + 1);
    }
    t.bandPower = new (std::nothrow) double[kept.size()];
    if (!t.bandPower)
        return false;
    std::memcpy(t.bandPower, kept.data(), kept.size() * sizeof(double));
    t.bandPowerCount = static_cast<std::uint32_t>(kept.size());
    return true;
}

void* buildTablesSlot() {
    return buildDisplayTables();
}
void freeTablesSlot(void* t) {
    freeDisplayTables(static_cast<DisplayTables*>(t));
}
SharedTable gTablesSlot(buildTablesSlot, freeTablesSlot);

}  // namespace

void gridColumns(int width, std::int32_t out[4][9]) {
    const double lnRange = std::log(0.001);
    double decade = 10.0;
    for (int m = 0; m < 4; ++m, decade *= 10.0) {
        for (int d = 1; d <= 9; ++d) {
            const double f = d * decade;
            out[m][d - 1] =
                static_cast<std::int32_t>((1.0 - std::log(f * 0.00005) / lnRange) * static_cast<double>(width) + 0.5);
        }
    }
}

double bandFrequency(int b) {
    return 20.0 * std::pow(1000.0, (b + 0.5) * (1.0 / 240.0));
}

int bandKernelLength(int b) {
    const double n = 98304.0 / (bandFrequency(b) * 0.05);
    return n >= kFftSize ? kFftSize : static_cast<int>(n);
}

SharedTable& displayTablesSlot() {
    return gTablesSlot;
}

DisplayTables* buildDisplayTables() {
    TruncatingFpMode mode;
    auto* t = new (std::nothrow) DisplayTables;
    if (!t)
        return nullptr;
    std::memset(t->bandKernels, 0, sizeof t->bandKernels);
    t->bandPower = nullptr;
    t->bandPowerCount = 0;
    buildWindows(*t);
    buildAxis(*t);
    buildGrid(*t);
    bool ok = false;
    try {
        ok = buildBands(*t) && buildSpans(*t);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        freeDisplayTables(t);
        return nullptr;
    }
    return t;
}

void freeDisplayTables(DisplayTables* tables) {
    if (!tables)
        return;
    delete[] tables->bandPower;
    delete tables;
}

}  // namespace analyzer
