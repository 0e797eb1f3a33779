#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "analyzer/scope.h"
#include "support/test_host.h"

namespace {

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override { effect = Ombrik::createEffect(host.callback(), createScope); }
    void TearDown() override {
        if (effect) effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    }
    std::intptr_t call(int opcode, int index = 0, std::intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::string text(int opcode, int index = 0) {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        buffer[255] = 0;
        call(opcode, index, 0, buffer);
        return buffer;
    }

    testing_support::TestHost host;
    vst::AEffect* effect = nullptr;
};

}  // namespace

TEST_F(Dispatcher, RecordValues) {
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, vst::kEffectMagic);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 13);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    // no editor object yet, so the has-editor bit of 0x1031 is clear
    EXPECT_EQ(effect->flags, 0x1030);
    EXPECT_EQ(effect->uniqueID, Ombrik::uniqueIdFor("Qarn Analyzer"));
    EXPECT_EQ(effect->version, 1);
    EXPECT_EQ(effect->ioRatio, 1.0f);
    EXPECT_NE(effect->object, nullptr);
}

TEST_F(Dispatcher, NumericAnswers) {
    struct Case {
        int opcode;
        int index;
        std::intptr_t value;
        std::intptr_t answer;
    } cases[] = {
        {vst::effOpen, 0, 0, 0},
        {vst::effGetProgram, 0, 0, 0},
        {vst::effGetVu, 0, 0, 0},
        {vst::effIdentify, 0, 0, 0x4E764566},
        {vst::effCanBeAutomated, 0, 0, 1},
        {vst::effCanBeAutomated, 999, 0, 1},
        {vst::effGetNumProgramCategories, 0, 0, 1},
        {vst::effConnectInput, 0, 0, 1},
        {vst::effConnectOutput, 0, 0, 1},
        {vst::effGetPlugCategory, 0, 0, 0},
        {vst::effGetVendorVersion, 0, 0, 0},
        {vst::effGetTailSize, 0, 0, 0},
        {vst::effKeysRequired, 0, 0, 1},
        {vst::effGetVstVersion, 0, 0, 2400},
        {vst::effEditKeyDown, 0, 0, 0},
        {vst::effEditKeyUp, 0, 0, 0},
        {vst::effGetCurrentMidiProgram, 0, 0, -1},
        {vst::effSetTotalSampleToProcess, 0, 4321, 4321},
        {vst::effSetProcessPrecision, 0, 1, 0},
        {vst::effGetNumMidiInputChannels, 0, 0, 0},
        {vst::effGetNumMidiOutputChannels, 0, 0, 0},
        {vst::effEditGetRect, 0, 0, 0},
        {vst::effEditOpen, 0, 0, 0},
        {vst::effVendorSpecific, 0x73744341, 0x57686565, 0},
        {vst::effVendorSpecific, 1, 2, 0},
        {vst::effProcessEvents, 0, 0, 1},
        {-1, 0, 0, 0},
        {80, 0, 0, 0},
        {1 << 30, 0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.opcode, c.index, c.value), c.answer) << "opcode " << c.opcode;
}

TEST_F(Dispatcher, TextAnswers) {
    EXPECT_EQ(text(vst::effGetEffectName), "Qarn Analyzer");
    EXPECT_EQ(text(vst::effGetVendorString), "Halvorix");
    EXPECT_EQ(text(vst::effGetProductString), "Halvorix Qarn Analyzer");
    EXPECT_EQ(text(vst::effGetProgramName), "Init 1");
    EXPECT_EQ(text(vst::effGetParamName, 0), "freq");
    EXPECT_EQ(text(vst::effGetParamName, 13), "**");
    EXPECT_EQ(text(vst::effGetParamLabel, 0), "");
    EXPECT_EQ(text(vst::effGetParamDisplay, 0), "log");
    EXPECT_EQ(text(vst::effGetParamDisplay, -1), "");
    char name[64] = {};
    EXPECT_EQ(call(vst::effGetProgramNameIndexed, 0, 0, name), 1);
    EXPECT_STREQ(name, "Init 1");
    EXPECT_EQ(call(vst::effGetProgramNameIndexed, 1, 0, name), 0);
    EXPECT_EQ(call(vst::effGetProgramNameIndexed, -1, 0, name), 0);
    call(vst::effSetProgramName, 0, 0, const_cast<char*>("A name that is far longer than allowed"));
    EXPECT_EQ(text(vst::effGetProgramName), "A name that is far long");
}

