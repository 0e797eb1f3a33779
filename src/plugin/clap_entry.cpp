// The CLAP module's exported entry: the one descriptor and the factory that
// makes the analyzer with the editor this platform has.
#include "analyzer/scope.h"
#include "clap/factory.h"
#include "plugin/analyzer_factory.h"

#if defined(_WIN32)
#define QARN_EXPORT __declspec(dllexport)
#else
#define QARN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

const char* const kFeatures[] = {"audio-effect", "analyzer", "stereo", nullptr};

const clap::ModuleInfo kModule = {
    {createAnalyzer, Scope::choiceCount, Scope::choiceOf},
    {clap::kVersion, "com.halvorix.qarn-analyzer", Scope::kEffectName, "Halvorix", "", "", "", QARN_VERSION_STRING,
     "Real-time stereo audio analyzer", kFeatures},
};
const clap::Module kFactory(kModule);

}  // namespace

extern "C" QARN_EXPORT const clap::PluginEntry clap_entry = {
    clap::kVersion,
    clap::moduleInit,
    clap::moduleDeinit,
    [](const char* id) { return kFactory.factory(id); },
};
