#include "display/spectrum.h"

#include "display/overlays.h"
#include "toolkit/cursor.h"

#include <algorithm>
#include <cstring>

namespace QarnNUT {

namespace {
// What a frame without display data shows.
const analyzer::CaptureBuffer kSilence{};
}  // namespace

Spectrum::Spectrum(Container* parent_, IPlugData* plugData, const std::uint32_t* roles)
    : Control(parent_, 0, 0, plugData ? plugData->scaled(kPictureWidth) : kPictureWidth,
              plugData ? plugData->scaled(kPictureHeight) : kPictureHeight),
      tables_(analyzer::displayTablesSlot()),
      plugData_(plugData),
      roles_(roles),
      state_(new PictureState(plugData ? plugData->scalePercent() : 100)),
      shown_(state_->pixels.size(), 0u),
      lastAudio_(analyzer::kRingFrames) {
    if (plugData_) plugData_->addVisuals(this);
}

Spectrum::~Spectrum() {
    if (texture_) texture_->destroy();
    texture_ = nullptr;
    tables_.release();
}

bool Spectrum::ensureTables() {
    if (!tables_) tables_.acquire(analyzer::displayTablesSlot());
    return static_cast<bool>(tables_);
}

float Spectrum::parameter(Role role) const {
    return plugData_ && roles_ ? plugData_->getParameter(static_cast<std::int32_t>(roles_[role]), nullptr) : 0.0f;
}

int Spectrum::mode() const { return displayMode(parameter(kRoleMode)); }

const analyzer::CaptureBuffer* Spectrum::capture() {
    const std::uint8_t* data = plugData_ ? plugData_->getData(dataOffset_) : nullptr;
    if (!data) return &kSilence;
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(analyzer::CaptureBuffer) == 0)
        return reinterpret_cast<const analyzer::CaptureBuffer*>(data);
    if (!aligned_) aligned_.reset(new analyzer::CaptureBuffer);
    std::memcpy(aligned_.get(), data, sizeof(analyzer::CaptureBuffer));
    return aligned_.get();
}

namespace {
// Compares the ring in time order with `last` and leaves it there; the
// renderers read the ring only relative to its write index.
bool sameAudioThenKeep(const analyzer::CaptureBuffer& ring, analyzer::StereoFrame* last) {
    const std::size_t w = ring.writeIndex & (analyzer::kRingFrames - 1);
    const std::size_t tail = analyzer::kRingFrames - w;
    const std::size_t frameBytes = sizeof(analyzer::StereoFrame);
    const bool same = std::memcmp(last, ring.frames + w, tail * frameBytes) == 0 &&
                      std::memcmp(last + tail, ring.frames, w * frameBytes) == 0;
    if (!same) {
        std::memcpy(last, ring.frames + w, tail * frameBytes);
        std::memcpy(last + tail, ring.frames, w * frameBytes);
    }
    return same;
}

// The first and the end of the rows in which two pictures of width x height
// differ; equal ends when they are alike.
void changedRows(const std::uint32_t* a, const std::uint32_t* b, std::size_t width, int height, int rows[2]) {
    const std::size_t rowBytes = width * sizeof(std::uint32_t);
    auto differs = [&](int r) { return std::memcmp(&a[r * width], &b[r * width], rowBytes) != 0; };
    int first = 0, end = height;
    while (first < height && !differs(first)) ++first;
    while (end > first && !differs(end - 1)) --end;
    rows[0] = first;
    rows[1] = end;
}
}  // namespace

