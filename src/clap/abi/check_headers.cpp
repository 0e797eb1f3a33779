// Compiles the declarations on their own, with -pedantic (see CMakeLists.txt).
#include "clap/abi/clap.h"
#include "clap/abi/ext.h"
#include "clap/abi/gui.h"
