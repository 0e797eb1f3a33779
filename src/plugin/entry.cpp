// The module's exported entry point.
#include "core/plug.h"
#include "plugin/analyzer_factory.h"

#if defined(_WIN32)
#define QARN_EXPORT __declspec(dllexport)
#else
#define QARN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" QARN_EXPORT vst::AEffect* VSTPluginMain(vst::AudioMasterCallback master) {
    return Ombrik::createEffect(master, createAnalyzer);
}
