// UTF-8 <-> UTF-16 for the host's char16 strings. Any thread; no allocation.
#pragma once

#include "vst3/abi/base.h"

#include <cstddef>

namespace vst3 {

// Writes `text` (UTF-8; null reads as "") into `dst` of `capacity` units,
// always terminated; characters beyond the BMP and bad bytes become '?'.
void toUtf16(const char* text, char16* dst, std::size_t capacity);

// Writes the host's string (null reads as "", at most `maxUnits` units read)
// into `dst` of `capacity` bytes as UTF-8, always terminated.
void toUtf8(const char16* text, std::size_t maxUnits, char* dst, std::size_t capacity);

}  // namespace vst3
