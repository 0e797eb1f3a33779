// Popup menus and message boxes of our own on X11, drawn in software with the
// product's font: X11 has no native ones. Both run a modal loop on the
// caller's display connection; events for other windows of that connection
// (the editor's expose, its timer) go on through the hooks meanwhile.
//
// Threading: the GUI thread that owns `display`. Xlib is not set up for
// threads (no XInitThreads): a connection is used by one thread only, and a
// dialog without an editor opens a connection of its own on the calling
// thread. A loop that finds the connection broken returns at once (false,
// or the safe answer) and makes no further Xlib call on it; Xlib's fatal
// I/O error handler stays the caller's business. Events of a popup's window
// that arrive after it closed (its DestroyNotify) reach the caller's own
// loop: ignore windows you do not know.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QarnNUT::x11 {

struct PopupItem {
    std::string text;  // '&' marks the mnemonic ("&&" is a literal '&')
    std::uint32_t id = 0;
    bool enabled = true;
    bool separator = false;
    bool checked = false;
    // Non-empty: the item opens these (one level deep) instead of being chosen.
    std::vector<PopupItem> submenu = {};
};

// What a modal loop does besides its own window.
struct ModalHooks {
    // An event of another window of the same display connection.
    std::function<void(XEvent&)> otherEvent;
    // Called about every 10 ms while the loop runs (the editor's timer).
    std::function<void()> tick;
    // Called with true as the loop starts and false as it ends, for a caller
    // that must let go of something while the loop runs.
    std::function<void(bool)> modal;
};

// Shows `items` with the menu's left edge, centre or right edge
// (Menu::kAlignLeft / kAlignCentre / kAlignRight) at root coordinates
// (rootX, rootY), moved to stay on the screen, and runs until an enabled item
// is chosen (true, *chosen = its id) or the menu is dismissed by a click
// outside or Escape (false). Pointer and keyboard are grabbed while it is up.
// A submenu opens beside its item when the pointer rests on it, or with
// Right or Return; Left or Escape closes it again. Drawn at `percent` of
// the 100 % size (the editor's).
bool runPopupMenu(Display* display, int rootX, int rootY, int align, const std::vector<PopupItem>& items,
                  const ModalHooks& hooks, std::uint32_t* chosen, int percent = 100);

// A modal message box with the buttons of `style` (platform::kMbOk,
// kMbOkCancel, kMbYesNo and an icon bit), transient for `owner` (0: a small
// top-level dialog; else a window that exists for the whole call). Input
// events of the connection's other windows are dropped meanwhile, so the
// owner takes no clicks. Returns platform::kIdOk, kIdCancel, kIdYes or kIdNo;
// Escape or closing the window answers the safe button (Cancel, No, OK).
int runMessageBox(Display* display, Window owner, const char* caption, const char* text, std::uint32_t style,
                  const ModalHooks& hooks, int percent = 100);

// A connection to the default display, tried a few times 20 ms apart: a busy
// server refuses a connection now and then. Null when there is none.
Display* openDisplay();

// The open editor on the calling thread, which message boxes are modal to.
struct EditorLink {
    Display* display = nullptr;
    Window window = 0;
    ModalHooks hooks;
    const std::int32_t* percent = nullptr;  // the editor's size, which its boxes take
};
// The window backend registers its editor while the window exists (null
// unregisters); one per thread, the latest wins.
void setEditorOnThisThread(const EditorLink* link);
const EditorLink* editorOnThisThread();

// Makes the services' message boxes these dialogs: modal to the calling
// thread's editor when one is open, else on a connection of their own; with
// no display the services keep their fallback. Called when the .so is
// loaded (src/plugin/posix/dialogs_init.cpp); only stores a pointer.
void installDialogs();

}  // namespace QarnNUT::x11
