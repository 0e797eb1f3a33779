// The OpenGL 1.x device: one per editor window. It is the Device (context,
// textures, frames) and the Context that scenes draw through while a frame
// renders. The window-system part lives behind gl_binding.h.
//
// Threading: GUI thread of the window only. Every operation that touches GL
// holds a ContextLock, so a host that has its own GL context current on the
// same thread gets it back afterwards.
#pragma once

#include <cstdint>

#include "render/gl_api.h"
#include "render/pallox.h"

namespace Pallox {

namespace binding {
struct Surface;
struct Saved;
}  // namespace binding

class GLDevice;

// On X11 the device's native window is one of these: a window id means
// nothing without its display connection.
struct XWindowRef {
    void* display = nullptr;  // Display*
    unsigned long window = 0;
};

// Test seams; the defaults are what the product uses.
struct GLDeviceOptions {
    // Used instead of glGetString(GL_EXTENSIONS) when not null.
    const char* extensions = nullptr;
    // Behave as if texture rectangles were missing.
    bool forcePowerOfTwo = false;
};

class GLTexture : public virtual Texture {
public:
    std::uint32_t name = 0;
    std::uint32_t allocWidth = 0;
    std::uint32_t allocHeight = 0;
    bool pixelExact = false;     // see StaticTexture::setPixelExact
    GLDevice* device = nullptr;  // creator; not owned
};

class GLStaticTexture final : public StaticTexture, public GLTexture {
public:
    void destroy() override;
    void upload(const std::uint32_t* pixels, std::uint32_t rowLength, std::uint32_t x, std::uint32_t y,
                std::uint32_t width, std::uint32_t height) override;
    void setPixelExact() override;

private:
    friend class GLDevice;
    GLStaticTexture() = default;
    ~GLStaticTexture() override = default;
};

class GLDevice final : public Device, public Context {
public:
    // Creates the context on `nativeWindow` (an HWND on Windows) and checks the
    // required extensions. Throws Exception, leaving nothing allocated.
    explicit GLDevice(void* nativeWindow, const GLDeviceOptions& options = {});
    // Textures must be destroyed first; a device that still has live
    // textures reports a leak to the debugger output. Never throws.
    ~GLDevice() override;

    // Device
    void destroy() override;
    StaticTexture* createTexture(std::uint32_t width, std::uint32_t height) override;
    void render(Scene& scene) override;

    // Context
    void* query(const void* what) override;
    Shader* setShader(Shader* shader) override;
    void applyShader(std::uint32_t blendMode, std::uint32_t combineMode, Texture* tex0, Texture* tex1) override;
    void drawQuads(const Quad* quads, std::uint32_t count) override;
    Device* getDevice() override { return this; }

    std::uint32_t textureCount() const { return textureCount_; }
    bool rectangleTextures() const { return rectangleTextures_ != 0; }
    std::uint32_t textureTarget() const { return textureTarget_; }
    std::uint32_t textureBindingQuery() const { return textureBindingQuery_; }
    StaticTexture* defaultTexture() const { return defaultTexture_; }
    std::uint32_t lockDepth() const { return lockDepth_; }
    // Quads that were copied instead of drawn, since the device was made.
    std::uint64_t copiedQuads() const { return copiedQuads_; }

    // Capability flags (detected, not used by the drawing operations).
    struct Capabilities {
        bool hasVBO = false, hasStencilWrap = false, hasPackedDepthStencil = false, hasPbuffer = false,
             hasStencilTwoSideEXT = false, hasSeparateStencilATI = false, hasTwoSidedStencil = false;
    };
    const Capabilities& capabilities() const { return caps_; }

private:
    friend class ContextLock;
    friend class GLStaticTexture;

    void initialise(const GLDeviceOptions& options);
    void setupUnit(unsigned unit, GLTexture* t);
    void disableUnit(unsigned unit);
    GLTexture* glTextureOf(Texture* t) const;
    void releaseContext() noexcept;
    void loadCopies(const char* extensions);
    bool copyQuad(const Quad& q);
    void clearNow();

    gl::MultiTexCoord2fFn glMultiTexCoord2fARB_ = nullptr;
    gl::ActiveTextureFn glActiveTextureARB_ = nullptr;
    gl::ActiveStencilFaceFn glActiveStencilFaceEXT_ = nullptr;
    gl::StencilOpSeparateFn glStencilOpSeparateATI_ = nullptr;
    gl::StencilFuncSeparateFn glStencilFuncSeparateATI_ = nullptr;
    gl::GenFramebuffersFn glGenFramebuffers_ = nullptr;
    gl::BindFramebufferFn glBindFramebuffer_ = nullptr;
    gl::FramebufferTexture2DFn glFramebufferTexture2D_ = nullptr;
    gl::CheckFramebufferStatusFn glCheckFramebufferStatus_ = nullptr;
    gl::BlitFramebufferFn glBlitFramebuffer_ = nullptr;

    binding::Surface* surface_ = nullptr;
    void* savedDisplay_ = nullptr;  // what the outermost lock replaced
    void* savedDrawable_ = nullptr;
    void* savedContext_ = nullptr;
    std::uint32_t clientWidth_ = 0, clientHeight_ = 0;
    Shader* currentShader_ = nullptr;
    std::uint8_t shaderDirty_ = 0;
    std::uint32_t lockDepth_ = 0;
    std::uint32_t rectangleTextures_ = 0;
    std::uint32_t textureTarget_ = 0;
    std::uint32_t textureBindingQuery_ = 0;
    Capabilities caps_;
    float texCoordScale_[4] = {1, 1, 1, 1};
    StaticTexture* defaultTexture_ = nullptr;
    std::uint32_t textureCount_ = 0;
    // What applyShader last set up; invalid when unknown.
    struct AppliedShader {
        bool valid = false;
        std::uint32_t blend = 0, combine = 0;
        std::uint32_t name[2] = {}, width[2] = {}, height[2] = {};
        bool operator==(const AppliedShader& o) const {
            return valid && o.valid && blend == o.blend && combine == o.combine && name[0] == o.name[0] &&
                   name[1] == o.name[1] && width[0] == o.width[0] && width[1] == o.width[1] &&
                   height[0] == o.height[0] && height[1] == o.height[1];
        }
    };
    AppliedShader applied_;
    bool clearPending_ = false;  // render's clear waits for the first draw
    bool copies_ = false;        // framebuffer blits available and working
    bool copyChecked_ = false;   // the first copy's errors were looked at
    std::uint32_t readFramebuffer_ = 0;
    std::uint64_t copiedQuads_ = 0;
};

// Makes the device's context current on this thread for its lifetime, and
// puts back what was current before when the outermost lock of the device
// ends. Nests. GUI thread. Throws Exception (check 149) when the context
// cannot be made current.
class ContextLock : public NonCopyable {
public:
    explicit ContextLock(GLDevice& device);
    ~ContextLock();

private:
    GLDevice& device_;
};

}  // namespace Pallox
