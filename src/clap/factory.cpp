#include "clap/factory.h"

#include <cstring>
#include <new>

namespace clap {

Module::Module(const ModuleInfo& info)
    : table_{
          [](const PluginFactory* f) -> std::uint32_t { return f ? 1 : 0; },
          [](const PluginFactory* f, std::uint32_t index) -> const PluginDescriptor* {
              return f && index == 0 ? &of(f).info_->descriptor : nullptr;
          },
          // Main thread. A host of an incompatible version, or another id,
          // gets nothing; the instance is not yet initialized.
          [](const PluginFactory* f, const Host* host, const char* id) -> const Plugin* {
              if (!f || !host || !id || !compatible(host->clapVersion))
                  return nullptr;
              const ModuleInfo& m = *of(f).info_;
              if (std::strcmp(id, m.descriptor.id) != 0)
                  return nullptr;
              Adapter* a = new (std::nothrow) Adapter(host, &m.descriptor, m.plug);
              return a ? a->plugin() : nullptr;
          },
      },
      info_(&info) {}

const void* Module::factory(const char* factoryId) const {
    if (!factoryId || std::strcmp(factoryId, kPluginFactoryId) != 0)
        return nullptr;
    return &table_;
}

}  // namespace clap
