// The Win32 backend of the window wrapper: the window class
// "QarnNUTWinwrapper", the message table, popup menus (WinMenu) and the
// system cursors.
//
// Threading: GUI thread (the thread that created the window), except
// unregisterWindowClass, which the module's unload runs.
#include "toolkit/win32/win32_window.h"

#include <windows.h>
// after windows.h, whose types it uses
#include <commctrl.h>

#include <memory>
#include <vector>

#include "render/gl_device.h"
#include "toolkit/cursor.h"
#include "toolkit/window.h"

namespace QarnNUT {

namespace {

// Process-wide: the class is registered once, by the first wrapper, against
// the module that holds this code.
ATOM g_classAtom = 0;
HANDLE g_actCtx = INVALID_HANDLE_VALUE;
bool g_actCtxTried = false;

HINSTANCE codeModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&codeModule), &module);
    return module;
}

// The module's manifest asks for common controls 6; class registration,
// window creation and the controls' initialisation run inside it.
class ActivationScope {
public:
    ActivationScope() {
        if (!g_actCtxTried) {
            g_actCtxTried = true;
            ACTCTXW ctx{};
            ctx.cbSize = sizeof ctx;
            ctx.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
            ctx.hModule = codeModule();
            ctx.lpResourceName = MAKEINTRESOURCEW(2);  // ISOLATIONAWARE_MANIFEST_RESOURCE_ID
            g_actCtx = CreateActCtxW(&ctx);
        }
        if (g_actCtx != INVALID_HANDLE_VALUE && !ActivateActCtx(g_actCtx, &cookie_))
            cookie_ = 0;
    }
    ~ActivationScope() {
        if (cookie_)
            DeactivateActCtx(0, cookie_);
    }
    ActivationScope(const ActivationScope&) = delete;
    ActivationScope& operator=(const ActivationScope&) = delete;

private:
    ULONG_PTR cookie_ = 0;
};

void systemCursor(CursorShape shape) {
    LPCSTR id = nullptr;
    switch (shape) {
        case CursorShape::Arrow:
            id = MAKEINTRESOURCEA(32512);
            break;
        case CursorShape::Hand:
            id = MAKEINTRESOURCEA(32649);
            break;
        case CursorShape::ResizeVertical:
            id = MAKEINTRESOURCEA(32645);
            break;
        case CursorShape::ResizeHorizontal:
            id = MAKEINTRESOURCEA(32644);
            break;
        case CursorShape::Cross:
            id = MAKEINTRESOURCEA(32515);
            break;
        case CursorShape::Hidden:
            SetCursor(nullptr);
            return;
    }
    SetCursor(id ? LoadCursorA(nullptr, id) : nullptr);
}

LRESULT CALLBACK classProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool registerClass() {
    if (g_classAtom)
        return true;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // GL keeps its device context for the window's lifetime: it must be the
    // window's own, not one from the shared cache.
    wc.style = CS_DBLCLKS | CS_OWNDC;
    wc.lpfnWndProc = classProcedure;
    wc.hInstance = codeModule();
    wc.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));  // IDI_APPLICATION
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.lpszClassName = kWindowClassName;
    g_classAtom = RegisterClassExA(&wc);
    if (!g_classAtom) {
        MessageBoxA(nullptr, "Couldn't create a wrapper windowclass.", "Error!", MB_ICONEXCLAMATION);
        return false;
    }
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = 0xFF;
    InitCommonControlsEx(&icc);
    return true;
}

class Win32Window;

