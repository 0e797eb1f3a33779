// A single-producer, single-consumer ring of float samples: the capture
// thread writes (never waits, never allocates: a write that does not fit is
// dropped whole), the main thread reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace live {

class FrameRing {
public:
    // Main thread: room for `capacity` samples, rounded up to a power of two.
    explicit FrameRing(std::size_t capacity) {
        while (size_ < capacity) size_ <<= 1;
        data_ = std::make_unique<float[]>(size_);
    }

    // Producer thread: all `count` samples or none.
    bool write(const float* samples, std::size_t count) {
        const std::uint64_t w = written_.load(std::memory_order_relaxed);
        if (count > size_ - static_cast<std::size_t>(w - read_.load(std::memory_order_acquire)))
            return false;
        for (std::size_t i = 0; i < count; ++i) data_[(w + i) & (size_ - 1)] = samples[i];
        written_.store(w + count, std::memory_order_release);
        return true;
    }

    // Consumer thread: up to `max` samples; how many it took.
    std::size_t read(float* out, std::size_t max) {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        std::size_t n = static_cast<std::size_t>(written_.load(std::memory_order_acquire) - r);
        if (n > max)
            n = max;
        for (std::size_t i = 0; i < n; ++i) out[i] = data_[(r + i) & (size_ - 1)];
        read_.store(r + n, std::memory_order_release);
        return n;
    }

private:
    std::size_t size_ = 1;
    std::unique_ptr<float[]> data_;
    std::atomic<std::uint64_t> written_{0}, read_{0};
};

}  // namespace live
