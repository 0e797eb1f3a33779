// The editor command: opens the plug-in's editor in a top-level window of
// its own, feeds audio in real time on an audio thread, and performs timed
// actions (parameter changes, MIDI, screenshots, closing) for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "midi_events.h"

namespace host {

// One timed action, `seconds` after the editor opened.
struct EditorAction {
    enum class Kind { Set, Midi, Shot, Close, Play, Stop };
    double seconds = 0.0;
    Kind kind = Kind::Close;
    int index = 0;  // Set
    float value = 0.0f;
    MidiEvent midi;    // Midi
    std::string file;  // Shot
};

// Parses T:set:INDEX=VALUE, T:midi:KIND:ARGS (an event without its frame),
// T:shot:FILE.png, T:close, T:play or T:stop.
bool parseEditorAction(const std::string& text, EditorAction& out, std::string& error);

struct EditorOptions {
    std::string in, gen;  // exactly one
    double rate = 0.0;    // 0: the file's rate, or 48000
    int block = 512;
    double seconds = 0.0;  // 0: until the window is closed
    double idleHz = 20.0;  // effEditIdle calls a second
    std::vector<EditorAction> actions;
};

// Runs the editor session. Main thread (which becomes the GUI thread). Returns
// the exit status: 0, or 2 after printing why (no editor, bad input, no
// window system).
int runEditor(Host& h, const EditorOptions& options);

// What the window of each platform offers the session.
class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    // Writes the client area as the screen shows it. GUI thread.
    virtual bool screenshot(const std::string& path, std::string& error) = 0;
    // Asks the window to close as a user would (close box). GUI thread.
    virtual void requestClose() = 0;
    // A new title (UTF-8). GUI thread; windows without one ignore it.
    virtual void setTitle(const std::string& title) { (void)title; }
};

// The session's side of the window loop. GUI thread.
class EditorHooks {
public:
    virtual ~EditorHooks() = default;
    // Once the editor is open in `window`: its id and the client area's screen
    // position and size.
    virtual void opened(EditorWindow& window, std::uint64_t id, int x, int y, int width, int height) = 0;
    // About every 10 ms while the window is open.
    virtual void tick(EditorWindow& window) = 0;
};

// Platform part: makes a top-level window titled `title` with a client area
// of width x height, opens the editor into it (effEditOpen), runs the event
// loop until the window closes, then closes the editor (effEditClose). False
// with `error` set when no window can be made. GUI thread.
bool runEditorWindow(Host& h, const std::string& title, int width, int height, EditorHooks& hooks, std::string& error);

}  // namespace host
