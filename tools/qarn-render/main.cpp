// qarn-render: runs a WAV file through the analyzer's own audio path (so
// files above 44.1 kHz are downsampled as in a host) and writes the display
// pictures of the chosen mode as PNG files, at chosen times or every N ms;
// with --readings it prints the file's readings, measured by the plug-in's
// own meter and peak label.
#include "analyzer/peak_label.h"
#include "meters/readings_text.h"
#include "analyzer/scope.h"
#include "core/editor_scale.h"
#include "core/plug.h"
#include "display/headless.h"
#include "display/spectrum.h"
#include "meters/meter.h"
#include "platform/platform.h"
#include "png_io.h"
#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: qarn-render IN.wav --out OUT [options]\n"
    "       qarn-render IN.wav --readings [options]\n"
    "\n"
    "  --out OUT            a name ending in .png for a single picture, else a prefix:\n"
    "                       OUT-0001.png, OUT-0002.png ...\n"
    "  --mode M             spectrum | bargraph | scope | phase | sonogram (default: the\n"
    "                       plug-in's current mode)\n"
    "  --set NAME=VALUE     a parameter by name (freq, weight, freeze, peaks, mode, o.sync,\n"
    "                       o.draw, p.zoom, p.type, bgcolor, palette, speed, sg.draw), with a\n"
    "                       value name (log, dB(A), on ...) or a normalized number 0..1\n"
    "  --at MS[,MS...]      write pictures at these times in the file (milliseconds)\n"
    "  --every MS           write a picture every MS milliseconds\n"
    "  --tick MS            picture rate of the editor (default 20): one picture is computed\n"
    "                       per tick, so peak hold, falling marks, persistent traces and the\n"
    "                       sonogram evolve as on screen; a write takes the first picture at\n"
    "                       or after its time\n"
    "  --block N            host block size (default 512)\n"
    "  --pointer X,Y        mouse pointer over the picture (crosshair and readouts), in the\n"
    "                       picture's pixels\n"
    "  --scale PERCENT      the editor's size: 100, 125, 150, 175, 200, 250 or 300 (default\n"
    "                       100); the picture is 720 x 300 times it\n"
    "  --readings           measure the whole file and print its readings: integrated\n"
    "                       loudness, loudness range, momentary and short-term maxima, true\n"
    "                       and sample peaks (the louder channel), correlation, and the\n"
    "                       strongest peak of the last spectrum picture (weighting none); a\n"
    "                       mono file is measured as one channel\n"
    "  --user-defaults      start from the user's saved defaults file, as a new instance in\n"
    "                       a host does (default: the plug-in's own values, so that the\n"
    "                       pictures do not depend on what this user saved)\n"
    "Without --at or --every, one picture is written at the end of the file.\n"
    "The file's rate may be 1 to 768 kHz; --set and --mode apply after the defaults.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "qarn-render: %s\n", message.c_str());
    return 2;
}

// Stands in for the editor object: keeps the newest record the audio path
// offers, as the editor's hand-off buffer does.
class Recorder : public Ombrik::IParamNotify {
public:
    bool parameterChanged(int, float) override { return true; }
    bool publishDisplayData(const void* record) override {
        std::memcpy(&latest, record, sizeof latest);
        ++published;
        return true;
    }
    bool isEditorOpen() override { return true; }

    analyzer::CaptureBuffer latest{};
    long published = 0;
};

// Stands in for the editor frame towards the display control: parameters
// come from the plug-in, data from the frame's copy of the record.
class FrameData : public QarnNUT::HeadlessPlugData {
public:
    FrameData(Ombrik::Plug& plug, int percent) : plug_(plug), percent_(percent) {}
    std::int32_t scalePercent() override { return percent_; }
    void setParameter(std::int32_t index, float value) override { plug_.setParameter(index, value); }
    const std::uint8_t* getData(std::uint32_t offset) override {
        return offset < sizeof copy ? reinterpret_cast<const std::uint8_t*>(&copy) + offset : nullptr;
    }
    float getParameter(std::int32_t index, char*) override {
        return index >= 0 && index < plug_.getAeffect()->numParams ? plug_.getParameter(index) : 0.0f;
    }

