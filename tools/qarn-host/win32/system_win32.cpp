#include "system.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace host {

namespace {

std::wstring widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    w.resize(w.size() - 1);
    return w;
}

std::string narrow(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

std::atomic<bool> g_running{false};
HANDLE g_thread = nullptr;
int g_button = IDOK;
// The box we last pressed: it may still be visible on the next sweep, and
// must not be reported twice.
HWND g_pressed = nullptr;

BOOL CALLBACK visit(HWND window, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (std::wstring(cls) != L"#32770") return TRUE;  // the dialog class of message boxes
    if (window == g_pressed) return TRUE;
    wchar_t caption[512] = {}, text[4096] = {};
    GetWindowTextW(window, caption, 512);
    GetDlgItemTextW(window, 0xFFFF, text, 4096);  // the message box's static text
    int button = g_button;
    if (!GetDlgItem(window, button)) {
        // Not a button of this box: fall back to the box's own default answer.
        button = GetDlgItem(window, IDOK) ? IDOK : GetDlgItem(window, IDYES) ? IDYES : IDCANCEL;
    }
    std::string t = narrow(text);
    for (auto& c : t)
        if (c == '\r') c = ' ';
    std::fprintf(stderr, "[dialog] caption=\"%s\" text=\"%s\" answer=%d\n", narrow(caption).c_str(), t.c_str(), button);
    std::fflush(stderr);
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    g_pressed = window;
    Sleep(50);
    return TRUE;
}

DWORD WINAPI watch(LPVOID) {
    while (g_running.load()) {
        if (g_pressed && !IsWindow(g_pressed)) g_pressed = nullptr;
        EnumWindows(visit, 0);
        Sleep(20);
    }
    return 0;
}

}  // namespace

void* openModule(const std::string& path, std::string& error) {
    HMODULE m = LoadLibraryW(widen(path).c_str());
    if (!m) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(m);
}

void* findSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeModule(void* module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

void startDialogWatcher(const std::string& answer) {
    g_button = answer == "yes" ? IDYES : answer == "no" ? IDNO : answer == "cancel" ? IDCANCEL : IDOK;
    if (g_running.exchange(true)) return;
    g_thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
}

void stopDialogWatcher() {
    if (!g_running.exchange(false)) return;
    WaitForSingleObject(g_thread, 2000);
    CloseHandle(g_thread);
    g_thread = nullptr;
}

}  // namespace host
