// qarn-host: prints a VST 2.4 plug-in's info, or runs audio and MIDI through
// it block by block and writes the output, or opens its editor in a window
// with audio in real time; loads and saves its state as .fxp / .fxb files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor.h"
#include "host.h"
#include "midi_events.h"
#include "signals.h"
#include "state.h"
#include "system.h"
#include "wav.h"

namespace {

const char* kUsage =
    "usage:\n"
    "  qarn-host info PLUGIN [state options] [--answer ok|cancel|yes|no]\n"
    "  qarn-host run PLUGIN (--in FILE.wav | --gen SIGNAL) [options] [state options]\n"
    "  qarn-host editor PLUGIN (--in FILE.wav | --gen SIGNAL) [editor options] [state options]\n"
    "\n"
    "run options:\n"
    "  --gen sine:HZ[:AMP] | noise[:AMP] | sine-noise:HZ[:AMP[:NOISE]] | impulse | music\n"
    "                       generated stereo signal (right channel of a sine at 1.5 x HZ;\n"
    "                       music: harmonic tones in a slow chord progression)\n"
    "  --seconds S          length of a generated signal (default 1)\n"
    "  --rate HZ            host sample rate (default: the file's, or 44100)\n"
    "  --block N            block size announced to the plug-in (default 512)\n"
    "  --blocks A,B,...     cycle of block lengths actually sent (default N)\n"
    "  --precision P        float | double | accumulate (default float)\n"
    "  --out FILE.wav       write the output\n"
    "  --check-passthrough  compare output with input; exit 3 when they differ\n"
    "  --playing            report the transport as playing\n"
    "  --answer A[,A...]    how to answer the plug-in's message boxes, ok, cancel, yes or\n"
    "                       no, one per box in order, the last repeating (default ok);\n"
    "                       user: reported only, the user (or a test's click) answers\n"
    "  --midi EVENTS        MIDI events, comma-separated FRAME:KIND:ARGS with channel 1..16:\n"
    "                         F:cc:CH:NUM:VAL  F:pc:CH:PROG  F:on:CH:NOTE:VEL  F:off:CH:NOTE:VEL\n"
    "                         F:bend:CH:0..16383  F:raw:S:D1:D2 (hex)\n"
    "  --midi-file FILE     MIDI events, one per line, '#' comments\n"
    "\n"
    "editor options: opens the editor in a window of its own and feeds audio in real\n"
    "time (--in is looped); prints 'editor: window=0xID client=X,Y size=W,H' once open\n"
    "  --rate HZ --block N  as for run (default rate: the file's, or 48000)\n"
    "  --seconds S          close the window after S seconds (default: when closed)\n"
    "  --idle-hz N          effEditIdle calls a second, 1..1000 (default 20)\n"
    "  --size-window yes|no whether audioMasterSizeWindow resizes the window (answer 1,\n"
    "                       printing 'resized: size=W,H') or is refused (0); default yes\n"
    "  --at T:ACTION        at T seconds after the editor opened (repeatable):\n"
    "                         set:INDEX=VALUE  setParameter from the GUI thread\n"
    "                         midi:EVENT       an event as for --midi without its frame,\n"
    "                                          sent before the next audio block\n"
    "                         shot:FILE.png    the editor's client area as on screen\n"
    "                         close            close the window as a user would\n"
    "                         play, stop       start or stop the transport the time\n"
    "                                          info reports, from the next audio block\n"
    "  --answer, --log, --print-params as above\n"
    "\n"
    "state options (in this order: load, set, then info or run, print, save):\n"
    "  --load FILE          load a .fxp or .fxb file (opaque chunk) into the plug-in\n"
    "  --set INDEX=VALUE    set a parameter (normalized 0..1) as a host does\n"
    "  --program-name NAME  rename the current program\n"
    "  --log                print the plug-in's calls to the host (automation, display\n"
    "                       updates, edit gestures) to stderr\n"
    "  --print-params       print every parameter's value after the run\n"
    "  --print-chunk KIND   print the plug-in's chunk, bank or preset, in hex\n"
    "  --save-fxb FILE      save the state as a bank file (FBCh)\n"
    "  --save-fxp FILE      save the state as a program file (FPCh)\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "qarn-host: %s\n", message.c_str());
    return 2;
}

