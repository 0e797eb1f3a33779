// Test double for the OS services: records dialogs and debugger output,
// answers questions as told, has a settable clock, CPU flag and resources.
// Install it with ScopedFakeServices for the duration of a test.
#pragma once

#include "platform/platform.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class FakeServices : public Services {
public:
    struct Dialog {
        std::string caption;
        std::string text;
        std::uint32_t style;
    };

    std::vector<Dialog> dialogs;
    std::string debugLog;
    std::vector<int> answers;  // consumed in order; empty: the default button
    std::uint32_t clock = 0;
    bool sse2 = true;
    std::string appData;
    std::map<std::pair<std::string, std::string>, std::vector<unsigned char>> resources;
    FontSmoothing smoothing;
    bool modifiersHeld = false;
    std::vector<std::string> openedAddresses;

    int messageBox(const char* caption, const char* text, std::uint32_t style) override {
        dialogs.push_back({caption, text, style});
        if (!answers.empty()) {
            int a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        return (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
    }
    std::uint32_t milliseconds() override { return clock; }
    void debugOutput(const char* text) override { debugLog += text; }
    bool cpuHasSse2() override { return sse2; }
    Resource findResource(const char* name, const char* type) override {
        auto it = resources.find({name ? name : "", type ? type : ""});
        if (it == resources.end()) return {};
        return Resource{it->second.data(), it->second.size()};
    }
    std::string appDataFolder() override { return appData; }
    FontSmoothing fontSmoothing() override { return smoothing; }
    bool shiftControlAltHeld() override { return modifiersHeld; }
    bool openWebAddress(const char* url) override {
        openedAddresses.push_back(url ? url : "");
        return true;
    }
};

class ScopedFakeServices {
public:
    explicit ScopedFakeServices(FakeServices& fake) : previous_(setServices(&fake)) {}
    ~ScopedFakeServices() { setServices(previous_); }
    ScopedFakeServices(const ScopedFakeServices&) = delete;
    ScopedFakeServices& operator=(const ScopedFakeServices&) = delete;

private:
    Services* previous_;
};

}  // namespace platform
