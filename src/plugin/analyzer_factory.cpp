#include "plugin/analyzer_factory.h"

#include "analyzer/scope.h"
#include "editor/editor_layout.h"
#include "toolkit/plug_edit.h"

Ombrik::Plug* createAnalyzer(vst::AudioMasterCallback master) {
    Scope* scope = new Scope(master);
    // The core owns the editor object from here on.
    new QarnNUT::PlugEditVST(scope, &scopeEditBuilder(), &scope->editDescription());
    return scope;
}
