// MIDI as a host sends it through effProcessEvents: learning controllers,
// centred parameters, the sustain pedal, program change and pitch bend.
#include "analyzer/scope.h"
#include "state_support.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using state_test::sendCc;
using state_test::sendMidi;
using state_test::StateTest;
using state_test::Events;

namespace {

// Three parameters (the second centred) and every hook recorded.
class HookPlug : public Ombrik::Plug {
public:
    explicit HookPlug(vst::AudioMasterCallback master) : Plug(master, 3, "Hooks") {
        params_[1].flags = Ombrik::ParamCentred;
    }
    void prepare() override {}
    void reset() override { trace.push_back("reset"); }
    bool process(bool changed, const Ombrik::TimingInfo*, double**, double**, int frames) override {
        blocks.push_back({frames, changed, getParameter(0), params_[0].changed != 0});
        return true;
    }
    void formatValue(int, char* text, float) override { text[0] = 0; }
    void programChanged() override { trace.push_back("program"); }
    void noteOn(int note, int velocity) override { trace.push_back(event("on", note, velocity)); }
    void noteOff(int note, int velocity) override { trace.push_back(event("off", note, velocity)); }
    void unmappedController(int key, float value) override {
        trace.push_back("cc " + std::to_string(key) + " " + std::to_string(value));
    }

    static std::string event(const char* what, int a, int b) {
        return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
    }

    struct Block {
        int frames;
        bool paramsChanged;
        float value0;
        bool slotChanged;
    };
    std::vector<Block> blocks;
    std::vector<std::string> trace;
};

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

void send(Ombrik::Plug& plug, std::initializer_list<std::array<int, 3>> messages) {
    Events events;
    for (const auto& m : messages)
        events.add(0, static_cast<unsigned char>(m[0]), static_cast<unsigned char>(m[1]),
                   static_cast<unsigned char>(m[2]));
    sendMidi(plug, events);
}

}  // namespace

class Midi : public StateTest {};

TEST_F(Midi, LearningBindsAControllerFromAnyChannel) {
    Scope plug(host.callback());
    plug.learn(3);
    EXPECT_TRUE(plug.isLearning(3));
    sendCc(plug, 5, 7, 127);
    const std::uint32_t key = plug.getMidiMapping(3);
    EXPECT_EQ(key, 0xFFFFB007u);  // 0xB007, sign-extended as chunks keep it
    EXPECT_EQ(((key >> 8) & 15) + 1, 1u);  // the editor's "chan:1"
    EXPECT_EQ(key & 255, 7u);              // and "cc:7"
    EXPECT_EQ(plug.getParameter(3), 1.0f);  // the teaching message applies at once
    EXPECT_FALSE(plug.isLearning(3));

    for (int channel : {1, 16}) {
        sendCc(plug, channel, 7, 0);
        EXPECT_EQ(plug.getParameter(3), 0.0f) << channel;
        sendCc(plug, channel, 7, 127);
        EXPECT_EQ(plug.getParameter(3), 1.0f) << channel;
    }

    // learning the same controller for another parameter moves it
    plug.learn(5);
    plug.learn(3);  // a newer request replaces the armed one
    plug.learn(5);
    sendCc(plug, 1, 7, 0);
    EXPECT_EQ(plug.getMidiMapping(3), 0xFFFFFFFFu);
    EXPECT_EQ(plug.getMidiMapping(5), 0xFFFFB007u);
    sendCc(plug, 1, 7, 127);
    EXPECT_EQ(plug.getParameter(3), 1.0f);
    EXPECT_EQ(plug.getParameter(5), 1.0f);

    // cancel and unlearn
    plug.learn(8);
    plug.cancelLearn();
    sendCc(plug, 1, 9, 127);
    EXPECT_EQ(plug.getMidiMapping(8), 0xFFFFFFFFu);
    plug.learn(1);
    plug.unlearn(5);
    EXPECT_FALSE(plug.isLearning(1));
    EXPECT_EQ(plug.getMidiMapping(5), 0xFFFFFFFFu);
    // out-of-range indices
    plug.learn(13);
    EXPECT_FALSE(plug.isLearning(13));
    plug.unlearn(13);
    EXPECT_EQ(plug.getMidiMapping(13), 0xFFFFFFFFu);
    EXPECT_EQ(plug.getMidiMapping(-1), 0xFFFFFFFFu);
}

