// The portable half of the GL device: fixed-function state, quads, textures.
// The window-system half (context creation, current context, presenting) is
// behind gl_binding.h.
#include "render/gl_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "render/gl_binding.h"

namespace Pallox {

namespace {

// Process-wide: the missing-extension message box is shown once per process,
// however often a window tries to create a device.
std::atomic<bool> g_extensionMessageShown{false};

const char kExtensionMessage[] =
    "Multitexturing with texture-env-combine not support by OpenGL.\n"
    "Some very old hardware simply doesn't support this feature.\n\n"
    "Otherwise, if you're running the latest drivers for your graphics card\n"
    "please report this error with your system details (GPU and OS)\n";

// Matches `name` as a substring anywhere in the space-separated extension string; a null string
// counts as having no extensions.
bool hasExtension(const char* all, const char* name) {
    return all && std::strstr(all, name) != nullptr;
}

// Smallest power of two that is at least `n`, doubling from 1: 5 gives 8, 64 gives 64, and 0 or 1
// gives 1. Doubling stops at 0x80000000, so a larger `n` gets 0x80000000 rather than wrapping to
// 0.
std::uint32_t powerOfTwoAtLeast(std::uint32_t n) {
    std::uint32_t p = 1;
    while (p < n && p < 0x80000000u) p *= 2;
    return p;
}

}  // namespace

// ---- ContextLock

ContextLock::ContextLock(GLDevice& device) : device_(device) {
    // Only the outermost lock switches contexts and records what it replaced; nested locks only
    // count, so inner operations never overwrite the saved context.
    if (device_.lockDepth_ == 0) {
        binding::Saved saved = binding::saveCurrent();
        if (!binding::makeCurrent(device_.surface_)) {
            // Puts back what was current before throwing. lockDepth_ has not been raised yet, and
            // a constructor that throws has no destructor run, so the depth stays balanced.
            binding::restoreCurrent(saved);
            checkFailed(149);
        }
        device_.savedDisplay_ = saved.display;
        device_.savedDrawable_ = saved.drawable;
        device_.savedContext_ = saved.context;
    }
    ++device_.lockDepth_;
}

ContextLock::~ContextLock() {
    // Only the lock that brings the depth back to 0 restores the saved context; inner locks return
    // here with our context still current.
    if (--device_.lockDepth_ != 0)
        return;
    glGetError();  // drop whatever is pending so it does not show up in the caller's context
    binding::Saved saved;
    saved.display = device_.savedDisplay_;
    saved.drawable = device_.savedDrawable_;
    saved.context = device_.savedContext_;
    if (!binding::restoreCurrent(saved)) {
        // A destructor must not throw; the message still reaches the debugger.
        try {
            checkFailed(168);
        } catch (const Exception&) {
        }
    }
}

// ---- GLDevice

GLDevice::GLDevice(void* nativeWindow, const GLDeviceOptions& options) {
    // binding::create throws with nothing allocated, so a failure here needs no cleanup; only
    // failures in initialise below do.
    surface_ = binding::create(nativeWindow);
    try {
        initialise(options);
    } catch (...) {
        // By the time this runs, initialise's ContextLock has already unwound and restored the
        // caller's context, so destroying the texture takes a fresh lock of its own.
        if (defaultTexture_) {
            try {
                defaultTexture_->destroy();
            } catch (...) {
            }
            defaultTexture_ = nullptr;
        }
        // Comes after the default texture, because that texture's destroy needs the context to
        // still exist.
        releaseContext();
        throw;
    }
}

void GLDevice::initialise(const GLDeviceOptions& options) {
    ContextLock lock(*this);
    const char* ext =
        options.extensions ? options.extensions : reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));

    if (!hasExtension(ext, "GL_ARB_multitexture") ||
        !(hasExtension(ext, "GL_ARB_texture_env_combine") || hasExtension(ext, "GL_EXT_texture_env_combine"))) {
        // exchange returns the previous value, so only the first device in the process to fail
        // sees false and shows the box, even if two windows fail at once.
        if (!g_extensionMessageShown.exchange(true))
            platform::messageBox("Halvorix GL error", kExtensionMessage,
                                 platform::kMbIconError | platform::kMbTaskModal);
        throw Exception();
    }

    // These flags are only recorded for capabilities(); nothing in this file's drawing depends on
    // them.
    caps_.hasVBO = hasExtension(ext, "GL_ARB_vertex_buffer_object");
    caps_.hasPbuffer = hasExtension(ext, "WGL_ARB_pbuffer");
    caps_.hasPackedDepthStencil = hasExtension(ext, "GL_EXT_packed_depth_stencil");
    caps_.hasStencilWrap = hasExtension(ext, "GL_EXT_stencil_wrap");
    caps_.hasStencilTwoSideEXT = hasExtension(ext, "GL_EXT_stencil_two_side");
    caps_.hasSeparateStencilATI = hasExtension(ext, "GL_ATI_separate_stencil");
    // An advertised extension whose entry point cannot be found is treated as absent.
    if (caps_.hasStencilTwoSideEXT) {
        glActiveStencilFaceEXT_ =
            reinterpret_cast<gl::ActiveStencilFaceFn>(binding::procAddress("glActiveStencilFaceEXT"));
        if (!glActiveStencilFaceEXT_)
            caps_.hasStencilTwoSideEXT = false;
    }
    if (caps_.hasSeparateStencilATI) {
        glStencilOpSeparateATI_ =
            reinterpret_cast<gl::StencilOpSeparateFn>(binding::procAddress("glStencilOpSeparateATI"));
        glStencilFuncSeparateATI_ =
            reinterpret_cast<gl::StencilFuncSeparateFn>(binding::procAddress("glStencilFuncSeparateATI"));
        if (!glStencilOpSeparateATI_ || !glStencilFuncSeparateATI_)
            caps_.hasSeparateStencilATI = false;
    }
    caps_.hasTwoSidedStencil = caps_.hasStencilTwoSideEXT || caps_.hasSeparateStencilATI;

    binding::disableVsync(surface_);

    // Both multitexture entry points are required: drawQuads and the unit setup call them without
    // null checks. A missing one throws, and the constructor then releases the context.
    glMultiTexCoord2fARB_ = reinterpret_cast<gl::MultiTexCoord2fFn>(binding::procAddress("glMultiTexCoord2fARB"));
    if (!glMultiTexCoord2fARB_)
        checkFailed(380);
    glActiveTextureARB_ = reinterpret_cast<gl::ActiveTextureFn>(binding::procAddress("glActiveTextureARB"));
    if (!glActiveTextureARB_)
        checkFailed(381);

    loadCopies(ext);

    // forcePowerOfTwo lets tests take the GL_TEXTURE_2D path on drivers that do have rectangle
    // textures.
    rectangleTextures_ = !options.forcePowerOfTwo && (hasExtension(ext, "GL_ARB_texture_rectangle") ||
                                                      hasExtension(ext, "GL_EXT_texture_rectangle"));
    textureTarget_ = rectangleTextures_ ? GLenum(gl::kTextureRectangle) : GLenum(GL_TEXTURE_2D);
    textureBindingQuery_ = rectangleTextures_ ? GLenum(gl::kTextureBindingRectangle) : GLenum(gl::kTextureBinding2D);

    glEnable(textureTarget_);
    // Four 2 x 2 blocks: red, green / yellow, blue. Shown where a shader
    // names no texture, so that the mistake is visible.
    static const std::uint32_t kPattern[16] = {
        0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00,
        0xFFFFFF00, 0xFFFFFF00, 0xFF0000FF, 0xFF0000FF, 0xFFFFFF00, 0xFFFFFF00, 0xFF0000FF, 0xFF0000FF,
    };
    // 4 is already a power of two, so the storage is 4 x 4 in both texture modes, and this single
    // upload with row length 4 fills all of it.
    defaultTexture_ = createTexture(4, 4);
    defaultTexture_->upload(kPattern, 4, 0, 0, 4, 4);
}

