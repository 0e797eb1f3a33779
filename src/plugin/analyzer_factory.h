// The module's plug-in: the analyzer with the editor this platform has.
#pragma once

#include "core/plug.h"

Ombrik::Plug* createAnalyzer(vst::AudioMasterCallback master);