// A mapping learned or removed changes what the project saves: the host
// hears of it (and marks the project), arming or a controller that moves a
// value alone does not.
TEST_F(Midi, MappingChangesAreToldToTheHost) {
    Scope plug(host.callback());
    const auto displayUpdates = [&] {
        int n = 0;
        for (const auto& call : host.log().calls) n += call.opcode == vst::audioMasterUpdateDisplay;
        host.log().calls.clear();
        return n;
    };
    plug.learn(3);
    EXPECT_EQ(displayUpdates(), 0);
    sendCc(plug, 1, 7, 100);
    EXPECT_EQ(displayUpdates(), 1) << "learned";
    sendCc(plug, 1, 7, 10);
    EXPECT_EQ(displayUpdates(), 0) << "a mapped controller moves a value only";
    plug.unlearn(4);
    EXPECT_EQ(displayUpdates(), 0) << "nothing was mapped";
    plug.unlearn(3);
    EXPECT_EQ(displayUpdates(), 1) << "unlearned";
}

TEST_F(Midi, OnlyTheFreeControllersCanBeLearned) {
    std::string learned, expected;
    for (int c = 0; c < 128; ++c) {
        const bool free = (c >= 1 && c <= 5) || (c >= 7 && c <= 31) || (c >= 65 && c <= 95) || (c >= 102 && c <= 119);
        if (free) expected += std::to_string(c) + " ";
        HookPlug plug(host.callback());
        plug.learn(0);
        sendCc(plug, 1, c, 100);
        if (plug.getMidiMapping(0) != 0xFFFFFFFFu) learned += std::to_string(c) + " ";
        EXPECT_EQ(plug.isLearning(0), !free) << c;  // a refused controller leaves learning armed
    }
    EXPECT_EQ(learned, expected);
}

TEST_F(Midi, MappedValuesAndCentredParameters) {
    HookPlug plug(host.callback());
    plug.learn(0);
    sendCc(plug, 1, 20, 0);
    plug.learn(1);
    sendCc(plug, 1, 21, 0);
    const float c126 = 1.0f / 126.0f, c127 = 1.0f / 127.0f;
    struct Case {
        int value;
        float plain, centred;
    } cases[] = {
        {0, 0.0f, 0.0f},
        {1, Ombrik::quantize(c127), Ombrik::quantize(c126)},
        {63, Ombrik::quantize(63 * c127), 0.5f},
        {64, Ombrik::quantize(64 * c127), 0.5f},
        {65, Ombrik::quantize(65 * c127), Ombrik::quantize(64 * c126)},
        {127, 1.0f, 1.0f},
    };
    host.log().calls.clear();
    for (const Case& c : cases) {
        sendCc(plug, 1, 20, c.value);
        sendCc(plug, 1, 21, c.value);
        EXPECT_EQ(plug.getParameter(0), c.plain) << c.value;
        EXPECT_EQ(plug.getParameter(1), c.centred) << c.value;
    }
    EXPECT_TRUE(host.log().calls.empty());  // mapped controllers do not automate the host

    // an unbound controller reaches the hook with its key as 16 bits
    plug.trace.clear();
    sendCc(plug, 3, 22, 127);
    EXPECT_EQ(join(plug.trace), "cc " + std::to_string(0xB016) + " 1.000000");
}

TEST_F(Midi, LearnedControllerReachesTheNextSubBlock) {
    HookPlug plug(host.callback());
    plug.learn(0);
    sendCc(plug, 1, 7, 0);
    plug.resume();
    sendCc(plug, 1, 1, 0);  // consume the full report after resume
    plug.blocks.clear();
    Events events;
    events.add(10, 0xB0, 7, 127);
    sendMidi(plug, events, 64);
    ASSERT_EQ(plug.blocks.size(), 2u);
    EXPECT_EQ(plug.blocks[0].frames, 10);
    EXPECT_EQ(plug.blocks[0].value0, 0.0f);
    EXPECT_FALSE(plug.blocks[0].slotChanged);
    EXPECT_EQ(plug.blocks[1].frames, 54);
    EXPECT_TRUE(plug.blocks[1].paramsChanged);
    EXPECT_TRUE(plug.blocks[1].slotChanged);
    EXPECT_EQ(plug.blocks[1].value0, 1.0f);
    // an unmapped controller does not trigger another sync
    plug.blocks.clear();
    Events other;
    other.add(10, 0xB0, 8, 127);
    sendMidi(plug, other, 64);
    ASSERT_EQ(plug.blocks.size(), 2u);
    EXPECT_FALSE(plug.blocks[1].paramsChanged);
    plug.suspend();
}

