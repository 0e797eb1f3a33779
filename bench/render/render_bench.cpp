// Editor start-up and per-frame costs of the rendering parts, one core.
// Goals: the GUI atlas decodes in under 10 ms and an 8-point font builds in
// under 30 ms (both at the first paint of an editor); laying out a 40-byte
// label costs under 5 us (dozens per frame).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "render/image.h"
#include "text/font.h"

namespace {

std::vector<unsigned char> readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the quads and drops them: only the text layout is measured.
class NullContext final : public Pallox::Context, public Pallox::Device {
public:
    void destroy() override {}
    Pallox::StaticTexture* createTexture(std::uint32_t, std::uint32_t) override { return nullptr; }
    void render(Pallox::Scene&) override {}
    void* query(const void*) override { return nullptr; }
    Pallox::Shader* setShader(Pallox::Shader* s) override {
        Pallox::Shader* old = current;
        current = s;
        return old;
    }
    void applyShader(std::uint32_t, std::uint32_t, Pallox::Texture*, Pallox::Texture*) override {}
    void drawQuads(const Pallox::Quad* q, std::uint32_t n) override { benchmark::DoNotOptimize(q + n); }
    Pallox::Device* getDevice() override { return this; }
    Pallox::Shader* current = nullptr;
};

void BM_DecodeAtlas(benchmark::State& state) {
    const std::vector<unsigned char> png = readAll(QARN_ATLAS_PNG_PATH);
    for (auto _ : state) {
        QarnNUT::Image image(png.data(), static_cast<std::uint32_t>(png.size()));
        benchmark::DoNotOptimize(image.pixels());
    }
}
BENCHMARK(BM_DecodeAtlas)->Unit(benchmark::kMillisecond);

void BM_BuildFont8pt(benchmark::State& state) {
    const std::vector<unsigned char> ttf = readAll(QARN_VERA_TTF_PATH);
    for (auto _ : state) {
        Font font;
        std::vector<std::uint32_t> atlas =
            renderGlyphAtlas(font, ttf.data(), static_cast<std::uint32_t>(ttf.size()), 8.0f, 96.0f);
        benchmark::DoNotOptimize(atlas.data());
    }
}
BENCHMARK(BM_BuildFont8pt)->Unit(benchmark::kMillisecond);

void BM_DrawLabel(benchmark::State& state) {
    const std::vector<unsigned char> ttf = readAll(QARN_VERA_TTF_PATH);
    Font font;
    renderGlyphAtlas(font, ttf.data(), static_cast<std::uint32_t>(ttf.size()), 8.0f, 96.0f);
    NullContext ctx;
    setTextSettings({state.range(0) != 0, true});
    const char* label = "Spectrum  -12.5 dB @ 1.234 kHz  (L+R)/2";
    for (auto _ : state) benchmark::DoNotOptimize(drawText(&font, ctx, label, 0xFFFFFFFFu, 10, 20, 0xFFFFFF));
    setTextSettings({});
}
BENCHMARK(BM_DrawLabel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
