#include "analyzer/shared_table.h"

#include "platform/platform.h"

namespace analyzer {

// The state lock covers the count and the pointer together. Without it a
// second owner could take the old pointer while the last owner frees it.
void SharedTable::lock() {
    while (busy_.exchange(true, std::memory_order_acquire)) platform::yieldThread();
}

void SharedTable::unlock() {
    busy_.store(false, std::memory_order_release);
}

const void* SharedTable::acquire() {
    lock();
    void* table = table_.load(std::memory_order_relaxed);
    if (!table) {
        // First owner: build while the others wait on the lock.
        table = build_();
        table_.store(table, std::memory_order_release);
    }
    if (table)
        refCount_.fetch_add(1, std::memory_order_acq_rel);
    unlock();
    return table;
}

void SharedTable::release() {
    lock();
    if (refCount_.load(std::memory_order_relaxed) > 0 && refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        void* table = table_.load(std::memory_order_relaxed);
        table_.store(nullptr, std::memory_order_release);
        if (table)
            free_(table);
    }
    unlock();
}

}  // namespace analyzer
