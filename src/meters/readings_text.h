// The readings as text, in one place for the editor and qarn-render: one
// decimal for dB and LU, two for the correlation, "-inf" for a level
// without value and "n/a" for a correlation without one.
#pragma once

#include <cstddef>

namespace meters {

// "-23.0", "-inf" (silence, or no value at all). Any thread.
void levelText(double db, char* out, std::size_t size);
// "+1.00", "-0.35", "n/a". Any thread.
void correlationText(double correlation, char* out, std::size_t size);

}  // namespace meters
