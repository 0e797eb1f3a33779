// The mouse pointer's shape. The OS pointer is one per process, so the
// shape setter is process-wide: the window wrapper of the platform installs
// the function that talks to the OS, and without one a request does nothing
// (tests install a recorder).
//
// Threading: GUI thread.
#pragma once

namespace QarnNUT {

enum class CursorShape : int { Arrow = 0, Hand = 1, ResizeVertical = 2, ResizeHorizontal = 3, Cross = 4, Hidden = 5 };

void setCursor(CursorShape shape);

using CursorSetter = void (*)(CursorShape shape);
// Installs the platform's setter (null: requests do nothing); returns the
// previous one.
CursorSetter installCursorSetter(CursorSetter setter);

}  // namespace QarnNUT
