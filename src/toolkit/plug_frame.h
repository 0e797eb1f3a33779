// QarnNUT::PlugFrame, the root widget of an open editor and the only child of
// the window wrapper. It gives its controls the plug-in (IPlugData), paints
// the background and the maker's logo, holds the shared atlas and the two
// fonts, opens the plug-in menu from its bottom-right corner, and runs the
// editor's tick: fresh display records go from the audio thread's hand-off
// to the display controls, which render them on the shared worker.
//
// Threading: GUI thread, except run(), which the "Qarn visuals" worker calls
// while the GUI thread waits for it in the tick.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "toolkit/plug_data.h"
#include "toolkit/plug_edit.h"
#include "toolkit/thread_pool.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"

namespace QarnNUT {

// Where the "commonTextures" atlas holds the maker's wordmark drawn for an
// editor size (resources/make_common_textures.py draws them): 90 x 30 of
// the layout at that step, texel for pixel. Steps that are not steps get
// the 100 % one.
struct AtlasRegion {
    std::int32_t x, y, width, height;
};
AtlasRegion logoRegion(std::int32_t percent);

class PlugFrame final : public Container, public IPlugData, public ITimerController, public CoreQarn::ThreadTask {
public:
    // Plug-in menu commands.
    enum : std::int32_t { kSaveDefaults = 0, kLoadDefaults = 1, kFactoryDefaults = 2, kWebSite = 3 };
    // The Size submenu: Auto, and Auto plus a step's percent for that step.
    enum : std::int32_t { kSizeAuto = 0x100 };
    // The Readings submenu's checks, in the order of Ombrik::kReadingsKeys.
    enum : std::int32_t { kReadingsLevels = 0x200, kReadingsCorrelation, kReadingsPeakLabel, kReadingsResetOnPlay };
    static constexpr const char* kWebAddress = "https://www.halvorix.example/qarn-analyzer";

    PlugFrame(Container* parent, PlugEditVST* editor);
    // Waits for a render task still running, then drops the pool reference.
    ~PlugFrame() override;

    // IPlugData.
    void setEditing(std::int32_t index, bool begin) override;
    void setParameter(std::int32_t index, float value) override;
    void resetParameter(std::int32_t index) override;
    void getDefaultText(std::int32_t index, char* out) override;
    void getStepText(std::int32_t index, std::uint32_t step, std::uint32_t steps, char* out) override;
    void learn(std::int32_t index) override;
    void unlearn(std::int32_t index) override;
    void cancelLearn() override;
    std::uint32_t getMidiMapping(std::int32_t index) override;
    bool isLearning(std::int32_t index) override;
    const std::uint8_t* getData(std::uint32_t offset) override;
    void addVisuals(IVisuals* visuals) override;
    float getParameter(std::int32_t index, char* out) override;
    Pallox::StaticTexture* getCommonTexture() override { return commonTexture_; }
    ::Font* getFont(std::int32_t index) override;
    std::uint32_t getAccentColour() override;
    std::int32_t scalePercent() override { return editor_->scalePercent(); }
    const ReadingsView* readings() override { return &readings_; }
    void resetReadings() override;
    const char* statusLine() override { return editor_->appHooks ? editor_->appHooks->statusLine() : nullptr; }

    // ITimerController: the tick, every 10 ms and from setParameter.
    void onTimer() override;
    // ThreadTask, worker thread: renders every registered display control.
    void run() override;

    // Widgets.
    void releaseResources() override;
    // The whole frame takes presses: the corner menu lies on empty ground.
    bool hitTest(std::int32_t, std::int32_t) override { return true; }
    bool mouseDown(std::int32_t x, std::int32_t y, int button, int mods) override;
    void menuCommand(std::int32_t id) override;
    void render(Pallox::Context& context) override;
    // Black, where no background image covers the window.
    bool clearColour(std::uint32_t& argb) const override;

    PlugEditVST* editor() const { return editor_; }
    bool taskInFlight() const { return taskInFlight_ != 0; }
    std::uint32_t lastTick() const { return lastTick_; }
    // Pictures rendered on the worker so far, and their total worker time.
    // GUI thread, between ticks.
    std::uint32_t pictures() const { return pictures_; }
    double workerSeconds() const { return workerSeconds_; }
    std::uint8_t showLogo = 1;

private:
    void runMenuCommand(std::int32_t id);
    // Once per editor: the pool has no worker, so pictures are drawn inline.
    void reportNoWorker();
    // The tick's part for the readings: takes a new process-wide choice,
    // and reads the values at most every 50 ms (a repaint when they moved).
    void tickReadings();
    // The parameter's default (the saved one after "Save defaults"); 0 beyond range.
    float defaultOf(std::int32_t index) const;

    PlugEditVST* editor_;
    std::unique_ptr<std::uint8_t[]> data_;
    std::vector<IVisuals*> visuals_;
    std::uint32_t lastTick_ = 0;
    VisualsPoolHolder* pool_;
    IVisualsPool* visualsPool_ = nullptr;  // while this frame holds a reference
    std::uint8_t poolReleased_ = 1;
    platform::Semaphore taskDone_;
    std::uint8_t taskInFlight_ = 0;
    std::uint8_t pictureChanged_ = 0;  // written by the worker before it posts taskDone_
    std::uint8_t noWorkerReported_ = 0;
    // Written by the worker, read by the GUI thread once taskDone_ orders them.
    std::uint32_t pictures_ = 0;
    double workerSeconds_ = 0.0;
    Pallox::StaticTexture* backgroundTexture_ = nullptr;
    Pallox::StaticTexture* commonTexture_ = nullptr;
    std::unique_ptr<::Font> fonts_[2];
    ReadingsView readings_;
    std::uint32_t readingsGeneration_ = 0xFFFFFFFFu;  // of the choice in readings_; none yet
    std::uint32_t readingsReadAt_ = 0;                // milliseconds
};

}  // namespace QarnNUT
