// The Linux services' message boxes: the window system's handler, else a
// headless host's preset answer, else the safe button, never a consent
// nobody gave. Every answer is reported on standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace {

int noDisplay(const char*, const char*, std::uint32_t) {
    return -1;
}
int userSaysYes(const char*, const char*, std::uint32_t) {
    return platform::kIdYes;
}

class PosixDialogs : public testing::Test {
protected:
    void SetUp() override {
        const char* preset = std::getenv("QARN_DIALOG_ANSWER");
        hadPreset = preset != nullptr;
        if (preset)
            savedPreset = preset;
    }
    void TearDown() override {
        platform::setMessageBoxHandler(nullptr);
        if (hadPreset)
            setenv("QARN_DIALOG_ANSWER", savedPreset.c_str(), 1);
        else
            unsetenv("QARN_DIALOG_ANSWER");
    }
    std::string savedPreset;
    bool hadPreset = false;
};

TEST_F(PosixDialogs, AnswerByPresetHandlerOrSafeButton) {
    using platform::MessageBoxHandler;
    const std::uint32_t question = platform::kMbYesNo | platform::kMbIconQuestion;
    const struct {
        const char* preset;
        MessageBoxHandler handler;
        std::uint32_t style;
        int answer;
    } cases[] = {
        // Nobody to ask: the safe button.
        {nullptr, nullptr, question, platform::kIdNo},
        {nullptr, nullptr, platform::kMbOkCancel, platform::kIdCancel},
        {nullptr, nullptr, platform::kMbOk | platform::kMbIconError, platform::kIdOk},
        {nullptr, noDisplay, question, platform::kIdNo},
        {nullptr, noDisplay, platform::kMbOkCancel, platform::kIdCancel},
        // The user's answer through the window system.
        {nullptr, userSaysYes, question, platform::kIdYes},
        {"no", userSaysYes, question, platform::kIdYes},
        // No display: a headless host's preset.
        {"yes", noDisplay, question, platform::kIdYes},
        {"no", noDisplay, question, platform::kIdNo},
        {"cancel", nullptr, platform::kMbOkCancel, platform::kIdCancel},
        {"ok", noDisplay, question, platform::kIdYes},  // no such button: the default one
        {"no", nullptr, platform::kMbOkCancel, platform::kIdOk},
    };
    for (const auto& c : cases) {
        if (c.preset)
            setenv("QARN_DIALOG_ANSWER", c.preset, 1);
        else
            unsetenv("QARN_DIALOG_ANSWER");
        platform::setMessageBoxHandler(c.handler);
        testing::internal::CaptureStderr();
        const int answer = platform::nativeServices().messageBox("Qarn Analyzer", "Continue?", c.style);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string where = std::string("preset ") + (c.preset ? c.preset : "none") + ", style " +
                                  std::to_string(c.style) + (c.handler ? ", handler" : "");
        EXPECT_EQ(answer, c.answer) << where;
        if (c.handler == userSaysYes) {
            EXPECT_EQ(err, "") << where << ": a shown box is not echoed";
            continue;
        }
        EXPECT_NE(
            err.find("[dialog] caption=\"Qarn Analyzer\" text=\"Continue?\" style=0x" +
                     (std::stringstream() << std::hex << c.style).str() + " answer=" + std::to_string(c.answer) + "\n"),
            std::string::npos)
            << where << ": " << err;
    }
}

}  // namespace
