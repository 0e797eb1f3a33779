// A popup menu that a control fills and shows; the chosen item comes back
// later as the owner's menuCommand(id). Made by the window wrapper
// (createMenu); the caller deletes it as soon as popup returns.
//
// Threading: GUI thread.
#pragma once

#include <cstdint>

#include "render/nocopy.h"

namespace QarnNUT {

class Menu : public NoCopy {
public:
    // Alignment of popup: the menu's left edge, centre or right edge at the point.
    enum : int { kAlignLeft = -1, kAlignCentre = 0, kAlignRight = 1 };

    virtual ~Menu() = default;
    // A disabled item is shown but cannot be chosen; a checked one wears a
    // check mark.
    virtual void addItem(const char* text, std::uint32_t id, bool enabled, bool checked = false) = 0;
    virtual void addSeparator() = 0;
    // An item that opens a submenu, filled through the pointer it returns
    // (owned by this menu, never popped up itself); its items' ids come
    // back to this menu's owner as any other. Null when it cannot be made.
    virtual Menu* addSubmenu(const char* text) = 0;
    // (x, y) local to the owner control.
    virtual void popup(int x, int y, int align) = 0;
};

}  // namespace QarnNUT
