// Older Linux hosts look the entry up as `main`. C++ forbids a function of
// that name with this signature, so the alias gets its symbol name from asm.
#include "vst/vst24.h"

extern "C" vst::AEffect* VSTPluginMain(vst::AudioMasterCallback master);

extern "C" __attribute__((visibility("default"))) vst::AEffect* qarnMainAlias(vst::AudioMasterCallback master) __asm__(
    "main");

extern "C" vst::AEffect* qarnMainAlias(vst::AudioMasterCallback master) {
    // A module run as a program would be handed argc here; no host passes null.
    if (!master) return nullptr;
    return VSTPluginMain(master);
}
