#include "analyzer/scope.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ScopeParameters, DisplayTexts) {
    testing_support::TestHost host;
    Scope plug(host.callback());
    struct Case {
        int index;
        float value;
        const char* text;
    } cases[] = {
        {Scope::kWeight, 0.0f, "none"},      {Scope::kWeight, 0.16f, "none"},    {Scope::kWeight, 0.17f, "3dB/oct"},
        {Scope::kWeight, 0.5f, "6dB/oct"},   {Scope::kWeight, 0.99f, "dB(A)"},   {Scope::kWeight, 1.0f, "dB(A)"},
        {Scope::kMode, 0.3f, "bargraph"},    {Scope::kMode, 0.9f, "sonogram"},   {Scope::kMode, 1.0f, "sonogram"},
        {Scope::kPhaseType, 0.66f, "left/right"}, {Scope::kPhaseType, 0.67f, "power"},
        {Scope::kFreeze, 0.5f, "on"},        {Scope::kFreeze, 0.4999f, "off"},
        {Scope::kFreeze, std::numeric_limits<float>::quiet_NaN(), "off"},
        {Scope::kScopeDraw, 0.0f, "phoshor"},  {Scope::kSonogramDraw, 1.0f, "power"},
        {13, 0.25f, "0.25"},
    };
    char text[64];
    for (const Case& c : cases) {
        plug.formatValue(c.index, text, c.value);
        EXPECT_STREQ(text, c.text) << c.index << " " << c.value;
    }
}

TEST(ScopeParameters, FactoryState) {
    testing_support::TestHost host;
    Scope plug(host.callback());
    const char* expected[] = {"freq", "weight", "freeze", "peaks", "mode", "o.sync", "o.draw",
                              "p.zoom", "p.type", "bgcolor", "palette", "speed", "sg.draw"};
    char name[64], display[64];
    for (int i = 0; i < 13; ++i) {
        plug.getParameterName(i, name);
        EXPECT_STREQ(name, expected[i]);
        plug.getParameterDisplay(i, display);
        char first[64];
        plug.formatValue(i, first, 0.0f);
        first[7] = 0;  // the host sees at most 7 characters
        if (i == Scope::kFreq)
            EXPECT_STREQ(display, "log");
        else if (i == Scope::kPalette)
            EXPECT_STREQ(display, "warm");
        else
            EXPECT_STREQ(display, first) << i;
        EXPECT_EQ(plug.params()[i].defaultValue, plug.getParameter(i));
    }
    EXPECT_EQ(plug.editDescription().dataSize, 131080);
    EXPECT_EQ(plug.editDescription().accentColour, 0x88ffffu);
}
