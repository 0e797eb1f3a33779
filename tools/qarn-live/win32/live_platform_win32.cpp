// What QarnAnalyzerLive.exe needs of Windows before the first instance.
#include <windows.h>

#include <cstdio>

#include "live_platform.h"
#include "platform/platform.h"

namespace {

// The program is a GUI one (no console window of its own when started from
// the desktop); started from a console with nowhere else to write, --list
// and --help print to that console. Before main, so that --help has it too.
struct ParentConsole {
    ParentConsole() {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
            std::freopen("CONOUT$", "w", stdout);
            std::freopen("CONOUT$", "w", stderr);
        }
    }
} parentConsole;

}  // namespace

namespace liveplatform {

void prepare() {
    // What a DLL gets in DllMain: resources and the window class come from
    // the module that holds the code, here the program itself.
    platform::setModuleHandle(GetModuleHandleW(nullptr));
    // Drawn 1:1 at the system's DPI, with Auto's size for it, instead of
    // stretched by Windows.
    SetProcessDPIAware();
}

}  // namespace liveplatform
