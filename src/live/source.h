// The seam between the live program and a system's capture: one backend per
// system (PulseAudio on Linux in pulse/, WASAPI on Windows in wasapi/), each
// file defining makeSourceBackend(). Extend it only by adding: both backends
// and the program depend on these calls as they are.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace live {

struct SourceInfo {
    std::string name;         // what --source and the settings file take
    std::string description;  // what the menu shows
};

// Receives what a source captures. Threads: onFrames and onStatus come from the
// backend's own capture thread; onFrames must not allocate, lock or wait.
class SourceSink {
public:
    virtual ~SourceSink() = default;
    virtual void onFrames(const float* interleaved, int frames, int channels, double rate) = 0;
    // The line the program shows over the picture as it is ("no input: ...");
    // "" when the source runs again.
    virtual void onStatus(const char* problem) = 0;
};

// One capture backend. Threads: all calls from the program's main thread.
class SourceBackend {
public:
    virtual ~SourceBackend() = default;
    virtual std::vector<SourceInfo> list() = 0;  // the default first
    // "" = the default; false = not found, the default opened instead.
    virtual bool open(const std::string& name, SourceSink* sink) = 0;
    virtual std::string current() const = 0;  // name of the open source
    virtual void close() = 0;
};

// Defined by the platform's backend file.
std::unique_ptr<SourceBackend> makeSourceBackend();

}  // namespace live
