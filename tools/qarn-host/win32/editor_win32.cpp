// The editor's top-level window on Windows. The screenshot is a BitBlt of the
// client area from the screen, which is what a user sees on Windows, where
// GL child windows are composed on screen. Under Wine with Xvfb they are not
// (their pixels stay in an offscreen X window), so tests there compose their
// pictures on the X side with qarn-xshot.
#include <windows.h>

#include "editor.h"
#include "png_write.h"
#include "win32/utf.h"
// After windows.h.
#include <mmsystem.h>

#include <cstdio>
#include <vector>

namespace host {

namespace {

const wchar_t kClass[] = L"QarnHostEditorWindow";
const DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// GUI thread only.
class Win32Window final : public EditorWindow {
public:
    Win32Window(Host& h, EditorHooks& hooks) : h_(h), hooks_(hooks) {}

    bool screenshot(const std::string& path, std::string& error) override {
        RECT rc;
        GetClientRect(hwnd, &rc);
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        const int w = rc.right, hgt = rc.bottom;
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -hgt;  // top-down
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        bool ok = dib && bits;
        if (ok) {
            HGDIOBJ old = SelectObject(memory, dib);
            ok = BitBlt(memory, 0, 0, w, hgt, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT) != 0;
            GdiFlush();
            SelectObject(memory, old);
        }
        std::vector<std::uint32_t> pixels;
        if (ok) {
            const auto* p = static_cast<const std::uint32_t*>(bits);
            pixels.assign(p, p + static_cast<std::size_t>(w) * static_cast<std::size_t>(hgt));
        }
        if (dib)
            DeleteObject(dib);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        if (!ok) {
            error = "cannot capture the editor window";
            return false;
        }
        return pngwrite::writeRgb(path, pixels.data(), w, hgt, error);
    }

    void requestClose() override { PostMessageW(hwnd, WM_CLOSE, 0, 0); }

    void setTitle(const std::string& title) override { SetWindowTextW(hwnd, widen(title).c_str()); }

    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (message) {
            case WM_TIMER:
                if (self && self->open)
                    self->hooks_.tick(*self);
                return 0;
            case WM_CLOSE:
                // The editor goes first, while its parent still exists.
                if (self && self->open) {
                    self->open = false;
                    KillTimer(hwnd, 1);
                    self->h_.dispatch(vst::effEditClose);
                }
                DestroyWindow(hwnd);
                return 0;
            case WM_MOUSEWHEEL:
                // The wheel reaches the focused top-level window; hand it to
                // the plug-in as hosts do, which posts it to its window under
                // the pointer.
                if (self && self->open) {
                    const float delta = static_cast<float>(static_cast<short>(HIWORD(wp))) / WHEEL_DELTA;
                    self->h_.dispatch(vst::effVendorSpecific, vst::fourCC('s', 't', 'C', 'A'),
                                      vst::fourCC('W', 'h', 'e', 'e'), nullptr, delta);
                }
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
            default:
                return DefWindowProcW(hwnd, message, wp, lp);
        }
    }

    HWND hwnd = nullptr;
    bool open = false;

private:
    Host& h_;
    EditorHooks& hooks_;
};

SIZE outerSize(int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, kStyle, FALSE, 0);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

bool runEditorWindow(Host& h, const std::string& title, int width, int height, EditorHooks& hooks, std::string& error) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Win32Window::proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClass;
    if (!RegisterClassExW(&wc)) {
        error = "cannot register the window class";
        return false;
    }
    Win32Window window(h, hooks);
    const SIZE outer = outerSize(width, height);
    window.hwnd = CreateWindowExW(0, kClass, widen(title).c_str(), kStyle, 100, 100, outer.cx, outer.cy, nullptr,
                                  nullptr, instance, nullptr);
    if (!window.hwnd) {
        UnregisterClassW(kClass, instance);
        error = "cannot create the editor window";
        return false;
    }
    SetWindowLongPtrW(window.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&window));
    ShowWindow(window.hwnd, SW_SHOWNORMAL);
    UpdateWindow(window.hwnd);
    // The audio thread sleeps by the millisecond.
    timeBeginPeriod(1);

    h.dispatch(vst::effEditOpen, 0, 0, window.hwnd);
    window.open = true;
    // Some editors know their final size only once open.
    vst::ERect* rect = nullptr;
    h.dispatch(vst::effEditGetRect, 0, 0, &rect);
    if (rect && rect->right - rect->left > 0 && rect->bottom - rect->top > 0 &&
        (rect->right - rect->left != width || rect->bottom - rect->top != height)) {
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        const SIZE s = outerSize(width, height);
        SetWindowPos(window.hwnd, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER);
    }
    POINT origin{0, 0};
    ClientToScreen(window.hwnd, &origin);
    // Under Wine, tests drive the window through X: give them its X id.
    auto id = reinterpret_cast<std::uintptr_t>(GetPropA(window.hwnd, "__wine_x11_whole_window"));
    if (!id)
        id = reinterpret_cast<std::uintptr_t>(window.hwnd);
    hooks.opened(window, id, origin.x, origin.y, width, height);
    // The editor asks for room of another size: the window takes it at once.
    h.resizeWindow = [&window](int newWidth, int newHeight) {
        if (newWidth <= 0 || newHeight <= 0 || newWidth > 8192 || newHeight > 8192)
            return false;
        const SIZE s = outerSize(newWidth, newHeight);
        if (!SetWindowPos(window.hwnd, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
            return false;
        std::printf("resized: size=%d,%d\n", newWidth, newHeight);
        std::fflush(stdout);
        return true;
    };
    SetTimer(window.hwnd, 1, 10, nullptr);

    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    h.resizeWindow = nullptr;
    if (window.open) {
        window.open = false;
        h.dispatch(vst::effEditClose);
        DestroyWindow(window.hwnd);
    }
    timeEndPeriod(1);
    UnregisterClassW(kClass, instance);
    return true;
}

}  // namespace host
