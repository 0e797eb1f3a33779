// qarn-wasapi-probe: the WASAPI source without the program around it, for
// checking a machine's devices and the backend alone.
//   qarn-wasapi-probe --list
//   qarn-wasapi-probe [--source NAME] [--seconds N] [--record FILE.wav]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "live/source.h"
#include "platform/thread.h"
#include "wav.h"

namespace {

// Keeps the first frames that fit the room given at the start.
class Recorder final : public live::SourceSink {
public:
    // The vector is sized once here, so onFrames only copies into it and never grows it.
    explicit Recorder(std::size_t room) : samples_(room) {}
    void onFrames(const float* in, int frames, int channels, double rate) override {
        // The first call fixes the rate and the channel count; rate_ is written before channels_
        // is stored, and write() reads rate_ only after it has loaded channels_.
        if (channels_.load() == 0) {
            rate_ = rate;
            channels_.store(channels);
        }
        // Frames with a channel count other than the first call's are dropped, so the buffer holds
        // one layout.
        if (channels != channels_.load())
            return;
        std::size_t n = static_cast<std::size_t>(frames) * channels;
        std::size_t at = used_.load(std::memory_order_relaxed);
        // Clamps the copy to the room left: once the buffer is full, n is 0 and the copy and the
        // store change nothing.
        if (n > samples_.size() - at)
            n = samples_.size() - at;
        std::memcpy(samples_.data() + at, in, n * sizeof(float));
        used_.store(at + n, std::memory_order_release);
    }
    void onStatus(const char* problem) override { std::fprintf(stderr, "status: %s\n", problem); }

    bool write(const std::string& path, std::string& error) const {
        wav::Audio audio;
        audio.channels = channels_.load();
        audio.sampleRate = rate_;
        if (audio.channels == 0) {
            error = "nothing came from the source";
            return false;
        }
        std::size_t used = used_.load(std::memory_order_acquire);
        // Cut to whole frames: with 2 channels and 1001 samples used, 1000 are kept.
        audio.samples.assign(samples_.begin(), samples_.begin() + used - used % audio.channels);
        return wav::write(path, audio, wav::Format::Float32, error);
    }

private:
    std::vector<float> samples_;
    std::atomic<std::size_t> used_{0};
    std::atomic<int> channels_{0};
    double rate_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string source, record;
    // The default of 2 seconds gives the recorder room for (2+1) × 192000 × 2 = 1,152,000 floats.
    int seconds = 2;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--list") {
            list = true;
        } else if (a == "--source" && i + 1 < argc) {
            source = argv[++i];
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (a == "--record" && i + 1 < argc) {
            record = argv[++i];
        } else {
            std::fprintf(stderr, "usage: qarn-wasapi-probe --list | [--source NAME] [--seconds N] [--record FILE.wav]\n");
            return 2;
        }
    }
    auto backend = live::makeSourceBackend();
    // Lists the sources without opening any: one NAME<TAB>DESCRIPTION line each.
    if (list) {
        for (const live::SourceInfo& s : backend->list())
            std::printf("%s\t%s\n", s.name.c_str(), s.description.c_str());
        return 0;
    }
    // Room for the whole run at up to 192 kHz in stereo.
    Recorder recorder(static_cast<std::size_t>(seconds + 1) * 192000 * 2);
    // open() answers false when the name was not found and the default was opened in its place;
    // the run goes on with whatever current() then names.
    if (!backend->open(source, &recorder))
        std::fprintf(stderr, "no source \"%s\": the default instead\n", source.c_str());
    std::printf("source: %s\n", backend->current().c_str());
    // The main thread only sleeps; frames arrive on the backend's capture thread meanwhile.
    platform::sleepMilliseconds(static_cast<std::uint32_t>(seconds) * 1000);
    // close() comes before write(): it stops and joins the capture thread, so no onFrames call
    // runs while the samples are read.
    backend->close();
    std::string error;
    if (!record.empty() && !recorder.write(record, error)) {
        std::fprintf(stderr, "%s: %s\n", record.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
