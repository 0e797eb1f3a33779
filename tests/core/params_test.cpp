#include "analyzer/scope.h"
#include "core/params.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using Ombrik::quantize;

TEST(Quantize, StoresValuesOnTheGrid) {
    struct Case {
        float in;
        float out;
    } cases[] = {
        {0.5f, 0.5f},
        {1.0f, 1.0f},
        {1.5f, 1.0f},
        {-0.5f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 1.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f},
        {0.0f, 0.0f},
        {-0.0f, 0.0f},  // on the grid, but stored without its sign
        {0.3f, static_cast<float>(static_cast<int>(0.3f * 64001.0f)) * 1.5625e-5f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quantize(c.in), c.out) << c.in;
        EXPECT_FALSE(std::signbit(quantize(c.in))) << c.in;
    }
}

TEST(Quantize, EveryStoredValueEncodesToItselfAndStaysPut) {
    for (int k = 0; k <= 64000; ++k) {
        const float v = quantize(static_cast<float>(k) / 64000.0f);
        ASSERT_EQ(static_cast<float>(Ombrik::encodeStep(v)) * 1.5625e-5f, v) << k;
        ASSERT_EQ(quantize(v), v) << k;  // storing a stored value again never creeps
    }
}

namespace {

// Refuses deliveries until told otherwise, and records what arrives.
struct RecordingEditor : Ombrik::IParamNotify {
    bool accept = false;
    std::vector<std::pair<int, float>> got;
    bool parameterChanged(int index, float value) override {
        if (!accept) return false;
        got.emplace_back(index, value);
        return true;
    }
    bool publishDisplayData(const void*) override { return true; }
    bool isEditorOpen() override { return false; }
};

}  // namespace

class ParamModel : public ::testing::Test {
protected:
    testing_support::TestHost host;
    Scope plug{host.callback()};
};

TEST_F(ParamModel, OutOfRangeIndicesGetSafeAnswers) {
    char text[64];
    for (std::int64_t index : {std::int64_t{13}, std::int64_t{-1}, std::int64_t{1} << 40}) {
        EXPECT_EQ(plug.getParameter(index), 0.0f);
        std::strcpy(text, "junk");
        plug.getParameterDisplay(index, text);
        EXPECT_STREQ(text, "");
        plug.getParameterName(index, text);
        EXPECT_STREQ(text, "**");
        plug.getParameterLabel(index, text);
        EXPECT_STREQ(text, "");
        plug.setParameter(index, 0.5f);  // ignored, no crash
        plug.setParameterAutomated(index, 0.5f);
    }
    EXPECT_TRUE(host.log().calls.empty());
}

TEST_F(ParamModel, NegativeZeroIsStoredAsZero) {
    plug.setParameter(3, 0.5f);
    plug.setParameter(3, -0.0f);
    EXPECT_EQ(plug.getParameter(3), 0.0f);
    EXPECT_FALSE(std::signbit(plug.getParameter(3)));
}

TEST_F(ParamModel, AutomatedChangesReachTheHost) {
    plug.setParameterAutomated(3, 0.7f);
    ASSERT_EQ(host.log().calls.size(), 1u);
    EXPECT_EQ(host.log().calls[0].opcode, vst::audioMasterAutomate);
    EXPECT_EQ(host.log().calls[0].index, 3);
    EXPECT_EQ(host.log().calls[0].opt, 0.7f);
    EXPECT_EQ(plug.getParameter(3), quantize(0.7f));
    plug.beginEdit(4);
    plug.endEdit(4);
    EXPECT_EQ(host.log().calls[1].opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(host.log().calls[2].opcode, vst::audioMasterEndEdit);
}

TEST_F(ParamModel, SyncReportsEverythingFirstThenOnlyChanges) {
    EXPECT_TRUE(plug.syncCooked());
    for (int i = 0; i < 13; ++i) EXPECT_EQ(plug.params()[i].changed, 1) << i;
    EXPECT_FALSE(plug.syncCooked());
    plug.setParameter(5, 1.0f);
    EXPECT_TRUE(plug.syncCooked());
    for (int i = 0; i < 13; ++i) EXPECT_EQ(plug.params()[i].changed, i == 5 ? 1 : 0) << i;
    // resume forces a full report again, without moving any value
    plug.resume();
    EXPECT_TRUE(plug.syncCooked());
    for (int i = 0; i < 13; ++i) EXPECT_EQ(plug.params()[i].changed, 1) << i;
    plug.suspend();
}

TEST_F(ParamModel, RefusedEditorGetsTheLatestValueOnceItAccepts) {
    RecordingEditor editor;
    for (int i = 0; i < 13; ++i) plug.params()[i].editorSeen = -1.0f;
    plug.notifyEditor(&editor);
    plug.setParameter(2, 0.25f);
    plug.setParameter(2, 1.0f);
    plug.notifyEditor(&editor);
    EXPECT_TRUE(editor.got.empty());
    editor.accept = true;
    plug.notifyEditor(&editor);
    ASSERT_EQ(editor.got.size(), 13u);
    EXPECT_EQ(editor.got[2], std::make_pair(2, 1.0f));
    editor.got.clear();
    plug.notifyEditor(&editor);
    EXPECT_TRUE(editor.got.empty());
}

TEST_F(ParamModel, DisplayTextIsCutToSevenCharacters) {
    char text[64];
    plug.setParameter(Scope::kWeight, 0.5f);  // "6dB/oct"
    plug.getParameterDisplay(Scope::kWeight, text);
    EXPECT_STREQ(text, "6dB/oct");
    plug.setParameter(Scope::kWeight, 0.4f);  // "4.5dB/oct"
    plug.getParameterDisplay(Scope::kWeight, text);
    EXPECT_STREQ(text, "4.5dB/o");
    plug.setParameter(Scope::kPhaseType, 0.5f);  // "left/right"
    plug.getParameterDisplay(Scope::kPhaseType, text);
    EXPECT_STREQ(text, "left/ri");
}

TEST_F(ParamModel, ParameterTextJoinsTheLabelWhenThereIsOne) {
    char text[128];
    plug.getParameterText(Scope::kMode, 0.3f, text);
    EXPECT_STREQ(text, "bargraph");
    plug.params()[Scope::kMode].label = "dB";
    plug.getParameterText(Scope::kMode, 0.3f, text);
    EXPECT_STREQ(text, "bargraph dB");
}
