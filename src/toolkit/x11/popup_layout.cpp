#include "toolkit/x11/popup_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/editor_scale.h"
#include "platform/platform.h"

namespace QarnNUT::x11 {

namespace {

constexpr int kMenuPadLeft = 14, kMenuPadRight = 22, kMenuMinWidth = 96, kMenuInset = 3;
constexpr int kSeparatorHeight = 7;
constexpr int kBoxMargin = 16, kBoxWrap = 380, kBoxMinWidth = 200;
constexpr int kButtonMinWidth = 76, kButtonHeight = 24, kButtonGap = 8;

int textBlockHeight(const SoftFont& font) {
    return int(std::ceil(font.ascent() + font.descent()));
}

int baselineIn(const SoftFont& font, int top, int height) {
    return top + (height - textBlockHeight(font)) / 2 + int(std::ceil(font.ascent()));
}

void underline(Canvas& canvas, const SoftFont& font, const std::string& label, int index, int x, int baseline,
               std::uint32_t colour) {
    const float x0 = float(x) + font.measure(label.data(), std::size_t(index));
    const int y = int(std::lround(float(baseline) + font.underlineOffset()));
    canvas.fill(int(std::lround(x0)), y, std::max(1, int(std::lround(font.advance(label[std::size_t(index)])))),
                std::max(1, int(std::lround(font.underlineThickness()))), colour);
}

// A check mark in a box of side 8 units at (x, y), strokes 2 units wide.
void checkMark(Canvas& canvas, int x, int y, int unit, std::uint32_t colour) {
    static const int kPoints[][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 5}, {4, 4}, {5, 3}, {6, 2}, {7, 1}};
    for (const auto& p : kPoints) canvas.fill(x + p[0] * unit, y + p[1] * unit - unit, unit, 2 * unit, colour);
}

// A triangle pointing right, `half` pixels above and below its middle row.
void submenuArrow(Canvas& canvas, int x, int middle, int half, std::uint32_t colour) {
    for (int c = 0; c <= half; ++c) canvas.fill(x + c, middle - (half - c), 1, 2 * (half - c) + 1, colour);
}

}  // namespace

bool loadPopupFont(SoftFont& font, int percent) {
    return font.load("Vera", 9.0f * float(percent) / 100.0f);
}

void parseMnemonic(const std::string& text, std::string* label, int* mnemonic) {
    label->clear();
    *mnemonic = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            *label += text[i];
            continue;
        }
        if (++i == text.size())
            break;
        if (text[i] != '&' && *mnemonic < 0)
            *mnemonic = int(label->size());
        *label += text[i];
    }
}

int MenuLayout::rowAt(int x, int y) const {
    if (x < 0 || x >= width)
        return -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (y >= rows[i].top && y < rows[i].top + rows[i].height)
            return (rows[i].enabled || rows[i].submenu) && !rows[i].separator ? int(i) : -1;
    return -1;
}

MenuLayout layoutMenu(const SoftFont& font, const std::vector<PopupItem>& items, int percent) {
    MenuLayout m;
    m.percent = percent;
    auto s = [percent](int length) { return Ombrik::scaledLength(length, percent); };
    const int itemHeight = std::max(s(20), textBlockHeight(font) + s(8));
    int y = s(1) + s(kMenuInset);
    float widest = 0;
    for (const PopupItem& item : items) {
        MenuRow row;
        row.top = y;
        row.separator = item.separator;
        row.submenu = !item.separator && !item.submenu.empty();
        row.enabled = item.enabled && !item.separator && !row.submenu;
        row.checked = item.checked;
        row.id = item.id;
        if (item.separator) {
            row.height = s(kSeparatorHeight);
        } else {
            row.height = itemHeight;
            parseMnemonic(item.text, &row.label, &row.mnemonic);
            if (row.mnemonic >= 0)
                row.key = char(std::tolower(static_cast<unsigned char>(row.label[std::size_t(row.mnemonic)])));
            widest = std::max(widest, font.measure(row.label));
        }
        y += row.height;
        m.rows.push_back(std::move(row));
    }
    m.height = y + s(kMenuInset) + s(1);
    m.width = std::max(s(kMenuMinWidth), 2 * s(1) + s(kMenuPadLeft) + int(std::ceil(widest)) + s(kMenuPadRight));
    m.textX = s(1) + s(kMenuPadLeft);
    return m;
}

void paintMenu(Canvas& canvas, const SoftFont& font, const MenuLayout& m, int hover) {
    auto s = [&m](int length) { return Ombrik::scaledLength(length, m.percent); };
    const int border = s(1);
    canvas.fill(0, 0, canvas.width, canvas.height, kPopupBorder);
    canvas.fill(border, border, canvas.width - 2 * border, canvas.height - 2 * border, kPopupBackground);
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        const MenuRow& row = m.rows[i];
        if (row.separator) {
            canvas.fill(border + s(6), row.top + row.height / 2, m.width - 2 * border - s(12), s(1), kPopupSeparator);
            continue;
        }
        std::uint32_t colour = row.enabled || row.submenu ? kPopupText : kPopupDisabledText;
        if (int(i) == hover) {
            canvas.fill(border + s(2), row.top, m.width - 2 * border - s(4), row.height, kPopupHighlight);
            colour = kPopupHighlightText;
        }
        const int baseline = baselineIn(font, row.top, row.height);
        canvas.text(font, row.label.data(), row.label.size(), float(m.textX), float(baseline), colour);
        if (row.mnemonic >= 0)
            underline(canvas, font, row.label, row.mnemonic, m.textX, baseline, colour);
        // Marks in the margins the text leaves on either side.
        if (row.checked)
            checkMark(canvas, border + s(4), row.top + (row.height - s(8)) / 2, std::max(1, s(1)), colour);
        if (row.submenu)
            submenuArrow(canvas, m.width - border - s(14), row.top + row.height / 2, s(4), colour);
    }
}

