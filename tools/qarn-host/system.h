// What qarn-host needs of the OS: loading a module, and answering the
// plug-in's message boxes when run headless.
#pragma once

#include <string>

namespace host {

void* openModule(const std::string& path, std::string& error);
void* findSymbol(void* module, const char* name);
void closeModule(void* module);

// answer: "ok", "cancel", "yes" or "no". On Windows a watcher thread finds
// each message box of this process, prints its caption and text, and presses
// the button; elsewhere the plug-in's own dialog fallback is told the answer.
void startDialogWatcher(const std::string& answer);
void stopDialogWatcher();

}  // namespace host