// Framebuffer blits: core names (ARB_framebuffer_object) or the EXT pair.
// The read framebuffer is freed with the context.
void GLDevice::loadCopies(const char* ext) {
    const char* suffix = nullptr;
    // The core ARB names carry no suffix; the EXT path needs both the object and the blit
    // extension. With neither, copies_ stays false and every quad is drawn.
    if (hasExtension(ext, "GL_ARB_framebuffer_object"))
        suffix = "";
    else if (hasExtension(ext, "GL_EXT_framebuffer_object") && hasExtension(ext, "GL_EXT_framebuffer_blit"))
        suffix = "EXT";
    else
        return;
    // Builds the suffixed name, for example "glBlitFramebuffer" plus "EXT" gives
    // "glBlitFramebufferEXT", and asks the binding for it.
    auto load = [suffix](const char* name) {
        char full[64];
        std::snprintf(full, sizeof full, "%s%s", name, suffix);
        return binding::procAddress(full);
    };
    glGenFramebuffers_ = reinterpret_cast<gl::GenFramebuffersFn>(load("glGenFramebuffers"));
    glBindFramebuffer_ = reinterpret_cast<gl::BindFramebufferFn>(load("glBindFramebuffer"));
    glFramebufferTexture2D_ = reinterpret_cast<gl::FramebufferTexture2DFn>(load("glFramebufferTexture2D"));
    glCheckFramebufferStatus_ = reinterpret_cast<gl::CheckFramebufferStatusFn>(load("glCheckFramebufferStatus"));
    glBlitFramebuffer_ = reinterpret_cast<gl::BlitFramebufferFn>(load("glBlitFramebuffer"));
    // All five are needed for a copy; if any is missing, copies_ stays false.
    if (!glGenFramebuffers_ || !glBindFramebuffer_ || !glFramebufferTexture2D_ || !glCheckFramebufferStatus_ ||
        !glBlitFramebuffer_)
        return;
    GLuint name = 0;
    glGenFramebuffers_(1, &name);
    readFramebuffer_ = name;
    // A name of 0 means generation failed, so copies stay off.
    copies_ = name != 0;
}

