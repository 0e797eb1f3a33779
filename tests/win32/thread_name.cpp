// Thread names for the shared pool tests, read back with
// GetThreadDescription where this Windows (or Wine) has it.
#include "thread_name.h"

#include <windows.h>

namespace {
using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
}

bool readCurrentThreadName(std::string& name) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto getDescription = reinterpret_cast<GetThreadDescriptionFn>(
        reinterpret_cast<void (*)()>(kernel ? GetProcAddress(kernel, "GetThreadDescription") : nullptr));
    if (!getDescription)
        return false;
    PWSTR wide = nullptr;
    if (FAILED(getDescription(GetCurrentThread(), &wide)) || !wide)
        return false;
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    name.assign(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, &name[0], length, nullptr, nullptr);
    LocalFree(wide);
    return true;
}
