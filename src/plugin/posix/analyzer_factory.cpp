#include "plugin/analyzer_factory.h"

#include "analyzer/scope.h"

// No window system binding yet: the plug-in reports no editor.
Ombrik::Plug* createAnalyzer(vst::AudioMasterCallback master) {
    return new Scope(master);
}