struct Options {
    std::string command, plugin, in, gen, out, precision = "float";
    std::vector<std::string> answers{"ok"};
    std::vector<host::EditorAction> actions;
    bool secondsGiven = false;
    double seconds = 1.0, rate = 0.0, idleHz = 20.0;
    bool sizeWindow = true;
    int block = 512;
    std::vector<int> blocks;
    bool check = false, playing = false;
    std::vector<std::string> loads;
    std::vector<std::pair<int, float>> sets;
    std::vector<host::MidiEvent> midi;
    bool printParams = false, logCalls = false;
    std::string printChunk, saveFxb, saveFxp, programName;
    bool renameProgram = false;
};

bool parseInt(const char* s, int& out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > (1 << 24))
        return false;
    out = static_cast<int>(v);
    return true;
}

// The pieces of a comma-separated list, empty ones included.
std::vector<std::string> splitCommas(const std::string& list) {
    std::vector<std::string> items;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

// Walks the arguments after the command and the plug-in.
class Args {
public:
    Args(int argc, char** argv, std::string& error) : argc_(argc), argv_(argv), error_(error) {}
    bool more() const { return i_ < argc_; }
    std::string next() { return argv_[i_++]; }
    // The value after option `name`; null, with the error set, when it is missing.
    const char* value(const std::string& name) {
        if (i_ >= argc_) {
            error_ = "missing value after " + name;
            return nullptr;
        }
        return argv_[i_++];
    }

private:
    int argc_;
    char** argv_;
    int i_ = 3;
    std::string& error_;
};

// Whether an option belonged to a group: not its own, read, or bad (the
// error says why).
enum class Parsed { NotMine, Done, Failed };

Parsed done(bool ok) { return ok ? Parsed::Done : Parsed::Failed; }

// State and output options: --load, --set, --program-name, --answer, --log,
// --print-params, --print-chunk, --save-fxb, --save-fxp.
Parsed parseStateOption(const std::string& a, Args& args, Options& o, std::string& error) {
    const char* v = nullptr;
    if (a == "--print-params") {
        o.printParams = true;
    } else if (a == "--log") {
        o.logCalls = true;
    } else if (a == "--answer") {
        if (!(v = args.value("--answer")))
            return Parsed::Failed;
        o.answers = splitCommas(v);
    } else if (a == "--load") {
        if (!(v = args.value("--load")))
            return Parsed::Failed;
        o.loads.push_back(v);
    } else if (a == "--save-fxb" || a == "--save-fxp" || a == "--print-chunk") {
        if (!(v = args.value(a)))
            return Parsed::Failed;
        (a == "--save-fxb" ? o.saveFxb : a == "--save-fxp" ? o.saveFxp : o.printChunk) = v;
    } else if (a == "--program-name") {
        if (!(v = args.value("--program-name")))
            return Parsed::Failed;
        o.programName = v;
        o.renameProgram = true;
    } else if (a == "--set") {
        if (!(v = args.value("--set")))
            return Parsed::Failed;
        const char* eq = std::strchr(v, '=');
        int index = 0;
        char* end = nullptr;
        const double d = eq ? std::strtod(eq + 1, &end) : 0.0;
        if (!eq || !parseInt(std::string(v, eq).c_str(), index) || end == eq + 1 || *end) {
            error = "--set needs INDEX=VALUE";
            return Parsed::Failed;
        }
        o.sets.emplace_back(index, static_cast<float>(d));
    } else {
        return Parsed::NotMine;
    }
    return Parsed::Done;
}

// Audio options of run and editor: --in, --gen, --out, --precision,
// --check-passthrough, --playing, --seconds, --rate, --block, --blocks,
// --midi, --midi-file.
Parsed parseAudioOption(const std::string& a, Args& args, Options& o, std::string& error) {
    const char* v = nullptr;
    if (a == "--check-passthrough") {
        o.check = true;
    } else if (a == "--playing") {
        o.playing = true;
    } else if (a == "--in" || a == "--gen" || a == "--out" || a == "--precision") {
        if (!(v = args.value(a)))
            return Parsed::Failed;
        (a == "--in" ? o.in : a == "--gen" ? o.gen : a == "--out" ? o.out : o.precision) = v;
    } else if (a == "--midi") {
        return done((v = args.value("--midi")) && host::parseMidiEvents(v, o.midi, error));
    } else if (a == "--midi-file") {
        return done((v = args.value("--midi-file")) && host::readMidiFile(v, o.midi, error));
    } else if (a == "--seconds" || a == "--rate") {
        if (!(v = args.value(a)))
            return Parsed::Failed;
        double d = std::atof(v);
        if (!(d > 0.0) || d > 1e7) {
            error = a + " needs a positive number";
            return Parsed::Failed;
        }
        (a == "--seconds" ? o.seconds : o.rate) = d;
        if (a == "--seconds")
            o.secondsGiven = true;
    } else if (a == "--block") {
        if (!(v = args.value("--block")) || !parseInt(v, o.block) || o.block == 0) {
            error = "--block needs a positive whole number";
            return Parsed::Failed;
        }
    } else if (a == "--blocks") {
        if (!(v = args.value("--blocks")))
            return Parsed::Failed;
        for (const std::string& item : splitCommas(v)) {
            int n = 0;
            if (!parseInt(item.c_str(), n)) {
                error = "--blocks needs whole numbers separated by commas";
                return Parsed::Failed;
            }
            o.blocks.push_back(n);
        }
    } else {
        return Parsed::NotMine;
    }
    return Parsed::Done;
}

// Editor options: --at, --idle-hz, --size-window.
Parsed parseEditorOption(const std::string& a, Args& args, Options& o, std::string& error) {
    const char* v = nullptr;
    if (a == "--at") {
        host::EditorAction action;
        if (!(v = args.value("--at")) || !host::parseEditorAction(v, action, error))
            return Parsed::Failed;
        o.actions.push_back(action);
    } else if (a == "--idle-hz") {
        if (!(v = args.value("--idle-hz")))
            return Parsed::Failed;
        const double d = std::atof(v);
        if (!(d >= 1.0 && d <= 1000.0)) {
            error = "--idle-hz needs a number from 1 to 1000";
            return Parsed::Failed;
        }
        o.idleHz = d;
    } else if (a == "--size-window") {
        if (!(v = args.value("--size-window")))
            return Parsed::Failed;
        if (std::strcmp(v, "yes") && std::strcmp(v, "no")) {
            error = "--size-window needs yes or no";
            return Parsed::Failed;
        }
        o.sizeWindow = !std::strcmp(v, "yes");
    } else {
        return Parsed::NotMine;
    }
    return Parsed::Done;
}

// What the options mean together: values from lists and options that need
// a certain command.
bool checkOptions(const Options& o, std::string& error) {
    if (o.precision != "float" && o.precision != "double" && o.precision != "accumulate") {
        error = "--precision must be float, double or accumulate";
        return false;
    }
    for (const std::string& answer : o.answers)
        if (answer != "ok" && answer != "cancel" && answer != "yes" && answer != "no" && answer != "user") {
            error = "--answer must be ok, cancel, yes, no or user, or a comma-separated list of them";
            return false;
        }
    if (!o.actions.empty() && o.command != "editor") {
        error = "--at needs the editor command";
        return false;
    }
    if (!o.printChunk.empty() && o.printChunk != "bank" && o.printChunk != "preset") {
        error = "--print-chunk must be bank or preset";
        return false;
    }
    if (!o.midi.empty() && o.command != "run") {
        error = "MIDI events need the run command";
        return false;
    }
    return true;
}

bool parseArgs(int argc, char** argv, Options& o, std::string& error) {
    if (argc < 3) {
        error = "missing command or plug-in";
        return false;
    }
    o.command = argv[1];
    o.plugin = argv[2];
    for (Args args(argc, argv, error); args.more();) {
        const std::string a = args.next();
        Parsed parsed = parseStateOption(a, args, o, error);
        if (parsed == Parsed::NotMine)
            parsed = parseAudioOption(a, args, o, error);
        if (parsed == Parsed::NotMine)
            parsed = parseEditorOption(a, args, o, error);
        if (parsed == Parsed::Failed)
            return false;
        if (parsed == Parsed::NotMine) {
            error = "unknown option " + a;
            return false;
        }
    }
    return checkOptions(o, error);
}

void printParams(host::Host& h) {
    vst::AEffect* e = h.effect();
    for (int i = 0; i < e->numParams; ++i) {
        std::printf("param %d: name=\"%s\" label=\"%s\" display=\"%s\" value=%.6f\n", i,
                    h.text(vst::effGetParamName, i).c_str(), h.text(vst::effGetParamLabel, i).c_str(),
                    h.text(vst::effGetParamDisplay, i).c_str(), static_cast<double>(e->getParameter(e, i)));
    }
}

int printInfo(host::Host& h) {
    vst::AEffect* e = h.effect();
    std::printf("name: %s\n", h.text(vst::effGetEffectName).c_str());
    std::printf("vendor: %s\n", h.text(vst::effGetVendorString).c_str());
    std::printf("product: %s\n", h.text(vst::effGetProductString).c_str());
    std::printf("vendor version: %ld\n", static_cast<long>(h.dispatch(vst::effGetVendorVersion)));
    std::printf("vst version: %ld\n", static_cast<long>(h.dispatch(vst::effGetVstVersion)));
    std::printf("unique id: 0x%08X\n", static_cast<unsigned>(e->uniqueID));
    std::printf("version: %d\n", e->version);
    std::printf("flags: 0x%X\n", static_cast<unsigned>(e->flags));
    std::printf("inputs: %d\n", e->numInputs);
    std::printf("outputs: %d\n", e->numOutputs);
    std::printf("programs: %d\n", e->numPrograms);
    std::printf("parameters: %d\n", e->numParams);
    printParams(h);
    return 0;
}

bool makeInput(const Options& o, wav::Audio& audio, std::string& error) {
    if (!o.in.empty()) {
        wav::Audio file;
        if (!wav::read(o.in, file, error))
            return false;
        audio.channels = 2;
        audio.sampleRate = file.sampleRate;
        audio.samples.resize(file.frames() * 2);
        for (std::size_t i = 0; i < file.frames(); ++i) {
            audio.samples[2 * i] = file.samples[i * file.channels];
            audio.samples[2 * i + 1] = file.samples[i * file.channels + (file.channels > 1 ? 1 : 0)];
        }
        return true;
    }
    audio.channels = 2;
    audio.sampleRate = o.rate > 0 ? o.rate : 44100.0;
    const std::size_t frames = static_cast<std::size_t>(o.seconds * audio.sampleRate);
    audio.samples.assign(frames * 2, 0.0);
    host::SignalGenerator generator;
    if (!generator.configure(o.gen, audio.sampleRate, error))
        return false;
    std::vector<double> left(frames), right(frames);
    generator.generate(left.data(), right.data(), static_cast<int>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        audio.samples[2 * i] = left[i];
        audio.samples[2 * i + 1] = right[i];
    }
    return true;
}

int runAudio(host::Host& h, const Options& o) {
    wav::Audio input;
    std::string error;
    if (o.in.empty() == o.gen.empty())
        return fail("run needs exactly one of --in and --gen");
    if (!makeInput(o, input, error))
        return fail(error);
    const double rate = o.rate > 0 ? o.rate : input.sampleRate;
    const std::size_t frames = input.frames();
    const bool dbl = o.precision == "double";
    if (o.playing)
        h.timeInfo.flags |= vst::kVstTransportPlaying | vst::kVstPpqPosValid;
    h.start(rate, o.block);

    std::vector<float> inF[2], outF[2];
    std::vector<double> inD[2], outD[2];
    for (int c = 0; c < 2; ++c) {
        inF[c].resize(frames);
        inD[c].resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            inD[c][i] = input.samples[2 * i + c];
            inF[c][i] = static_cast<float>(inD[c][i]);
        }
        outF[c].assign(frames + 1, 0.0f);
        outD[c].assign(frames + 1, 0.0);
    }
    std::vector<int> lengths = o.blocks.empty() ? std::vector<int>{o.block} : o.blocks;
    std::size_t pos = 0, k = 0;
    vst::AEffect* e = h.effect();
    bool anyPositive = false;
    for (int n : lengths) anyPositive = anyPositive || n > 0;
    if (!anyPositive)
        return fail("--blocks needs at least one positive length");
    for (const host::MidiEvent& m : o.midi)
        if (static_cast<std::size_t>(m.frame) >= frames)
            return fail("MIDI event at frame " + std::to_string(m.frame) + " lies beyond the signal (" +
                        std::to_string(frames) + " frames)");
    host::MidiSchedule schedule(o.midi);
    // Zero-length blocks in the cycle are sent as they are.
    while (pos < frames) {
        int n = lengths[k++ % lengths.size()];
        if (static_cast<std::size_t>(n) > frames - pos)
            n = static_cast<int>(frames - pos);
        h.timeInfo.samplePos = static_cast<double>(pos);
        h.timeInfo.ppqPos = pos / rate * h.timeInfo.tempo / 60.0;
        if (vst::VstEvents* events = schedule.block(static_cast<std::int64_t>(pos), n))
            h.dispatch(vst::effProcessEvents, 0, 0, events);
        if (dbl) {
            double* in[2] = {inD[0].data() + pos, inD[1].data() + pos};
            double* out[2] = {outD[0].data() + pos, outD[1].data() + pos};
            e->processDoubleReplacing(e, in, out, n);
        } else {
            float* in[2] = {inF[0].data() + pos, inF[1].data() + pos};
            float* out[2] = {outF[0].data() + pos, outF[1].data() + pos};
            if (o.precision == "accumulate")
                e->process(e, in, out, n);
            else
                e->processReplacing(e, in, out, n);
        }
        pos += static_cast<std::size_t>(n);
    }
    h.stop();

    int status = 0;
    if (o.check) {
        std::size_t bad = frames;
        for (std::size_t i = 0; i < frames && bad == frames; ++i)
            for (int c = 0; c < 2; ++c)
                if (dbl ? std::memcmp(&outD[c][i], &inD[c][i], sizeof(double)) != 0
                        : std::memcmp(&outF[c][i], &inF[c][i], sizeof(float)) != 0)
                    bad = i;
        if (bad == frames) {
            std::printf("passthrough: bit-exact (%zu frames, %s, %.0f Hz)\n", frames, o.precision.c_str(), rate);
        } else {
            std::printf("passthrough: DIFFERS at frame %zu (%s, %.0f Hz)\n", bad, o.precision.c_str(), rate);
            status = 3;
        }
    }
    if (!o.out.empty()) {
        wav::Audio out;
        out.channels = 2;
        out.sampleRate = rate;
        out.samples.resize(frames * 2);
        for (std::size_t i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c) out.samples[2 * i + c] = dbl ? outD[c][i] : outF[c][i];
        if (!wav::write(o.out, out, dbl ? wav::Format::Float64 : wav::Format::Float32, error))
            return fail(error);
    }
    return status;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

int runCommand(host::Host& h, const Options& o) {
    std::string error;
    vst::AEffect* e = h.effect();
    h.logCalls = o.logCalls;
    for (const std::string& file : o.loads) {
        std::fprintf(stderr, "[host] load %s\n", file.c_str());
        if (!host::loadState(h, file, error))
            return fail(error);
    }
    for (const auto& s : o.sets) {
        if (s.first >= e->numParams)
            return fail("--set: the plug-in has no parameter " + std::to_string(s.first));
        e->setParameter(e, s.first, s.second);
    }
    if (o.renameProgram) {
        char name[64] = {};
        std::strncpy(name, o.programName.c_str(), sizeof name - 1);
        h.dispatch(vst::effSetProgramName, 0, 0, name);
    }
    int status = 0;
    if (o.command == "info") {
        status = printInfo(h);
    } else if (o.command == "run") {
        status = runAudio(h, o);
    } else {
        host::EditorOptions eo;
        eo.in = o.in;
        eo.gen = o.gen;
        eo.rate = o.rate;
        eo.block = o.block;
        eo.idleHz = o.idleHz;
        h.answerSizeWindow = o.sizeWindow;
        eo.seconds = o.secondsGiven ? o.seconds : 0.0;
        eo.actions = o.actions;
        status = host::runEditor(h, eo);
    }
    if (status != 0 && status != 3)
        return status;
    if (o.printParams)
        printParams(h);
    if (!o.printChunk.empty())
        std::printf("chunk %s: %s\n", o.printChunk.c_str(), hex(host::getChunk(h, o.printChunk == "preset")).c_str());
    if (!o.saveFxb.empty() && !host::saveState(h, o.saveFxb, true, error))
        return fail(error);
    if (!o.saveFxp.empty() && !host::saveState(h, o.saveFxp, false, error))
        return fail(error);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parseArgs(argc, argv, o, error)) {
        std::fprintf(stderr, "qarn-host: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (o.command != "info" && o.command != "run" && o.command != "editor")
        return fail("unknown command " + o.command + "\n" + kUsage);
    host::startDialogWatcher(o.answers);
    int status;
    {
        host::Host h;
        if (!h.load(o.plugin, error)) {
            host::stopDialogWatcher();
            return fail(error);
        }
        status = runCommand(h, o);
    }
    host::stopDialogWatcher();
    return status;
}
