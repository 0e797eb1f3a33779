// Win32 specifics of the window wrapper that the module needs to see.
#pragma once

namespace QarnNUT {

extern const char* const kWindowClassName;  // "QarnNUTWinwrapper"

// Unregisters the window class if a wrapper registered it. Module unload
// (DllMain): takes no lock and waits for nothing.
void unregisterWindowClass();

}  // namespace QarnNUT