// A quad of a pixel-exact texture, unblended and untinted, that covers whole
// pixels one texel each, is a copy. As a framebuffer blit a software
// rasterizer does it as a memory copy instead of shading every pixel; the
// pixels are the same. False when the quad must be drawn.
bool GLDevice::copyQuad(const Quad& q) {
    const Shader* s = currentShader_;
    // Only an opaque, untinted, unrotated quad drawn with no blending and plain modulate can be
    // replaced by a copy; any other quad goes to normal drawing.
    if (!copies_ || !s || s->blendMode != kBlendOff || s->combineMode != kCombineModulate || q.colour != 0xFFFFFFFFu ||
        q.cosA != 1.0f || q.sinA != 0.0f)
        return false;
    const GLTexture* t = s->tex0 ? dynamic_cast<const GLTexture*>(s->tex0) : nullptr;
    if (!t || !t->pixelExact)
        return false;
    const float v[8] = {q.x0, q.y0, q.x1, q.y1, q.tx0, q.ty0, q.tx1, q.ty1};
    // Floats hold every integer below 2^24 exactly, so these values convert to GLint without loss.
    // The negated test also rejects NaN and infinity.
    for (float f : v)
        if (!(std::fabs(f) < 16777216.0f) || f != std::floor(f))
            return false;
    const float w = q.x1 - q.x0, h = q.y1 - q.y0;
    // One texel per pixel: the source and destination rectangles must be the same size and lie
    // inside the allocated storage. For example, x 10..74 with tx 0..64 has w = 64 and passes.
    if (!(w > 0 && h > 0) || q.tx1 - q.tx0 != w || q.ty1 - q.ty0 != h || q.tx0 < 0 || q.ty0 < 0 ||
        q.tx1 > static_cast<float>(t->allocWidth) || q.ty1 > static_cast<float>(t->allocHeight))
        return false;

    // A band of whole rows at the top or the bottom leaves one rectangle
    // to clear after it; anything else is copied onto the cleared window.
    const float width = static_cast<float>(clientWidth_), height = static_cast<float>(clientHeight_);
    // A band spans the full client width and touches the top or bottom edge. For example, in an
    // 800 x 600 window, a quad with x 0..800 and y 0..100 is a band.
    const bool band = clearPending_ && q.x0 <= 0 && q.x1 >= width && (q.y0 <= 0 || q.y1 >= height);
    if (!band)
        clearNow();

    glBindFramebuffer_(gl::kReadFramebuffer, readFramebuffer_);
    glFramebufferTexture2D_(gl::kReadFramebuffer, gl::kColorAttachment0, textureTarget_, t->name, 0);
    bool copied = glCheckFramebufferStatus_(gl::kReadFramebuffer) == gl::kFramebufferComplete;
    // An incomplete read framebuffer (a format the driver cannot read from, for example) counts as
    // a failed copy and turns copies off below.
    if (copied) {
        // Drains errors left by earlier calls, so the check after the blit sees only the blit's
        // own error.
        if (!copyChecked_)
            while (glGetError() != GL_NO_ERROR) {
            }
        // Window rows count up from the bottom: the blit flips.
        const GLint bottom = static_cast<GLint>(clientHeight_);
        // Destination y values are mirrored: with a height of 600, window rows 0..100 become GL
        // rows 600..500. Swapping the destination's y order makes the blit flip the image
        // vertically.
        glBlitFramebuffer_(static_cast<GLint>(q.tx0), static_cast<GLint>(q.ty0), static_cast<GLint>(q.tx1),
                           static_cast<GLint>(q.ty1), static_cast<GLint>(q.x0), bottom - static_cast<GLint>(q.y0),
                           static_cast<GLint>(q.x1), bottom - static_cast<GLint>(q.y1), GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
        // A driver that refuses (a multisampled window, say) is told once;
        // asking every time could stall a threaded driver.
        if (!copyChecked_) {
            copied = glGetError() == GL_NO_ERROR;
            copyChecked_ = true;
        }
    }
    // Detaches the texture and rebinds the default read framebuffer whether or not the copy
    // worked, so later reads see the window again.
    glFramebufferTexture2D_(gl::kReadFramebuffer, gl::kColorAttachment0, textureTarget_, 0, 0);
    glBindFramebuffer_(gl::kReadFramebuffer, 0);
    // A failed copy turns copies off for the device's lifetime. The caller then draws the quad; if
    // a clear is still pending, drawQuads' clearNow does it first.
    if (!copied) {
        copies_ = false;
        return false;
    }
    if (band) {
        // The rows outside the band, in GL's rows from the bottom.
        const GLint rows = static_cast<GLint>(clientHeight_);
        const GLint top = std::max<GLint>(0, static_cast<GLint>(q.y0));
        const GLint bottom = std::min<GLint>(rows, static_cast<GLint>(q.y1));
        // Worked numbers for a 600-row window: a band over y 0..100 clears GL rows 0..499
        // (restFrom 0, 500 rows), which are window rows 100..599. A band over y 500..600 clears GL
        // rows 100..599, which are window rows 0..499.
        const GLint restFrom = q.y0 <= 0 ? 0 : rows - top;
        const GLint restRows = q.y0 <= 0 ? rows - bottom : top;
        clearPending_ = false;
        // No rows are left to clear when the band covers the whole height; the band alone has
        // already replaced the clear.
        if (restRows > 0) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, restFrom, static_cast<GLsizei>(clientWidth_), restRows);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
    }
    ++copiedQuads_;
    return true;
}

