// Chunks: the byte format of host state, presets and the defaults file.
// Placeholder until the state work lands: chunks are empty and ignored.
#include "core/plug.h"

namespace Ombrik {

std::int32_t Plug::getChunk(void** data, bool) {
    chunk_.clear();
    *data = chunk_.data();
    return 0;
}

std::int32_t Plug::setChunk(const void*, std::int64_t, bool) { return 0; }

void Plug::loadFactoryBank() { snapshotAllPrograms(); }

void Plug::snapshotDefaults() {
    for (std::uint32_t i = 0; i < params_.count(); ++i) params_[i].defaultValue = params_[i].get();
}

std::string Plug::defaultsPath() const { return {}; }
bool Plug::saveDefaults() { return false; }
void Plug::loadDefaults() {}

}  // namespace Ombrik
