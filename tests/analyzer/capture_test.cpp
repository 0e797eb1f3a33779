#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "analyzer/scope.h"
#include "support/test_host.h"

using analyzer::CaptureBuffer;

namespace {

class RecordingNotify : public Ombrik::IParamNotify {
public:
    bool parameterChanged(int, float) override { return true; }
    bool publishDisplayData(const void* record) override {
        records.push_back(record);
        return true;
    }
    bool isEditorOpen() override { return true; }
    std::vector<const void*> records;
};

class Capture : public ::testing::Test {
protected:
    // One kernel for the whole suite instead of one per instance.
    static void SetUpTestSuite() {
        kernel_ = new analyzer::SharedRef<analyzer::ResampleKernel>(analyzer::resampleKernelSlot());
    }
    static void TearDownTestSuite() { delete kernel_; }

    Scope& start(float rate, int blockSize) {
        plug_ = std::make_unique<Scope>(host_.callback());
        plug_->setEditor(nullptr, &notify_);
        plug_->setSampleRate(rate);
        plug_->setBlockSize(blockSize);
        plug_->resume();
        return *plug_;
    }

    // Runs `left`/`right` through the host path in blocks; returns the output.
    std::vector<double> run(const std::vector<double>& left, const std::vector<double>& right, int block) {
        std::vector<double> outL(left.size()), outR(left.size());
        for (std::size_t pos = 0; pos < left.size(); pos += static_cast<std::size_t>(block)) {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), left.size() - pos));
            double* in[2] = {const_cast<double*>(left.data() + pos), const_cast<double*>(right.data() + pos)};
            double* out[2] = {outL.data() + pos, outR.data() + pos};
            plug_->processDoubleReplacing(in, out, n);
        }
        outL.insert(outL.end(), outR.begin(), outR.end());
        return outL;
    }

    static std::vector<double> sine(double hz, double rate, std::size_t frames, double amplitude = 1.0) {
        std::vector<double> v(frames);
        for (std::size_t i = 0; i < frames; ++i) v[i] = amplitude * std::sin(2 * M_PI * hz * double(i) / rate);
        return v;
    }

    // Amplitude of the component at `hz` in the newest `frames` ring frames,
    // read as 44100 Hz audio.
    static double amplitudeAt(const CaptureBuffer& c, double hz, std::uint32_t frames) {
        double re = 0, im = 0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double x = c.inTimeOrder(analyzer::kRingFrames - frames + i).left;
            re += x * std::cos(2 * M_PI * hz * i / 44100.0);
            im += x * std::sin(2 * M_PI * hz * i / 44100.0);
        }
        return 2.0 * std::hypot(re, im) / frames;
    }

    testing_support::TestHost host_;
    RecordingNotify notify_;
    std::unique_ptr<Scope> plug_;
    static analyzer::SharedRef<analyzer::ResampleKernel>* kernel_;
};

analyzer::SharedRef<analyzer::ResampleKernel>* Capture::kernel_ = nullptr;

}  // namespace

TEST_F(Capture, AtOrBelow44100TheRingHoldsTheInput) {
    for (float rate : {44100.0f, 32000.0f}) {
        Scope& plug = start(rate, 512);
        EXPECT_FALSE(plug.resampling());
        std::vector<double> left(8192 + 300), right(left.size());
        for (std::size_t i = 0; i < left.size(); ++i) left[i] = double(i), right[i] = -double(i);
        run(std::vector<double>(left.begin(), left.begin() + 8192),
            std::vector<double>(right.begin(), right.begin() + 8192), 500);
        EXPECT_EQ(plug.capture().writeIndex, 0u);
        EXPECT_EQ(plug.capture().frames[0].left, 0.0);
        run(std::vector<double>(left.begin() + 8192, left.end()),
            std::vector<double>(right.begin() + 8192, right.end()), 64);
        const CaptureBuffer& c = plug.capture();
        EXPECT_EQ(c.writeIndex, 300u);
        EXPECT_EQ(plug.capturedCount(), left.size());
        for (std::uint32_t i = 0; i < analyzer::kRingFrames; ++i) {
            ASSERT_EQ(c.inTimeOrder(i).left, double(300 + i)) << rate;
            ASSERT_EQ(c.inTimeOrder(i).right, -double(300 + i)) << rate;
        }
        EXPECT_EQ(c.spare, 0u);
    }
}

TEST_F(Capture, At48kHzOneSecondStoresOneSecondAt44100AndKeepsUnitGain) {
    Scope& plug = start(48000.0f, 512);
    ASSERT_TRUE(plug.resampling());
    const std::vector<double> ones(48000, 1.0);
    const auto out = run(ones, ones, 512);
    EXPECT_NEAR(double(plug.capturedCount()), 44100.0, 1.0);
    for (double v : out) ASSERT_EQ(v, 1.0);  // passed through untouched
    // The newest 8192 frames are long past the first 32.
    for (std::uint32_t i = 0; i < analyzer::kRingFrames; ++i) {
        ASSERT_NEAR(plug.capture().inTimeOrder(i).left, 1.0, 1e-3) << i;
        ASSERT_NEAR(plug.capture().inTimeOrder(i).right, 1.0, 1e-3) << i;
    }
}

