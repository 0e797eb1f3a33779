// A Pallox device and context that record what they are asked to do, so
// text and other quad users can be tested without GL.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "render/pallox.h"

namespace testing_render {

class RecordingDevice;

// Holds the texture's size and a CPU copy of every texel, so tests can read back exactly what
// upload wrote; destroy also lowers the owning device's live-texture count.
class RecordingTexture final : public Pallox::StaticTexture {
public:
    RecordingTexture(RecordingDevice& d, std::uint32_t w, std::uint32_t h);
    void destroy() override;
    void upload(const std::uint32_t* pixels, std::uint32_t rowLength, std::uint32_t x, std::uint32_t y,
                std::uint32_t width, std::uint32_t height) override;

    RecordingDevice& device;
    std::uint32_t width, height;
    std::vector<std::uint32_t> texels;
};

// One drawQuads call with the shader state it would apply.
struct DrawCall {
    std::uint32_t blendMode = 0, combineMode = 0;
    Pallox::Texture* tex0 = nullptr;
    bool hasShader = false;
    std::vector<Pallox::Quad> quads;
};

// One object serves as both device and context: getDevice returns itself, createTexture counts
// live textures, and drawQuads records each call with the state of whichever shader is current.
class RecordingDevice final : public Pallox::Device, public Pallox::Context {
public:
    ~RecordingDevice() override = default;
    void destroy() override { delete this; }
    Pallox::StaticTexture* createTexture(std::uint32_t w, std::uint32_t h) override {
        if (failTextures)
            throw std::runtime_error("no texture");
        ++liveTextures;
        return new RecordingTexture(*this, w, h);
    }
    void render(Pallox::Scene& scene) override {
        // The scene receives the device's clearColour field, and its return value is kept in
        // cleared before the scene draws into this same object.
        cleared = scene.clearColour(clearColour);
        scene.render(*this);
    }

    void* query(const void*) override { return nullptr; }
    // Returns the displaced shader so a nested Shader can hand it back later; current always names
    // the most recently set one.
    Pallox::Shader* setShader(Pallox::Shader* s) override {
        Pallox::Shader* old = current;
        current = s;
        return old;
    }
    // Records nothing here; drawQuads reads the modes and texture from current instead.
    void applyShader(std::uint32_t, std::uint32_t, Pallox::Texture*, Pallox::Texture*) override {}
    void drawQuads(const Pallox::Quad* quads, std::uint32_t count) override {
        DrawCall call;
        // With no current shader, hasShader stays false, both modes stay 0 and tex0 stays null.
        if (current) {
            call.hasShader = true;
            call.blendMode = current->blendMode;
            call.combineMode = current->combineMode;
            call.tex0 = current->tex0;
        }
        // The quads are copied, so the caller may reuse its buffer as soon as the call returns.
        call.quads.assign(quads, quads + count);
        calls.push_back(call);
    }
    Pallox::Device* getDevice() override { return this; }

    Pallox::Shader* current = nullptr;
    std::vector<DrawCall> calls;
    int liveTextures = 0;
    bool cleared = false;  // the scene chose the clear colour
    std::uint32_t clearColour = 0xDEADBEEF;
    bool failTextures = false;  // createTexture throws, as no Pallox code does
};

inline RecordingTexture::RecordingTexture(RecordingDevice& d, std::uint32_t w, std::uint32_t h)
    : device(d), width(w), height(h), texels(std::size_t(w) * h, 0xDEADBEEF) {}
inline void RecordingTexture::destroy() {
    --device.liveTextures;
    delete this;
}
inline void RecordingTexture::upload(const std::uint32_t* pixels, std::uint32_t rowLength, std::uint32_t x,
                                     std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    // Rows and columns that would land past the texture edge are skipped rather than written.
    // Source rows are rowLength apart: with rowLength 10, x 2 and y 1, source pixel r 1, c 2 comes
    // from pixels[12] and goes to texels[2 * width + 4].
    for (std::uint32_t r = 0; r < h && y + r < height; ++r)
        for (std::uint32_t c = 0; c < w && x + c < width; ++c)
            texels[std::size_t(y + r) * width + x + c] = pixels[std::size_t(r) * rowLength + c];
}

}  // namespace testing_render
