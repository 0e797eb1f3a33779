// Until the X11 window exists, editors cannot open on this platform.
#include "toolkit/window.h"

namespace QarnNUT {

Winwrapper* createNativeWrapper(IFrameController*, std::int32_t, std::int32_t, void*) {
    return nullptr;
}

}  // namespace QarnNUT
