#include "toolkit/plug_edit.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"
#include "toolkit/plug_frame.h"

namespace QarnNUT {

PlugEditVST::PlugEditVST(Ombrik::Plug* plug, IEditBuilder* builder, const EditDescription* description)
    : plug_(plug), builder_(builder), description_(description) {
    valueCount_ = description->parameterCount > 0 ? static_cast<std::uint32_t>(description->parameterCount) : 0;
    values_.reset(new float[valueCount_ ? valueCount_ : 1]());
    for (std::uint32_t i = 0; i < valueCount_; ++i) values_[i] = plug->getParameter(i);
    forgetReportedValues();
    if (description->dataSize > 0) {
        dataSize_ = static_cast<std::uint32_t>(description->dataSize);
        handoff_.reset(new std::uint8_t[dataSize_]());
    }
    consumed_ = 0;  // the zero record counts as fresh: the first tick renders once
    plug->setEditor(this, this);
}

PlugEditVST::~PlugEditVST() {
    close();
}

bool PlugEditVST::getRect(vst::ERect** rect) {
    if (!rect)
        return false;
    if (!frame_ && !nextScale_)
        nextScale_ = chooseScale(nullptr);
    const std::int32_t scale = frame_ ? (pendingScale_ ? pendingScale_ : scale_) : nextScale_;
    rect_.top = 0;
    rect_.left = 0;
    rect_.bottom = static_cast<std::int16_t>(Ombrik::scaledLength(description_->editorHeight, scale));
    rect_.right = static_cast<std::int16_t>(Ombrik::scaledLength(description_->editorWidth, scale));
    *rect = &rect_;
    return true;
}

std::int32_t PlugEditVST::chooseScale(void* parentWindow) const {
    const Ombrik::ScaleChoice choice = plug_->editorScaleChoice();
    const std::int32_t automatic = hostScale ? hostScale : autoScale ? autoScale(parentWindow) : 100;
    return openable(choice.resolve(Ombrik::isScaleStep(automatic) ? automatic : 100));
}

std::int32_t PlugEditVST::openable(std::int32_t scale) const {
    // The largest step not above the limit.
    if (scale > largestScale) {
        scale = 100;
        for (int step : Ombrik::kScaleSteps)
            if (step <= largestScale)
                scale = step;
    }
    return scale;
}

std::int32_t PlugEditVST::autoPercent() const {
    const std::int32_t automatic = hostScale ? hostScale : autoScale ? autoScale(parent_) : 100;
    return openable(Ombrik::isScaleStep(automatic) ? automatic : 100);
}

std::int32_t PlugEditVST::scaleOfSize(std::int32_t width, std::int32_t height) const {
    for (int step : Ombrik::kScaleSteps)
        if (step == openable(step) && Ombrik::scaledLength(description_->editorWidth, step) == width &&
            Ombrik::scaledLength(description_->editorHeight, step) == height)
            return step;
    return 0;
}

bool PlugEditVST::hostSized(std::int32_t width, std::int32_t height) {
    const std::int32_t scale = scaleOfSize(width, height);
    if (!scale)
        return false;
    if (frame_)
        pendingScale_ = scale == scale_ ? 0 : scale;
    return true;
}

bool PlugEditVST::open(void* parentWindow) {
    if (frame_)
        return true;
    return openAt(parentWindow, chooseScale(parentWindow));
}

bool PlugEditVST::openAt(void* parentWindow, std::int32_t scale) {
    // Everything that allocates or may show a message runs outside the lock
    // the audio thread tries, and a failure leaves the lock free.
    Winwrapper* wrapper = nullptr;
    PlugFrame* frame = nullptr;
    // Fixed while the window lives: the frame lays its controls out once.
    scale_ = scale;
    parent_ = parentWindow;
    openedWith_ = windowFactory;
    try {
        wrapper = windowFactory ? windowFactory(this, width(), height(), parentWindow) : nullptr;
        if (!wrapper)
            return false;
        wrapper->scalePercent = scale_;
        if (!wrapper->window()) {
            // The user has been told; no timer, no second message.
            discard(wrapper);
            return false;
        }
        frame = new PlugFrame(wrapper, this);
    } catch (const std::exception&) {
        if (wrapper)
            discard(wrapper);
        return false;
    }
    spinLock();
    wrapper_ = wrapper;
    frame_ = frame;
    forgetReportedValues();
    // The last record counts as fresh, so a reopened editor shows it at once
    // even while the host keeps the plug-in suspended.
    consumed_ = 0;
    unlock();
    // The builder may ask questions (message boxes) and must not hold the
    // lock the audio thread tries.
    bool built = true;
    try {
        built = !builder_ || builder_->buildEditor(frame);
    } catch (const std::exception&) {
        built = false;
    }
    if (!built || !frame_) {
        close();
        return false;
    }
    wrapper->setTimer(frame);
    return true;
}

void PlugEditVST::idle() {
    if (pendingScale_ && frame_) {
        // Outside every handler of the tree that goes now.
        // The same kind of window as before, in the same parent.
        const std::int32_t scale = pendingScale_;
        void* parent = parent_;
        const WindowFactory before = windowFactory;
        windowFactory = openedWith_;
        close();
        openAt(parent, scale);
        windowFactory = before;
        return;
    }
    if (wrapper_)
        wrapper_->idle();
    showLoadProblem();
}

void PlugEditVST::showLoadProblem() {
    // A state the host loaded quietly (VST 3, CLAP) and we refused: told
    // here, after the host's call has returned, and only with a window open.
    if (!frame_ || !plug_->hasLoadProblem()) return;
    std::string caption;
    std::string text;
    if (plug_->takeLoadProblem(caption, text))
        platform::messageBox(caption.c_str(), text.c_str(), platform::kMbIconError);
}

void PlugEditVST::chooseSize(Ombrik::ScaleChoice choice) {
    // A file that cannot be written still lets this editor change.
    plug_->saveEditorScaleChoice(choice);
    resizeTo(openable(choice.resolve(autoPercent())), true);
}

void PlugEditVST::dpiChanged() {
    // Closed, the size getRect answers is asked afresh.
    if (!frame_)
        nextScale_ = 0;
    else if (plug_->editorScaleChoice().automatic)
        resizeTo(autoPercent(), false);
}

void PlugEditVST::resizeTo(std::int32_t scale, bool tellRefusal) {
    if (!frame_ || scale == (pendingScale_ ? pendingScale_ : scale_))
        return;
    // VST 2.4 hosts may ask effEditGetRect while they decide.
    if (!sizedByHost)
        pendingScale_ = scale;
    const std::int32_t w = Ombrik::scaledLength(description_->editorWidth, scale);
    const std::int32_t h = Ombrik::scaledLength(description_->editorHeight, scale);
    if (plug_->callHost(vst::audioMasterSizeWindow, w, h, nullptr, 0.0f) != 0)
        return;
    if (!sizedByHost)
        pendingScale_ = 0;
    if (tellRefusal && !refusalTold_) {
        refusalTold_ = 1;
        platform::messageBox(plug_->effectName(), kSizeRefusedText, platform::kMbOk | platform::kMbIconInformation);
    }
}

void PlugEditVST::close() {
    nextScale_ = 0;
    pendingScale_ = 0;
    spinLock();
    Winwrapper* wrapper = wrapper_;
    frame_ = nullptr;
    wrapper_ = nullptr;
    unlock();
    if (wrapper)
        discard(wrapper);
}

void PlugEditVST::discard(Winwrapper* wrapper) {
    wrapper->releaseResources();
    // We asked for it: no windowDestroyed for this window.
    wrapper->owner = nullptr;
    // Deletes the wrapper, the frame and its controls.
    wrapper->destroyWindow();
}

void PlugEditVST::windowDestroyed() {
    // The host destroyed its window, and ours with it, before effEditClose:
    // forget them, so idle and close are harmless and the next open is fresh.
    nextScale_ = 0;
    pendingScale_ = 0;
    spinLock();
    frame_ = nullptr;
    wrapper_ = nullptr;
    unlock();
}

bool PlugEditVST::parameterChanged(int index, float value) {
    if (!tryLock())
        return false;
    if (index >= 0 && static_cast<std::uint32_t>(index) < valueCount_)
        values_[index] = value;
    if (frame_)
        frame_->repaint();
    unlock();
    return true;
}

bool PlugEditVST::publishDisplayData(const void* record) {
    if (!tryLock())
        return false;
    if (consumed_ && handoff_ && record) {
        consumed_ = 0;
        std::memcpy(handoff_.get(), record, dataSize_);
    }
    unlock();
    return true;
}

bool PlugEditVST::isEditorOpen() {
    if (!tryLock())
        return true;
    const bool open = frame_ != nullptr;
    unlock();
    return open;
}

bool PlugEditVST::takeDisplayData(void* dst) {
    if (!handoff_ || !dst)
        return false;
    spinLock();
    bool copied = false;
    if (!consumed_) {
        std::memcpy(dst, handoff_.get(), dataSize_);
        consumed_ = 1;
        copied = true;
    }
    unlock();
    return copied;
}

float PlugEditVST::value(std::int32_t index) const {
    return index >= 0 && static_cast<std::uint32_t>(index) < valueCount_ ? values_[index] : 0.0f;
}

void PlugEditVST::setValue(std::int32_t index, float value) {
    if (index >= 0 && static_cast<std::uint32_t>(index) < valueCount_)
        values_[index] = value;
}

void PlugEditVST::forgetReportedValues() {
    // -1 is no parameter's value: the next tick reports them all.
    Ombrik::ParamTable& params = plug_->params();
    for (std::uint32_t i = 0; i < params.count(); ++i) params[i].editorSeen = -1.0f;
}

void PlugEditVST::spinLock() {
    while (!tryLock()) platform::peekMessages();
}

}  // namespace QarnNUT
