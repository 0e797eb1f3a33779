// The VST 3 module's exported entry points: the factory, and the module
// hooks each platform's hosts call around it (they need no work here;
// nothing is started that would have to be joined at unload).
#include "analyzer/scope.h"
#include "plugin/analyzer_factory.h"
#include "vst3/factory.h"

#if defined(_WIN32)
#define QARN_EXPORT __declspec(dllexport)
#else
#define QARN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

const vst3::ModuleInfo kModule = {
    {createAnalyzer, Scope::choiceCount}, Scope::kEffectName, "Halvorix", QARN_VERSION_STRING, "Fx|Analyzer",
};

}  // namespace

extern "C" {

// Any thread.
QARN_EXPORT vst3::FUnknown* GetPluginFactory() { return vst3::pluginFactory(kModule); }

#if defined(_WIN32)
QARN_EXPORT bool InitDll() { return true; }
QARN_EXPORT bool ExitDll() { return true; }
#else
QARN_EXPORT bool ModuleEntry(void*) { return true; }
QARN_EXPORT bool ModuleExit() { return true; }
#endif

}  // extern "C"