void GLDevice::releaseContext() noexcept {
    // Returns early when the context is already gone, so a second call does nothing.
    if (!surface_)
        return;
    // A failed delete is reported through checkFailed and its exception caught, to keep this
    // noexcept. surface_ is cleared either way, since the binding frees the Surface in both cases.
    if (!binding::destroy(surface_)) {
        try {
            checkFailed(422);
        } catch (const Exception&) {
        }
    }
    surface_ = nullptr;
}

GLDevice::~GLDevice() {
    // The default texture is destroyed first, while surface_ still exists, because its destroy
    // takes a ContextLock. Its destroy lowers textureCount_, so the count checked below covers the
    // caller's textures.
    if (defaultTexture_) {
        defaultTexture_->destroy();  // swallows a failed lock itself
        defaultTexture_ = nullptr;
    }
    releaseContext();
    if (textureCount_ != 0)
        platform::debugOutput("Halvorix GL stats.textures non-zero; possible leak.\r\n");
}

void GLDevice::destroy() {
    // Frees the device; the caller must not use the pointer afterwards.
    delete this;
}

void* GLDevice::query(const void*) {
    // Every query is answered with null.
    return nullptr;
}

Shader* GLDevice::setShader(Shader* shader) {
    Shader* old = currentShader_;
    currentShader_ = shader;
    // Applying the shader is deferred to the next drawQuads, so setting several shaders between
    // draws changes GL state only once.
    shaderDirty_ = 1;
    return old;
}

