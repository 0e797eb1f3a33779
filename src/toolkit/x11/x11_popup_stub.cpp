// Placeholder until the drawn menus and dialogs land: menus choose nothing,
// questions answer their safe button.
#include "platform/platform.h"
#include "toolkit/x11/x11_popup.h"

namespace QarnNUT::x11 {

namespace {
thread_local const EditorLink* t_editor = nullptr;
}

bool runPopupMenu(Display*, int, int, int, const std::vector<PopupItem>&, const ModalHooks&, std::uint32_t*) {
    return false;
}

int runMessageBox(Display*, Window, const char*, const char*, std::uint32_t style, const ModalHooks&) {
    const std::uint32_t buttons = style & 0xF;
    return buttons == platform::kMbYesNo ? platform::kIdNo
                                        : buttons == platform::kMbOkCancel ? platform::kIdCancel : platform::kIdOk;
}

void setEditorOnThisThread(const EditorLink* link) {
    t_editor = link;
}
const EditorLink* editorOnThisThread() {
    return t_editor;
}
void installDialogs() {}

}  // namespace QarnNUT::x11
