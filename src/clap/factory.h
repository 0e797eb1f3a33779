// The module's entry functions and its plug-in factory with one
// descriptor. The factory and descriptor are static objects that live as
// long as the module; nothing here is started or must be joined at unload.
#pragma once

#include "clap/plugin.h"

namespace clap {

struct ModuleInfo {
    PlugInfo plug;
    PluginDescriptor descriptor;  // its id, names, version and features
};

// One module's plug-in factory; the entry point keeps it as a static
// object. The host's factory pointer points at this object.
class Module {
public:
    // `info` must outlive the module.
    explicit Module(const ModuleInfo& info);
    // Any thread. The factory for `factoryId`, null for any other id (or none).
    const void* factory(const char* factoryId) const;

private:
    static const Module& of(const PluginFactory* f) { return *reinterpret_cast<const Module*>(f); }

    PluginFactory table_;  // first, so that the factory pointer is the object's
    const ModuleInfo* info_;
};

// Main thread. The module needs nothing of its path (any path, or none,
// is fine) and starts nothing, so deinit has nothing to undo, with or
// without an init before it.
inline bool moduleInit(const char*) {
    return true;
}
inline void moduleDeinit() {}

}  // namespace clap
