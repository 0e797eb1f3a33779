// What the portable code needs of the operating system. Only the files under
// win32/ and posix/ include OS headers; the build picks one of them.
//
// The dialog, clock, CPU, debugger and resource services go through one
// process-wide `Services` object so that unit tests can swap in a fake
// (a dialog recorder that answers as told, a settable clock ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Message-box styles and answers use the Win32 numbers, which the chunk and
// toolkit code pass through unchanged.
enum : std::uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNo = 0x4,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
    kMbTaskModal = 0x2000,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// How the system wants text smoothed. `subpixel`: sub-pixel (LCD) text;
// `rgbOrder`: the panel's sub-pixels run red-green-blue.
struct FontSmoothing {
    bool subpixel = false;
    bool rgbOrder = true;
};

struct Resource {
    const void* data = nullptr;
    std::size_t size = 0;
    explicit operator bool() const { return data != nullptr; }
};

// Any thread. Implementations must be safe to call from several threads.
class Services {
public:
    virtual ~Services() = default;
    // Modal message box without owner; returns kIdOk, kIdCancel, kIdYes or kIdNo.
    virtual int messageBox(const char* caption, const char* text, std::uint32_t style) = 0;
    virtual std::uint32_t milliseconds() = 0;
    virtual void debugOutput(const char* text) = 0;
    virtual bool cpuHasSse2() = 0;
    // A resource embedded in this module, by name and type; empty when absent.
    virtual Resource findResource(const char* name, const char* type) = 0;
    // The per-user roaming application-data folder as UTF-8, "" when unknown.
    virtual std::string appDataFolder() = 0;
    // The system's font-smoothing settings; grey-scale where the system has
    // no such setting.
    virtual FontSmoothing fontSmoothing() { return {}; }
    // True while Shift, Control and Alt are all held down.
    virtual bool shiftControlAltHeld() { return false; }
    // Opens a web address in the user's browser; false when nothing could
    // be started. The address is passed as one argument, never to a shell.
    virtual bool openWebAddress(const char* url) = 0;
};

// The native services of this build.
Services& nativeServices();
// The services in use: the native ones unless a test installed others.
Services& services();
// Installs `s` (null restores the native services) and returns the previous
// override. Tests only; not for use while plug-in threads run.
Services* setServices(Services* s);

// A window system's message box, tried by the posix services before their
// text fallback: returns kIdOk, kIdCancel, kIdYes or kIdNo, or -1 when it
// cannot show one (no display). Installed once by the module entry; the
// Win32 services show their own and never call it. Any thread.
using MessageBoxHandler = int (*)(const char* caption, const char* text, std::uint32_t style);
void setMessageBoxHandler(MessageBoxHandler handler);
MessageBoxHandler messageBoxHandler();

// Convenience wrappers over services().
int messageBox(const char* caption, const char* text, std::uint32_t style);
std::uint32_t milliseconds();
void debugOutput(const char* text);
bool cpuHasSse2();

// Handle of the module that holds this code (HINSTANCE on Windows, the
// dladdr base on Linux). Set by the module entry; any thread.
void* moduleHandle();
void setModuleHandle(void* handle);

// Gives up the rest of the time slice (Sleep(0) / sched_yield). Any thread.
void yieldThread();

// A periodic timer of the calling thread's message loop: `tick(context)`
// every `milliseconds`, run by the loop outside every window's handlers
// (Windows: a thread timer). Returns its id; 0 where the system has no
// such loop (posix) or refused one. GUI thread, as is stopThreadTimer,
// which a tick may call for its own timer.
std::uintptr_t startThreadTimer(std::uint32_t milliseconds, void (*tick)(void*), void* context);
void stopThreadTimer(std::uintptr_t id);

// Lets the system see this thread's message queue without taking anything
// from it (PeekMessage with PM_NOREMOVE), so a GUI thread that spins on a
// lock stays responsive; elsewhere a yield. GUI thread.
void peekMessages();

// Counting semaphore. Any thread. Construction allocates; wait/post do not.
class Semaphore {
public:
    Semaphore(int initial, int maximum);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    void wait();
    bool tryWait();
    void post();

private:
    struct Impl;
    Impl* impl_;
};

// Posts a host-delivered mouse-wheel movement to the window under the cursor
// when that window belongs to this module. Returns true when posted.
// Windows only; elsewhere it answers false. Host thread.
bool forwardMouseWheel(float delta);

// Whole-file helpers with UTF-8 paths (wide-character API on Windows).
// Any thread; they allocate.
bool readFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t limit);
// True when something is at `path` (a file, a folder, a link), readable or
// not: tells a missing file from one that cannot be read.
bool pathExists(const std::string& path);
// Writes to a temporary file beside `path` and renames it over `path`, so a
// failed write leaves the previous file untouched.
bool writeFileAtomic(const std::string& path, const void* data, std::size_t size);
// Creates `path` and any missing folders above it, starting below the
// deepest folder that exists (the upper levels of a redirected network folder
// may be neither creatable nor readable). True when `path` is a folder.
bool makeDirectories(const std::string& path);
// The folders that lead to `path`, shallowest first, without its root, which
// is never created (C:\ or \\server\share or \\?\UNC\server\share, or /).
// `windows`: backslashes separate too and drive and UNC roots count.
std::vector<std::string> folderChain(const std::string& path, bool windows);
// Platform path separator, '\\' or '/'.
char pathSeparator();

}  // namespace platform
