// Random bytes as a VST 3 component state, read through a stream that hands
// out a random number of bytes a call (or fails part-way), with the loader's
// dialogs going to a recorder. Besides crashes and sanitizer reports it
// checks one property: whatever state the bytes leave behind, the state
// written from it loads into a fresh component and is written back the same.
#include "analyzer/scope.h"
#include "platform/fake/fake_services.h"
#include "vst3_host.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace vst3_test;

namespace {

const PlugInfo kScope = {createScope, Scope::choiceCount};

std::vector<char> stateOf(Instance& i) {
    MemoryStream s;
    vt<IComponentVtbl>(i.component).getState(i.component, reinterpret_cast<IBStream*>(&s));
    return s.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::FakeServices fake;
    static platform::ScopedFakeServices scoped(fake);
    if (size < 2) return 0;
    const std::uint8_t step = data[0], failAt = data[1];
    data += 2, size -= 2;
    fake.dialogs.clear();
    fake.answers = {(step & 1) ? platform::kIdYes : platform::kIdNo};

    Instance a(kScope);
    MemoryStream in;
    in.bytes.assign(data, data + size);
    in.step = step ? step : 1;
    if (failAt & 0x80) in.failAfter = failAt & 0x7F;
    vt<IComponentVtbl>(a.component).setState(a.component, reinterpret_cast<IBStream*>(&in));
    std::vector<float> io[2] = {std::vector<float>(64), std::vector<float>(64)};
    a.process<float>(io, io, 64);

    const std::vector<char> saved = stateOf(a);
    Instance b(kScope);
    MemoryStream again;
    again.bytes = saved;
    vt<IComponentVtbl>(b.component).setState(b.component, reinterpret_cast<IBStream*>(&again));
    if (stateOf(b) != saved) std::abort();
    return 0;
}
