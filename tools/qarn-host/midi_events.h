// MIDI events for a run, from the command line or an event file, and their
// delivery block by block through effProcessEvents.
//
// One event: FRAME:KIND:ARGS with channel CH 1 .. 16
//   FRAME:cc:CH:CONTROLLER:VALUE    control change
//   FRAME:pc:CH:PROGRAM             program change
//   FRAME:on:CH:NOTE:VELOCITY       note on
//   FRAME:off:CH:NOTE:VELOCITY      note off
//   FRAME:bend:CH:VALUE             pitch bend, 0 .. 16383 (8192 = centre)
//   FRAME:raw:S:D1:D2               three bytes in hex
// An event file holds one event per line; '#' starts a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vst/vst24.h"

namespace host {

struct MidiEvent {
    std::int64_t frame = 0;
    std::uint8_t bytes[3] = {};
};

// Appends the events of `text` (one or more, separated by commas).
bool parseMidiEvents(const std::string& text, std::vector<MidiEvent>& out, std::string& error);
bool readMidiFile(const std::string& path, std::vector<MidiEvent>& out, std::string& error);

// Hands out the events that fall into each block, in frame order.
class MidiSchedule {
public:
    explicit MidiSchedule(std::vector<MidiEvent> events);
    // The events of frames [start, start + frames) with deltaFrames relative
    // to start, or null when there are none. Valid until the next call.
    vst::VstEvents* block(std::int64_t start, int frames);
    std::size_t remaining() const { return events_.size() - next_; }

private:
    std::vector<MidiEvent> events_;
    std::size_t next_ = 0;
    std::vector<vst::VstMidiEvent> midi_;
    std::vector<unsigned char> list_;
};

}  // namespace host
