#include "editor.h"
#include "clap_shim.h"
#include "vst3_shim.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "signals.h"
#include "system.h"
#include "wav.h"

namespace host {

bool parseEditorAction(const std::string& text, EditorAction& out, std::string& error) {
    const std::size_t colon = text.find(':');
    char* end = nullptr;
    const std::string time = text.substr(0, colon);
    out.seconds = std::strtod(time.c_str(), &end);
    if (colon == std::string::npos || time.empty() || *end || !(out.seconds >= 0.0) || out.seconds > 1e6) {
        error = "--at needs T:ACTION with T in seconds, got \"" + text + "\"";
        return false;
    }
    const std::string action = text.substr(colon + 1);
    const std::string kind = action.substr(0, action.find(':'));
    const std::string arg = action.find(':') == std::string::npos ? "" : action.substr(action.find(':') + 1);
    if (action == "close") {
        out.kind = EditorAction::Kind::Close;
    } else if (action == "play" || action == "stop") {
        out.kind = action == "play" ? EditorAction::Kind::Play : EditorAction::Kind::Stop;
    } else if (kind == "shot" && !arg.empty()) {
        out.kind = EditorAction::Kind::Shot;
        out.file = arg;
    } else if (kind == "set") {
        out.kind = EditorAction::Kind::Set;
        const std::size_t eq = arg.find('=');
        char* e1 = nullptr;
        char* e2 = nullptr;
        const long index = eq == std::string::npos ? -1 : std::strtol(arg.c_str(), &e1, 10);
        const double value = eq == std::string::npos ? 0.0 : std::strtod(arg.c_str() + eq + 1, &e2);
        if (eq == std::string::npos || eq == 0 || e1 != arg.c_str() + eq || index < 0 || index > 1 << 20 ||
            e2 == arg.c_str() + eq + 1 || *e2) {
            error = "--at T:set needs INDEX=VALUE, got \"" + arg + "\"";
            return false;
        }
        out.index = static_cast<int>(index);
        out.value = static_cast<float>(value);
    } else if (kind == "midi") {
        out.kind = EditorAction::Kind::Midi;
        std::vector<MidiEvent> events;
        if (!parseMidiEvents("0:" + arg, events, error))
            return false;
        if (events.size() != 1) {
            error = "--at T:midi needs one event, got \"" + arg + "\"";
            return false;
        }
        out.midi = events[0];
    } else {
        error = "unknown --at action \"" + action + "\" (set:INDEX=VALUE, midi:EVENT, shot:FILE.png, close, play or stop)";
        return false;
    }
    return true;
}

namespace {

// What the audio thread owns. The GUI thread sets it up before the thread
// starts and reads it again only after joining it; `openedAt` and `stop` are
// the only fields both touch while it runs.
struct AudioState {
    Host* host = nullptr;
    double rate = 48000.0;
    int block = 512;
    SignalGenerator generator;
    bool fromFile = false;
    std::vector<float> file[2];
    std::size_t filePos = 0;
    std::vector<float> in[2], out[2];
    std::vector<EditorAction> midi;  // time order
    std::size_t nextMidi = 0;
    std::vector<EditorAction> transport;  // play and stop, time order
    std::size_t nextTransport = 0;
    std::vector<vst::VstMidiEvent> events;
    std::vector<unsigned char> list;
    std::atomic<double> openedAt{-1.0};  // clock time of effEditOpen; < 0 before
    std::atomic<bool> stop{false};
    std::uint64_t blocks = 0;
};

void fillInput(AudioState& a) {
    if (!a.fromFile) {
        a.generator.generate(a.in[0].data(), a.in[1].data(), a.block);
        return;
    }
    const std::size_t n = a.file[0].size();
    for (int i = 0; i < a.block; ++i) {
        a.in[0][static_cast<std::size_t>(i)] = a.file[0][a.filePos];
        a.in[1][static_cast<std::size_t>(i)] = a.file[1][a.filePos];
        if (++a.filePos == n)
            a.filePos = 0;  // looped
    }
}

// The MIDI actions that are due, all at the start of the next block.
vst::VstEvents* dueMidi(AudioState& a, double now) {
    const double opened = a.openedAt.load(std::memory_order_acquire);
    if (opened < 0.0)
        return nullptr;
    std::size_t count = 0;
    while (a.nextMidi < a.midi.size() && a.midi[a.nextMidi].seconds <= now - opened) {
        vst::VstMidiEvent& m = a.events[count++];
        m = vst::VstMidiEvent{};
        m.type = vst::kVstMidiType;
        m.byteSize = sizeof m;
        m.flags = 1;  // kVstMidiEventIsRealtime
        for (int k = 0; k < 3; ++k) m.midiData[k] = static_cast<char>(a.midi[a.nextMidi].midi.bytes[k]);
        ++a.nextMidi;
    }
    if (!count)
        return nullptr;
    auto* list = reinterpret_cast<vst::VstEvents*>(a.list.data());
    list->numEvents = static_cast<std::int32_t>(count);
    vst::VstEvent** slots = list->events;
    for (std::size_t i = 0; i < count; ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&a.events[i]);
    return list;
}

// The transport actions that are due, before the next block: the time
// info the plug-in asks for during the block says playing or stopped.
void dueTransport(AudioState& a, double now) {
    const double opened = a.openedAt.load(std::memory_order_acquire);
    if (opened < 0.0)
        return;
    while (a.nextTransport < a.transport.size() && a.transport[a.nextTransport].seconds <= now - opened) {
        if (a.transport[a.nextTransport++].kind == EditorAction::Kind::Play)
            a.host->timeInfo.flags |= vst::kVstTransportPlaying;
        else
            a.host->timeInfo.flags &= ~vst::kVstTransportPlaying;
    }
}

// Audio thread: one block per block duration, paced by the clock. A thread
// that falls far behind starts afresh rather than catching up in a burst.
void audioThread(void* p) {
    AudioState& a = *static_cast<AudioState*>(p);
    vst::AEffect* e = a.host->effect();
    const double period = a.block / a.rate;
    double due = clockSeconds();
    std::uint64_t pos = 0;
    while (!a.stop.load()) {
        const double now = clockSeconds();
        if (now < due) {
            sleepSeconds(std::min(due - now, 0.005));
            continue;
        }
        if (now - due > 4 * period)
            due = now;
        fillInput(a);
        a.host->timeInfo.samplePos = static_cast<double>(pos);
        a.host->timeInfo.ppqPos = static_cast<double>(pos) / a.rate * a.host->timeInfo.tempo / 60.0;
        dueTransport(a, now);
        if (vst::VstEvents* events = dueMidi(a, now))
            a.host->dispatch(vst::effProcessEvents, 0, 0, events);
        float* in[2] = {a.in[0].data(), a.in[1].data()};
        float* out[2] = {a.out[0].data(), a.out[1].data()};
        e->processReplacing(e, in, out, a.block);
        pos += static_cast<std::uint64_t>(a.block);
        ++a.blocks;
        due += period;
    }
}

// GUI thread: effEditIdle at the chosen rate and the timed actions.
class Session final : public EditorHooks {
public:
    Session(Host& h, AudioState& audio, const EditorOptions& o) : h_(h), audio_(audio), o_(o) {
        for (const EditorAction& a : o.actions)
            if (a.kind != EditorAction::Kind::Midi && a.kind != EditorAction::Kind::Play &&
                a.kind != EditorAction::Kind::Stop)
                actions_.push_back(a);
        std::stable_sort(actions_.begin(), actions_.end(),
                         [](const EditorAction& x, const EditorAction& y) { return x.seconds < y.seconds; });
    }

