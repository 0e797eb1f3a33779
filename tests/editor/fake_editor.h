// The analyzer with an editor on fake windows, for tests of the hosts'
// editor faces (VST 3 view, CLAP gui): both window factories fake, Auto at
// 100 %.
#pragma once

#include "analyzer/scope.h"
#include "toolkit/fake_window.h"
#include "toolkit/plug_edit.h"

namespace testing_editor {

inline Ombrik::Plug* createScopeWithFakeEditor(vst::AudioMasterCallback master) {
    Scope* scope = new Scope(master);
    auto* editor = new QarnNUT::PlugEditVST(scope, nullptr, &scope->editDescription());
    editor->windowFactory = testing_toolkit::fakeWrapperFactory;
    editor->hostDrivenWindowFactory = testing_toolkit::fakeHostDrivenFactory;
    editor->autoScale = [](void*) -> std::int32_t { return 100; };
    return scope;
}

}  // namespace testing_editor