// A native popup menu; the choice arrives later as WM_COMMAND. A submenu
// is a native one too, destroyed with the menu that holds it.
class WinMenu final : public Menu {
public:
    WinMenu(Winwrapper& wrapper, HWND window, Control* owner)
        : wrapper_(wrapper), window_(window), owner_(owner), menu_(CreatePopupMenu()) {}
    ~WinMenu() override {
        if (menu_ && !attached_)
            DestroyMenu(menu_);
    }
    void addItem(const char* text, std::uint32_t id, bool enabled, bool checked) override {
        if (menu_)
            AppendMenuA(menu_, (enabled ? MF_STRING : MF_DISABLED) | (checked ? MF_CHECKED : MF_UNCHECKED), id,
                        text ? text : "");
    }
    void addSeparator() override {
        if (menu_)
            AppendMenuA(menu_, MF_SEPARATOR, 0, nullptr);
    }
    Menu* addSubmenu(const char* text) override {
        if (!menu_)
            return nullptr;
        auto sub = std::make_unique<WinMenu>(wrapper_, window_, nullptr);
        if (!sub->menu_ ||
            !AppendMenuA(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub->menu_), text ? text : ""))
            return nullptr;
        sub->attached_ = true;  // ours to destroy now
        submenus_.push_back(std::move(sub));
        return submenus_.back().get();
    }
    void popup(int px, int py, int align) override {
        if (!menu_ || !owner_)
            return;
        const std::int64_t wx =
            static_cast<std::int64_t>(owner_->x) + px + (owner_->parent ? owner_->parent->absoluteX() : 0);
        const std::int64_t wy =
            static_cast<std::int64_t>(owner_->y) + py + (owner_->parent ? owner_->parent->absoluteY() : 0);
        wrapper_.menuOpening(owner_);
        RECT r{};
        GetWindowRect(window_, &r);
        UINT flags = TPM_RIGHTBUTTON | TPM_VERPOSANIMATION;
        if (align == Menu::kAlignRight)
            flags |= TPM_RIGHTALIGN;
        else if (align != Menu::kAlignLeft)
            flags |= TPM_CENTERALIGN;
        TrackPopupMenu(menu_, flags, static_cast<int>(r.left + wx), static_cast<int>(r.top + wy), 0, window_, nullptr);
    }

private:
    Winwrapper& wrapper_;
    HWND window_;
    Control* owner_;
    HMENU menu_;
    bool attached_ = false;
    std::vector<std::unique_ptr<WinMenu>> submenus_;
};

class Win32Window final : public NativeWindow {
public:
    Win32Window(Winwrapper& wrapper, HWND window) : wrapper_(wrapper), window_(window) {}

    void* handle() override { return window_; }
    void invalidate() override {
        if (window_)
            RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE);
    }
    void setCapture() override { SetCapture(window_); }
    void releaseCapture() override { ReleaseCapture(); }
    bool hasCapture() override { return window_ && GetCapture() == window_; }
    void setFocus() override { SetFocus(window_); }
    bool startTimer(std::uint32_t ms) override { return window_ && SetTimer(window_, 0, ms, nullptr) != 0; }
    void stopTimer() override {
        if (window_)
            KillTimer(window_, 0);
    }
    bool confirm(const char* caption, const char* text) override {
        return MessageBoxA(window_, text, caption, MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK;
    }
    Menu* createMenu(Control* owner) override { return new WinMenu(wrapper_, window_, owner); }
    Pallox::Device* createDevice() override { return new Pallox::GLDevice(window_); }
    void fillBlack() override {
        HDC dc = GetDC(window_);
        if (!dc)
            return;
        RECT r{};
        GetClientRect(window_, &r);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ReleaseDC(window_, dc);
    }
    void destroy() override {
        if (window_)
            DestroyWindow(window_);
    }
    void setVisible(bool visible) override {
        if (window_)
            ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void forget() { window_ = nullptr; }
    Winwrapper& wrapper() { return wrapper_; }

private:
    void mouse(Winwrapper::MouseEvent kind, int button, WPARAM wParam, LPARAM lParam) {
        const int mods = static_cast<int>((wParam >> 2) & 3);  // MK_SHIFT, MK_CONTROL
        wrapper_.handleMouse(kind, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)), button,
                             mods);
    }

    Winwrapper& wrapper_;
    HWND window_;
};

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    using E = Winwrapper::MouseEvent;
    switch (message) {
        case WM_DESTROY:
            wrapper_.handleDestroy();
            return 0;
        case WM_MOVE:
        case WM_SIZE:
            return 0;
        case WM_KILLFOCUS:
            wrapper_.handleKillFocus();
            return 0;
        case WM_PAINT:
            ValidateRect(window_, nullptr);
            wrapper_.handlePaint();
            return 0;
        case WM_CLOSE:
            wrapper_.handleClose();
            return 0;
        case WM_SETCURSOR:
            setCursor(CursorShape::Arrow);
            return 1;
        case WM_KEYDOWN:
            wrapper_.handleKeyDown(static_cast<std::int32_t>(wParam));
            return 0;
        case WM_KEYUP:
            wrapper_.handleKeyUp(static_cast<std::int32_t>(wParam));
            return 0;
        case WM_CHAR: {
            const char text[2] = {static_cast<char>(wParam & 0xFF), 0};
            wrapper_.handleChar(text);
            return 0;
        }
        case WM_COMMAND:
            wrapper_.handleCommand(static_cast<std::int32_t>(wParam & 0xFFFFFFFF));
            return 0;
        case WM_TIMER:
            wrapper_.handleTimer();
            return 0;
        case WM_MOUSEMOVE: {
            mouse(E::Move, 0, wParam, lParam);
            TRACKMOUSEEVENT tme{};
            tme.cbSize = sizeof tme;
            tme.dwFlags = TME_LEAVE;
            tme.hwndTrack = window_;
            tme.dwHoverTime = 0;
            TrackMouseEvent(&tme);
            return 0;
        }
        case WM_LBUTTONDOWN:
            mouse(E::Down, 1, wParam, lParam);
            return 0;
        case WM_LBUTTONUP:
            mouse(E::Up, 1, wParam, lParam);
            return 0;
        case WM_LBUTTONDBLCLK:
            mouse(E::DoubleClick, 1, wParam, lParam);
            return 0;
        case WM_RBUTTONDOWN:
            mouse(E::Down, 2, wParam, lParam);
            return 0;
        case WM_RBUTTONUP:
            mouse(E::Up, 2, wParam, lParam);
            return 0;
        case WM_RBUTTONDBLCLK:
            mouse(E::DoubleClick, 2, wParam, lParam);
            return 0;
        case WM_MBUTTONDOWN:
            mouse(E::Down, 3, wParam, lParam);
            return 0;
        case WM_MBUTTONUP:
            mouse(E::Up, 3, wParam, lParam);
            return 0;
        case WM_MOUSEWHEEL: {
            // Screen coordinates; the window has no border.
            RECT r{};
            GetWindowRect(window_, &r);
            const int px = static_cast<short>(LOWORD(lParam)) - r.left;
            const int py = static_cast<short>(HIWORD(lParam)) - r.top;
            const float delta = static_cast<float>(static_cast<short>(HIWORD(wParam))) * 0.0083333338f;
            wrapper_.handleWheel(px, py, delta, static_cast<int>((wParam >> 2) & 3));
            return 0;
        }
        case WM_CAPTURECHANGED:
            wrapper_.handleCaptureChanged();
            return 0;
        case WM_MOUSELEAVE:
            wrapper_.handleMouseLeave();
            return 0;
        case 0x02E0:  // WM_DPICHANGED: we are a top-level window
        case 0x02E3:  // WM_DPICHANGED_AFTERPARENT: the host's window went to another monitor
            wrapper_.handleDpiChanged();
            return 0;
        default:
            return DefWindowProcA(window_, message, wParam, lParam);
    }
}

