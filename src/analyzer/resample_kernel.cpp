#include "analyzer/resample_kernel.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "analyzer/fft.h"

namespace analyzer {

namespace {

constexpr std::size_t kDesignSize = std::size_t{1} << 19;
constexpr std::size_t kKernelLength = kKernelPhases * kKernelTaps;  // 131072

void* buildKernelTable() {
    auto* kernel = new (std::nothrow) ResampleKernel;
    if (!kernel)
        return nullptr;
    if (!buildResampleKernel(*kernel)) {
        delete kernel;
        return nullptr;
    }
    return kernel;
}

void freeKernelTable(void* table) {
    delete static_cast<ResampleKernel*>(table);
}

SharedTable gKernelSlot(buildKernelTable, freeKernelTable);

}  // namespace

SharedTable& resampleKernelSlot() {
    return gKernelSlot;
}

bool buildResampleKernel(ResampleKernel& out) {
    std::memset(&out, 0, sizeof out);
    std::unique_ptr<Complex[]> y(new (std::nothrow) Complex[kDesignSize]());
    if (!y)
        return false;

    // Half spectrum of a low-pass with a half-gain step, each bin rotated by
    // k theta (a half-sample delay at the design size), made Hermitian.
    const double theta = 6.283185307179586 / 1048576.0;
    const double cr = std::cos(theta), ci = std::sin(theta);
    double pr = 1.0, pi = 0.0;
    for (std::size_t k = 0; k < 64; ++k) {
        const double a = k < 60 ? 1.0 : 0.5;
        if (k == 0) {
            y[0] = {a * pr, 0.0};
        } else {
            y[k] = {a * pr, a * pi};
            y[kDesignSize - k] = {a * pr, -(a * pi)};
        }
        const double nr = pr * cr - pi * ci;
        pi = pr * ci + pi * cr;
        pr = nr;
    }
    bitReverse(y.get(), kDesignSize);
    fftDit(y.get(), kDesignSize, twiddleStep(kDesignSize, +1));
    scaleByInverse(y.get(), kDesignSize);

    const double step = 6.283185307179586 / static_cast<double>(kKernelLength);
    for (std::size_t j = 0; j < kKernelLength; ++j) {
        const double x = step * static_cast<double>(j);
        const double w =
            0.355768 - 0.487396 * std::cos(x) + 0.144232 * std::cos(2.0 * x) - 0.012604 * std::cos(3.0 * x);
        const double h = w * y[(j - 65536) & (kDesignSize - 1)].re;
        out.taps[j % kKernelPhases][j / kKernelPhases] = h;
    }
    return true;
}

}  // namespace analyzer