void GLDevice::render(Scene& scene) {
    ContextLock lock(*this);
    binding::clientSize(surface_, &clientWidth_, &clientHeight_);
    glViewport(0, 0, static_cast<GLsizei>(clientWidth_), static_cast<GLsizei>(clientHeight_));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped, so y grows downwards in client pixels: (0,0) is the top-left
    // corner and (w,h) is the bottom-right.
    glOrtho(0, clientWidth_, clientHeight_, 0, 0, 1);  // one unit per pixel, origin top-left
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::uint32_t c = 0;
    // The colour is packed ARGB: 0x80FF0000 gives red 1, green 0, blue 0, alpha 128/255.
    if (scene.clearColour(c))
        glClearColor(static_cast<float>((c >> 16) & 255) / 255.0f, static_cast<float>((c >> 8) & 255) / 255.0f,
                     static_cast<float>(c & 255) / 255.0f, static_cast<float>(c >> 24) / 255.0f);
    else
        glClearColor(26.0f / 255.0f, 26.0f / 255.0f, 26.0f / 255.0f, 0.0f);  // 0x1A grey, exact in 8 bits
    // The clear waits for the first draw: a copy across the window's whole
    // width at its top or bottom goes first and the clear covers only the
    // rest, so the copy does not wait for a finished clear (in a software
    // GL a round of its rasterizer threads each picture).
    clearPending_ = true;
    // Forgets the last frame's shader and applied state, so the first applyShader of each frame
    // sets every unit and the blend mode again rather than trusting what is left over.
    currentShader_ = nullptr;
    applied_ = AppliedShader();
    scene.render(*this);
    // Still clears a frame in which nothing was drawn or copied.
    clearNow();
    binding::present(surface_);
}