int BoxLayout::buttonAt(int x, int y) const {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const BoxButton& b = buttons[i];
        if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height)
            return int(i);
    }
    return -1;
}

std::vector<std::string> wrapText(const SoftFont& font, const std::string& text, int wrapWidth) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        const std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        std::string line;
        std::size_t i = 0;
        while (i < para.size()) {
            const std::size_t end = std::min(para.find(' ', i), para.size());
            std::string word = para.substr(i, end - i);
            const std::string candidate = line.empty() ? word : line + ' ' + word;
            if (font.measure(candidate) <= float(wrapWidth)) {
                line = candidate;
            } else {
                if (!line.empty())
                    lines.push_back(line);
                // A word wider than a line goes over several.
                while (word.size() > 1 && font.measure(word) > float(wrapWidth)) {
                    std::size_t n = 1;
                    while (n < word.size() && font.measure(word.data(), n + 1) <= float(wrapWidth)) ++n;
                    lines.push_back(word.substr(0, n));
                    word.erase(0, n);
                }
                line = word;
            }
            i = end + 1;
        }
        lines.push_back(line);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

BoxLayout layoutMessageBox(const SoftFont& font, const char* text, std::uint32_t style, int percent) {
    BoxLayout b;
    b.percent = percent;
    auto s = [percent](int length) { return Ombrik::scaledLength(length, percent); };
    const std::uint32_t kind = style & 0xF;
    struct Def {
        int answer;
        const char* label;
    };
    static const Def kOk[] = {{platform::kIdOk, "OK"}};
    static const Def kOkCancel[] = {{platform::kIdOk, "OK"}, {platform::kIdCancel, "Cancel"}};
    static const Def kYesNo[] = {{platform::kIdYes, "Yes"}, {platform::kIdNo, "No"}};
    const Def* defs = kOk;
    std::size_t count = 1;
    if (kind == platform::kMbYesNo) {
        defs = kYesNo;
        count = 2;
    } else if (kind == platform::kMbOkCancel) {
        defs = kOkCancel;
        count = 2;
    }
    b.safeAnswer = defs[count - 1].answer;  // the last button is the safe one
    b.lines = wrapText(font, asciiOnly(text), s(kBoxWrap));
    float widest = 0;
    for (const std::string& line : b.lines) widest = std::max(widest, font.measure(line));
    b.lineStep = std::max(1, int(std::ceil(font.lineHeight())));
    int buttonWidth = s(kButtonMinWidth);
    for (std::size_t i = 0; i < count; ++i)
        buttonWidth =
            std::max(buttonWidth, int(std::ceil(font.measure(defs[i].label, std::strlen(defs[i].label)))) + s(24));
    const int rowWidth = int(count) * buttonWidth + int(count - 1) * s(kButtonGap);
    const int margin = s(kBoxMargin);
    b.width = std::max({s(kBoxMinWidth), int(std::ceil(widest)) + 2 * margin, rowWidth + 2 * margin});
    b.textX = margin;
    b.firstBaseline = margin + int(std::ceil(font.ascent()));
    const int textBottom = margin + int(b.lines.size()) * b.lineStep;
    const int buttonY = textBottom + s(14);
    b.height = buttonY + s(kButtonHeight) + s(12);
    int x = b.width - margin - rowWidth;
    for (std::size_t i = 0; i < count; ++i) {
        b.buttons.push_back({x, buttonY, buttonWidth, s(kButtonHeight), defs[i].answer, defs[i].label});
        x += buttonWidth + s(kButtonGap);
    }
    return b;
}

void paintMessageBox(Canvas& canvas, const SoftFont& font, const BoxLayout& b, int pressed) {
    const int border = Ombrik::scaledLength(1, b.percent);
    canvas.fill(0, 0, canvas.width, canvas.height, kPopupBackground);
    int y = b.firstBaseline;
    for (const std::string& line : b.lines) {
        canvas.text(font, line.data(), line.size(), float(b.textX), float(y), kPopupText);
        y += b.lineStep;
    }
    for (std::size_t i = 0; i < b.buttons.size(); ++i) {
        const BoxButton& k = b.buttons[i];
        const bool down = int(i) == pressed;
        // The default button wears the accent as its border.
        canvas.fill(k.x, k.y, k.width, k.height, i == 0 ? kPopupHighlight : kPopupBorder);
        canvas.fill(k.x + border, k.y + border, k.width - 2 * border, k.height - 2 * border,
                    down ? kButtonPressed : kButtonFace);
        const std::string label = k.label;
        const int offset = down ? border : 0;
        const float w = font.measure(label);
        canvas.text(font, label.data(), label.size(), float(k.x + (k.width - int(std::lround(w))) / 2 + offset),
                    float(baselineIn(font, k.y, k.height) + offset), kPopupText);
    }
}

}  // namespace QarnNUT::x11
