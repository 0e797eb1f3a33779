// Compiles the declarations on their own, with -pedantic (see CMakeLists.txt).
#include "vst3/abi/base.h"
#include "vst3/abi/vst.h"
#include "vst3/abi/gui.h"
