// Programs: the program store, program switching and names. The host's
// dispatcher thread; setProgram also runs on the audio thread for a MIDI
// program change, so it only copies values and never allocates.
#include "core/plug.h"

#include <cstring>

namespace Ombrik {

void Plug::snapshotProgram(int index) {
    if (index < 0 || index >= numPrograms()) return;
    Program& p = programs_[static_cast<std::size_t>(index)];
    for (std::uint32_t i = 0; i < params_.count(); ++i) p.values[i].store(params_[i].get(), std::memory_order_relaxed);
}

void Plug::snapshotAllPrograms() {
    for (int p = 0; p < numPrograms(); ++p) snapshotProgram(p);
}

void Plug::setProgram(int index) {
    if (index < 0 || index >= numPrograms()) return;
    snapshotProgram(curProgram_.load(std::memory_order_relaxed));
    const Program& p = programs_[static_cast<std::size_t>(index)];
    for (std::uint32_t i = 0; i < params_.count(); ++i)
        if (!(params_[i].flags & ParamGlobal)) setParameter(i, p.values[i].load(std::memory_order_relaxed));
    curProgram_.store(index, std::memory_order_relaxed);
    programChanged();
}

void Plug::setProgramName(const char* name) {
    if (!name) return;
    char* dst = programs_[static_cast<std::size_t>(getProgram())].name;
    std::size_t n = 0;
    while (n < 23 && name[n]) ++n;
    std::memcpy(dst, name, n);
    // All 24 bytes go into chunks: no trace of an older, longer name.
    std::memset(dst + n, 0, 24 - n);
}

void Plug::getProgramName(char* name) const {
    std::memcpy(name, programs_[static_cast<std::size_t>(getProgram())].name, 24);
    name[23] = 0;
}

bool Plug::getProgramNameIndexed(int, int index, char* text) const {
    if (index < 0 || index >= numPrograms()) return false;
    std::memcpy(text, programs_[static_cast<std::size_t>(index)].name, 24);
    text[23] = 0;
    return true;
}

}  // namespace Ombrik
