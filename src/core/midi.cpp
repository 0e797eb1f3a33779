// MIDI input and MIDI learn. Audio thread unless noted.
// Placeholder until the MIDI work lands: notes reach the hooks, nothing else.
#include "core/plug.h"

namespace Ombrik {

void Plug::handleEvent(const vst::VstEvent* event) {
    if (!event || event->type != vst::kVstMidiType) return;
    const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
    const int status = static_cast<unsigned char>(midi->midiData[0]) & 0xF0;
    const int d1 = midi->midiData[1] & 0x7F;
    const int d2 = midi->midiData[2] & 0x7F;
    if (status == 0x90 && d2 > 0) noteOn(d1, d2);
    else if (status == 0x80 || status == 0x90) noteOff(d1, status == 0x80 ? d2 : 100);
    else if (status == 0xB0) handleController(d1, d2);
}

void Plug::handleController(int, int) {}

void Plug::learn(int index) {
    if (params_.valid(index)) learnIndex_.store(index, std::memory_order_release);
}
void Plug::unlearn(int index) {
    if (params_.valid(index)) params_[static_cast<std::uint32_t>(index)].midiKey.store(-1);
    learnIndex_.store(-1, std::memory_order_release);
}
void Plug::cancelLearn() { learnIndex_.store(-1, std::memory_order_release); }
std::uint32_t Plug::getMidiMapping(int index) const {
    if (!params_.valid(index)) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(params_[static_cast<std::uint32_t>(index)].midiKey.load());
}

}  // namespace Ombrik
