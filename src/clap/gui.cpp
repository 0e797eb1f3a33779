// The host boundary of the CLAP editor: each call validates what the host
// hands it (null pointers, other window APIs, calls out of order) and
// answers safely.
#include "clap/gui.h"

#include <cstdint>
#include <cstring>

#include "toolkit/plug_edit.h"

namespace clap {

namespace {

template <typename Ext>
const Ext* hostExtension(const Host* host, const char* id) {
    return host && host->getExtension ? static_cast<const Ext*>(host->getExtension(host, id)) : nullptr;
}

}  // namespace

void Gui::init() {
    // Each taken only when every slot we call is there.
    hostGui_ = hostExtension<HostGui>(host_, kExtGui);
    if (hostGui_ && !hostGui_->requestResize)
        hostGui_ = nullptr;
#if !defined(_WIN32)
    hostTimers_ = hostExtension<HostTimerSupport>(host_, kExtTimerSupport);
    if (hostTimers_ && (!hostTimers_->registerTimer || !hostTimers_->unregisterTimer))
        hostTimers_ = nullptr;
    hostFds_ = hostExtension<HostPosixFdSupport>(host_, kExtPosixFdSupport);
    if (hostFds_ && (!hostFds_->registerFd || !hostFds_->unregisterFd))
        hostFds_ = nullptr;
#endif
}

bool Gui::isApiSupported(const char* api, bool isFloating) {
    return api && !isFloating && std::strcmp(api, kOurApi) == 0;
}

bool Gui::create(const char* api, bool isFloating) {
    if (created_ || !editor_ || !isApiSupported(api, isFloating))
        return false;
    created_ = true;
    return true;
}

void Gui::destroy() {
    closeEditor();
    created_ = false;
    parent_ = nullptr;
    answeredWidth_ = answeredHeight_ = 0;
}

bool Gui::setScale(double scale) {
    return editor_ && QarnNUT::HostedEditor::setHostScale(*editor_, scale);
}

bool Gui::getSize(std::uint32_t* width, std::uint32_t* height) {
    vst::ERect* r = nullptr;
    if (!created_ || !width || !height || !editor_->getRect(&r) || !r)
        return false;
    *width = static_cast<std::uint32_t>(r->right - r->left);
    *height = static_cast<std::uint32_t>(r->bottom - r->top);
    if (!hosted_.isOpen()) {
        answeredWidth_ = *width;
        answeredHeight_ = *height;
    }
    return true;
}

bool Gui::adjustSize(std::uint32_t* width, std::uint32_t* height) const {
    if (!created_ || !width || !height)
        return false;
    std::int32_t w = 0, h = 0;
    QarnNUT::HostedEditor::fitSize(*editor_, *width, *height, &w, &h);
    *width = static_cast<std::uint32_t>(w);
    *height = static_cast<std::uint32_t>(h);
    return true;
}

bool Gui::setSize(std::uint32_t width, std::uint32_t height) {
    if (!created_ || width > INT32_MAX || height > INT32_MAX)
        return false;
    // The size the editor asked for, or any other of ours the host chose.
    return editor_->hostSized(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
}

bool Gui::setParent(const Window* window) {
    // One window per gui; a second parent needs destroy and create.
    if (!created_ || parent_ || !window || !window->api || std::strcmp(window->api, kOurApi) != 0)
        return false;
#if defined(_WIN32)
    void* parent = window->win32;
#else
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->x11));
#endif
    if (!parent)
        return false;
    parent_ = parent;
    if (!openEditor()) {
        parent_ = nullptr;
        return false;
    }
    // The host made its window as large as getSize said, before the editor
    // knew the parent's screen or a later setScale: the size it opened at
    // goes to the host.
    const auto w = static_cast<std::uint32_t>(editor_->width());
    const auto h = static_cast<std::uint32_t>(editor_->height());
    if (answeredWidth_ && (w != answeredWidth_ || h != answeredHeight_) && hostGui_)
        hostGui_->requestResize(host_, w, h);
    answeredWidth_ = answeredHeight_ = 0;
    return true;
}

bool Gui::show() {
    if (!created_ || !parent_)
        return false;
    if (!hosted_.isOpen())
        return openEditor();
    if (!hosted_.hidden())
        return true;
    // A window the host's timer drives needs the timer back; refused now,
    // the editor opens again in a window that draws on its own.
    if (hostDriven_ && !startTimer()) {
        closeEditor();
        return openEditor();
    }
    hosted_.show();
    followEventDescriptor();
    return true;
}

bool Gui::hide() {
    if (!created_ || !parent_)
        return false;
    stopHostCallbacks();
    hosted_.hide();
    return true;
}

bool Gui::startTimer() {
    timerOn_ = hostTimers_ && hostTimers_->registerTimer(host_, QarnNUT::HostedEditor::kTimerMilliseconds, &timerId_) &&
               timerId_ != kInvalidId;
    if (!timerOn_)
        timerId_ = kInvalidId;
    return timerOn_;
}

bool Gui::openEditor() {
    // The editor may be open elsewhere (a VST 2.4 path of the same core).
    if (hosted_.isOpen() || editor_->isOpen())
        return false;
    startTimer();
    if (!hosted_.open(editor_, parent_, timerOn_)) {
        closeEditor();
        return false;
    }
    hostDriven_ = timerOn_;
    followEventDescriptor();
    return true;
}

void Gui::closeEditor() {
    stopHostCallbacks();
    hostDriven_ = false;
    hosted_.close();
}

void Gui::stopHostCallbacks() {
    if (fd_ >= 0)
        hostFds_->unregisterFd(host_, fd_);
    fd_ = -1;
    if (timerOn_)
        hostTimers_->unregisterTimer(host_, timerId_);
    timerOn_ = false;
    timerId_ = kInvalidId;
}

void Gui::followEventDescriptor() {
    const int fd = hostFds_ && timerOn_ ? hosted_.eventDescriptor() : -1;
    if (fd == fd_)
        return;
    if (fd_ >= 0)
        hostFds_->unregisterFd(host_, fd_);
    fd_ = fd >= 0 && hostFds_->registerFd(host_, fd, kPosixFdRead | kPosixFdError) ? fd : -1;
}

void Gui::onTimer(Id timerId) {
    if (!timerOn_ || timerId != timerId_)
        return;
    // A reopening closes the window's connection: the host stops watching
    // it first, and watches the new one after.
    if (hosted_.reopenDue() && fd_ >= 0) {
        hostFds_->unregisterFd(host_, fd_);
        fd_ = -1;
    }
    hosted_.drive();
    followEventDescriptor();
}

void Gui::onFd(int fd) {
    // Events and paints only: nothing here changes what the host watches.
    if (fd >= 0 && fd == fd_)
        hosted_.driveWindow();
}

bool Gui::resizeFromEditor(std::int32_t width, std::int32_t height) {
    // Only where something calls the editor's idle can it reopen at the size.
    if (!hosted_.driven() || !hostGui_ || width <= 0 || height <= 0)
        return false;
    return hostGui_->requestResize(host_, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

}  // namespace clap