    void opened(EditorWindow&, std::uint64_t id, int x, int y, int width, int height) override {
        openedAt_ = clockSeconds();
        nextIdle_ = openedAt_;
        audio_.openedAt.store(openedAt_, std::memory_order_release);
        std::printf("editor: window=0x%llx client=%d,%d size=%d,%d\n", static_cast<unsigned long long>(id), x, y, width,
                    height);
        std::fflush(stdout);
    }

    void tick(EditorWindow& window) override {
        // A VST 3 view's run loop and a CLAP editor's timers need every 10 ms
        // tick, whatever the idle rate.
        serviceVst3(h_.effect());
        serviceClap(h_.effect());
        const double now = clockSeconds();
        // Due times keep the average rate on a coarse tick; one call at most
        // per tick, and a long stall starts afresh rather than in a burst.
        if (now >= nextIdle_) {
            const double period = 1.0 / o_.idleHz;
            nextIdle_ = now - nextIdle_ > period ? now + period : nextIdle_ + period;
            h_.dispatch(vst::effEditIdle);
        }
        const double t = now - openedAt_;
        while (next_ < actions_.size() && actions_[next_].seconds <= t) run(window, actions_[next_++]);
        if (o_.seconds > 0.0 && t >= o_.seconds && !closing_) {
            closing_ = true;
            window.requestClose();
        }
    }

