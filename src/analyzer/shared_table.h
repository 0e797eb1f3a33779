// A process-wide, lazily built, reference-counted read-only table.
//
// The first owner builds the table, the last one frees it. Acquire and
// release may run at the same time on several threads; they are serialized
// by a yield-spin state lock, so an owner never sees a table that another
// owner is freeing. Neither may run on the audio thread (the first acquire
// builds and allocates, the last release frees).
#pragma once

#include <atomic>
#include <cstdint>

namespace analyzer {

class SharedTable {
public:
    // Allocate and fill the table; null when memory is short.
    using BuildFn = void* (*)();
    using FreeFn = void (*)(void*);

    constexpr SharedTable(BuildFn build, FreeFn free) : build_(build), free_(free) {}
    SharedTable(const SharedTable&) = delete;
    SharedTable& operator=(const SharedTable&) = delete;

    // Any thread but the audio thread. Returns the table and takes a
    // reference, or returns null and takes none when the build failed (the
    // next acquire tries again; nobody waits for a table that never comes).
    const void* acquire();
    // Drops one reference taken by a successful acquire.
    void release();

    std::uint32_t owners() const { return refCount_.load(std::memory_order_acquire); }
    const void* table() const { return table_.load(std::memory_order_acquire); }

private:
    void lock();
    void unlock();

    std::atomic<std::uint32_t> refCount_{0};
    std::atomic<void*> table_{nullptr};
    std::atomic<bool> busy_{false};
    BuildFn build_;
    FreeFn free_;
};

// One owner's reference: released at most once, also by the destructor.
template <typename T>
class SharedRef {
public:
    SharedRef() = default;
    explicit SharedRef(SharedTable& slot) { acquire(slot); }
    ~SharedRef() { release(); }
    SharedRef(const SharedRef&) = delete;
    SharedRef& operator=(const SharedRef&) = delete;

    // Returns false when the table could not be built.
    bool acquire(SharedTable& slot) {
        release();
        table_ = static_cast<const T*>(slot.acquire());
        if (table_)
            slot_ = &slot;
        return table_ != nullptr;
    }
    void release() {
        if (slot_)
            slot_->release();
        slot_ = nullptr;
        table_ = nullptr;
    }
    bool released() const { return slot_ == nullptr; }
    const T* get() const { return table_; }
    const T* operator->() const { return table_; }
    const T& operator*() const { return *table_; }
    explicit operator bool() const { return table_ != nullptr; }

private:
    SharedTable* slot_ = nullptr;
    const T* table_ = nullptr;
};

}  // namespace analyzer
