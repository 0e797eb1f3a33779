#include "platform/platform.h"
#include "toolkit/win32/win32_window.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) platform::setModuleHandle(instance);
    // Only at a real unload (reserved null): at process exit user32 may be gone.
    if (reason == DLL_PROCESS_DETACH && !reserved) QarnNUT::unregisterWindowClass();
    return TRUE;
}