    int status = 0;

private:
    void run(EditorWindow& window, const EditorAction& a) {
        vst::AEffect* e = h_.effect();
        switch (a.kind) {
            case EditorAction::Kind::Set:
                if (a.index < e->numParams)
                    e->setParameter(e, a.index, a.value);
                else
                    std::fprintf(stderr, "qarn-host: set: the plug-in has no parameter %d\n", a.index);
                break;
            case EditorAction::Kind::Shot: {
                std::string error;
                if (window.screenshot(a.file, error)) {
                    std::printf("shot: %s\n", a.file.c_str());
                    std::fflush(stdout);
                } else {
                    std::fprintf(stderr, "qarn-host: %s\n", error.c_str());
                    status = 2;
                }
                break;
            }
            case EditorAction::Kind::Close:
                if (!closing_)
                    window.requestClose();
                closing_ = true;
                break;
            case EditorAction::Kind::Midi:
            case EditorAction::Kind::Play:
            case EditorAction::Kind::Stop:
                break;  // the audio thread's
        }
        std::fflush(stderr);
    }

    Host& h_;
    AudioState& audio_;
    const EditorOptions& o_;
    std::vector<EditorAction> actions_;
    std::size_t next_ = 0;
    double openedAt_ = 0.0, nextIdle_ = 0.0;
    bool closing_ = false;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "qarn-host: %s\n", message.c_str());
    return 2;
}

}  // namespace

int runEditor(Host& h, const EditorOptions& o) {
    vst::AEffect* e = h.effect();
    const std::string name = h.text(vst::effGetEffectName);
    if (!(e->flags & vst::effFlagsHasEditor))
        return fail("the plug-in \"" + name + "\" has no editor (effFlagsHasEditor is clear)");
    if (o.in.empty() == o.gen.empty())
        return fail("editor needs exactly one of --in and --gen");

    AudioState audio;
    audio.host = &h;
    audio.block = o.block;
    std::string error;
    if (!o.in.empty()) {
        wav::Audio file;
        if (!wav::read(o.in, file, error))
            return fail(error);
        if (file.frames() == 0)
            return fail(o.in + " holds no audio");
        audio.fromFile = true;
        audio.rate = o.rate > 0 ? o.rate : file.sampleRate;
        for (int c = 0; c < 2; ++c) {
            audio.file[c].resize(file.frames());
            const unsigned source = file.channels > 1 ? static_cast<unsigned>(c) : 0u;
            for (std::size_t i = 0; i < file.frames(); ++i)
                audio.file[c][i] = static_cast<float>(file.samples[i * file.channels + source]);
        }
    } else {
        audio.rate = o.rate > 0 ? o.rate : 48000.0;
        if (!audio.generator.configure(o.gen, audio.rate, error))
            return fail(error);
    }
    for (int c = 0; c < 2; ++c) {
        audio.in[c].assign(static_cast<std::size_t>(o.block), 0.0f);
        audio.out[c].assign(static_cast<std::size_t>(o.block), 0.0f);
    }
    for (const EditorAction& a : o.actions)
        if (a.kind == EditorAction::Kind::Midi)
            audio.midi.push_back(a);
    for (const EditorAction& a : o.actions)
        if (a.kind == EditorAction::Kind::Play || a.kind == EditorAction::Kind::Stop)
            audio.transport.push_back(a);
    const auto earlier = [](const EditorAction& x, const EditorAction& y) { return x.seconds < y.seconds; };
    std::stable_sort(audio.midi.begin(), audio.midi.end(), earlier);
    std::stable_sort(audio.transport.begin(), audio.transport.end(), earlier);
    audio.events.resize(audio.midi.size() + 1);
    audio.list.assign(sizeof(vst::VstEvents) + audio.events.size() * sizeof(vst::VstEvent*), 0);

    // As a host: the editor's size first, then the window it goes into.
    vst::ERect* rect = nullptr;
    h.dispatch(vst::effEditGetRect, 0, 0, &rect);
    int width = rect ? rect->right - rect->left : 0, height = rect ? rect->bottom - rect->top : 0;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        std::fprintf(stderr, "qarn-host: effEditGetRect gave no usable size (%dx%d); using 720x330\n", width, height);
        width = 720;
        height = 330;
    }

    h.start(audio.rate, o.block);
    const double started = clockSeconds();
    const double cpuStarted = processCpuSeconds();
    Thread* thread = startThread(audioThread, &audio);
    if (!thread) {
        h.stop();
        return fail("cannot start the audio thread");
    }
    Session session(h, audio, o);
    const bool shown = runEditorWindow(h, "qarn-host: " + name, width, height, session, error);
    audio.stop.store(true);
    joinThread(thread);
    h.stop();
    if (!shown)
        return fail(error);
    const double seconds = clockSeconds() - started;
    std::fprintf(stderr, "[host] audio: %llu blocks in %.2f s, %.2f a second\n",
                 static_cast<unsigned long long>(audio.blocks), seconds, static_cast<double>(audio.blocks) / seconds);
    // The cost of an open editor as a user's process monitor sees it.
    std::fprintf(stderr, "[host] cpu: %.1f ms per second\n", (processCpuSeconds() - cpuStarted) * 1000.0 / seconds);
    return session.status;
}

}  // namespace host
