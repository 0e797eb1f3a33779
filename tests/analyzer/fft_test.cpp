#include "analyzer/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using analyzer::Complex;

namespace {

std::vector<Complex> randomData(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Complex> v(n);
    for (Complex& c : v) c = {u(rng), u(rng)};
    return v;
}

// X[k] = sum_j x[j] e^{s 2 pi i jk / n}, with exact angles.
std::vector<Complex> directDft(const std::vector<Complex>& x, int sign) {
    const std::size_t n = x.size();
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        long double re = 0, im = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const long double a = sign * 2.0L * 3.14159265358979323846L * static_cast<long double>((j * k) % n) / n;
            re += x[j].re * std::cos(a) - x[j].im * std::sin(a);
            im += x[j].re * std::sin(a) + x[j].im * std::cos(a);
        }
        out[k] = {static_cast<double>(re), static_cast<double>(im)};
    }
    return out;
}

double maxError(const std::vector<Complex>& a, const std::vector<Complex>& b) {
    double e = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        e = std::max({e, std::fabs(a[i].re - b[i].re), std::fabs(a[i].im - b[i].im)});
    return e;
}

// The transforms exactly as described: depth-first recursion, one twiddle
// recurrence per call. The fast ones must give the same bits.
void plainStep(double& wr, double& wi, double wpr, double wpi) {
    const double r = wr + wpr * wr - wpi * wi;
    wi = wi + wpi * wr + wpr * wi;
    wr = r;
}

void plainDif(Complex* d, std::size_t n, double wpr, double wpi) {
    const std::size_t half = n / 2;
    double wr = 1, wi = 0;
    for (std::size_t k = 0; k < half; ++k) {
        const Complex a = d[k], b = d[half + k];
        d[k] = {a.re + b.re, a.im + b.im};
        const double xr = a.re - b.re, xi = a.im - b.im;
        d[half + k] = {xr * wr - xi * wi, xr * wi + xi * wr};
        plainStep(wr, wi, wpr, wpi);
    }
    if (half > 1) {
        const double nr = -2.0 * wpi * wpi, ni = 2.0 * wpi * (wpr + 1.0);
        plainDif(d, half, nr, ni);
        plainDif(d + half, half, nr, ni);
    }
}

void plainDit(Complex* d, std::size_t n, double wpr, double wpi) {
    const std::size_t half = n / 2;
    if (half > 1) {
        const double nr = -2.0 * wpi * wpi, ni = 2.0 * wpi * (wpr + 1.0);
        plainDit(d, half, nr, ni);
        plainDit(d + half, half, nr, ni);
    }
    double wr = 1, wi = 0;
    for (std::size_t k = 0; k < half; ++k) {
        const Complex a = d[k], x = d[half + k];
        const Complex t = {x.re * wr - x.im * wi, x.re * wi + x.im * wr};
        d[k] = {a.re + t.re, a.im + t.im};
        d[half + k] = {a.re - t.re, a.im - t.im};
        plainStep(wr, wi, wpr, wpi);
    }
}

}  // namespace

TEST(Fft, SameBitsAsThePlainRecursion) {
    for (unsigned bits = 1; bits <= 16; ++bits) {
        const std::size_t n = std::size_t{1} << bits;
        for (int sign : {-1, +1}) {
            const analyzer::TwiddleStep step = analyzer::twiddleStep(n, sign);
            const auto x = randomData(n, bits * 10 + static_cast<unsigned>(sign + 1));
            auto fast = x, plain = x;
            analyzer::fftDif(fast.data(), n, step);
            plainDif(plain.data(), n, step.wpr, step.wpi);
            ASSERT_EQ(std::memcmp(fast.data(), plain.data(), n * sizeof(Complex)), 0) << "dif " << n << " " << sign;
            fast = x, plain = x;
            analyzer::fftDit(fast.data(), n, step);
            plainDit(plain.data(), n, step.wpr, step.wpi);
            ASSERT_EQ(std::memcmp(fast.data(), plain.data(), n * sizeof(Complex)), 0) << "dit " << n << " " << sign;
        }
    }
}

