#include "toolkit/hosted_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/editor_scale.h"
#include "platform/platform.h"
#include "toolkit/plug_edit.h"
#include "toolkit/plug_frame.h"
#include "toolkit/window.h"

namespace QarnNUT {

bool HostedEditor::open(PlugEditVST* editor, void* parent, bool hostTimer) {
    if (editor_ || !editor || !parent || editor->isOpen())
        return false;
    const WindowFactory before = editor->windowFactory;
    if (hostTimer)
        editor->windowFactory = editor->hostDrivenWindowFactory;
    const bool opened = editor->open(parent);
    editor->windowFactory = before;
    if (!opened)
        return false;
    editor_ = editor;
    hostTimer_ = hostTimer;
    hidden_ = false;
    if (!hostTimer)
        startOwnTimer();
    return true;
}

void HostedEditor::startOwnTimer() {
    threadTimer_ = platform::startThreadTimer(
        kTimerMilliseconds, [](void* self) { static_cast<HostedEditor*>(self)->drive(); }, this);
    ownTimer_ = threadTimer_ != 0;
}

void HostedEditor::close() {
    platform::stopThreadTimer(threadTimer_);
    threadTimer_ = 0;
    ownTimer_ = false;
    PlugEditVST* e = editor_;
    editor_ = nullptr;
    hostTimer_ = false;
    hidden_ = false;
    if (e)
        e->close();
}

void HostedEditor::drive() {
    if (!editor_ || driving_ || hidden_)
        return;
    driving_ = true;
    if (driveHook)
        driveHook(driveHookContext);
    editor_->idle();
    driving_ = false;
}

void HostedEditor::driveWindow() {
    Winwrapper* w = editor_ ? editor_->window() : nullptr;
    if (!w || driving_ || hidden_)
        return;
    driving_ = true;
    w->idle();
    driving_ = false;
}

bool HostedEditor::reopenDue() const {
    return editor_ && editor_->reopenDue();
}

void HostedEditor::hide() {
    Winwrapper* w = editor_ ? editor_->window() : nullptr;
    if (!w || hidden_)
        return;
    hidden_ = true;
    const bool own = ownTimer_;
    platform::stopThreadTimer(threadTimer_);
    threadTimer_ = 0;
    ownTimer_ = own;  // it starts again at show
    w->setTimer(nullptr);
    w->setVisible(false);
}

void HostedEditor::show() {
    Winwrapper* w = editor_ ? editor_->window() : nullptr;
    if (!w || !hidden_)
        return;
    hidden_ = false;
    w->setVisible(true);
    w->setTimer(editor_->frame());
    if (ownTimer_)
        startOwnTimer();
}

int HostedEditor::eventDescriptor() const {
    Winwrapper* w = editor_ ? editor_->window() : nullptr;
    return w && w->native() ? w->native()->eventDescriptor() : -1;
}

void HostedEditor::fitSize(const PlugEditVST& editor, std::int64_t width, std::int64_t height, std::int32_t* fitWidth,
                           std::int32_t* fitHeight) {
    const auto& d = editor.description();
    std::int32_t w = Ombrik::scaledLength(d.editorWidth, 100), h = Ombrik::scaledLength(d.editorHeight, 100);
    for (int step : Ombrik::kScaleSteps) {
        if (editor.openable(step) != step)
            break;
        const std::int32_t sw = Ombrik::scaledLength(d.editorWidth, step);
        const std::int32_t sh = Ombrik::scaledLength(d.editorHeight, step);
        if (sw <= width && sh <= height)
            w = sw, h = sh;
    }
    *fitWidth = w;
    *fitHeight = h;
}

bool HostedEditor::setHostScale(PlugEditVST& editor, double scale) {
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    // The step at or below the host's scale, as a screen's DPI gives it.
    editor.hostScale = Ombrik::scaleForDpi(scale * 96.0);
    editor.dpiChanged();
    return true;
}

}  // namespace QarnNUT
