#include "vst3/strings.h"

namespace vst3 {

void toUtf16(const char* text, char16* dst, std::size_t capacity) {
    if (!dst || capacity == 0) return;
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p && n + 1 < capacity) {
        char32_t c = *p++;
        int more = 0;
        if (c >= 0xE0 && c < 0xF0) {
            c &= 0x0F, more = 2;
        } else if (c >= 0xC0 && c < 0xE0) {
            c &= 0x1F, more = 1;
        } else if (c >= 0x80) {
            c = '?';  // a stray continuation byte or a character beyond the BMP
            while ((*p & 0xC0) == 0x80) ++p;
        }
        for (; more > 0; --more) {
            if ((*p & 0xC0) != 0x80) {
                c = '?';
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        dst[n++] = static_cast<char16>(c);
    }
    dst[n] = 0;
}

void toUtf8(const char16* text, std::size_t maxUnits, char* dst, std::size_t capacity) {
    if (!dst || capacity == 0) return;
    std::size_t n = 0;
    for (std::size_t i = 0; text && i < maxUnits && text[i]; ++i) {
        const char16 c = text[i];
        const std::size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (n + need >= capacity) break;
        if (need == 1) {
            dst[n++] = static_cast<char>(c);
        } else if (need == 2) {
            dst[n++] = static_cast<char>(0xC0 | (c >> 6));
            dst[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            dst[n++] = static_cast<char>(0xE0 | (c >> 12));
            dst[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            dst[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    dst[n] = 0;
}

}  // namespace vst3
