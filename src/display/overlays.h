// The GUI-thread half of painting the display control: the picture as one
// textured quad, then the text of the mode (frequency labels, the pointer
// readout or a status line), and the readings the user chose over them,
// under the pointer readout. Overlays keep no state; they read the control's
// pointer, texture, phase zoom, grid columns and parameters.
//
// Threading: GUI thread, inside the frame's paint, after the picture was
// uploaded and while the worker is not running.
#pragma once

#include <cstdint>

#include "render/pallox.h"

namespace QarnNUT {

class Spectrum;

// The picture quad and the text of the control's current mode. Text needs
// the frame's font 0; without it only the picture is drawn.
void drawOverlay(const Spectrum& control, Pallox::Context& context);

// Whether the picture's pixel (`px`, `py`) lies on the readings drawn over
// it (a click there resets them). GUI thread.
bool readingsAt(const Spectrum& control, std::int32_t px, std::int32_t py);

// The frequency under picture column `px`: 20 Hz to 20 kHz logarithmic, or
// 0 to 20 kHz linear. Any thread.
std::uint32_t pointerFrequency(std::int32_t px, bool logScale);

}  // namespace QarnNUT
