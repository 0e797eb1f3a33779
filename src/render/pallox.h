// Pallox: the drawing interface of the editor. A Device owns a GL context and
// its textures; while a frame renders, each Scene draws textured, tinted,
// optionally rotated quads through the Context under the current Shader.
//
// Threading: a device, its textures and shaders belong to the GUI thread that
// owns the device's window. Nothing here may be used from other threads.
#pragma once

#include <cstdint>
#include <exception>

namespace Pallox {

class NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

// Thrown by every failed rendering operation; the details went to the
// debugger output before the throw.
class Exception : public std::exception {
public:
    const char* what() const noexcept override { return "Pallox::Exception"; }
};

// Writes "Halvorix GL: check failed at line N ..." to the debugger output and
// throws Exception. Each check has its own fixed number so that bug reports
// can name it.
[[noreturn]] void checkFailed(int number);

// One quad of drawQuads. The records are passed as a contiguous array, so the
// field order is part of the interface.
struct Quad {
    float x0, y0, x1, y1;      // destination, window pixels, y down
    float tx0, ty0, tx1, ty1;  // texture unit 0, texels
    float sx0, sy0, sx1, sy1;  // texture unit 1, texels
    float cosA, sinA;          // rotation about (cx, cy); 1, 0 for none
    float cx, cy;
    std::uint32_t colour;  // 0xAARRGGBB
};

class Texture : public NonCopyable {
public:
    virtual ~Texture() = default;
    // Releases the GPU storage and deletes the object.
    virtual void destroy() = 0;
};

class StaticTexture : public virtual Texture {
public:
    // Copies a width x height block of 0xAARRGGBB pixels, rows of rowLength
    // pixels, to (x, y); the block is clipped to the texture's storage.
    virtual void upload(const std::uint32_t* pixels, std::uint32_t rowLength, std::uint32_t x, std::uint32_t y,
                        std::uint32_t width, std::uint32_t height) = 0;
    // The texture is only ever drawn one texel per pixel at whole-pixel
    // places: it is read unfiltered, which gives the same pixels for less
    // work in a software rasterizer.
    virtual void setPixelExact() {}
};

class Device;
class Shader;
class Context;

class Scene {
public:
    virtual ~Scene() = default;
    virtual void render(Context& context) = 0;
    // The colour (0xAARRGGBB) the window is cleared to before render; false
    // for the device's own (dark grey). Clearing is cheaper than a quad.
    virtual bool clearColour(std::uint32_t& argb) const {
        (void)argb;
        return false;
    }
};

class Device : public NonCopyable {
public:
    virtual ~Device() = default;
    virtual void destroy() = 0;  // same as delete
    virtual StaticTexture* createTexture(std::uint32_t width, std::uint32_t height) = 0;
    // Renders and presents one frame.
    virtual void render(Scene& scene) = 0;
};

// Combine modes (how texture units and vertex colour combine).
enum : std::uint32_t {
    kCombineColour = 0,        // vertex colour
    kCombineModulate = 1,      // t0 x colour
    kCombineModulate2x = 2,    // 2 x t0 x colour (RGB)
    kCombineSoftCoverage = 3,  // colour x (1 - (1 - t0)^2) in RGB, alpha colour x t0^2
    kCombineColourAlpha = 4,   // t0 x colour in RGB, colour alpha only
    kCombineModulateBoth = 5,  // t0 x t1 x colour
    kCombineMixByAlpha = 6,    // t1 a + t0 (1 - a), tinted by colour RGB
};
// Blend modes.
enum : std::uint32_t {
    kBlendOff = 0,
    kBlendPremultiplied = 1,  // ONE, ONE_MINUS_SRC_ALPHA
    kBlendAdditive = 2,       // ONE, ONE
    kBlendAlpha = 3,          // SRC_ALPHA, ONE_MINUS_SRC_ALPHA
    kBlendChannel = 4,        // SRC_ALPHA, ONE_MINUS_SRC_COLOR
};

class Context : public NonCopyable {
public:
    virtual ~Context() = default;
    // Reserved query; the GL context answers null for any argument.
    virtual void* query(const void* what) = 0;
    // Makes `shader` current (applied at the next drawQuads); returns the
    // previous one. Null means "apply nothing".
    virtual Shader* setShader(Shader* shader) = 0;
    // Programs blending and texture combining; throws for unknown modes.
    virtual void applyShader(std::uint32_t blendMode, std::uint32_t combineMode, Texture* tex0, Texture* tex1) = 0;
    virtual void drawQuads(const Quad* quads, std::uint32_t count) = 0;
    virtual Device* getDevice() = 0;
};

// Render state for the quads drawn while it lives. A stack object: it makes
// itself current on construction and restores the previous shader when it
// goes, so shaders nest.
class Shader : public NonCopyable {
public:
    Shader(Context& context, std::uint32_t blendMode, std::uint32_t combineMode, Texture* tex0 = nullptr,
           Texture* tex1 = nullptr);
    ~Shader();

    Context* context;
    Shader* previous;
    std::uint32_t combineMode;
    std::uint32_t blendMode;
    Texture* tex0;
    Texture* tex1;
};

// Destination (x, y)-(x + w, y + h), both units reading (u, v)-(u + w, v + h):
// one texel per pixel, no rotation.
void setQuad(Quad& q, float x, float y, float w, float h, float u, float v, std::uint32_t colour);
void drawQuad(Context& context, const Quad& q);

}  // namespace Pallox

namespace QarnNUT {
class Image;
}

namespace Pallox {
// A texture of the image's size holding its pixels. Throws Exception.
StaticTexture* createTextureFromImage(const QarnNUT::Image& image, Device& device);
}  // namespace Pallox
