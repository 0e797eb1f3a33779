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
    // Name, factory value and what the host shows for it (at most 7 characters).
    const struct {
        const char* name;
        float value;
        const char* display;
    } expected[] = {{"freq", 1.0f, "log"},       {"weight", 0.0f, "none"},    {"freeze", 0.0f, "off"},
                    {"peaks", 0.0f, "off"},      {"mode", 0.0f, "spectru"},   {"o.sync", 0.0f, "normal"},
                    {"o.draw", 0.0f, "phoshor"}, {"p.zoom", 0.0f, "off"},     {"p.type", 0.0f, "normal"},
                    {"bgcolor", 0.0f, "light"},  {"palette", 1.0f, "warm"},   {"speed", 0.0f, "slow"},
                    {"sg.draw", 0.0f, "stereo"}};
    char name[64], display[64];
    for (int i = 0; i < 13; ++i) {
        plug.getParameterName(i, name);
        EXPECT_STREQ(name, expected[i].name);
        EXPECT_EQ(plug.getParameter(i), expected[i].value) << expected[i].name;
        EXPECT_EQ(plug.params()[i].defaultValue, expected[i].value) << expected[i].name;
        plug.getParameterDisplay(i, display);
        EXPECT_STREQ(display, expected[i].display) << expected[i].name;
    }
    EXPECT_EQ(plug.editDescription().dataSize, 131080);
    EXPECT_EQ(plug.editDescription().accentColour, 0x88ffffu);
}
