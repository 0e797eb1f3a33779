// The core's parameter records: normalized floats on the k / 64000 grid.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Ombrik {

enum ParamFlags : std::uint32_t {
    ParamGlobal = 1,   // not stored in programs, not changed by setProgram
    ParamCentred = 2,  // a mapped controller value of 64 gives exactly 0.5
};

// Any thread: stores every value on the grid k / 64000, k in 0 .. 64000.
// NaN and negative values give 0, values above 1 give 1.
// Values already on the grid are kept as they are.
float quantize(float value);

// The step k (0 .. 64000) that stores `value` in a chunk: exactly the step of
// a value on the grid, else trunc(min(value x 64001, 64000)).
int encodeStep(float value);

// One parameter. `value` and `midiKey` cross threads without locks (single
// aligned loads and stores, the last store wins). `cookedSeen` and `changed`
// belong to the audio thread, `editorSeen` to the GUI thread.
struct ParamSlot {
    float cookedSeen = -1.0f;
    float editorSeen = 0.0f;
    float defaultValue = 0.0f;
    std::atomic<float> value{0.0f};
    const char* name = nullptr;   // static text, not owned
    const char* label = nullptr;  // static text, not owned
    std::atomic<std::int32_t> midiKey{-1};
    std::uint32_t flags = 0;
    std::uint8_t changed = 0;

    float get() const { return value.load(std::memory_order_relaxed); }
};

// Allocated once in the core's constructor and never resized.
class ParamTable {
public:
    explicit ParamTable(std::uint32_t count);

    std::uint32_t count() const { return count_; }
    bool valid(std::int64_t index) const { return index >= 0 && index < static_cast<std::int64_t>(count_); }
    ParamSlot& operator[](std::uint32_t index) { return slots_[index]; }
    const ParamSlot& operator[](std::uint32_t index) const { return slots_[index]; }

    // Quantized store without notification; an index out of range is ignored.
    // Any thread.
    void set(std::int64_t index, float value);

    // True after construction until the first sync consumes it.
    bool pending = true;

private:
    std::uint32_t count_;
    std::unique_ptr<ParamSlot[]> slots_;
};

}  // namespace Ombrik
