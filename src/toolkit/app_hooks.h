// What a program that hosts the editor itself (the live program) adds to
// it: a submenu of its own in the plug-in menu and a line over the picture.
// A plug-in in a host sets none, and its editor stays as it is.
//
// Threading: GUI thread.
#pragma once

#include <cstdint>

namespace QarnNUT {

class Menu;

class IAppHooks {
public:
    // The ids the submenu's items may use: kFirstId + 0 .. kFirstId + kIds - 1.
    static constexpr std::int32_t kFirstId = 0x1000;
    static constexpr std::int32_t kIds = 256;

    // The submenu's title; null for none. Asked each time the menu opens.
    virtual const char* menuTitle() = 0;
    // Fills the submenu with items of ids from kFirstId.
    virtual void fillMenu(Menu& menu) = 0;
    // An item of the submenu was chosen: `index` = its id - kFirstId.
    virtual void menuChosen(std::int32_t index) = 0;
    // The line drawn over the picture; null or empty for none. Asked while
    // the frame paints: the program calls the frame's repaint when it
    // changes.
    virtual const char* statusLine() = 0;

protected:
    ~IAppHooks() = default;
};

}  // namespace QarnNUT
