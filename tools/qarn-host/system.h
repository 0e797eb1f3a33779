// What qarn-host needs of the OS: loading a module, answering the plug-in's
// message boxes when run headless, a thread and a clock for real-time audio.
#pragma once

#include <string>
#include <vector>

namespace host {

void* openModule(const std::string& path, std::string& error);
void* findSymbol(void* module, const char* name);
void closeModule(void* module);

// VST 3 modules: the bundle's folder for this platform ("x86_64-linux",
// "x86_64-win"), the module file's suffix, and the hooks the platform's
// hosts call after loading and before unloading (ModuleEntry/ModuleExit,
// InitDll/ExitDll). A missing hook counts as success.
const char* vst3BundleArch();
const char* vst3ModuleSuffix();
bool enterVst3Module(void* module);
void exitVst3Module(void* module);

// answers: "ok", "cancel", "yes" or "no", one per message box in order; the
// last one repeats. On Windows a watcher thread finds each message box of this
// process, prints its caption and text, and presses the button; it also
// prints the items of every popup menu of this process when it appears. On
// X11 the same for the windows the plug-in marks as its menus and message
// boxes (watcher_x11.cpp); without a display the plug-in's own fallback is
// told the first answer.
void startDialogWatcher(const std::vector<std::string>& answers);
void stopDialogWatcher();

// A plain thread. Any thread may start one; join it from the same thread.
struct Thread;
Thread* startThread(void (*body)(void*), void* arg);
void joinThread(Thread* thread);

// Monotonic seconds since an arbitrary origin. Any thread.
double clockSeconds();
// Sleeps about `seconds` (millisecond resolution). Any thread.
void sleepSeconds(double seconds);
// Processor time the whole process has used so far, user and kernel, in
// seconds. Any thread.
double processCpuSeconds();

}  // namespace host
