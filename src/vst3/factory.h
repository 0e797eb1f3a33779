// The module's plug-in factory (IPluginFactory3) with its one audio effect
// class. Any thread; the factory is a static object that lives as long as
// the module, so its reference count is not kept.
#pragma once

#include "vst3/component.h"

namespace vst3 {

struct ModuleInfo {
    PlugInfo plug;
    const char* name;           // the class's name
    const char* vendor;
    const char* version;        // "1.0"
    const char* subCategories;  // "Fx|Analyzer"
};

// The factory for GetPluginFactory. `info` must outlive the module.
FUnknown* pluginFactory(const ModuleInfo& info);

}  // namespace vst3
