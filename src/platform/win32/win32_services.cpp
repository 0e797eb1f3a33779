// Windows services: user32 message boxes, winmm time, kernel32 semaphores,
// resources and files (wide-character paths), shell32 application data.
#include "platform/platform.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <new>

namespace platform {

bool detectSse2();

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::string narrow(const wchar_t* w) {
    if (!w || !*w) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    return s;
}

namespace {

class Win32Services final : public Services {
public:
    int messageBox(const char* caption, const char* text, std::uint32_t style) override {
        return MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), style);
    }
    // GetTickCount moves in steps of about 16 ms, too coarse for the
    // editor's 100 ms rule; the performance counter has a millisecond.
    std::uint32_t milliseconds() override {
        LARGE_INTEGER frequency{}, count{};
        if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 || !QueryPerformanceCounter(&count))
            return GetTickCount();
        const auto f = static_cast<std::uint64_t>(frequency.QuadPart);
        const auto c = static_cast<std::uint64_t>(count.QuadPart);
        return static_cast<std::uint32_t>(c / f * 1000u + c % f * 1000u / f);
    }
    void debugOutput(const char* text) override { OutputDebugStringA(text); }
    bool cpuHasSse2() override { return detectSse2(); }
    Resource findResource(const char* name, const char* type) override {
        HMODULE module = static_cast<HMODULE>(moduleHandle());
        if (!name || !type) return {};
        HRSRC res = FindResourceA(module, name, type);
        if (!res) return {};
        HGLOBAL mem = LoadResource(module, res);
        if (!mem) return {};
        const void* data = LockResource(mem);
        DWORD size = SizeofResource(module, res);
        if (!data || size == 0) return {};
        return Resource{data, size};
    }
    FontSmoothing fontSmoothing() override {
        FontSmoothing fs;
        BOOL on = FALSE;
        UINT type = 0, order = 0;
        if (SystemParametersInfoA(SPI_GETFONTSMOOTHING, 0, &on, 0) && on &&
            SystemParametersInfoA(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0)) {
            fs.subpixel = type == FE_FONTSMOOTHINGCLEARTYPE;
            if (fs.subpixel && SystemParametersInfoA(SPI_GETFONTSMOOTHINGORIENTATION, 0, &order, 0))
                fs.rgbOrder = order == FE_FONTSMOOTHINGORIENTATIONRGB;
        }
        return fs;
    }
    bool shiftControlAltHeld() override {
        return (GetAsyncKeyState(VK_SHIFT) & 0x8000) && (GetAsyncKeyState(VK_CONTROL) & 0x8000) &&
               (GetAsyncKeyState(VK_MENU) & 0x8000);
    }
    std::string appDataFolder() override {
        wchar_t path[MAX_PATH] = {};
        if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path) != S_OK) return {};
        return narrow(path);
    }
    bool openWebAddress(const char* url) override {
        if (!url || !*url) return false;
        // ShellExecute answers a value above 32 on success.
        return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWDEFAULT)) > 32;
    }
};

}  // namespace

Services& nativeServices() {
    static Win32Services s;
    return s;
}

void yieldThread() { Sleep(0); }

namespace {

// Thread timers carry no context: a small table maps their ids to ours.
// A host may run editors on more than one thread, hence the spin lock.
struct ThreadTimer {
    UINT_PTR id;
    void (*tick)(void*);
    void* context;
};
ThreadTimer gTimers[64];
std::atomic_flag gTimersLock = ATOMIC_FLAG_INIT;

struct TimersLock {
    TimersLock() {
        while (gTimersLock.test_and_set(std::memory_order_acquire)) yieldThread();
    }
    ~TimersLock() { gTimersLock.clear(std::memory_order_release); }
};

void CALLBACK threadTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    ThreadTimer found{};
    {
        TimersLock lock;
        for (const ThreadTimer& t : gTimers)
            if (t.id == id) found = t;
    }
    if (found.tick)
        found.tick(found.context);
    else
        KillTimer(nullptr, id);  // stopped while its message was queued
}

}  // namespace

std::uintptr_t startThreadTimer(std::uint32_t milliseconds, void (*tick)(void*), void* context) {
    if (!tick) return 0;
    TimersLock lock;
    for (ThreadTimer& t : gTimers) {
        if (t.id) continue;
        const UINT_PTR id = SetTimer(nullptr, 0, milliseconds, threadTimerProc);
        if (id) t = ThreadTimer{id, tick, context};
        return id;
    }
    return 0;
}