TEST_F(Capture, ConstantSettlesAfterTheFirst32OutputFrames) {
    Scope& plug = start(48000.0f, 256);
    const std::vector<double> ones(2000, 1.0);
    run(ones, ones, 256);
    const std::uint32_t stored = plug.capturedCount();
    for (std::uint32_t i = 32; i < stored; ++i) {
        const double v = plug.capture().frames[i].left;
        ASSERT_NEAR(v, 1.0, 1e-3) << i;
    }
}

// The downsampler written out plainly, block by block, one product at a
// time; the fast one must give the same ring bit for bit.
TEST_F(Capture, DownsamplerMatchesAPlainReference) {
    const analyzer::ResampleKernel& kernel = *kernel_->get();
    for (float rate : {48000.0f, 96000.0f, 192000.0f}) {
        Scope& plug = start(rate, 700);
        std::mt19937 rng(static_cast<unsigned>(rate));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::uniform_int_distribution<int> blockSize(1, 700);
        const double r = static_cast<double>(44100.0f / rate);
        std::vector<analyzer::StereoFrame> acc(700 + 32, analyzer::StereoFrame{0, 0});
        std::vector<analyzer::StereoFrame> stored;
        double position = 0;
        std::uint32_t produced = 0;
        for (int block = 0; block < 200; ++block) {
            const int n = blockSize(rng);
            std::vector<double> l(static_cast<std::size_t>(n)), rr(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) l[i] = u(rng), rr[i] = u(rng);
            run(l, rr, n);
            std::copy(acc.begin() + produced, acc.begin() + produced + 32, acc.begin());
            std::fill(acc.begin() + 32, acc.begin() + 32 + produced, analyzer::StereoFrame{0, 0});
            for (int i = 0; i < n; ++i) {
                const double L = l[i] * r * 4096.0, R = rr[i] * r * 4096.0;
                const double ip = std::floor(position);
                const int row = 4095 - static_cast<int>((position - ip) * 4096.0);
                for (int k = 0; k < 32; ++k) {
                    acc[static_cast<std::size_t>(ip) + k].left += kernel.taps[row][k] * L;
                    acc[static_cast<std::size_t>(ip) + k].right += kernel.taps[row][k] * R;
                }
                position += r;
            }
            produced = static_cast<std::uint32_t>(std::floor(position));
            stored.insert(stored.end(), acc.begin(), acc.begin() + produced);
            position -= produced;
        }
        ASSERT_EQ(plug.capturedCount(), stored.size());
        ASSERT_GT(stored.size(), analyzer::kRingFrames);
        for (std::uint32_t i = 0; i < analyzer::kRingFrames; ++i) {
            const analyzer::StereoFrame& want = stored[stored.size() - analyzer::kRingFrames + i];
            ASSERT_EQ(plug.capture().inTimeOrder(i).left, want.left) << rate << " " << i;
            ASSERT_EQ(plug.capture().inTimeOrder(i).right, want.right) << rate << " " << i;
        }
    }
}

TEST_F(Capture, SineHasTheSameFrequencyAndLevelAt96kHzAsAt44100) {
    double amplitude[2];
    int n = 0;
    for (float rate : {44100.0f, 96000.0f}) {
        start(rate, 512);
        const auto s = sine(1000.0, rate, static_cast<std::size_t>(rate) / 2, 0.5);
        run(s, s, 512);
        amplitude[n++] = amplitudeAt(plug_->capture(), 1000.0, 4410);
    }
    EXPECT_NEAR(amplitude[0], 0.5, 1e-6);
    EXPECT_NEAR(amplitude[1], 0.5, 1e-3);
    // A tone in the stop band (above 22050 Hz) is gone.
    start(96000.0f, 512);
    const auto high = sine(30000.0, 96000.0, 48000);
    run(high, high, 512);
    double peak = 0;
    for (std::uint32_t i = 0; i < analyzer::kRingFrames; ++i)
        peak = std::max(peak, std::fabs(plug_->capture().frames[i].left));
    EXPECT_LT(peak, 1e-3);
}

TEST_F(Capture, FreezeCountsButStoresNothing) {
    Scope& plug = start(96000.0f, 512);
    const auto s = sine(440.0, 96000.0, 4096);
    run(s, s, 512);
    const CaptureBuffer before = plug.capture();
    const std::uint32_t count = plug.capturedCount();
    plug.setParameter(Scope::kFreeze, 1.0f);
    const auto out = run(std::vector<double>(s.begin(), s.begin() + 512), std::vector<double>(512, 0.25), 512);
    EXPECT_EQ(plug.capturedCount(), count + 235u);
    EXPECT_EQ(std::memcmp(&before, &plug.capture(), sizeof before), 0);
    EXPECT_EQ(out[512], 0.25);  // the audio still passes
}