void GLDevice::clearNow() {
    if (!clearPending_)
        return;
    clearPending_ = false;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

GLTexture* GLDevice::glTextureOf(Texture* t) const {
    // A null texture, or one that is not a GLTexture, falls back to the default pattern texture.
    // This returns null only while defaultTexture_ is unset, during initialise.
    GLTexture* g = t ? dynamic_cast<GLTexture*>(t) : nullptr;
    return g ? g : dynamic_cast<GLTexture*>(defaultTexture_);
}

void GLDevice::setupUnit(unsigned unit, GLTexture* t) {
    // setupUnit resets the scale and operands to plain values each time, so the mode-specific
    // glTexEnvi calls in applyShader must come after it.
    glActiveTextureARB_(gl::kTexture0 + unit);
    glEnable(textureTarget_);
    glBindTexture(textureTarget_, t ? t->name : 0);
    glTexEnvi(GL_TEXTURE_ENV, gl::kRgbScale, 1);
    glTexEnvi(GL_TEXTURE_ENV, gl::kOperand0Rgb, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, gl::kOperand1Rgb, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, gl::kCombine);
}

void GLDevice::disableUnit(unsigned unit) {
    glActiveTextureARB_(gl::kTexture0 + unit);
    glDisable(textureTarget_);
}

namespace {
// RGB and alpha functions with their first two sources.
void combine(GLenum rgbFn, GLenum rgb0, GLenum rgb1, GLenum alphaFn, GLenum alpha0, GLenum alpha1) {
    glTexEnvi(GL_TEXTURE_ENV, gl::kCombineRgb, rgbFn);
    glTexEnvi(GL_TEXTURE_ENV, gl::kSource0Rgb, rgb0);
    glTexEnvi(GL_TEXTURE_ENV, gl::kSource1Rgb, rgb1);
    glTexEnvi(GL_TEXTURE_ENV, gl::kCombineAlpha, alphaFn);
    glTexEnvi(GL_TEXTURE_ENV, gl::kSource0Alpha, alpha0);
    glTexEnvi(GL_TEXTURE_ENV, gl::kSource1Alpha, alpha1);
}
// Short names for the combiner sources: this unit's texture, the previous unit's result, and the
// vertex colour.
constexpr GLenum T = GL_TEXTURE, P = gl::kPrevious, C = gl::kPrimaryColor;
}  // namespace

void GLDevice::applyShader(std::uint32_t blendMode, std::uint32_t combineMode, Texture* tex0, Texture* tex1) {
    // Both modes are checked before any state changes, so a bad shader leaves
    // the previous state whole.
    if (combineMode > 6)
        checkFailed(914);
    if (blendMode > 4)
        checkFailed(945);

    GLTexture* t0 = glTextureOf(tex0);
    GLTexture* t1 = glTextureOf(tex1);
    // The state of the last shader again sets nothing: any change of state
    // ends the software GL's batch of quads (a flush each).
    AppliedShader key;
    key.valid = true;
    key.blend = blendMode;
    key.combine = combineMode;
    // Two shaders with the same texture name but different allocated sizes still differ, because
    // the coordinate scale below depends on the size.
    for (int i = 0; i < 2; ++i) {
        const GLTexture* t = i ? t1 : t0;
        if (t) {
            key.name[i] = t->name;
            key.width[i] = t->allocWidth;
            key.height[i] = t->allocHeight;
        }
    }
    // valid is false in both applied_ and a default key, so an unknown state never matches and
    // everything is set up again.
    if (applied_ == key) {
        shaderDirty_ = 0;
        return;
    }
    applied_ = AppliedShader();  // unknown until every call below is made
    GLTexture* placeholder = glTextureOf(nullptr);
    // Rectangle textures take texel coordinates directly; 2D textures take 0..1, so a texel
    // coordinate is divided by the allocated size. With allocWidth 64, texel 32 becomes 0.5.
    if (rectangleTextures_ || !t0 || !t1) {
        for (float& s : texCoordScale_) s = 1.0f;
    } else {
        texCoordScale_[0] = 1.0f / static_cast<float>(t0->allocWidth);
        texCoordScale_[1] = 1.0f / static_cast<float>(t0->allocHeight);
        texCoordScale_[2] = 1.0f / static_cast<float>(t1->allocWidth);
        texCoordScale_[3] = 1.0f / static_cast<float>(t1->allocHeight);
    }

    switch (combineMode) {
        case 0:
            // Mode 0 disables every unit, so the fragment is the vertex colour alone.
            disableUnit(0);
            disableUnit(1);
            disableUnit(2);
            break;
        case 1:
        case 2:
            setupUnit(0, t0);
            combine(GL_MODULATE, T, P, GL_MODULATE, T, P);
            if (combineMode == 2)
                glTexEnvi(GL_TEXTURE_ENV, gl::kRgbScale, 2);
            disableUnit(1);
            disableUnit(2);
            break;
        case 3:
            setupUnit(0, t0);
            glTexEnvi(GL_TEXTURE_ENV, gl::kOperand0Rgb, GL_ONE_MINUS_SRC_COLOR);
            glTexEnvi(GL_TEXTURE_ENV, gl::kOperand1Rgb, GL_ONE_MINUS_SRC_COLOR);
            combine(GL_MODULATE, T, T, GL_MODULATE, T, T);  // (1 - t)^2, alpha t^2
            // Unit 1 only combines the vertex colour with unit 0's result; the default texture is
            // bound so that the unit is enabled and its combiner runs.
            setupUnit(1, placeholder);
            glTexEnvi(GL_TEXTURE_ENV, gl::kOperand1Rgb, GL_ONE_MINUS_SRC_COLOR);
            combine(GL_MODULATE, C, P, GL_MODULATE, C, P);  // c (1 - (1 - t)^2)
            disableUnit(2);
            break;
        case 4:
            setupUnit(0, t0);
            // Mode 4 modulates RGB by the texture but takes alpha from the previous stage, which
            // at unit 0 is the vertex colour.
            combine(GL_MODULATE, P, T, GL_REPLACE, P, P);
            disableUnit(1);
            disableUnit(2);
            break;
        case 5:
            setupUnit(0, t0);
            combine(GL_MODULATE, T, P, GL_MODULATE, T, P);
            setupUnit(1, t1);
            combine(GL_MODULATE, T, P, GL_MODULATE, T, P);
            disableUnit(2);
            break;
        case 6:
            setupUnit(0, t0);
            combine(GL_REPLACE, T, P, GL_REPLACE, T, P);
            setupUnit(1, t1);
            // The interpolation weight is the vertex colour's alpha (source 2 below). Unit 2 then
            // multiplies RGB by the vertex colour and keeps the blended alpha.
            combine(gl::kInterpolate, T, P, gl::kInterpolate, T, P);  // t1 a + t0 (1 - a)
            glTexEnvi(GL_TEXTURE_ENV, gl::kSource2Rgb, C);
            glTexEnvi(GL_TEXTURE_ENV, gl::kOperand2Rgb, GL_SRC_ALPHA);
            glTexEnvi(GL_TEXTURE_ENV, gl::kSource2Alpha, C);
            setupUnit(2, placeholder);
            combine(GL_MODULATE, P, C, GL_REPLACE, P, P);  // tint by the colour's RGB
            break;
    }
    // Leaves unit 0 as the active unit after setting up as many as three units.
    glActiveTextureARB_(gl::kTexture0);

    switch (blendMode) {
        case 0:
            glDisable(GL_BLEND);
            break;
        case 1:
            glEnable(GL_BLEND);
            // Mode 1 is premultiplied-alpha over: src + dst * (1 - src alpha).
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case 2:
            glEnable(GL_BLEND);
            // Mode 2 is additive.
            glBlendFunc(GL_ONE, GL_ONE);
            break;
        case 3:
            glEnable(GL_BLEND);
            // Mode 3 is straight-alpha over: src * src alpha + dst * (1 - src alpha).
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case 4:
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR);
            break;
    }
    shaderDirty_ = 0;
    applied_ = key;
}