TEST_F(Midi, NotesAndTheSustainPedal) {
    HookPlug plug(host.callback());
    send(plug, {{0x90, 60, 90}, {0x90, 60, 0}, {0x80, 61, 30}});
    EXPECT_EQ(join(plug.trace), "on 60 90, off 60 100, off 61 30");
    plug.trace.clear();
    // pedal down: offs wait for the pedal to come up; a new note-on cancels
    // the wait for its note
    send(plug, {{0xB0, 64, 127}, {0x90, 60, 80}, {0x90, 60, 0}, {0x80, 62, 40}, {0x80, 63, 50}, {0x90, 63, 70}});
    EXPECT_EQ(join(plug.trace), "on 60 80, on 63 70");
    plug.trace.clear();
    send(plug, {{0xB0, 64, 63}});
    EXPECT_EQ(join(plug.trace), "off 60 100, off 62 40");
    plug.trace.clear();
    send(plug, {{0xB0, 64, 0}, {0x80, 64, 10}});  // pedal already up
    EXPECT_EQ(join(plug.trace), "off 64 10");

    // all sound off resets; all notes off releases everything and lifts the pedal
    plug.trace.clear();
    send(plug, {{0xB0, 120, 0}});
    EXPECT_EQ(join(plug.trace), "reset");
    plug.trace.clear();
    send(plug, {{0xB0, 64, 127}, {0x80, 5, 1}, {0xBF, 123, 0}, {0x80, 6, 1}});
    ASSERT_EQ(plug.trace.size(), 129u);
    EXPECT_EQ(plug.trace[0], "off 0 100");
    EXPECT_EQ(plug.trace[127], "off 127 100");
    EXPECT_EQ(plug.trace[128], "off 6 1");  // the pedal no longer holds
}

TEST_F(Midi, ProgramChangeAndPitchBend) {
    HookPlug plug(host.callback());
    host.log().calls.clear();
    send(plug, {{0xC3, 5, 0}});
    EXPECT_EQ(plug.getProgram(), 0);
    EXPECT_EQ(join(plug.trace), "program");
    ASSERT_EQ(host.log().calls.size(), 1u);
    EXPECT_EQ(host.log().calls[0].opcode, vst::audioMasterUpdateDisplay);

    send(plug, {{0xE0, 0, 64}});  // 8192: 2/16383 semitones, just above the centre
    EXPECT_DOUBLE_EQ(plug.bendSemitones(), 1.2207776353534427e-4);
    send(plug, {{0xE0, 0, 0}});
    EXPECT_EQ(plug.bendSemitones(), -2.0);
    send(plug, {{0xE0, 127, 127}});  // 16383
    EXPECT_DOUBLE_EQ(plug.bendSemitones(), 2.0);
    // RPN 0 sets the range: 12 semitones and 50 cents
    send(plug, {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xB0, 38, 50}, {0xE0, 127, 127}});
    EXPECT_DOUBLE_EQ(plug.bendSemitones(), 12.5);
    // with another RPN selected, data entry leaves the range alone
    send(plug, {{0xB0, 100, 1}, {0xB0, 6, 1}, {0xB0, 38, 0}, {0xE0, 127, 127}});
    EXPECT_DOUBLE_EQ(plug.bendSemitones(), 12.5);
    EXPECT_EQ(plug.getMidiMapping(0), 0xFFFFFFFFu);
}

// Hosts load and save state on their GUI thread while MIDI program changes
// arrive on the audio thread. Under ThreadSanitizer any unsynchronised touch
// of the current program or the stored programs is a report.
TEST(MidiThreads, ProgramChangeWhileStateLoadsAndSaves) {
    // A callback that records nothing: the test host's log is not for two threads.
    const vst::AudioMasterCallback quiet = [](vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                                              float) -> std::intptr_t {
        return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
    };
    HookPlug plug(quiet);
    const std::vector<std::uint8_t> bank =
        state_test::ChunkBytes().header().owner("Hooks").value(0, 16000).program(0, "Loaded").current(0).value(0, 32000).b;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        Events events;
        events.add(0, 0xC0, 0, 0);
        while (!done.load()) sendMidi(plug, events);
    });
    for (int k = 0; k < 300; ++k) {
        plug.setChunk(bank.data(), static_cast<std::int64_t>(bank.size()), false);
        void* data = nullptr;
        EXPECT_GT(plug.getChunk(&data, false), 0);
    }
    done = true;
    audio.join();
    EXPECT_EQ(plug.getProgram(), 0);
}