TEST_F(Dispatcher, CanDoStringsMatchWhole) {
    struct Case {
        const char* s;
        std::intptr_t answer;
    } cases[] = {
        {"receiveVstMidiEvent", 1}, {"receiveVstEvents", 1}, {"canDoReceiveVstTimeInfo", 1},
        {"sendVstMidiEvent", 0},    {"sendVstEvents", 0},    {"receiveVstEvent", 0},
        {"receiveVstEventsX", 0},   {"", 0},                 {"bypass", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(call(vst::effCanDo, 0, 0, const_cast<char*>(c.s)), c.answer) << c.s;
    EXPECT_EQ(call(vst::effCanDo, 0, 0, nullptr), 0);
}

TEST_F(Dispatcher, PinProperties) {
    // The host's record holds leftovers; a filled record carries none of them.
    constexpr unsigned char kJunk = 0xA5;
    for (int opcode : {vst::effGetInputProperties, vst::effGetOutputProperties}) {
        for (int index = -1; index <= 2; ++index) {
            vst::VstPinProperties pin;
            std::memset(&pin, kJunk, sizeof pin);
            const std::intptr_t r = call(opcode, index, 0, &pin);
            const auto* bytes = reinterpret_cast<const unsigned char*>(&pin);
            if (index == 0 || index == 1) {
                EXPECT_EQ(r, 1);
                EXPECT_STREQ(pin.label, index ? "Main R" : "Main L");
                EXPECT_EQ(pin.flags, 3);
                EXPECT_EQ(pin.arrangementType, 0);
                // Everything after the label's text and after flags and
                // arrangement type (short label, reserved bytes) is zero.
                int leftovers = 0;
                for (std::size_t i = std::strlen(pin.label); i < sizeof pin; ++i)
                    leftovers += bytes[i] != 0 && (i < offsetof(vst::VstPinProperties, flags) ||
                                                   i >= offsetof(vst::VstPinProperties, shortLabel));
                EXPECT_EQ(leftovers, 0) << "opcode " << opcode << " pin " << index;
            } else {
                EXPECT_EQ(r, 0) << index;
                for (std::size_t i = 0; i < sizeof pin; ++i) ASSERT_EQ(bytes[i], kJunk) << index;  // untouched
            }
        }
        EXPECT_EQ(call(opcode, 0, 0, nullptr), 0);
    }
}

TEST_F(Dispatcher, NullPointersGetSafeAnswers) {
    auto chunk = [&] {
        void* data = nullptr;
        const auto size = call(vst::effGetChunk, 0, 0, &data);
        return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    const std::string before = chunk();
    const std::string name = text(vst::effGetProgramName);
    // Opcodes whose answer comes from what ptr points at or to: without it, 0.
    const std::set<int> needPointer = {vst::effGetChunk,          vst::effSetChunk,
                                       vst::effCanDo,             vst::effGetProgramNameIndexed,
                                       vst::effGetInputProperties, vst::effGetOutputProperties,
                                       vst::effEditGetRect,       vst::effGetSpeakerArrangement};
    for (int opcode = 0; opcode < 80; ++opcode) {
        if (opcode == vst::effClose) continue;
        const auto a = call(opcode, 0, 0, nullptr, 0.0f);
        // value doubles as a pointer for effGetSpeakerArrangement
        const auto b = call(opcode, -7, opcode == vst::effGetSpeakerArrangement ? 0 : -1, nullptr, -1.0f);
        if (needPointer.count(opcode)) {
            EXPECT_EQ(a, 0) << "opcode " << opcode;
            EXPECT_EQ(b, 0) << "opcode " << opcode;
        }
    }
    // Nothing the host could see has changed.
    EXPECT_EQ(chunk(), before);
    EXPECT_EQ(text(vst::effGetProgramName), name);
}

TEST_F(Dispatcher, SpeakerArrangementPointersAreCleared) {
    void* in = &in;
    void* out = &out;
    EXPECT_EQ(call(vst::effGetSpeakerArrangement, 0, reinterpret_cast<std::intptr_t>(&in), &out), 0);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Dispatcher, SampleRateAndBlockSizeTogether) {
    call(vst::effSetBlockSizeAndSampleRate, 0, 256, nullptr, 96000.0f);
    auto* plug = static_cast<Ombrik::Plug*>(effect->object);
    EXPECT_EQ(plug->getBlockSize(), 256);
    EXPECT_EQ(plug->getSampleRate(), 96000.0f);
    call(vst::effSetSampleRate, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(plug->getSampleRate(), 96000.0f);
}

TEST_F(Dispatcher, PassesAudioThroughBitExactly) {
    call(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    call(vst::effSetBlockSize, 0, 64);
    call(vst::effMainsChanged, 0, 1);
    std::vector<float> l(200), r(200), ol(200, 3.0f), or_(200, 3.0f);
    for (int i = 0; i < 200; ++i) {
        l[i] = static_cast<float>(i) * 0.001f - 0.1f;
        r[i] = -l[i] * 0.3f;
    }
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), or_.data()};
    // Each call's output starts as a sentinel, so nothing an earlier call
    // wrote can pass for this one's; past n it stays untouched.
    auto expected = [](const std::vector<float>& src, int n) {
        std::vector<float> v(200, 3.0f);
        std::copy(src.begin(), src.begin() + n, v.begin());
        return v;
    };
    for (int n : {64, 0, 17, 119}) {  // 119 > block size: run in pieces
        std::fill(ol.begin(), ol.end(), 3.0f);
        std::fill(or_.begin(), or_.end(), 3.0f);
        effect->processReplacing(effect, in, out, n);
        EXPECT_EQ(ol, expected(l, n)) << n;
        EXPECT_EQ(or_, expected(r, n)) << n;
    }
    std::vector<float> acc(200, 1.0f), acc2(200, 2.0f);
    float* accOut[2] = {acc.data(), acc2.data()};
    effect->process(effect, in, accOut, 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(acc[i], 1.0f + l[i]);
        EXPECT_EQ(acc2[i], 2.0f + r[i]);
    }
    EXPECT_EQ(acc[64], 1.0f);
    EXPECT_EQ(acc2[64], 2.0f);
    call(vst::effMainsChanged, 0, 0);
}
