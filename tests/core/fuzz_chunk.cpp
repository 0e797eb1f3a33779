// Random chunks into setChunk and random factory banks into construction,
// with the dialogs going to a recorder. Besides crashes and sanitizer
// reports it checks one property: whatever state a chunk leaves behind,
// saving it and loading that into a fresh instance gives the same bank.
#include "analyzer/scope.h"
#include "platform/fake/fake_services.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
std::intptr_t hostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

std::vector<std::uint8_t> bankOf(Ombrik::Plug& plug) {
    void* data = nullptr;
    const std::int32_t size = plug.getChunk(&data, false);
    const auto* p = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::FakeServices fake;
    static platform::ScopedFakeServices scoped(fake);
    // Keeps the process-wide tables built, so each input pays only for the
    // instances it makes.
    static Scope* keeper = new Scope(hostCallback);
    (void)keeper;
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    ++data, --size;
    fake.dialogs.clear();
    fake.resources.clear();
    fake.answers = {(mode & 1) ? platform::kIdYes : platform::kIdNo};
    if (mode & 2) fake.resources[{"FactoryBank", "FXB"}].assign(data, data + size);

    Scope plug(hostCallback);
    if (!(mode & 2)) {
        // An exact-size heap copy, so reading one byte too far is caught.
        std::vector<std::uint8_t> copy(data, data + size);
        plug.setChunk(copy.empty() ? nullptr : copy.data(), static_cast<std::int64_t>(copy.size()), (mode & 4) != 0);
    }
    const auto bank = bankOf(plug);
    fake.resources.clear();
    Scope fresh(hostCallback);
    fake.dialogs.clear();
    fresh.setChunk(bank.data(), static_cast<std::int64_t>(bank.size()), false);
    if (!fake.dialogs.empty() || bankOf(fresh) != bank) __builtin_trap();
    return 0;
}