LRESULT CALLBACK classProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* native = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!native)
        return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The last message: the wrapper (and `native` with it) goes now.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        native->forget();
        native->wrapper().handleNcDestroy();
        return 0;
    }
    return native->handle(message, wParam, lParam);
}

}  // namespace

const char* const kWindowClassName = "QarnNUTWinwrapper";

Winwrapper* createNativeWrapper(IFrameController* owner, std::int32_t width, std::int32_t height, void* parentWindow) {
    installCursorSetter(systemCursor);
    auto* wrapper = new Winwrapper(owner, width, height);
    ActivationScope activation;
    HWND window = nullptr;
    if (registerClass()) {
        HWND parent = static_cast<HWND>(parentWindow);
        const DWORD style = parent ? (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN) : (WS_VISIBLE | WS_CLIPCHILDREN);
        window = CreateWindowExA(0, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(g_classAtom)), nullptr, style, 0, 0,
                                 width, height, parent, nullptr, codeModule(), nullptr);
    }
    auto* native = new Win32Window(*wrapper, window);
    wrapper->attach(native);
    if (window)
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native));
    else
        MessageBoxA(nullptr, "Failed to create a control.", "Error!", MB_ICONHAND);
    return wrapper;
}

void unregisterWindowClass() {
    if (g_classAtom) {
        UnregisterClassA(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(g_classAtom)), codeModule());
        g_classAtom = 0;
    }
    if (g_actCtx != INVALID_HANDLE_VALUE) {
        ReleaseActCtx(g_actCtx);
        g_actCtx = INVALID_HANDLE_VALUE;
    }
    g_actCtxTried = false;
}

Winwrapper* createHostDrivenWrapper(IFrameController* owner, std::int32_t width, std::int32_t height,
                                    void* parentWindow) {
    return createNativeWrapper(owner, width, height, parentWindow);
}

}  // namespace QarnNUT
