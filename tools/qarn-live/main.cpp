// qarn-live: the analyzer as a program of its own, on what the computer
// plays or any input. main only wires the pieces together: the platform's
// capture (live::makeSourceBackend), the analyzer created in this process
// through qarn-host's Host, the feed between them (live::PluginFeed), and
// the editor in a top-level window (qarn-host's runEditorWindow), with the
// program's Input submenu and status line (QarnNUT::IAppHooks).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/plug.h"
#include "core/settings_file.h"
#include "editor.h"
#include "host.h"
#include "live/feed.h"
#include "live/live_settings.h"
#include "live/source.h"
#include "live_platform.h"
#include "platform/platform.h"
#include "plugin/analyzer_factory.h"
#include "system.h"
#include "toolkit/menu.h"
#include "toolkit/plug_edit.h"
#include "toolkit/plug_frame.h"
#include "wav.h"

namespace {

const char kUsage[] =
    "usage: qarn-live [options]\n"
    "Shows the analyzer on what the computer plays (the default) or on any input.\n"
    "  --list               prints the sources, NAME<TAB>DESCRIPTION, the default first\n"
    "  --source NAME        listens to NAME (else the last one chosen, else the default)\n"
    "  --seconds N          quits after N seconds\n"
    "  --record FILE.wav    writes the frames as they came from the source (kept in\n"
    "                       memory until the program ends: for checks, not hours)\n"
    "  --at T:shot:FILE.png takes a screenshot of the window T seconds after it opened\n"
    "                       (also T:set:INDEX=VALUE and T:close)\n"
    "  --help               prints this\n";

struct Options {
    bool list = false;
    bool sourceGiven = false;
    std::string source;
    double seconds = 0.0;
    std::string record;
    std::vector<host::EditorAction> actions;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "qarn-live: %s\n", message.c_str());
    return 2;
}

// Returns -1 to go on, else the exit status.
int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--source" && hasValue) {
            o.source = argv[++i];
            o.sourceGiven = true;
        } else if (a == "--seconds" && hasValue) {
            char* end = nullptr;
            o.seconds = std::strtod(argv[++i], &end);
            if (*end || !(o.seconds > 0.0 && o.seconds < 1e7))
                return fail(std::string("--seconds needs a positive number, got \"") + argv[i] + "\"");
        } else if (a == "--record" && hasValue) {
            o.record = argv[++i];
        } else if (a == "--at" && hasValue) {
            host::EditorAction action;
            std::string error;
            if (!host::parseEditorAction(argv[++i], action, error))
                return fail(error);
            if (action.kind != host::EditorAction::Kind::Shot && action.kind != host::EditorAction::Kind::Close &&
                action.kind != host::EditorAction::Kind::Set)
                return fail("--at takes shot:FILE.png, set:INDEX=VALUE or close here");
            o.actions.push_back(action);
        } else {
            std::fprintf(stderr, "qarn-live: unknown or incomplete option \"%s\"\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    std::stable_sort(o.actions.begin(), o.actions.end(),
                     [](const host::EditorAction& x, const host::EditorAction& y) { return x.seconds < y.seconds; });
    return -1;
}

vst::AEffect* analyzerEntry(vst::AudioMasterCallback master) {
    return Ombrik::createEffect(master, createAnalyzer);
}

// The program's side of the window: the Input submenu, the status line,
// the feed's upkeep, the timed actions and the recording. GUI thread.
class Live final : public host::EditorHooks, public QarnNUT::IAppHooks {
public:
    Live(host::Host& h, live::SourceBackend& backend, live::PluginFeed& feed, live::FrameRing* ring,
         QarnNUT::PlugEditVST* editor, const Options& o)
        : h_(h), backend_(backend), feed_(feed), ring_(ring), editor_(editor), o_(o) {}

    // What the user chose: "" follows the default.
    std::string chosen;
    std::vector<float> recorded;
    int status = 0;

    std::string title() {
        const std::string name = backend_.current();
        std::string shown = name.empty() ? "no input" : name;
        for (const live::SourceInfo& s : known_)
            if (s.name == name)
                shown = s.description;
        return "Qarn Analyzer Live - " + shown;
    }

    // ---- host::EditorHooks -------------------------------------------------
    void opened(host::EditorWindow& window, std::uint64_t id, int x, int y, int width, int height) override {
        openedAt_ = host::clockSeconds();
        known_ = backend_.list();
        shownTitle_ = title();
        window.setTitle(shownTitle_);
        // qarn-host's line, for the checks that read the window through X.
        std::printf("editor: window=0x%llx client=%d,%d size=%d,%d\n", static_cast<unsigned long long>(id), x, y,
                    width, height);
        std::printf("live: window %dx%d, source %s\n", width, height, backend_.current().c_str());
        std::fflush(stdout);
    }