void GLDevice::drawQuads(const Quad* quads, std::uint32_t count) {
    if (shaderDirty_) {
        // With no current shader, nothing is applied and whatever state is already set stays in
        // force.
        if (currentShader_)
            applyShader(currentShader_->blendMode, currentShader_->combineMode, currentShader_->tex0,
                        currentShader_->tex1);
        shaderDirty_ = 0;
    }
    if (!quads || count == 0)
        return;
    // Only a single-quad call is tried as a copy; batches are always drawn.
    if (count == 1 && copyQuad(quads[0]))
        return;
    clearNow();
    const float s0 = texCoordScale_[0], t0 = texCoordScale_[1], s1 = texCoordScale_[2], t1 = texCoordScale_[3];
    glBegin(GL_QUADS);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Quad& q = quads[i];
        // The colour is packed ARGB and is given to every vertex of the quad.
        const GLubyte r = static_cast<GLubyte>(q.colour >> 16), g = static_cast<GLubyte>(q.colour >> 8),
                      b = static_cast<GLubyte>(q.colour), a = static_cast<GLubyte>(q.colour >> 24);
        // The corners are, in order: top-left, bottom-left, bottom-right, top-right. Unit 0 is
        // given tx/ty and unit 1 is given sx/sy, each multiplied by its scale from applyShader.
        const float xs[4] = {q.x0, q.x0, q.x1, q.x1}, ys[4] = {q.y0, q.y1, q.y1, q.y0};
        const float us[4] = {q.tx0, q.tx0, q.tx1, q.tx1}, vs[4] = {q.ty0, q.ty1, q.ty1, q.ty0};
        const float ss[4] = {q.sx0, q.sx0, q.sx1, q.sx1}, ts[4] = {q.sy0, q.sy1, q.sy1, q.sy0};
        for (int k = 0; k < 4; ++k) {
            glMultiTexCoord2fARB_(gl::kTexture0, us[k] * s0, vs[k] * t0);
            glMultiTexCoord2fARB_(gl::kTexture1, ss[k] * s1, ts[k] * t1);
            glColor4ub(r, g, b, a);
            const float dx = xs[k] - q.cx, dy = ys[k] - q.cy;
            // Rotates each corner about (cx, cy). With cosA 0 and sinA 1, a corner one unit to the
            // right of the centre ends up one unit above it, since y grows downwards.
            glVertex2f(q.cx + q.cosA * dx + q.sinA * dy, q.cy + q.cosA * dy - q.sinA * dx);
        }
    }
    glEnd();
}

