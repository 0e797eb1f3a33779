// Message boxes of the .so become our own X11 dialogs as soon as the module
// is loaded, before any instance can ask a question (a chunk loaded right
// after effOpen). Only a function pointer is stored: nothing here touches X
// or waits, as befits code that runs inside dlopen.
#include "toolkit/x11/x11_popup.h"

namespace {

__attribute__((constructor)) void installOwnDialogs() {
    QarnNUT::x11::installDialogs();
}

}  // namespace