    void tick(host::EditorWindow& window) override {
        const double now = host::clockSeconds();
        feed_.service(live::steadySeconds());
        bool changed = false;
        line_ = feed_.status(&changed);
        if (changed) {
            std::printf("status: %s\n", line_.c_str());
            std::fflush(stdout);
            if (QarnNUT::PlugFrame* frame = editor_->frame())
                frame->repaint();
            known_ = backend_.list();
        }
        // The title follows the source, checked a few times a second.
        if (now >= nextTitle_) {
            nextTitle_ = now + 0.25;
            const std::string t = title();
            if (t != shownTitle_) {
                shownTitle_ = t;
                window.setTitle(t);
                std::printf("title: %s\n", t.c_str());
                std::fflush(stdout);
            }
        }
        // Input and the window's upkeep at the picture rate.
        if (now >= nextIdle_) {
            nextIdle_ = now - nextIdle_ > 0.02 ? now + 0.02 : nextIdle_ + 0.02;
            h_.dispatch(vst::effEditIdle);
        }
        drain();
        const double t = now - openedAt_;
        while (next_ < o_.actions.size() && o_.actions[next_].seconds <= t) run(window, o_.actions[next_++]);
        if (o_.seconds > 0.0 && t >= o_.seconds && !closing_) {
            closing_ = true;
            window.requestClose();
        }
    }

    // Main thread: what the tap holds goes to the recording.
    void drain() {
        if (!ring_)
            return;
        float chunk[4096];
        while (std::size_t n = ring_->read(chunk, sizeof chunk / sizeof chunk[0]))
            recorded.insert(recorded.end(), chunk, chunk + n);
    }

    // ---- QarnNUT::IAppHooks ----------------------------------------------
    const char* menuTitle() override { return "Input"; }
    void fillMenu(QarnNUT::Menu& menu) override {
        menuSources_ = backend_.list();
        known_ = menuSources_;
        const std::string current = backend_.current();
        const std::size_t count = std::min<std::size_t>(menuSources_.size(), kIds);
        if (!count)
            menu.addItem("(no sources)", kFirstId, false);
        for (std::size_t i = 0; i < count; ++i) {
            std::string text = menuSources_[i].description;
            if (i == 0)
                text += " (default)";
            // The menus draw '&' as a mnemonic mark.
            std::string shown;
            for (char c : text) shown += c == '&' ? std::string("&&") : std::string(1, c);
            const bool checked = chosen.empty() ? i == 0 : menuSources_[i].name == current;
            menu.addItem(shown.c_str(), static_cast<std::uint32_t>(kFirstId) + static_cast<std::uint32_t>(i), true,
                         checked);
        }
    }
    void menuChosen(std::int32_t index) override {
        if (index < 0 || static_cast<std::size_t>(index) >= menuSources_.size())
            return;
        // The first entry is the default, which follows the system's output.
        chosen = index == 0 ? std::string() : menuSources_[static_cast<std::size_t>(index)].name;
        backend_.open(chosen, &feed_);
        std::printf("input: %s\n", chosen.empty() ? "(default)" : chosen.c_str());
        std::fflush(stdout);
        nextTitle_ = 0.0;
    }
    const char* statusLine() override { return line_.c_str(); }

private:
    void run(host::EditorWindow& window, const host::EditorAction& a) {
        vst::AEffect* e = h_.effect();
        switch (a.kind) {
            case host::EditorAction::Kind::Set:
                if (a.index < e->numParams)
                    e->setParameter(e, a.index, a.value);
                break;
            case host::EditorAction::Kind::Shot: {
                std::string error;
                if (window.screenshot(a.file, error)) {
                    std::printf("shot: %s\n", a.file.c_str());
                    std::fflush(stdout);
                } else {
                    std::fprintf(stderr, "qarn-live: %s\n", error.c_str());
                    status = 2;
                }
                break;
            }
            case host::EditorAction::Kind::Close:
                if (!closing_)
                    window.requestClose();
                closing_ = true;
                break;
            default:
                break;
        }
    }

    host::Host& h_;
    live::SourceBackend& backend_;
    live::PluginFeed& feed_;
    live::FrameRing* ring_;
    QarnNUT::PlugEditVST* editor_;
    const Options& o_;
    std::vector<live::SourceInfo> known_, menuSources_;
    std::string line_, shownTitle_;
    std::size_t next_ = 0;
    double openedAt_ = 0.0, nextIdle_ = 0.0, nextTitle_ = 0.0;
    bool closing_ = false;
};