    analyzer::CaptureBuffer copy{};

private:
    Ombrik::Plug& plug_;
    int percent_;
};

std::intptr_t hostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

bool parseNumber(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == 0 && std::isfinite(out);
}

// NAME=VALUE against the plug-in's own names and display texts.
bool applySetting(Ombrik::Plug& plug, const std::string& setting, std::string& error) {
    const std::size_t eq = setting.find('=');
    if (eq == std::string::npos) {
        error = "--set needs NAME=VALUE: " + setting;
        return false;
    }
    const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
    const int count = plug.getAeffect()->numParams;
    for (int i = 0; i < count; ++i) {
        char text[128];
        plug.getParameterName(i, text);
        if (name != text) continue;
        double v;
        if (parseNumber(value, v)) {
            if (v < 0.0 || v > 1.0) {
                error = "value of " + name + " must lie in 0..1: " + value;
                return false;
            }
            plug.setParameter(i, static_cast<float>(v));
            return true;
        }
        // The middle of the values showing that name: exactly 0.5 shows "on"
        // but does not act as on.
        std::string known;
        int first = -1, last = -1;
        for (int step = 0; step <= 100; ++step) {
            plug.formatValue(i, text, static_cast<float>(step) / 100.0f);
            if (value == text) {
                if (first < 0) first = step;
                last = step;
            }
            if (known.find(std::string("'") + text + "'") == std::string::npos) known += std::string(" '") + text + "'";
        }
        if (first >= 0) {
            plug.setParameter(i, static_cast<float>(first + last) / 200.0f);
            return true;
        }
        error = "unknown value '" + value + "' for " + name + "; one of" + known;
        return false;
    }
    error = "unknown parameter: " + name;
    return false;
}

struct Options {
    std::string in, out;
    std::vector<std::string> sets;
    std::vector<double> at;
    double every = 0.0, tick = 20.0;
    int block = 512;
    bool pointer = false;
    int pointerX = 0, pointerY = 0;
    int percent = 100;
    bool userDefaults = false;
    bool readings = false;
};

// The native services without an application-data folder: the plug-in then
// finds no defaults file (nor settings) and starts from its own values.
class NoUserFiles : public platform::Services {
public:
    int messageBox(const char* caption, const char* text, std::uint32_t style) override {
        return native().messageBox(caption, text, style);
    }
    std::uint32_t milliseconds() override { return native().milliseconds(); }
    void debugOutput(const char* text) override { native().debugOutput(text); }
    bool cpuHasSse2() override { return native().cpuHasSse2(); }
    platform::Resource findResource(const char* name, const char* type) override {
        return native().findResource(name, type);
    }
    std::string appDataFolder() override { return {}; }
    platform::FontSmoothing fontSmoothing() override { return native().fontSmoothing(); }
    bool shiftControlAltHeld() override { return native().shiftControlAltHeld(); }
    bool openWebAddress(const char* url) override { return native().openWebAddress(url); }

private:
    static platform::Services& native() { return platform::nativeServices(); }
};

