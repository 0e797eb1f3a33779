// Random host calls: opcodes, indices, values and sizes (pointers always to
// valid buffers) and random blocks, against one instance per input.
#include "analyzer/scope.h"
#include "platform/fake/fake_services.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
std::intptr_t hostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    template <typename T>
    T take() {
        T v{};
        std::size_t k = n < sizeof(T) ? n : sizeof(T);
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::FakeServices fake;
    static platform::ScopedFakeServices scoped(fake);
    // Keeps the process-wide tables alive, as a host with the plug-in loaded
    // does; otherwise every input would rebuild them.
    static vst::AEffect* keeper = Ombrik::createEffect(hostCallback, createScope);
    (void)keeper;
    fake.dialogs.clear();
    vst::AEffect* e = Ombrik::createEffect(hostCallback, createScope);
    if (!e) return 0;
    Reader r{data, size};
    alignas(16) unsigned char buffer[4096];
    std::vector<float> audio(4 * 2048);
    std::vector<double> audioD(4 * 2048);
    while (r.n > 0) {
        const std::uint8_t kind = r.take<std::uint8_t>();
        if (kind < 200) {
            std::int32_t opcode = r.take<std::uint8_t>() % 90;
            if (opcode == vst::effClose || opcode == vst::effProcessEvents || opcode == vst::effGetSpeakerArrangement)
                continue;  // these would free the instance or keep a pointer beyond this input
            const std::int32_t index = r.take<std::int32_t>();
            std::intptr_t value = r.take<std::int32_t>();
            const float opt = r.take<float>();
            const std::size_t fill = r.take<std::uint8_t>();
            std::memset(buffer, static_cast<int>(fill), sizeof buffer);
            buffer[sizeof buffer - 1] = 0;
            if (opcode == vst::effSetChunk && value > static_cast<std::intptr_t>(sizeof buffer))
                value = sizeof buffer;  // the host owns the buffer and says its size
            if (opcode == vst::effSetBlockSize || opcode == vst::effSetBlockSizeAndSampleRate) value %= 4096;
            e->dispatcher(e, opcode, index, value, buffer, opt);
        } else {
            const int frames = r.take<std::uint16_t>() % 2049;
            float* in[2] = {audio.data(), audio.data() + 2048};
            float* out[2] = {audio.data() + 4096, audio.data() + 6144};
            double* inD[2] = {audioD.data(), audioD.data() + 2048};
            double* outD[2] = {audioD.data() + 4096, audioD.data() + 6144};
            // Both input channels, in both precisions.
            for (int i = 0; i < 4096; ++i) {
                audio[i] = r.n ? static_cast<float>(r.take<std::int8_t>()) * 1e6f : 0.0f;
                audioD[i] = audio[i];
            }
            switch (kind % 3) {
                case 0: e->processReplacing(e, in, out, frames); break;
                case 1: e->process(e, in, out, frames); break;
                default: e->processDoubleReplacing(e, inD, outD, frames); break;
            }
            e->setParameter(e, r.take<std::int8_t>(), r.take<float>());
            (void)e->getParameter(e, r.take<std::int32_t>());
        }
    }
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
