#include "system.h"

#include <dlfcn.h>

#include <cstdlib>

namespace host {

void* openModule(const std::string& path, std::string& error) {
    std::string p = path.find('/') == std::string::npos ? "./" + path : path;
    void* m = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m) error = dlerror();
    return m;
}

void* findSymbol(void* module, const char* name) { return dlsym(module, name); }

void closeModule(void* module) {
    if (module) dlclose(module);
}

void startDialogWatcher(const std::string& answer) { setenv("QARN_DIALOG_ANSWER", answer.c_str(), 1); }
void stopDialogWatcher() {}

}  // namespace host