TEST(Fft, BitReverseOfEightAndTwiceIsIdentity) {
    std::vector<Complex> v(8);
    for (int i = 0; i < 8; ++i) v[i] = {double(i), -double(i)};
    analyzer::bitReverse(v.data(), 8);
    const int expected[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i].re, expected[i]) << i;
    for (std::size_t n : {std::size_t{2}, std::size_t{8192}, std::size_t{1} << 19}) {
        const auto original = randomData(n, 7);
        auto x = original;
        analyzer::bitReverse(x.data(), n);
        analyzer::bitReverse(x.data(), n);
        EXPECT_EQ(maxError(x, original), 0.0) << n;
    }
}

// Both transforms, both signs, against the direct sum of random data.
TEST(Fft, MatchesDirectDft) {
    for (std::size_t n : {std::size_t{2}, std::size_t{4}, std::size_t{64}, std::size_t{1024}}) {
        for (int sign : {-1, +1}) {
            const auto x = randomData(n, static_cast<unsigned>(n) + sign);
            const auto want = directDft(x, sign);
            auto dif = x;
            analyzer::fftDif(dif.data(), n, analyzer::twiddleStep(n, sign));
            analyzer::bitReverse(dif.data(), n);
            auto dit = x;
            analyzer::bitReverse(dit.data(), n);
            analyzer::fftDit(dit.data(), n, analyzer::twiddleStep(n, sign));
            const double tolerance = 1e-13 * std::sqrt(double(n)) * std::log2(double(n) + 1);
            EXPECT_LT(maxError(dif, want), tolerance) << "dif n=" << n << " sign=" << sign;
            EXPECT_LT(maxError(dit, want), tolerance) << "dit n=" << n << " sign=" << sign;
        }
    }
}

TEST(Fft, ImpulseAndConstant) {
    const std::size_t n = 8192;
    std::vector<Complex> impulse(n, Complex{0, 0});
    impulse[0] = {1, 0};
    analyzer::fftDif(impulse.data(), n, analyzer::twiddleStep(n, -1));
    for (const Complex& c : impulse) {
        ASSERT_EQ(c.re, 1.0);
        ASSERT_EQ(c.im, 0.0);
    }
    std::vector<Complex> constant(n, Complex{1, 0});
    analyzer::fftDif(constant.data(), n, analyzer::twiddleStep(n, -1));
    analyzer::bitReverse(constant.data(), n);
    EXPECT_NEAR(constant[0].re, double(n), 1e-9);
    double rest = 0;
    for (std::size_t k = 1; k < n; ++k) rest = std::max({rest, std::fabs(constant[k].re), std::fabs(constant[k].im)});
    EXPECT_LT(rest, 1e-9);
}

TEST(Fft, InverseRoundTrip) {
    for (std::size_t n : {std::size_t{8192}, std::size_t{1} << 19}) {
        const auto x = randomData(n, 3);
        auto y = x;
        analyzer::fftDif(y.data(), n, analyzer::twiddleStep(n, -1));
        analyzer::fftDit(y.data(), n, analyzer::twiddleStep(n, +1));  // bit-reversed in, natural out
        analyzer::scaleByInverse(y.data(), n);
        EXPECT_LT(maxError(y, x), 1e-12) << n;
    }
}

TEST(Fft, CosineLandsInItsBin) {
    const std::size_t n = 8192;
    for (std::size_t bin : {std::size_t{1}, std::size_t{186}, std::size_t{4095}, std::size_t{4096}}) {
        std::vector<Complex> x(n);
        for (std::size_t j = 0; j < n; ++j) x[j] = {std::cos(2 * M_PI * double(bin * j % n) / n), 0};
        analyzer::fftDif(x.data(), n, analyzer::twiddleStep(n, -1));
        analyzer::bitReverse(x.data(), n);
        const double expected = bin == n / 2 ? double(n) : n / 2.0;
        for (std::size_t k = 0; k < n; ++k) {
            const bool hit = k == bin || k == n - bin;
            ASSERT_NEAR(x[k].re, hit ? expected : 0.0, 1e-8) << bin << " " << k;
        }
    }
}
