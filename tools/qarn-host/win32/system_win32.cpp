#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "system.h"
#include "win32/utf.h"

namespace host {

namespace {

// Watcher state: only the watcher thread touches it while it runs.
std::atomic<bool> g_running{false};
HANDLE g_thread = nullptr;
std::vector<int> g_buttons{IDOK};
std::size_t g_boxes = 0;  // message boxes answered so far
// The box we last pressed: it may still be visible on the next sweep, and
// must not be reported twice.
HWND g_pressed = nullptr;
// Menus reported and still visible, with the menu they showed.
std::vector<std::pair<HWND, HMENU>> g_menus;

constexpr UINT kMnGetHmenu = 0x01E1;

// The items separated by '|': a separator as "-", a disabled or checked item
// marked, a submenu's items in braces after its title.
std::string menuItems(HMENU menu) {
    std::string items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (i)
            items += '|';
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU;
        GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fType & MFT_SEPARATOR) {
            items += '-';
            continue;
        }
        char text[256] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        items += text;
        if (info.hSubMenu) {
            items += '{' + menuItems(info.hSubMenu) + '}';
            continue;
        }
        if (info.fState & MFS_DISABLED)
            items += " (disabled)";
        if (info.fState & MFS_CHECKED)
            items += " (checked)";
    }
    return items;
}

void reportMenu(HWND window) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, kMnGetHmenu, 0, 0, SMTO_ABORTIFHUNG, 500, &result) || !result)
        return;
    HMENU menu = reinterpret_cast<HMENU>(result);
    for (const auto& m : g_menus)
        if (m.first == window && m.second == menu)
            return;
    g_menus.emplace_back(window, menu);
    std::fprintf(stderr, "[menu] items=\"%s\"\n", menuItems(menu).c_str());
    // Where it shows, for tests that click its rows.
    RECT r{};
    if (GetWindowRect(window, &r))
        std::fprintf(stderr, "[menu-at] %ld,%ld,%ld,%ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fflush(stderr);
}

BOOL CALLBACK visit(HWND window, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (std::wstring(cls) == L"#32768") {  // the popup menu class
        reportMenu(window);
        return TRUE;
    }
    if (std::wstring(cls) != L"#32770")
        return TRUE;  // the dialog class of message boxes
    if (window == g_pressed)
        return TRUE;
    wchar_t caption[512] = {}, text[4096] = {};
    GetWindowTextW(window, caption, 512);
    GetDlgItemTextW(window, 0xFFFF, text, 4096);  // the message box's static text
    int button = g_buttons[g_boxes < g_buttons.size() ? g_boxes : g_buttons.size() - 1];
    ++g_boxes;
    if (button != 0 && !GetDlgItem(window, button)) {
        // Not a button of this box: fall back to the box's own default answer.
        button = GetDlgItem(window, IDOK) ? IDOK : GetDlgItem(window, IDYES) ? IDYES : IDCANCEL;
    }
    std::string t = narrow(text);
    for (auto& c : t)
        if (c == '\r')
            c = ' ';
    std::fprintf(stderr, "[dialog] caption=\"%s\" text=\"%s\" answer=%d\n", narrow(caption).c_str(), t.c_str(), button);
    std::fflush(stderr);
    if (button != 0)  // "user": reported only
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    g_pressed = window;
    Sleep(50);
    return TRUE;
}

DWORD WINAPI watch(LPVOID) {
    while (g_running.load()) {
        if (g_pressed && !IsWindow(g_pressed))
            g_pressed = nullptr;
        for (std::size_t i = g_menus.size(); i-- > 0;)
            if (!IsWindow(g_menus[i].first) || !IsWindowVisible(g_menus[i].first))
                g_menus.erase(g_menus.begin() + static_cast<std::ptrdiff_t>(i));
        EnumWindows(visit, 0);
        Sleep(20);
    }
    return 0;
}

}  // namespace

void* openModule(const std::string& path, std::string& error) {
    HMODULE m = LoadLibraryW(widen(path).c_str());
    if (!m)
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(m);
}

void* findSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeModule(void* module) {
    if (module)
        FreeLibrary(static_cast<HMODULE>(module));
}

const char* vst3BundleArch() { return "x86_64-win"; }
const char* vst3ModuleSuffix() { return ".vst3"; }

bool enterVst3Module(void* module) {
    auto entry = reinterpret_cast<bool (*)()>(findSymbol(module, "InitDll"));
    return !entry || entry();
}

void exitVst3Module(void* module) {
    if (auto exit = reinterpret_cast<bool (*)()>(findSymbol(module, "ExitDll"))) exit();
}

void startDialogWatcher(const std::vector<std::string>& answers) {
    if (g_running.exchange(true))
        return;
    g_buttons.clear();
    for (const std::string& a : answers)
        g_buttons.push_back(a == "user" ? 0 : a == "yes" ? IDYES : a == "no" ? IDNO : a == "cancel" ? IDCANCEL : IDOK);
    if (g_buttons.empty())
        g_buttons.push_back(IDOK);
    g_boxes = 0;
    // Wine loads its display driver once per process, on the first window
    // call. Done here first: the watcher's first call raced the plug-in's
    // load, whose DLLs register window classes under the loader lock, and
    // the two threads deadlocked (seen as a qarn-host that hung at start).
    GetDesktopWindow();
    GetSystemMetrics(SM_CXSCREEN);
    g_thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
}

void stopDialogWatcher() {
    if (!g_running.exchange(false))
        return;
    WaitForSingleObject(g_thread, 2000);
    CloseHandle(g_thread);
    g_thread = nullptr;
}

}  // namespace host

namespace host {

struct Thread {
    HANDLE handle;
    void (*body)(void*);
    void* arg;
};

namespace {
DWORD WINAPI trampoline(LPVOID p) {
    Thread* t = static_cast<Thread*>(p);
    t->body(t->arg);
    return 0;
}
}  // namespace

Thread* startThread(void (*body)(void*), void* arg) {
    Thread* t = new Thread{nullptr, body, arg};
    t->handle = CreateThread(nullptr, 0, trampoline, t, 0, nullptr);
    if (!t->handle) {
        delete t;
        return nullptr;
    }
    return t;
}

void joinThread(Thread* thread) {
    if (!thread)
        return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

double clockSeconds() {
    static const double period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * period;
}

void sleepSeconds(double seconds) {
    if (seconds > 0.0)
        Sleep(static_cast<DWORD>(seconds * 1000.0 + 0.5));
}

double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;  // 100 ns units
}

}  // namespace host
