// GLX binding of the GL device: a context for the visual the window was
// created with (the window backend picks a double-buffered RGBA visual), the
// thread's current context, entry points, swap interval, presenting.
#include <cstdint>
#include <cstring>
#include <new>

#include "render/gl_api.h"
#include "render/gl_binding.h"
#include "render/gl_device.h"
#include "render/pallox.h"

// Last: Xlib's macros (None, Bool, Status ...) must not reach our headers.
#include <GL/glx.h>

namespace Pallox::binding {

struct Surface {
    Display* display = nullptr;
    Window window = 0;
    GLXContext context = nullptr;
};

Surface* create(void* nativeWindow) {
    const auto* ref = static_cast<const XWindowRef*>(nativeWindow);
    if (!ref || !ref->display || !ref->window)
        checkFailed(259);
    Display* display = static_cast<Display*>(ref->display);
    const Window window = static_cast<Window>(ref->window);
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase))
        checkFailed(259);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || !attributes.visual)
        checkFailed(259);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    wanted.screen = XScreenNumberOfScreen(attributes.screen);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
    if (!visual || count < 1)
        checkFailed(259);
    // The window's visual is its pixel format: it must be GL-capable RGBA
    // with a back buffer.
    int useGl = 0, rgba = 0, doubleBuffer = 0;
    glXGetConfig(display, visual, GLX_USE_GL, &useGl);
    glXGetConfig(display, visual, GLX_RGBA, &rgba);
    glXGetConfig(display, visual, GLX_DOUBLEBUFFER, &doubleBuffer);
    if (!useGl || !rgba || !doubleBuffer) {
        XFree(visual);
        checkFailed(260);
    }
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    XFree(visual);
    if (!context)
        checkFailed(263);
    Surface* s = new (std::nothrow) Surface;
    if (!s) {
        glXDestroyContext(display, context);
        throw Exception();
    }
    s->display = display;
    s->window = window;
    s->context = context;
    return s;
}

bool destroy(Surface* s) {
    if (!s)
        return true;
    if (glXGetCurrentContext() == s->context)
        glXMakeCurrent(s->display, None, nullptr);
    glXDestroyContext(s->display, s->context);
    delete s;
    return true;
}

Saved saveCurrent() {
    Saved saved;
    saved.display = glXGetCurrentDisplay();
    saved.drawable = reinterpret_cast<void*>(glXGetCurrentDrawable());
    saved.context = glXGetCurrentContext();
    return saved;
}

bool makeCurrent(Surface* s) {
    return s && glXMakeCurrent(s->display, s->window, s->context) != False;
}

bool restoreCurrent(const Saved& saved) {
    if (!saved.context) {
        // Nothing was current: release ours, on the connection that holds it.
        Display* current = glXGetCurrentDisplay();
        return !current || glXMakeCurrent(current, None, nullptr) != False;
    }
    return glXMakeCurrent(static_cast<Display*>(saved.display),
                          static_cast<GLXDrawable>(reinterpret_cast<std::uintptr_t>(saved.drawable)),
                          static_cast<GLXContext>(saved.context)) != False;
}

void* procAddress(const char* name) {
    // GLX answers an address for any name; the device asks only for entry
    // points of extensions it found in the extension string.
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

void disableVsync(Surface* s) {
    const char* ext = glXQueryExtensionsString(s->display, DefaultScreen(s->display));
    if (!ext)
        return;
    if (std::strstr(ext, "GLX_EXT_swap_control")) {
        using SwapIntervalEXT = void (*)(Display*, GLXDrawable, int);
        auto f = reinterpret_cast<SwapIntervalEXT>(procAddress("glXSwapIntervalEXT"));
        if (f)
            f(s->display, s->window, 0);
    } else if (std::strstr(ext, "GLX_MESA_swap_control")) {
        using SwapIntervalMESA = int (*)(unsigned);
        auto f = reinterpret_cast<SwapIntervalMESA>(procAddress("glXSwapIntervalMESA"));
        if (f)
            f(0);
    }
}

void clientSize(Surface* s, std::uint32_t* width, std::uint32_t* height) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(s->display, s->window, &root, &x, &y, &w, &h, &border, &depth))
        w = h = 0;
    *width = w;
    *height = h;
}

void present(Surface* s) {
    glXSwapBuffers(s->display, s->window);
}

}  // namespace Pallox::binding