bool parseArgs(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string& v) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        double d;
        if (a == "--out") {
            if (!next(o.out)) return false;
        } else if (a == "--mode") {
            if (!next(v)) return false;
            o.sets.push_back("mode=" + v);
        } else if (a == "--set") {
            if (!next(v)) return false;
            o.sets.push_back(v);
        } else if (a == "--at") {
            if (!next(v)) return false;
            std::size_t pos = 0;
            while (pos <= v.size()) {
                const std::size_t comma = std::min(v.find(',', pos), v.size());
                if (!parseNumber(v.substr(pos, comma - pos), d) || d < 0.0) {
                    error = "bad time in --at: " + v;
                    return false;
                }
                o.at.push_back(d);
                pos = comma + 1;
            }
        } else if (a == "--every" || a == "--tick") {
            if (!next(v)) return false;
            if (!parseNumber(v, d) || d < 1.0 || d > 3.6e6) {
                error = a + " needs milliseconds from 1 up: " + v;
                return false;
            }
            (a == "--every" ? o.every : o.tick) = d;
        } else if (a == "--block") {
            if (!next(v)) return false;
            if (!parseNumber(v, d) || d < 1.0 || d > 65536.0 || d != std::floor(d)) {
                error = "--block needs a whole number of frames from 1 to 65536: " + v;
                return false;
            }
            o.block = static_cast<int>(d);
        } else if (a == "--pointer") {
            if (!next(v)) return false;
            if (std::sscanf(v.c_str(), "%d,%d", &o.pointerX, &o.pointerY) != 2) {
                error = "--pointer needs X,Y: " + v;
                return false;
            }
            o.pointer = true;
        } else if (a == "--scale") {
            if (!next(v)) return false;
            if (!parseNumber(v, d) || d < 100.0 || d > 300.0 || d != std::floor(d) ||
                !Ombrik::isScaleStep(static_cast<int>(d))) {
                error = "--scale needs one of 100, 125, 150, 175, 200, 250, 300: " + v;
                return false;
            }
            o.percent = static_cast<int>(d);
        } else if (a == "--readings") {
            o.readings = true;
        } else if (a == "--user-defaults") {
            o.userDefaults = true;
        } else if (a == "-h" || a == "--help") {
            error = "";
            return false;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else if (o.in.empty()) {
            o.in = a;
        } else {
            error = "more than one input file";
            return false;
        }
    }
    if (o.in.empty() || (o.out.empty() && !o.readings)) {
        error = "an input file and --out or --readings are required";
        return false;
    }
    return true;
}

