// What a window-system binding (WGL, GLX) provides to the portable GL
// device: a double-buffered RGBA context on a native window, making it
// current and back, entry points, presenting.
// Backends: wgl_binding.cpp (Windows), glx_binding.cpp (X11). Internal to
// src/render.
//
// Threading: the GUI thread that owns the window.
#pragma once

#include <cstdint>

namespace Pallox::binding {

// A GL context on one native window. Defined by the backend.
struct Surface;

// What was current on the calling thread before we made ours current.
struct Saved {
    void* display = nullptr;  // GLX only
    void* drawable = nullptr;
    void* context = nullptr;
};

// Creates the context. Throws Pallox::Exception (checks 259, 260, 263) and
// leaves nothing allocated on failure.
Surface* create(void* nativeWindow);  // HWND; XWindowRef* on X11
// Deletes the context; false when that failed. The window's drawable is
// released and `s` freed in either case.
bool destroy(Surface* s);

Saved saveCurrent();
bool makeCurrent(Surface* s);
bool restoreCurrent(const Saved& saved);

// An extension or post-1.1 entry point; null when missing. Needs a current
// context.
void* procAddress(const char* name);
// Presenting never waits for vertical blank, where the system allows.
void disableVsync(Surface* s);
void clientSize(Surface* s, std::uint32_t* width, std::uint32_t* height);
void present(Surface* s);

}  // namespace Pallox::binding
