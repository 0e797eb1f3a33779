// Auto's step on X11: the X resource Xft.dpi, which desktops set to the
// DPI they render text at; 100 % without it.
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>

#include "core/editor_scale.h"
#include "toolkit/window.h"
#include "toolkit/x11/x11_popup.h"

namespace QarnNUT {

std::int32_t nativeAutoScale(void*) {
    // A connection of its own: the server's resources as they are now
    // (Xlib reads them once, when a connection opens).
    Display* display = x11::openDisplay();
    if (!display)
        return 100;
    double dpi = 0.0;
    if (const char* resources = XResourceManagerString(display)) {
        XrmInitialize();
        if (XrmDatabase db = XrmGetStringDatabase(resources)) {
            char* type = nullptr;
            XrmValue value{};
            if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
                dpi = std::strtod(value.addr, nullptr);
            XrmDestroyDatabase(db);
        }
    }
    XCloseDisplay(display);
    return Ombrik::scaleForDpi(dpi);
}

}  // namespace QarnNUT