void stopThreadTimer(std::uintptr_t id) {
    if (!id) return;
    KillTimer(nullptr, id);
    TimersLock lock;
    for (ThreadTimer& t : gTimers)
        if (t.id == id) t = ThreadTimer{};
}

void peekMessages() {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

struct Semaphore::Impl {
    HANDLE handle;
};

Semaphore::Semaphore(int initial, int maximum) : impl_(new Impl) {
    impl_->handle = CreateSemaphoreW(nullptr, initial, maximum, nullptr);
}
Semaphore::~Semaphore() {
    if (impl_->handle) CloseHandle(impl_->handle);
    delete impl_;
}
void Semaphore::wait() { WaitForSingleObject(impl_->handle, INFINITE); }
bool Semaphore::tryWait() { return WaitForSingleObject(impl_->handle, 0) == WAIT_OBJECT_0; }
void Semaphore::post() { ReleaseSemaphore(impl_->handle, 1, nullptr); }

bool readFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t limit) {
    HANDLE f = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(f, &size) && size.QuadPart >= 0 &&
              static_cast<unsigned long long>(size.QuadPart) <= limit;
    if (ok) {
        out.assign(static_cast<std::size_t>(size.QuadPart), 0);
        DWORD got = 0;
        ok = out.empty() || (ReadFile(f, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) &&
                             got == out.size());
    }
    CloseHandle(f);
    return ok;
}

namespace {

// The file that a save to `path` replaces: the final target when `path` is
// a symbolic link (kept in a dotfiles folder, say), so that the link stays.
std::wstring replacedFile(const std::wstring& path) {
    const DWORD attr = GetFileAttributesW(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return path;
    std::wstring resolved(32768, L'\0');
    const DWORD n =
        GetFinalPathNameByHandleW(h, &resolved[0], static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= resolved.size())
        return path;
    resolved.resize(n);
    return resolved;
}

}  // namespace

bool writeFileAtomic(const std::string& path, const void* data, std::size_t size) {
    const std::wstring target = replacedFile(widen(path));
    std::wstring tmp = target + L".tmp" + std::to_wstring(GetCurrentProcessId());
    HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = size <= 0xFFFFFFFFu && WriteFile(f, data, static_cast<DWORD>(size), &written, nullptr) &&
              written == size;
    ok = FlushFileBuffers(f) && ok;
    ok = CloseHandle(f) && ok;
    // ReplaceFile keeps the old file's security and attributes. A first save
    // has nothing to replace, and a ReplaceFile that removed the old file but
    // could not rename ours leaves only the rename to do.
    if (ok && !ReplaceFileW(target.c_str(), tmp.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        ok = (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) &&
             MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!ok) DeleteFileW(tmp.c_str());
    return ok;
}

namespace {

bool isFolder(const std::wstring& path) {
    const DWORD attr = GetFileAttributesW(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool pathExists(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeDirectories(const std::string& path) {
    std::vector<std::wstring> chain;
    for (const std::string& folder : folderChain(path, true)) chain.push_back(widen(folder));
    std::size_t first = chain.size();
    while (first > 0 && !isFolder(chain[first - 1])) --first;
    for (std::size_t i = first; i < chain.size(); ++i)
        if (!CreateDirectoryW(chain[i].c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    return isFolder(widen(path));
}

char pathSeparator() { return '\\'; }

}  // namespace platform

namespace platform {

bool forwardMouseWheel(float delta) {
    POINT pt{};
    if (!GetCursorPos(&pt)) return false;
    HWND window = WindowFromPoint(pt);
    if (!window) return false;
    if (reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_HINSTANCE)) != moduleHandle()) return false;
    WORD keys = 0;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) keys |= MK_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) keys |= MK_CONTROL;
    short wheel = static_cast<short>(static_cast<int>(delta * 120.0f));
    WPARAM wp = MAKEWPARAM(keys, static_cast<WORD>(wheel));
    LPARAM lp = static_cast<LPARAM>((static_cast<DWORD>(pt.y) << 16) | (static_cast<DWORD>(pt.x) & 0xFFFF));
    return PostMessageW(window, WM_MOUSEWHEEL, wp, lp) != 0;
}

}  // namespace platform