bool Spectrum::renderVisuals() {
    analyzer::TruncatingFpMode fpMode;
    bool whole = false;
    int rows[2] = {0, pictureHeight()};  // the rows that changed, end excluded
    if (!ensureTables()) {
        std::fill(state_->pixels.begin(), state_->pixels.end(), 0u);
        settled_ = false;
    } else {
        PictureInput in;
        in.tables = tables_.get();
        in.capture = capture();
        for (std::uint32_t r = 0; r < kRoleCount; ++r) in.params[r] = parameter(static_cast<Role>(r));
        in.pointerInside = pointerInside_ != 0;
        in.pointerX = pointerDeviceX_;
        in.pointerY = pointerDeviceY_;
        const std::int32_t pointer[3] = {in.pointerInside ? 1 : 0, in.pointerX, in.pointerY};
        const bool sameAudio = sameAudioThenKeep(*in.capture, lastAudio_.data());
        // The overlays drawn over the picture follow the parameters and the
        // pointer too: a change of either always shows.
        const bool sameOverlay = std::memcmp(lastParams_, in.params, sizeof lastParams_) == 0 &&
                                 std::memcmp(lastPointer_, pointer, sizeof lastPointer_) == 0;
        const bool same = sameAudio && sameOverlay;
        std::memcpy(lastParams_, in.params, sizeof lastParams_);
        std::memcpy(lastPointer_, pointer, sizeof lastPointer_);
        // The same inputs as for two pictures that came out alike: the
        // renderers' state has settled and this one would be alike too.
        if (same && settled_)
            return false;
        whole = drawsWholePicture(in);
        // A renderer that builds on the last picture finds it in the
        // state's pixels, which after a swap hold the one before.
        if (!whole && swapped_) {
            state_->pixels = shown_;
            swapped_ = false;
        }
        renderPicture(*state_, in);
        // State that moves without showing in the pixels: the phase zoom
        // (also shown as text) and the scope's alignment.
        const PictureState& s = *state_;
        const float drift[4] = {s.phaseZoom, s.phaseLimit, static_cast<float>(s.scope.scopeCounter),
                                static_cast<float>(s.scope.rightLag)};
        const bool stateAlike = std::memcmp(drift, lastDrift_, sizeof drift) == 0;
        std::memcpy(lastDrift_, drift, sizeof drift);
        changedRows(shown_.data(), state_->pixels.data(), static_cast<std::size_t>(pictureWidth()), pictureHeight(),
                    rows);
        const bool alike = rows[0] == rows[1];
        settled_ = same && alike && stateAlike;
        if (alike && stateAlike && sameOverlay)
            return false;
    }
    // A picture drawn whole becomes the shown one by a swap instead of a
    // copy of its megabyte.
    if (whole) {
        std::swap(shown_, state_->pixels);
        swapped_ = true;
    } else {
        shown_ = state_->pixels;
        swapped_ = false;
    }
    // Until the GUI thread uploads, the changes of every picture add up.
    if (dirtyRows_[0] < dirtyRows_[1]) {
        dirtyRows_[0] = std::min(dirtyRows_[0], rows[0]);
        dirtyRows_[1] = std::max(dirtyRows_[1], rows[1]);
    } else {
        dirtyRows_[0] = rows[0];
        dirtyRows_[1] = rows[1];
    }
    return true;
}

void Spectrum::render(Pallox::Context& context) {
    if (!texture_) {
        if (Pallox::Device* device = context.getDevice()) {
            texture_ = device->createTexture(static_cast<std::uint32_t>(pictureWidth()),
                                             static_cast<std::uint32_t>(pictureHeight()));
            texture_->setPixelExact();  // drawn one texel per pixel
            dirtyRows_[0] = 0;
            dirtyRows_[1] = pictureHeight();
        }
    }
    // The texture holds the last picture uploaded; only the rows that
    // changed since go up again.
    if (texture_ && dirtyRows_[0] < dirtyRows_[1]) {
        const std::uint32_t w = static_cast<std::uint32_t>(pictureWidth());
        const std::uint32_t from = static_cast<std::uint32_t>(dirtyRows_[0]);
        texture_->upload(shown_.data() + std::size_t(from) * w, w, 0, from, w,
                         static_cast<std::uint32_t>(dirtyRows_[1]) - from);
        dirtyRows_[0] = dirtyRows_[1] = 0;
    }
    drawOverlay(*this, context);
}

void Spectrum::releaseResources() {
    if (texture_) texture_->destroy();
    texture_ = nullptr;
}

bool Spectrum::mouseMove(std::int32_t px, std::int32_t py, int) {
    // The crosshair replaces the pointer in the spectrum mode.
    if (mode() == kModeSpectrum) setCursor(CursorShape::Hidden);
    // The readout's pointer is in units of the 100 % layout, the
    // crosshair's in the picture's pixels.
    const std::int32_t scale = state_->geometry.percent;
    pointerX_ = px * 100 / scale;
    pointerY_ = py * 100 / scale;
    pointerDeviceX_ = px;
    pointerDeviceY_ = py;
    pointerInside_ = 1;
    return true;
}

bool Spectrum::mouseDown(std::int32_t px, std::int32_t py, int, int) {
    if (mode() == kModeSpectrum) setCursor(CursorShape::Hidden);
    if (plugData_ && readingsAt(*this, px, py))
        plugData_->resetReadings();
    return true;
}

bool Spectrum::mouseUp(std::int32_t, std::int32_t, int, int) {
    if (mode() == kModeSpectrum) setCursor(CursorShape::Hidden);
    return true;
}

void Spectrum::mouseLeave() { pointerInside_ = 0; }

}  // namespace QarnNUT
