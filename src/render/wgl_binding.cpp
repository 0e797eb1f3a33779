// WGL binding of the GL device: pixel format and context on an HWND, the
// thread's current context, entry points, swap interval, presenting.
#include <windows.h>

#include <cstring>

#include "render/gl_api.h"
#include "render/gl_binding.h"
#include "render/pallox.h"

namespace Pallox::binding {

struct Surface {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC rc = nullptr;
};

// Takes the window's DC, sets a double-buffered RGBA pixel format with 24-bit colour, 24-bit depth
// and 8-bit stencil, and creates a GL context. Each failure releases what was taken and throws.
Surface* create(void* nativeWindow) {
    HWND window = static_cast<HWND>(nativeWindow);
    // GetDC(null) would answer the screen's DC: a device needs its own window.
    if (!window)
        checkFailed(259);
    HDC dc = GetDC(window);
    if (!dc)
        checkFailed(259);
    PIXELFORMATDESCRIPTOR pfd;
    std::memset(&pfd, 0, sizeof pfd);
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    int check = 0;
    HGLRC rc = nullptr;
    int format = ChoosePixelFormat(dc, &pfd);
    // Each failing step records its own check number, so the DC is released in one place before
    // the single throw.
    if (format == 0) {
        check = 259;
    } else if (!SetPixelFormat(dc, format, &pfd)) {
        check = 260;
    } else if (!(rc = wglCreateContext(dc))) {
        check = 263;
    }
    if (check) {
        ReleaseDC(window, dc);
        checkFailed(check);
    }
    // nothrow lets an allocation failure release the context and DC before throwing.
    Surface* s = new (std::nothrow) Surface;
    if (!s) {
        wglDeleteContext(rc);
        ReleaseDC(window, dc);
        throw Exception();
    }
    s->window = window;
    s->dc = dc;
    s->rc = rc;
    return s;
}

bool destroy(Surface* s) {
    if (!s)
        return true;
    // A context still current on this thread is unbound before it is deleted.
    if (wglGetCurrentContext() == s->rc)
        wglMakeCurrent(nullptr, nullptr);
    // The result reports only the context deletion. The DC and Surface are freed either way, and a
    // null surface counts as success.
    bool ok = wglDeleteContext(s->rc) != FALSE;
    ReleaseDC(s->window, s->dc);
    delete s;
    return ok;
}

// Pairs with restoreCurrent, so a caller can switch to a device's context and then put back
// whatever was current before.
Saved saveCurrent() {
    Saved saved;
    saved.drawable = wglGetCurrentDC();
    saved.context = wglGetCurrentContext();
    return saved;
}

bool makeCurrent(Surface* s) {
    return s && wglMakeCurrent(s->dc, s->rc) != FALSE;
}

bool restoreCurrent(const Saved& saved) {
    return wglMakeCurrent(static_cast<HDC>(saved.drawable), static_cast<HGLRC>(saved.context)) != FALSE;
}

void* procAddress(const char* name) {
    void* p = reinterpret_cast<void*>(wglGetProcAddress(name));
    // Some drivers answer small sentinel values instead of null; GL 1.1
    // functions come from opengl32.dll itself.
    auto v = reinterpret_cast<std::intptr_t>(p);
    // Null or any of these values falls back to the module's own export.
    if (v == 0 || v == 1 || v == 2 || v == 3 || v == -1) {
        HMODULE gl = GetModuleHandleA("opengl32.dll");
        p = gl ? reinterpret_cast<void*>(GetProcAddress(gl, name)) : nullptr;
    }
    return p;
}

void disableVsync(Surface*) {
    using GetExtensionsStringFn = const char*(WINAPI*)();
    using SwapIntervalFn = BOOL(WINAPI*)(int);
    auto getExtensions = reinterpret_cast<GetExtensionsStringFn>(procAddress("wglGetExtensionsStringEXT"));
    if (!getExtensions)
        return;
    const char* ext = getExtensions();
    // Searches the extension list by substring. Without the extension, the swap interval stays at
    // the driver's default.
    if (!ext || !std::strstr(ext, "WGL_EXT_swap_control"))
        return;
    auto swapInterval = reinterpret_cast<SwapIntervalFn>(procAddress("wglSwapIntervalEXT"));
    if (swapInterval)
        swapInterval(0);
}

void clientSize(Surface* s, std::uint32_t* width, std::uint32_t* height) {
    RECT r{};
    // A failed call leaves r zeroed, giving 0 x 0. Inverted rectangles also clamp to 0.
    GetClientRect(s->window, &r);
    *width = static_cast<std::uint32_t>(r.right > r.left ? r.right - r.left : 0);
    *height = static_cast<std::uint32_t>(r.bottom > r.top ? r.bottom - r.top : 0);
}

void present(Surface* s) {
    // Presents the back buffer of the double-buffered format chosen in create.
    SwapBuffers(s->dc);
}

}  // namespace Pallox::binding
