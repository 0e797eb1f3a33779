/*
 * Opens a visible top-level window whose client area is exactly the requested size, for GL tests.
 * windowClass registers the class once, on first use, through a function-local static; the
 * constructor grows the rect by the frame with AdjustWindowRect and then drains pending messages
 * so the window is shown before anything draws. destroy can be called repeatedly, and the
 * destructor calls it.
 */
#include "test_window.h"

namespace qarn_test {

namespace {
LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Claiming the erase stops GDI from clearing over what GL has drawn.
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

const wchar_t* windowClass() {
    static const wchar_t* name = [] {
        WNDCLASSW wc{};
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QarnGLTestWindow";
        RegisterClassW(&wc);
        return L"QarnGLTestWindow";
    }();
    return name;
}
}  // namespace

TestWindow::TestWindow(int w, int h) {
    RECT r{0, 0, w, h};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    hwnd_ = CreateWindowExW(0, windowClass(), L"Qarn GL test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TestWindow::~TestWindow() {
    destroy();
}

void TestWindow::destroy() {
    if (hwnd_)
        DestroyWindow(hwnd_);
    hwnd_ = nullptr;
}

}  // namespace qarn_test
