// On Linux the plug-in's message boxes are our own X11 dialogs, as the .so
// installs them when loaded.
#include "live_platform.h"
#include "toolkit/x11/x11_popup.h"

namespace liveplatform {

void prepare() {
    QarnNUT::x11::installDialogs();
}

}  // namespace liveplatform
