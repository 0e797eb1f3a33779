// A small VST 2.4 host: loads a module, calls its entry with our callback,
// and drives it. One Host per plug-in instance; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vst/vst24.h"

namespace host {

class Host {
public:
    Host() = default;
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the module and creates one instance (a path ending in .vst3 goes
    // through the VST 3 shim, vst3_shim.h, one ending in .clap through the
    // CLAP shim, clap_shim.h). False with `error` set when
    // the file, the entry point or the instance cannot be had.
    bool load(const std::string& path, std::string& error);
    // Creates one instance through an entry linked into this program (the
    // live program's analyzer), as load does through a module's.
    bool create(vst::EntryProc entry, std::string& error);
    void close();

    vst::AEffect* effect() const { return effect_; }
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                           float opt = 0.0f);
    std::string text(std::int32_t opcode, std::int32_t index = 0);

    // Sample rate, block size and resume, as hosts do before processing.
    void start(double sampleRate, int blockSize);
    void stop();

    // Transport as the host reports it through audioMasterGetTime.
    vst::VstTimeInfo timeInfo{};
    bool answerTime = true;
    // Print the plug-in's automation, edit gestures and display requests
    // (kept nowhere: the callback may come from the audio thread, and the
    // live program runs for hours).
    bool logCalls = false;
    // audioMasterSizeWindow: the open editor window's resize to a client
    // area of width x height (true when done), set while one is open; asked
    // only while answerSizeWindow.
    std::function<bool(int width, int height)> resizeWindow;
    bool answerSizeWindow = true;

    static std::intptr_t callback(vst::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                  void* ptr, float opt);

private:
    void reset();
    // Calls the entry and opens the instance it returns.
    bool instantiate(vst::EntryProc entry, std::string& error);
    void* module_ = nullptr;
    enum class Format { Vst2, Vst3, Clap };
    Format format_ = Format::Vst2;  // the VST 3 and CLAP ones go through a shim
    vst::AEffect* effect_ = nullptr;
    double sampleRate_ = 44100.0;
    int blockSize_ = 512;
};

}  // namespace host
