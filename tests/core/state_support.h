// Helpers for the state tests: a chunk builder that writes records byte by
// byte (so tests do not share the writer under test), a temporary folder as
// the application-data folder, and MIDI sent the way a host sends it.
#pragma once

#include "core/plug.h"
#include "platform/fake/fake_services.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace state_test {

struct ChunkBytes {
    std::vector<std::uint8_t> b;

    ChunkBytes& u8(unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    ChunkBytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    ChunkBytes& header(int version = 5, unsigned reserved = 0) {
        return u8(0x75).u8(0x3D).u8(0x8C).u8(0x28).u16(static_cast<unsigned>(version) & 0xFFFF).u16(reserved);
    }
    ChunkBytes& value(unsigned index, unsigned step) { return u8(0).u8(index).u16(step); }
    ChunkBytes& mapping(unsigned index, unsigned key) { return u8(1).u8(index).u16(key); }
    ChunkBytes& program(unsigned index, const char* name) {
        u8(2).u8(index);
        char bytes[24] = {};
        std::memcpy(bytes, name, strnlen(name, sizeof bytes));
        b.insert(b.end(), bytes, bytes + 24);
        return *this;
    }
    ChunkBytes& current(unsigned index) { return u8(3).u8(index); }
    ChunkBytes& owner(const std::string& name) {
        u8(4);
        for (std::size_t i = 0; i < 31; ++i) u8(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
        return *this;
    }
    ChunkBytes& cut(std::size_t n) {
        b.resize(b.size() - n);
        return *this;
    }
};

// A fresh temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qarn-state-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Fake OS services (dialog recorder, temp app-data folder) and a recording
// host for each test.
class StateTest : public ::testing::Test {
protected:
    StateTest() { fake.appData = folder.path(); }

    std::string defaultsFile() const { return folder.path() + "/Halvorix/Qarn Analyzer.defaults"; }
    std::vector<std::string> dialogTexts() const {
        std::vector<std::string> texts;
        for (const auto& d : fake.dialogs) texts.push_back(d.text);
        return texts;
    }

    TempFolder folder;
    platform::FakeServices fake;
    platform::ScopedFakeServices scoped{fake};
    testing_support::TestHost host;
};

using Events = testing_support::EventList;

// Sends `events` through effProcessEvents and runs one block of `frames`.
inline void sendMidi(vst::AEffect* effect, Events& events, int frames = 64) {
    std::vector<float> l(static_cast<std::size_t>(frames), 0.0f), r(l);
    float* io[2] = {l.data(), r.data()};
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, events.get(), 0.0f);
    effect->processReplacing(effect, io, io, frames);
}

inline void sendMidi(Ombrik::Plug& plug, Events& events, int frames = 64) {
    sendMidi(plug.getAeffect(), events, frames);
}

// One control change at frame 0, as one block.
inline void sendCc(Ombrik::Plug& plug, int channel, int controller, int value) {
    Events events;
    events.add(0, static_cast<unsigned char>(0xB0 | ((channel - 1) & 15)), static_cast<unsigned char>(controller),
               static_cast<unsigned char>(value));
    sendMidi(plug, events);
}

}  // namespace state_test
