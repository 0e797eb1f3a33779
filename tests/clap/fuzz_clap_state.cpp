// Random bytes as a CLAP plug-in's state, read through a stream that hands
// out a random number of bytes a call (or fails part-way), with the loader's
// dialogs going to a recorder. Besides crashes and sanitizer reports it
// checks one property: whatever state the bytes leave behind, the state
// saved from it loads into a fresh plug-in and is saved back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "analyzer/scope.h"
#include "clap_host.h"
#include "platform/fake/fake_services.h"

using namespace clap_test;

namespace {

const char* const kFeatures[] = {nullptr};
const ModuleInfo kScopeInfo = {{createScope, Scope::choiceCount, Scope::choiceOf},
                               {kVersion, "fuzz", "Qarn Analyzer", "", "", "", "", "1", "", kFeatures}};
const Module kScope(kScopeInfo);

std::vector<char> saved(Instance& i) {
    MemoryStream s;
    i.ext<PluginState>(kExtState).save(i.p, &s.out);
    return s.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::FakeServices fake;
    static platform::ScopedFakeServices scoped(fake);
    if (size < 2)
        return 0;
    const std::uint8_t step = data[0], failAt = data[1];
    data += 2, size -= 2;
    fake.dialogs.clear();
    fake.answers = {(step & 1) ? platform::kIdYes : platform::kIdNo};

    TestHost host;
    Instance a(kScope, host);
    MemoryStream in;
    in.bytes.assign(data, data + size);
    in.step = step ? step : 1;
    if (failAt & 0x80)
        in.failAfter = failAt & 0x7F;
    a.ext<PluginState>(kExtState).load(a.p, &in.in);
    std::vector<float> io[2] = {std::vector<float>(64), std::vector<float>(64)};
    a.process<float>(io, io, 64);

    const std::vector<char> first = saved(a);
    Instance b(kScope, host);
    MemoryStream again;
    again.bytes = first;
    b.ext<PluginState>(kExtState).load(b.p, &again.in);
    if (saved(b) != first)
        std::abort();
    return 0;
}