// The settings file with the program's keys set, its other lines as they
// are now (the plug-in wrote the size and readings there meanwhile).
void saveSettings(Ombrik::Plug& plug, const live::LiveSettings& settings) {
    const std::string path = plug.settingsPath();
    if (path.empty())
        return;
    Ombrik::SettingsFile file;
    Ombrik::readSettings(path, file);
    live::liveToSettings(file, settings);
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        platform::makeDirectories(path.substr(0, slash));  // a failure shows up in the write
    if (!Ombrik::writeSettings(path, file))
        std::fprintf(stderr, "qarn-live: cannot write %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const int parsed = parse(argc, argv, o);
    if (parsed >= 0)
        return parsed;
    liveplatform::prepare();
    std::unique_ptr<live::SourceBackend> backend = live::makeSourceBackend();
    if (o.list) {
        const std::vector<live::SourceInfo> sources = backend->list();
        for (const live::SourceInfo& s : sources) std::printf("%s\t%s\n", s.name.c_str(), s.description.c_str());
        if (sources.empty())
            return fail("no sources (is the sound server running?)");
        return 0;
    }

    host::Host h;
    std::string error;
    if (!h.create(&analyzerEntry, error))
        return fail(error);
    vst::AEffect* effect = h.effect();
    Ombrik::Plug* plug = Ombrik::Plug::fromEffect(effect);
    if (!plug || !plug->getEditor() || !(effect->flags & vst::effFlagsHasEditor))
        return fail("this computer cannot show the analyzer (it needs SSE2)");
    auto* editor = static_cast<QarnNUT::PlugEditVST*>(plug->getEditor());

    // The user's last choices; a damaged file reads as none.
    Ombrik::SettingsFile file;
    const std::string settingsPath = plug->settingsPath();
    if (!settingsPath.empty())
        Ombrik::readSettings(settingsPath, file);
    live::LiveSettings kept = live::liveFromSettings(file, effect->numParams);
    for (std::size_t i = 0; i < kept.parameters.size(); ++i)
        effect->setParameter(effect, static_cast<std::int32_t>(i), kept.parameters[i]);

    // A recording that cannot be written is said before the window opens,
    // not after the user has listened for a while.
    if (!o.record.empty()) {
        std::FILE* f = std::fopen(o.record.c_str(), "wb");
        if (!f)
            return fail("cannot create " + o.record);
        std::fclose(f);
    }
    std::unique_ptr<live::FrameRing> ring;
    if (!o.record.empty())
        ring = std::make_unique<live::FrameRing>(std::size_t{1} << 22);  // seconds of any source
    live::PluginFeed feed(effect, 48000.0, ring.get());
    const std::string wanted = o.sourceGiven ? o.source : kept.source;
    Live live(h, *backend, feed, ring.get(), editor, o);
    live.chosen = wanted;
    if (!backend->open(wanted, &feed)) {
        std::fprintf(stderr, "qarn-live: no source \"%s\"; listening to the default\n", wanted.c_str());
        live.chosen.clear();
    }
    std::fprintf(stderr, "qarn-live: source %s\n", backend->current().c_str());
    std::fflush(stderr);

    vst::ERect* rect = nullptr;
    h.dispatch(vst::effEditGetRect, 0, 0, &rect);
    int width = rect ? rect->right - rect->left : 0, height = rect ? rect->bottom - rect->top : 0;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        width = 720, height = 330;
    editor->appHooks = &live;
    const double started = host::clockSeconds();
    const double cpuStarted = host::processCpuSeconds();
    const bool shown = host::runEditorWindow(h, live.title(), width, height, live, error);
    backend->close();
    live.drain();
    if (!shown)
        return fail(error);
    const double seconds = host::clockSeconds() - started;
    std::fprintf(stderr, "[live] cpu: %.1f ms per second; %llu frames in, %llu not recorded\n",
                 (host::processCpuSeconds() - cpuStarted) * 1000.0 / seconds,
                 static_cast<unsigned long long>(feed.framesIn()), static_cast<unsigned long long>(feed.tapDropped()));

    kept.source = live.chosen;
    kept.parameters.clear();
    for (std::int32_t i = 0; i < effect->numParams; ++i) kept.parameters.push_back(effect->getParameter(effect, i));
    saveSettings(*plug, kept);

    if (!o.record.empty()) {
        wav::Audio audio;
        audio.channels = std::max(1, feed.tapChannels());
        audio.sampleRate = feed.tapRate() > 0.0 ? feed.tapRate() : feed.rate();
        audio.samples.assign(live.recorded.begin(), live.recorded.end());
        if (!wav::write(o.record, audio, wav::Format::Float32, error))
            return fail(error);
    }
    editor->appHooks = nullptr;
    return live.status;
}
