#include "toolkit/x11/popup_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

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

}  // namespace

bool loadPopupFont(SoftFont& font) {
    return font.load("Vera", 9.0f);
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
            return rows[i].enabled && !rows[i].separator ? int(i) : -1;
    return -1;
}

MenuLayout layoutMenu(const SoftFont& font, const std::vector<PopupItem>& items) {
    MenuLayout m;
    const int itemHeight = std::max(20, textBlockHeight(font) + 8);
    int y = 1 + kMenuInset;
    float widest = 0;
    for (const PopupItem& item : items) {
        MenuRow row;
        row.top = y;
        row.separator = item.separator;
        row.enabled = item.enabled && !item.separator;
        row.id = item.id;
        if (item.separator) {
            row.height = kSeparatorHeight;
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
    m.height = y + kMenuInset + 1;
    m.width = std::max(kMenuMinWidth, 2 + kMenuPadLeft + int(std::ceil(widest)) + kMenuPadRight);
    m.textX = 1 + kMenuPadLeft;
    return m;
}

void paintMenu(Canvas& canvas, const SoftFont& font, const MenuLayout& m, int hover) {
    canvas.fill(0, 0, canvas.width, canvas.height, kPopupBorder);
    canvas.fill(1, 1, canvas.width - 2, canvas.height - 2, kPopupBackground);
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        const MenuRow& row = m.rows[i];
        if (row.separator) {
            canvas.fill(1 + 6, row.top + row.height / 2, m.width - 2 - 12, 1, kPopupSeparator);
            continue;
        }
        std::uint32_t colour = row.enabled ? kPopupText : kPopupDisabledText;
        if (int(i) == hover) {
            canvas.fill(1 + 2, row.top, m.width - 2 - 4, row.height, kPopupHighlight);
            colour = kPopupHighlightText;
        }
        const int baseline = baselineIn(font, row.top, row.height);
        canvas.text(font, row.label.data(), row.label.size(), float(m.textX), float(baseline), colour);
        if (row.mnemonic >= 0)
            underline(canvas, font, row.label, row.mnemonic, m.textX, baseline, colour);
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

BoxLayout layoutMessageBox(const SoftFont& font, const char* text, std::uint32_t style) {
    BoxLayout b;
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
    b.lines = wrapText(font, asciiOnly(text), kBoxWrap);
    float widest = 0;
    for (const std::string& line : b.lines) widest = std::max(widest, font.measure(line));
    b.lineStep = std::max(1, int(std::ceil(font.lineHeight())));
    int buttonWidth = kButtonMinWidth;
    for (std::size_t i = 0; i < count; ++i)
        buttonWidth =
            std::max(buttonWidth, int(std::ceil(font.measure(defs[i].label, std::strlen(defs[i].label)))) + 24);
    const int rowWidth = int(count) * buttonWidth + int(count - 1) * kButtonGap;
    b.width = std::max({kBoxMinWidth, int(std::ceil(widest)) + 2 * kBoxMargin, rowWidth + 2 * kBoxMargin});
    b.textX = kBoxMargin;
    b.firstBaseline = kBoxMargin + int(std::ceil(font.ascent()));
    const int textBottom = kBoxMargin + int(b.lines.size()) * b.lineStep;
    const int buttonY = textBottom + 14;
    b.height = buttonY + kButtonHeight + 12;
    int x = b.width - kBoxMargin - rowWidth;
    for (std::size_t i = 0; i < count; ++i) {
        b.buttons.push_back({x, buttonY, buttonWidth, kButtonHeight, defs[i].answer, defs[i].label});
        x += buttonWidth + kButtonGap;
    }
    return b;
}

void paintMessageBox(Canvas& canvas, const SoftFont& font, const BoxLayout& b, int pressed) {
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
        canvas.fill(k.x + 1, k.y + 1, k.width - 2, k.height - 2, down ? kButtonPressed : kButtonFace);
        const std::string label = k.label;
        const int offset = down ? 1 : 0;
        const float w = font.measure(label);
        canvas.text(font, label.data(), label.size(), float(k.x + (k.width - int(std::lround(w))) / 2 + offset),
                    float(baselineIn(font, k.y, k.height) + offset), kPopupText);
    }
}

}  // namespace QarnNUT::x11
