// Our declarations of the CLAP 1.2 extensions of an embedded editor: the
// plug-in's GUI and the host's, and the host's timer and file-descriptor
// support that drive a Linux editor on the host's main thread. Written
// from the published facts of the format; see abi/clap.h.
#pragma once

#include "clap/abi/clap.h"

namespace clap {

// ---- gui --------------------------------------------------------------------------

constexpr const char kExtGui[] = "clap.gui";
constexpr const char kWindowApiWin32[] = "win32";
constexpr const char kWindowApiX11[] = "x11";

// The host's window to embed into: a HWND for "win32", an X window id for
// "x11". Sizes are physical pixels in both.
struct Window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct GuiResizeHints {
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    std::uint32_t aspectRatioWidth;
    std::uint32_t aspectRatioHeight;
};

// Every call on the host's main thread.
struct PluginGui {
    bool (*isApiSupported)(const Plugin* plugin, const char* api, bool isFloating);
    bool (*getPreferredApi)(const Plugin* plugin, const char** api, bool* isFloating);
    bool (*create)(const Plugin* plugin, const char* api, bool isFloating);
    void (*destroy)(const Plugin* plugin);
    bool (*setScale)(const Plugin* plugin, double scale);
    bool (*getSize)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*canResize)(const Plugin* plugin);
    bool (*getResizeHints)(const Plugin* plugin, GuiResizeHints* hints);
    bool (*adjustSize)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*setSize)(const Plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*setParent)(const Plugin* plugin, const Window* window);
    bool (*setTransient)(const Plugin* plugin, const Window* window);
    void (*suggestTitle)(const Plugin* plugin, const char* title);
    bool (*show)(const Plugin* plugin);
    bool (*hide)(const Plugin* plugin);
};

struct HostGui {
    void (*resizeHintsChanged)(const Host* host);
    // True when the host takes the new size; it may then call setSize.
    bool (*requestResize)(const Host* host, std::uint32_t width, std::uint32_t height);
    bool (*requestShow)(const Host* host);
    bool (*requestHide)(const Host* host);
    void (*closed)(const Host* host, bool wasDestroyed);
};

// ---- timer support ----------------------------------------------------------------

constexpr const char kExtTimerSupport[] = "clap.timer-support";

struct PluginTimerSupport {
    void (*onTimer)(const Plugin* plugin, Id timerId);
};

struct HostTimerSupport {
    bool (*registerTimer)(const Host* host, std::uint32_t periodMs, Id* timerId);
    bool (*unregisterTimer)(const Host* host, Id timerId);
};

// ---- posix fd support -------------------------------------------------------------

constexpr const char kExtPosixFdSupport[] = "clap.posix-fd-support";

enum PosixFdFlags : std::uint32_t {
    kPosixFdRead = 1u << 0,
    kPosixFdWrite = 1u << 1,
    kPosixFdError = 1u << 2,
};

struct PluginPosixFdSupport {
    void (*onFd)(const Plugin* plugin, int fd, std::uint32_t flags);
};

struct HostPosixFdSupport {
    bool (*registerFd)(const Host* host, int fd, std::uint32_t flags);
    bool (*modifyFd)(const Host* host, int fd, std::uint32_t flags);
    bool (*unregisterFd)(const Host* host, int fd);
};

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(Window) == 16 && offsetof(Window, x11) == 8, "window");
static_assert(sizeof(GuiResizeHints) == 12 && offsetof(GuiResizeHints, aspectRatioWidth) == 4, "resize hints");
static_assert(sizeof(PluginGui) == 120 && offsetof(PluginGui, setParent) == 80 && offsetof(PluginGui, hide) == 112,
              "plug-in gui");
static_assert(sizeof(HostGui) == 40, "host gui");
static_assert(sizeof(PluginTimerSupport) == 8 && sizeof(HostTimerSupport) == 16, "timer support");
static_assert(sizeof(PluginPosixFdSupport) == 8 && sizeof(HostPosixFdSupport) == 24, "posix fd support");
#endif

}  // namespace clap
