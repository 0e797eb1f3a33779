/*
 * Turns text such as "480:on:1:60:100, 960:off:1:60:0" into frame-stamped three-byte MIDI messages
 * and hands them to a plugin block by block as a VST event list. parseMidiEvents splits on commas
 * and decodes each item with parseOne. readMidiFile sends each line, minus its '#' comment,
 * through parseMidiEvents and prefixes any error with the path and line number. MidiSchedule sorts
 * the events by frame once. Each call to block then takes the events below the block's end,
 * starting where the last call stopped, because next_ only moves forward.
 */
#include "midi_events.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace host {

namespace {

// Empty fields are kept: "a::b" gives three parts and "" gives one empty part, so field counts
// match what was typed.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            return parts;
        start = p + 1;
    }
}

// Returns empty for text made only of spaces, tabs or CRs, which lets callers skip blank items and
// lines.
std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Fails unless strtoll consumes the whole string, so "12x" is rejected; with base 16, "FF" gives
// 255.
bool number(const std::string& s, long long lo, long long hi, long long& out, int base = 10) {
    if (s.empty())
        return false;
    char* end = nullptr;
    out = std::strtoll(s.c_str(), &end, base);
    return *end == 0 && out >= lo && out <= hi;
}

bool parseOne(const std::string& text, MidiEvent& e, std::string& error) {
    const std::vector<std::string> f = split(text, ':');
    auto bad = [&](const char* why) {
        error = "bad MIDI event \"" + text + "\": " + why;
        return false;
    };
    if (f.size() < 3)
        return bad("expected FRAME:KIND:...");
    long long frame = 0, ch = 0, a = 0, b = 0;
    // The frame is capped at 2^40.
    if (!number(f[0], 0, 1LL << 40, frame))
        return bad("frame must be a whole number");
    e.frame = frame;
    const std::string& kind = f[1];
    if (kind == "raw") {
        if (f.size() != 5)
            return bad("raw needs three hex bytes");
        for (int i = 0; i < 3; ++i) {
            if (!number(f[2 + i], 0, 255, a, 16))
                return bad("raw bytes are hex, 00 .. FF");
            e.bytes[i] = static_cast<std::uint8_t>(a);
        }
        return true;
    }
    if (!number(f[2], 1, 16, ch))
        return bad("channel must be 1 .. 16");
    // pc and bend carry one value after the channel, giving four fields; cc, on and off carry two,
    // giving five.
    const std::size_t args = kind == "pc" || kind == "bend" ? 4 : 5;
    if (f.size() != args)
        return bad("wrong number of fields");
    // A bend value is 14 bits wide; the other kinds take 7-bit data.
    const long long top = kind == "bend" ? 16383 : 127;
    if (!number(f[3], 0, top, a) || (args == 5 && !number(f[4], 0, 127, b)))
        return bad("value out of range");
    std::uint8_t status;
    if (kind == "cc")
        status = 0xB0;
    else if (kind == "pc")
        status = 0xC0;
    else if (kind == "on")
        status = 0x90;
    else if (kind == "off")
        status = 0x80;
    else if (kind == "bend")
        status = 0xE0;
    else
        return bad("kind must be cc, pc, on, off, bend or raw");
    // Channel 1 .. 16 becomes the low nibble 0 .. 15, so "on" on channel 10 gives 0x90 | 9 = 0x99.
    e.bytes[0] = static_cast<std::uint8_t>(status | (ch - 1));
    if (kind == "bend") {
        // The 14-bit value is split into its low then high seven bits: 8192 gives 0 and 64.
        e.bytes[1] = static_cast<std::uint8_t>(a & 127);
        e.bytes[2] = static_cast<std::uint8_t>(a >> 7);
    } else {
        e.bytes[1] = static_cast<std::uint8_t>(a);
        e.bytes[2] = static_cast<std::uint8_t>(b);
    }
    return true;
}

}  // namespace

bool parseMidiEvents(const std::string& text, std::vector<MidiEvent>& out, std::string& error) {
    for (const std::string& part : split(text, ',')) {
        const std::string item = trim(part);
        if (item.empty())
            continue;
        MidiEvent e;
        if (!parseOne(item, e, error))
            return false;
        out.push_back(e);
    }
    return true;
}

bool readMidiFile(const std::string& path, std::vector<MidiEvent>& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // A line holding only a comment becomes empty and adds no events.
        line = line.substr(0, line.find('#'));
        if (!parseMidiEvents(line, out, error)) {
            error = path + ":" + std::to_string(n) + ": " + error;
            return false;
        }
    }
    return true;
}

MidiSchedule::MidiSchedule(std::vector<MidiEvent> events) : events_(std::move(events)) {
    // Stable, so events on the same frame keep their input order, for example a note off written
    // before a note on.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
}

vst::VstEvents* MidiSchedule::block(std::int64_t start, int frames) {
    std::size_t end = next_;
    while (end < events_.size() && events_[end].frame < start + frames) ++end;
    if (end == next_)
        return nullptr;
    // midi_ and list_ are members, so the returned list stays valid until the next call refills
    // them.
    midi_.assign(end - next_, vst::VstMidiEvent{});
    for (std::size_t i = 0; i < midi_.size(); ++i) {
        const MidiEvent& e = events_[next_ + i];
        vst::VstMidiEvent& m = midi_[i];
        m.type = vst::kVstMidiType;
        m.byteSize = sizeof m;
        m.deltaFrames = static_cast<std::int32_t>(e.frame - start);
        m.flags = 1;  // kVstMidiEventIsRealtime
        for (int k = 0; k < 3; ++k) m.midiData[k] = static_cast<char>(e.bytes[k]);
    }
    // The buffer is zero-filled and holds the header plus one pointer per event.
    list_.assign(sizeof(vst::VstEvents) + midi_.size() * sizeof(vst::VstEvent*), 0);
    auto* list = reinterpret_cast<vst::VstEvents*>(list_.data());
    list->numEvents = static_cast<std::int32_t>(midi_.size());
    // The list is longer than the declared two slots: index through a pointer.
    vst::VstEvent** slots = list->events;
    for (std::size_t i = 0; i < midi_.size(); ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&midi_[i]);
    // Advances only after the list is built, so the next block starts at the first event not yet
    // delivered.
    next_ = end;
    return list;
}

}  // namespace host
