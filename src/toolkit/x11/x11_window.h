// What the X11 window backend offers beyond the NativeWindow seam.
#pragma once

namespace QarnNUT::x11 {

// Whether editors opened from now on tick and paint on a drawing thread of
// their own (the default) or only at the host's idle calls, as they do when
// that thread cannot start. Tests use it to reach the idle-driven path.
void allowDrawingThread(bool allowed);

}  // namespace QarnNUT::x11
