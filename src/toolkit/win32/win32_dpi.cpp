// Auto's step on Windows. A per-monitor or system DPI-aware host thread is
// shown our window 1:1, so Auto follows the DPI of its window's monitor; an
// unaware one is scaled by Windows itself and gets 100 %. The process's
// awareness is never changed. The functions are looked up at run time:
// Windows before 10 (1607) has none of them, and then Auto is 100 %.
#include <windows.h>

#include "core/editor_scale.h"
#include "toolkit/window.h"

namespace QarnNUT {

namespace {

// DPI_AWARENESS values; the headers' types depend on the target version.
constexpr int kAwarenessUnaware = 0;

template <typename F>
F user32Function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

std::int32_t nativeAutoScale(void* parentWindow) {
    using ThreadContext = HANDLE(WINAPI*)();
    using AwarenessOf = int(WINAPI*)(HANDLE);
    using DpiForWindow = UINT(WINAPI*)(HWND);
    using DpiForSystem = UINT(WINAPI*)();
    const auto threadContext = user32Function<ThreadContext>("GetThreadDpiAwarenessContext");
    const auto awarenessOf = user32Function<AwarenessOf>("GetAwarenessFromDpiAwarenessContext");
    if (!threadContext || !awarenessOf)
        return 100;
    // Wine answers the real DPI on unaware threads too, so the thread's
    // awareness is asked first.
    const int awareness = awarenessOf(threadContext());
    if (awareness <= kAwarenessUnaware)
        return 100;
    UINT dpi = 0;
    HWND parent = static_cast<HWND>(parentWindow);
    if (parent && IsWindow(parent)) {
        if (const auto forWindow = user32Function<DpiForWindow>("GetDpiForWindow"))
            dpi = forWindow(parent);
    } else if (const auto forSystem = user32Function<DpiForSystem>("GetDpiForSystem")) {
        dpi = forSystem();
    }
    return Ombrik::scaleForDpi(static_cast<double>(dpi));
}

}  // namespace QarnNUT
