// Layout and painting of the X11 popup menus and message boxes, apart from
// the window system so that tests can find the rows and buttons they click.
//
// Threading: any thread; nothing shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/x11/soft_draw.h"
#include "toolkit/x11/x11_popup.h"

namespace QarnNUT::x11 {

// The look: a dark menu for a dark editor.
enum : std::uint32_t {
    kPopupBackground = 0x2A2A2A,
    kPopupBorder = 0x5A5A5A,
    kPopupText = 0xD8D8D8,
    kPopupDisabledText = 0x6E6E6E,
    kPopupSeparator = 0x484848,
    kPopupHighlight = 0x3A5F88,
    kPopupHighlightText = 0xFFFFFF,
    kButtonFace = 0x3A3A3A,
    kButtonPressed = 0x1E1E1E,
};

// The popups' face: the UI font at 9 pt times `percent` / 100 (the editor's
// size). False when the module has none.
bool loadPopupFont(SoftFont& font, int percent = 100);

// `text` without its mnemonic marks: the first "&x" marks x (its index in
// *label, else -1), "&&" is a literal '&', a trailing '&' vanishes.
void parseMnemonic(const std::string& text, std::string* label, int* mnemonic);

struct MenuRow {
    int top = 0, height = 0;
    std::string label;
    int mnemonic = -1;  // index into label
    char key = 0;       // lower-case mnemonic letter, 0 for none
    bool enabled = false, separator = false, checked = false;
    bool submenu = false;  // opens items[index].submenu
    std::uint32_t id = 0;
};
struct MenuLayout {
    int width = 0, height = 0;
    int textX = 0;
    int percent = 100;  // the size it was laid out at
    std::vector<MenuRow> rows;
    // The row under (x, y) in window pixels that can be chosen or opens a
    // submenu, else -1.
    int rowAt(int x, int y) const;
};
// Every length at `percent` of its 100 % value; `font` loaded at the same.
MenuLayout layoutMenu(const SoftFont& font, const std::vector<PopupItem>& items, int percent = 100);
// `hover`: the highlighted row or -1.
void paintMenu(Canvas& canvas, const SoftFont& font, const MenuLayout& layout, int hover);

struct BoxButton {
    int x = 0, y = 0, width = 0, height = 0;
    int answer = 0;  // platform::kIdOk ...
    const char* label = "";
};
struct BoxLayout {
    int width = 0, height = 0;
    int textX = 0, firstBaseline = 0, lineStep = 0;
    std::vector<std::string> lines;
    std::vector<BoxButton> buttons;  // the default first
    int safeAnswer = 0;
    int percent = 100;
    int buttonAt(int x, int y) const;
};
// Lines wrapped at `wrapWidth` pixels, '\n' honoured, words longer than a
// line broken.
std::vector<std::string> wrapText(const SoftFont& font, const std::string& text, int wrapWidth);
BoxLayout layoutMessageBox(const SoftFont& font, const char* text, std::uint32_t style, int percent = 100);
// `pressed`: the button drawn pushed in, or -1.
void paintMessageBox(Canvas& canvas, const SoftFont& font, const BoxLayout& layout, int pressed);

}  // namespace QarnNUT::x11