TEST_F(Capture, ExtremeRatesStayDefined) {
    // Just above 44100 Hz resamples with a ratio just below one; an absurd
    // host rate must not overflow the integer rate used while frozen.
    for (float rate : {44100.5f, 1e10f}) {
        Scope& plug = start(rate, 512);
        ASSERT_TRUE(plug.resampling());
        const auto s = sine(100.0, 44100.0, 2048);
        EXPECT_EQ(run(s, s, 512)[100], s[100]);
        plug.setParameter(Scope::kFreeze, 1.0f);
        const std::uint32_t count = plug.capturedCount();
        run(s, s, 512);
        EXPECT_EQ(plug.capturedCount(), count + (rate < 45000.0f ? 2048u : 0u)) << rate;
    }
}

TEST_F(Capture, FreezeAtExactlyHalfKeepsWriting) {
    Scope& plug = start(44100.0f, 512);
    plug.setParameter(Scope::kFreeze, 0.5f);
    run(std::vector<double>(100, 0.5), std::vector<double>(100, 0.5), 100);
    EXPECT_EQ(plug.capture().writeIndex, 100u);
    EXPECT_EQ(plug.capture().frames[99].left, 0.5);
}

TEST_F(Capture, ResetWhileFrozenClearsTheRing) {
    Scope& plug = start(44100.0f, 512);
    run(std::vector<double>(1000, 0.5), std::vector<double>(1000, 0.5), 512);
    plug.setParameter(Scope::kFreeze, 1.0f);
    plug.reset();
    const CaptureBuffer& c = plug.capture();
    EXPECT_EQ(c.writeIndex, 0u);
    EXPECT_EQ(plug.capturedCount(), 0u);
    for (const analyzer::StereoFrame& f : c.frames) ASSERT_TRUE(f.left == 0.0 && f.right == 0.0);
}

TEST_F(Capture, PublishingStartsInTheBlockThatPasses128Frames) {
    struct Case {
        float rate;
        int block;
        std::size_t firstPublishingBlock;
    } cases[] = {{44100.0f, 50, 3}, {44100.0f, 128, 2}, {44100.0f, 129, 1}, {96000.0f, 100, 3}};
    for (const Case& c : cases) {
        Scope& plug = start(c.rate, 512);
        for (std::size_t b = 1; b <= 5; ++b) {
            notify_.records.clear();
            run(std::vector<double>(static_cast<std::size_t>(c.block), 0.1),
                std::vector<double>(static_cast<std::size_t>(c.block), 0.1), c.block);
            ASSERT_EQ(notify_.records.size(), b >= c.firstPublishingBlock ? 1u : 0u)
                << c.rate << " " << c.block << " " << b;
            if (!notify_.records.empty()) {
                EXPECT_EQ(notify_.records[0], &plug.capture());
            }
        }
        // Frozen blocks still publish.
        plug.setParameter(Scope::kFreeze, 1.0f);
        notify_.records.clear();
        run(std::vector<double>(64, 0.0), std::vector<double>(64, 0.0), 64);
        EXPECT_EQ(notify_.records.size(), 1u);
    }
}

TEST_F(Capture, BlockLongerThanPreparedStaysInsideTheAccumulator) {
    // The host raises the block size without a resume: the longer blocks are
    // resampled in pieces and give what a prepared instance gives.
    const auto s = sine(1000.0, 96000.0, 4 * 4096);
    Scope& prepared = start(96000.0f, 4096);
    run(s, s, 4096);
    const CaptureBuffer want = prepared.capture();
    const std::uint32_t wantCount = prepared.capturedCount();
    Scope& raised = start(96000.0f, 256);
    raised.setBlockSize(4096);
    run(s, s, 4096);
    EXPECT_EQ(raised.capturedCount(), wantCount);
    for (std::uint32_t i = 0; i < analyzer::kRingFrames; ++i)
        ASSERT_NEAR(raised.capture().frames[i].left, want.frames[i].left, 1e-9) << i;
}

// Every instance holds the process's kernel; the last one frees it.
TEST(ScopeKernel, InstancesShareOneKernelAndTheLastFreesIt) {
    analyzer::SharedTable& slot = analyzer::resampleKernelSlot();
    const std::uint32_t before = slot.owners();
    testing_support::TestHost host;
    auto first = std::make_unique<Scope>(host.callback());
    const void* table = slot.table();
    ASSERT_NE(table, nullptr);
    auto second = std::make_unique<Scope>(host.callback());
    EXPECT_EQ(slot.table(), table);
    EXPECT_EQ(slot.owners(), before + 2);
    EXPECT_FALSE(second->kernelReleased());
    first.reset();
    second.reset();
    EXPECT_EQ(slot.owners(), before);
    if (before == 0) {
        EXPECT_EQ(slot.table(), nullptr);
    }
}