// The editor's texts of each reading (meters/readings_text.h), one a line.
void printReadings(const meters::Readings& r, const analyzer::SpectrumPeak& peak) {
    char v[64];
    const auto line = [&v](const char* name, double db, const char* unit) {
        meters::levelText(db, v, sizeof v);
        std::printf("%s: %s %s\n", name, v, unit);
    };
    line("integrated", r.integrated, "LUFS");
    line("range", r.range, "LU");
    line("momentary-max", r.momentaryMax, "LUFS");
    line("short-term-max", r.shortTermMax, "LUFS");
    line("true-peak", std::max(r.truePeakMax[0], r.truePeakMax[1]), "dBTP");
    line("sample-peak", std::max(r.samplePeakMax[0], r.samplePeakMax[1]), "dBFS");
    meters::correlationText(r.correlationTotal, v, sizeof v);
    std::printf("correlation: %s\n", v);
    analyzer::peakText(peak, v, sizeof v);
    std::printf("peak: %s\n", v);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parseArgs(argc, argv, o, error)) {
        if (error.empty()) {  // --help
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "qarn-render: %s\n", error.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    wav::Audio audio;
    if (!wav::read(o.in, audio, error)) return fail(error);
    if (audio.channels != 1 && audio.channels != 2)
        return fail("only mono and stereo files can be shown (this one has " + std::to_string(audio.channels) +
                    " channels)");
    if (!(audio.sampleRate >= 1000.0 && audio.sampleRate <= 768000.0))
        return fail("unsupported sample rate " + std::to_string(audio.sampleRate));
    // A prefix such as frames/sono names its folder too.
    const std::filesystem::path folder = std::filesystem::path(o.out).parent_path();
    std::error_code made;
    if (!folder.empty()) std::filesystem::create_directories(folder, made);
    if (made) return fail("cannot make the folder " + folder.string() + ": " + made.message());

    static NoUserFiles noUserFiles;  // outlives every use of the services
    if (!o.userDefaults) platform::setServices(&noUserFiles);
    vst::AEffect* effect = Ombrik::createEffect(hostCallback, createScope);
    if (!effect) return fail("cannot create the plug-in");
    Ombrik::Plug* plug = Ombrik::Plug::fromEffect(effect);
    Recorder recorder;
    plug->setEditor(nullptr, &recorder);
    for (const std::string& s : o.sets)
        if (!applySetting(*plug, s, error)) {
            effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
            return fail(error);
        }
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(audio.sampleRate));
    effect->dispatcher(effect, vst::effSetBlockSize, 0, o.block, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);

    FrameData frame(*plug, o.percent);
    std::unique_ptr<QarnNUT::Spectrum> display;
    if (!o.out.empty()) {
        display = std::make_unique<QarnNUT::Spectrum>(nullptr, &frame, QarnNUT::kAnalyzerRoles);
        if (!display->hasTables()) return fail("not enough memory for the analysis tables");
        if (o.pointer) display->mouseMove(o.pointerX, o.pointerY, 0);
    }
    // The meter beside the plug-in, on the same blocks at the file's rate.
    std::unique_ptr<meters::Meter> meter;
    if (o.readings) {
        meter = std::make_unique<meters::Meter>();
        meter->prepare(audio.sampleRate, audio.channels);
    }

    const std::size_t frames = audio.frames();
    const double msPerFrame = 1000.0 / audio.sampleRate;
    const double lengthMs = static_cast<double>(frames) * msPerFrame;
    std::vector<double> writeTimes;
    if (display) {
        writeTimes = o.at;
        if (o.every > 0.0)
            for (double t = o.every; t <= lengthMs + 1e-9; t += o.every) writeTimes.push_back(t);
        if (writeTimes.empty()) writeTimes.push_back(lengthMs);
        std::sort(writeTimes.begin(), writeTimes.end());
    }
    const bool single = writeTimes.size() == 1 && o.out.size() > 4 && o.out.compare(o.out.size() - 4, 4, ".png") == 0;

    std::vector<double> left(static_cast<std::size_t>(o.block)), right(left), outL(left), outR(left);
    double* in[2] = {left.data(), right.data()};
    double* out[2] = {outL.data(), outR.data()};
    std::size_t pos = 0, nextWrite = 0;
    auto processUpTo = [&](std::size_t target) {
        while (pos < target) {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(o.block), target - pos));
            const std::size_t ch = static_cast<std::size_t>(audio.channels);
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
                left[i] = audio.samples[(pos + i) * ch];
                right[i] = audio.samples[(pos + i) * ch + ch - 1];  // mono feeds both
            }
            effect->processDoubleReplacing(effect, in, out, n);
            // The output is the input as the plug-in took it (NaN cleaned,
            // clamped): the meter measures what the plug-in's own would.
            if (meter) meter->process(out, n);
            pos += static_cast<std::size_t>(n);
        }
    };
    int written = 0, status = 0;
    long lastSeen = -1;
    // One picture per tick, as the editor draws them; a write time takes the
    // first picture at or after it.
    for (long tick = 1; nextWrite < writeTimes.size() && status == 0; ++tick) {
        const double t = static_cast<double>(tick) * o.tick;
        processUpTo(std::min(frames, static_cast<std::size_t>(std::ceil(t / msPerFrame - 1e-9))));
        if (recorder.published != lastSeen) {  // a fresh record, as the tick takes it
            frame.copy = recorder.latest;
            lastSeen = recorder.published;
        }
        display->renderVisuals();
        const bool last = t >= lengthMs;
        while (nextWrite < writeTimes.size() && (writeTimes[nextWrite] <= t + 1e-9 || last)) {
            char name[64];
            std::snprintf(name, sizeof name, "-%04d.png", ++written);
            const std::string path = single ? o.out : o.out + name;
            if (!qarnpng::write(path, display->pixels(), display->pictureWidth(), display->pictureHeight(), error)) {
                status = fail(error);
                break;
            }
            std::printf("%s\n", path.c_str());
            ++nextWrite;
        }
    }
    if (meter && status == 0) {
        processUpTo(frames);
        analyzer::SharedRef<analyzer::DisplayTables> tables(analyzer::displayTablesSlot());
        if (!tables) {
            status = fail("not enough memory for the analysis tables");
        } else {
            // The last picture's levels: the newest record the plug-in offered.
            auto levels = std::make_unique<analyzer::SpectrumLevels>();
            std::vector<analyzer::Complex> work(analyzer::kFftSize);
            analyzer::spectralFrame(*tables.get(), recorder.latest, work.data(), *levels);
            // The record holds the file's own rate up to 44.1 kHz, 44.1 kHz above.
            const double recordRate = std::min(audio.sampleRate, 44100.0);
            const analyzer::SpectrumPeak peak =
                analyzer::strongestPeak(*tables.get(), *levels, 0, recordRate / analyzer::kFftSize);
            printReadings(meter->measure(), peak);
        }
    }
    display.reset();
    effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    return status;
}
