// Win32 threads behind platform::Thread.
#include <process.h>
#include <windows.h>

#include <new>
#include <string>

#include "platform/thread.h"

namespace platform {

namespace {

// Owned by the new thread, so the Thread object may go away before it runs.
struct StartRecord {
    Thread::Entry entry;
    void* arg;
};

unsigned __stdcall threadMain(void* p) {
    StartRecord record = *static_cast<StartRecord*>(p);
    delete static_cast<StartRecord*>(p);
    record.entry(record.arg);
    return 0;
}

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

}  // namespace

Thread::~Thread() {
    if (started_)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool Thread::start(Entry entry, void* arg) {
    if (started_)
        return false;
    auto* record = new (std::nothrow) StartRecord{entry, arg};
    if (!record)
        return false;
    // The C runtime's call, so the runtime sets up its per-thread state.
    unsigned threadId = 0;
    std::uintptr_t handle = _beginthreadex(nullptr, 0, threadMain, record, 0, &threadId);
    if (handle == 0) {
        delete record;
        return false;
    }
    handle_ = handle;
    id_ = threadId;
    started_ = true;
    return true;
}

void Thread::join() {
    if (!started_)
        return;
    HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    started_ = false;
    handle_ = 0;
    id_ = 0;
}

std::uint64_t currentThreadId() {
    return GetCurrentThreadId();
}

void setCurrentThreadName(const char* name) {
    // Windows 10 1607 and later. The older debugger exception 0x406D1388 is
    // not raised: MinGW's GCC has no __try/__except to swallow it with.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel)
        return;
    auto setDescription = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!setDescription)
        return;
    int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (length <= 0)
        return;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, &wide[0], length) <= 0)
        return;
    setDescription(GetCurrentThread(), wide.c_str());
}

void sleepMilliseconds(std::uint32_t ms) {
    Sleep(ms);
}

}  // namespace platform
