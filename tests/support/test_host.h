// A recording VST 2.4 host callback for unit tests: answers the version and
// time requests and records automation and edit gestures.
#pragma once

#include "vst/vst24.h"

#include <string>
#include <vector>

namespace testing_support {

struct HostLog {
    struct Call {
        int opcode;
        int index;
        float opt;
        std::intptr_t value;
    };
    std::vector<Call> calls;
    vst::VstTimeInfo time{};
    bool answerTime = false;
    std::intptr_t sizeWindowAnswer = 0;  // audioMasterSizeWindow's
    std::intptr_t version = vst::kVstVersion;
};

// The callback reads the log of the most recent TestHost; tests run serially.
HostLog& currentHostLog();
vst::AudioMasterCallback testHostCallback();

class TestHost {
public:
    TestHost() { currentHostLog() = HostLog{}; }
    HostLog& log() { return currentHostLog(); }
    vst::AudioMasterCallback callback() { return testHostCallback(); }
};

// A VstEvents list that owns its MIDI events.
class EventList {
public:
    void add(int deltaFrames, unsigned char status, unsigned char d1 = 0, unsigned char d2 = 0) {
        vst::VstMidiEvent e{};
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof e;
        e.deltaFrames = deltaFrames;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(d1);
        e.midiData[2] = static_cast<char>(d2);
        events_.push_back(e);
    }
    vst::VstEvents* get() {
        storage_.assign(sizeof(vst::VstEvents) + events_.size() * sizeof(void*), 0);
        auto* list = reinterpret_cast<vst::VstEvents*>(storage_.data());
        list->numEvents = static_cast<int>(events_.size());
        // The list is longer than the two declared slots; index through a pointer.
        vst::VstEvent** slots = list->events;
        for (std::size_t i = 0; i < events_.size(); ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&events_[i]);
        return list;
    }

private:
    std::vector<vst::VstMidiEvent> events_;
    std::vector<unsigned char> storage_;
};

}  // namespace testing_support
