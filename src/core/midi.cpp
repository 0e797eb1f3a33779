// MIDI input and MIDI learn. The event and controller handlers run on the
// audio thread: no allocation, no lock, no wait. learn, unlearn and
// cancelLearn run on the GUI thread; the two sides share only learnIndex
// (the audio side clears it by compare-and-swap) and the slots' midiKey
// (single aligned stores). A mapping learned or removed is told to the
// host as audioMasterUpdateDisplay from the thread it happened on (the
// VST 3 and CLAP rooms carry it to their UI thread).
#include "core/plug.h"

#include <cstring>

namespace Ombrik {

namespace {

constexpr std::uint8_t kNoRelease = 0xFF;
constexpr int kReleaseVelocity = 100;

// A controller's key: the control-change status without its channel, and
// the controller number, sign-extended from 16 bits as chunks store it.
std::int32_t controllerKey(int controller) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((0xB0 << 8) | controller));
}

}  // namespace

void Plug::handleEvent(const vst::VstEvent* event) {
    if (!event || event->type != vst::kVstMidiType) return;
    const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
    const int status = static_cast<unsigned char>(midi->midiData[0]) & 0xF0;
    // Data bytes are 7 bits; masking keeps a malformed byte from indexing
    // beyond the 128 notes.
    const int d1 = midi->midiData[1] & 0x7F;
    const int d2 = midi->midiData[2] & 0x7F;
    switch (status) {
        case 0x80:
            if (sustainHeld_)
                pendingRelease_[d1] = static_cast<std::uint8_t>(d2);
            else
                noteOff(d1, d2);
            break;
        case 0x90:
            if (d2 > 0) {
                noteOn(d1, d2);
                pendingRelease_[d1] = kNoRelease;
            } else if (sustainHeld_) {
                pendingRelease_[d1] = kReleaseVelocity;
            } else {
                noteOff(d1, kReleaseVelocity);
            }
            break;
        case 0xB0: handleController(d1, d2); break;
        case 0xC0:
            setProgram(d1 % numPrograms());
            callHost(vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
            break;
        case 0xE0: {
            const int v = d2 * 128 + d1;
            const double range = (bendRange_ & 127) * 0.01 + (bendRange_ >> 7);
            bendSemitones_ = (v * 6.103888176768602e-5 * 2.0 - 1.0) * range;
            break;
        }
        default: break;
    }
}

void Plug::handleController(int c, int v) {
    // Bank select, the LSBs of 0 .. 31 other than data entry, and the
    // increment/decrement and NRPN numbers are never ours.
    if (c == 0 || (c >= 32 && c <= 63 && c != 38) || (c >= 96 && c <= 99)) return;
    switch (c) {
        case 100: rpnNumber_ = static_cast<std::uint16_t>((rpnNumber_ & 0x3F80) | v); return;
        case 101: rpnNumber_ = static_cast<std::uint16_t>((rpnNumber_ & 0x7F) | (v << 7)); return;
        case 6:
            if (rpnNumber_ == 0) bendRange_ = static_cast<std::uint16_t>((bendRange_ & 0x7F) | (v << 7));
            return;
        case 38:
            if (rpnNumber_ == 0) bendRange_ = static_cast<std::uint16_t>((bendRange_ & 0x3F80) | v);
            return;
        case 64:
            if (v >= 64) {
                sustainHeld_ = true;
            } else if (sustainHeld_) {
                for (int note = 0; note < 128; ++note) {
                    if (pendingRelease_[note] == kNoRelease) continue;
                    const int velocity = pendingRelease_[note];
                    pendingRelease_[note] = kNoRelease;
                    noteOff(note, velocity);
                }
                sustainHeld_ = false;
            }
            return;
        case 120: reset(); return;
        case 121:
        case 122: return;
        default: break;
    }
    if (c >= 123) {
        for (int note = 0; note < 128; ++note) noteOff(note, kReleaseVelocity);
        sustainHeld_ = false;
        std::memset(pendingRelease_, kNoRelease, sizeof pendingRelease_);
        return;
    }

    const std::int32_t key = controllerKey(c);
    std::int32_t armed = learnIndex_.load(std::memory_order_acquire);
    if (armed != -1) {
        if (params_.valid(armed)) {
            for (std::uint32_t i = 0; i < params_.count(); ++i)
                if (params_[i].midiKey.load(std::memory_order_relaxed) == key)
                    params_[i].midiKey.store(-1, std::memory_order_relaxed);
            params_[static_cast<std::uint32_t>(armed)].midiKey.store(key, std::memory_order_relaxed);
        }
        // Only clear the request we acted on: a newer learn that the GUI
        // made in between stays armed.
        learnIndex_.compare_exchange_strong(armed, -1, std::memory_order_acq_rel);
        // A new mapping is a change to save: the host marks its project.
        if (params_.valid(armed)) callHost(vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    }

    constexpr float c126 = 1.0f / 126.0f;
    constexpr float c127 = 1.0f / 127.0f;
    for (std::uint32_t i = 0; i < params_.count(); ++i) {
        ParamSlot& slot = params_[i];
        if (slot.midiKey.load(std::memory_order_relaxed) != key) continue;
        float value;
        if (slot.flags & ParamCentred)
            value = static_cast<float>(v >= 64 ? v - 1 : v) * c126;  // 63 and 64 both give 0.5
        else
            value = static_cast<float>(v) * c127;
        params_.set(i, value);
        paramsPending_ = true;  // the next sub-block reports the change to process
        return;
    }
    unmappedController(key & 0xFFFF, static_cast<float>(v) * c127);
}

void Plug::learn(int index) {
    if (params_.valid(index)) learnIndex_.store(index, std::memory_order_release);
}

void Plug::unlearn(int index) {
    learnIndex_.store(-1, std::memory_order_release);
    if (!params_.valid(index)) return;
    // Only a mapping that was there is a change the host hears of.
    if (params_[static_cast<std::uint32_t>(index)].midiKey.exchange(-1, std::memory_order_relaxed) != -1)
        callHost(vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
}

void Plug::cancelLearn() { learnIndex_.store(-1, std::memory_order_release); }

std::uint32_t Plug::getMidiMapping(int index) const {
    if (!params_.valid(index)) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(params_[static_cast<std::uint32_t>(index)].midiKey.load(std::memory_order_relaxed));
}

}  // namespace Ombrik