StaticTexture* GLDevice::createTexture(std::uint32_t width, std::uint32_t height) {
    ContextLock lock(*this);
    GLStaticTexture* t = new GLStaticTexture();
    t->device = this;
    // Counted at creation and decremented in GLStaticTexture::destroy; the device destructor
    // reports a non-zero count.
    ++textureCount_;
    GLuint name = 0;
    glGenTextures(1, &name);
    t->name = name;
    // In 2D mode the storage is rounded up: a width of 100 allocates 128. With rectangle textures
    // it stays 100. copyQuad and applyShader use these allocated sizes.
    t->allocWidth = rectangleTextures_ ? width : powerOfTwoAtLeast(width);
    t->allocHeight = rectangleTextures_ ? height : powerOfTwoAtLeast(height);

    GLint previous = 0;
    // Saves and restores the active unit's binding, so creating a texture leaves the caller's
    // binding as it was.
    glGetIntegerv(textureBindingQuery_, &previous);
    glBindTexture(textureTarget_, name);
    glTexParameteri(textureTarget_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(textureTarget_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Allocates storage with no pixel data, so its contents are undefined until uploaded.
    glTexImage2D(textureTarget_, 0, GL_RGBA, static_cast<GLsizei>(t->allocWidth), static_cast<GLsizei>(t->allocHeight),
                 0, gl::kBgra, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(textureTarget_, static_cast<GLuint>(previous));
    return t;
}

// ---- GLStaticTexture

void GLStaticTexture::upload(const std::uint32_t* pixels, std::uint32_t rowLength, std::uint32_t x, std::uint32_t y,
                             std::uint32_t width, std::uint32_t height) {
    // A block that starts outside the storage writes nothing (clipping to
    // the storage would wrap around).
    if (!pixels || x >= allocWidth || y >= allocHeight)
        return;
    // Clips the block to the storage. With allocWidth 128, x 100 and width 50, w becomes 28.
    // `rowLength` still gives the source's full row stride in pixels.
    const std::uint32_t w = width < allocWidth - x ? width : allocWidth - x;
    const std::uint32_t h = height < allocHeight - y ? height : allocHeight - y;
    if (w == 0 || h == 0)
        return;

    ContextLock lock(*device);
    const GLenum target = device->textureTarget_;
    GLint previous = 0, previousRowLength = 0, previousAlignment = 0;
    glGetIntegerv(device->textureBindingQuery_, &previous);
    // The unpack row length and alignment are saved and put back afterwards, so a host sharing the
    // thread's GL state sees them unchanged.
    glGetIntegerv(gl::kUnpackRowLength, &previousRowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glBindTexture(target, name);
    glPixelStorei(gl::kUnpackRowLength, static_cast<GLint>(rowLength));
    // Pixels are 4 bytes each, so rows are always 4-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(target, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                    static_cast<GLsizei>(h), gl::kBgra, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(gl::kUnpackRowLength, previousRowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindTexture(target, static_cast<GLuint>(previous));
}

void GLStaticTexture::setPixelExact() {
    try {
        ContextLock lock(*device);
        const GLenum target = device->textureTarget_;
        GLint previous = 0;
        glGetIntegerv(device->textureBindingQuery_, &previous);
        glBindTexture(target, name);
        // Nearest filtering for both minification and magnification is what makes the texture
        // eligible for copyQuad.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(target, static_cast<GLuint>(previous));
        // Set only after the filters are changed; if the lock fails, the texture stays filtered
        // and is never copied.
        pixelExact = true;
    } catch (const Exception&) {
        // Filtered reads give the same pixels, only slower.
    }
}

void GLStaticTexture::destroy() {
    try {
        ContextLock lock(*device);
        // Deleting a bound texture unbinds it; any other binding stays.
        GLuint n = name;
        glDeleteTextures(1, &n);
        // A deleted name can be handed out again by glGenTextures. Without this reset, a new
        // texture reusing the name and size would match applied_ and skip the rebind.
        device->applied_ = GLDevice::AppliedShader();  // a bound texture is unbound
        --device->textureCount_;
    } catch (const Exception&) {
    }
    // The object is freed even when the lock failed, so the caller must not use it afterwards.
    delete this;
}

}  // namespace Pallox
