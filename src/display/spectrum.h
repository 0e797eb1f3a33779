// QarnNUT::Spectrum, the control that shows the analyzer's picture: a
// 720 x 300 view times the editor's scale at the top-left of the frame. The
// picture is computed at that size on the visuals worker (renderVisuals)
// into a pixel buffer and shown on the GUI thread (render) as one texture
// with the mode's text on top.
//
// It is generic over the plug-in: it reads the captured audio through the
// frame's IPlugData and its parameters through a role table.
#pragma once

#include "analyzer/display_tables.h"
#include "analyzer/shared_table.h"
#include "display/picture.h"
#include "toolkit/plug_data.h"
#include "toolkit/widget.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QarnNUT {

class Spectrum : public Control, public IVisuals {
public:
    // GUI thread. Acquires the shared display tables (may wait while another
    // thread builds them) and registers with `plugData`. `roles` holds
    // kRoleCount parameter indices and must outlive the control.
    Spectrum(Container* parent, IPlugData* plugData, const std::uint32_t* roles);
    // GUI thread, after the frame's render task has finished.
    ~Spectrum() override;

    // False when the tables could not be built (out of memory): the editor
    // should not open. Pictures stay black until the tables appear.
    bool hasTables() const { return static_cast<bool>(tables_); }

    // GUI thread.
    void releaseResources() override;
    bool mouseMove(std::int32_t x, std::int32_t y, int mods) override;
    bool mouseDown(std::int32_t x, std::int32_t y, int button, int mods) override;
    bool mouseUp(std::int32_t x, std::int32_t y, int button, int mods) override;
    void mouseLeave() override;
    // GUI thread, inside the frame's paint: uploads a new picture into the
    // texture and draws the mode's overlay.
    void render(Pallox::Context& context) override;

    // Worker thread: the picture of the current mode under the truncating
    // floating-point mode; marks it for upload when it changed. Skipped when
    // its inputs (the audio in time order, the parameters, the pointer) are
    // those of the last two pictures, which came out alike: the renderers
    // then stand still.
    bool renderVisuals() override;

    // The mode both halves use, computed afresh from the parameter.
    int mode() const;
    float parameter(Role role) const;

    // For overlays and tests. The worker must not be running.
    const std::uint32_t* pixels() const { return shown_.data(); }
    // The picture's size and scale, fixed for the control's life.
    int pictureWidth() const { return state_->geometry.width; }
    int pictureHeight() const { return state_->geometry.height; }
    const PictureGeometry& geometry() const { return state_->geometry; }
    const PictureState& state() const { return *state_; }
    bool pointerInside() const { return pointerInside_ != 0; }
    // In units of the 100 % layout.
    std::int32_t pointerX() const { return pointerX_; }
    std::int32_t pointerY() const { return pointerY_; }
    const analyzer::DisplayTables* tables() const { return tables_.get(); }
    Pallox::StaticTexture* texture() const { return texture_; }
    // The frame's font 0; null before the frame's first paint made it.
    const ::Font* font() const { return plugData_ ? plugData_->getFont(0) : nullptr; }
    // The frame's readings; null where there are none.
    const ReadingsView* readings() const { return plugData_ ? plugData_->readings() : nullptr; }
    // The frame's status line; null or empty for none.
    const char* statusLine() const { return plugData_ ? plugData_->statusLine() : nullptr; }

private:
    bool ensureTables();
    const analyzer::CaptureBuffer* capture();

    analyzer::SharedRef<analyzer::DisplayTables> tables_;
    Pallox::StaticTexture* texture_ = nullptr;
    IPlugData* plugData_;
    std::uint32_t dataOffset_ = 0;
    const std::uint32_t* roles_;
    // Written by the GUI thread, read by the worker while the GUI waits.
    std::uint32_t pointerInside_ = 0;
    std::int32_t pointerX_ = 0, pointerY_ = 0;  // 100 % layout units
    std::int32_t pointerDeviceX_ = 0, pointerDeviceY_ = 0;
    int dirtyRows_[2] = {0, 0};  // rows to upload, end excluded; set by the worker, taken by the GUI
    std::unique_ptr<PictureState> state_;
    // The last picture (uploaded by the GUI thread while the worker rests)
    // and, worker only, its inputs for renderVisuals' skip.
    std::vector<std::uint32_t> shown_;
    bool swapped_ = false;  // the state's pixels hold the picture before shown_
    std::vector<analyzer::StereoFrame> lastAudio_;  // in time order
    float lastParams_[kRoleCount] = {};
    std::int32_t lastPointer_[3] = {-1, 0, 0};
    float lastDrift_[4] = {};
    bool settled_ = false;
    std::unique_ptr<analyzer::CaptureBuffer> aligned_;  // copy of a misaligned record
};

}  // namespace QarnNUT
