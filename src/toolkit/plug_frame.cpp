/*
 * Implements the root widget of an open editor: it answers its controls' questions about the
 * plug-in, paints the background, the controls and a corner logo, and drives a periodic tick. Each
 * tick copies a fresh display record from the editor into a private buffer. The registered display
 * controls then render from it on the shared visuals pool, or inline when that pool started no
 * worker, and the repaint follows on the next tick if a picture changed. The taskDone_ semaphore,
 * starting at 1, orders the GUI thread against the worker and lets the destructor wait out a
 * running task. Decoded images are cached per process, while textures and fonts are built lazily
 * in render and dropped in releaseResources.
 */
#include "toolkit/plug_frame.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "render/image.h"
#include "render/pallox.h"
#include "text/font.h"
#include "toolkit/menu.h"

namespace QarnNUT {

namespace {

// A parameter change from a control runs a tick at once when the timer has
// been held back this long, so the picture keeps up with a busy queue.
constexpr std::uint32_t kLateTickMilliseconds = 100;

// Process-wide caches of decoded images: decoded once, shared by every
// frame, freed when the module unloads (no threads involved).
struct ImageCache {
    // Spin flag taken by CacheGuard; tried records that a decode was attempted, so a failed load
    // is not retried and image then stays empty.
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    bool tried = false;
    std::shared_ptr<Image> image;
};

// Editors of several hosts' GUI threads may paint at once; the wait is at
// most one PNG decode.
class CacheGuard {
public:
    // Spins, yielding the thread, until this caller is the one that set the flag; the acquire
    // pairs with the release in the destructor, so tried and image written under the guard are
    // seen by the next holder.
    explicit CacheGuard(ImageCache& cache) : cache_(cache) {
        while (cache_.busy.test_and_set(std::memory_order_acquire)) platform::yieldThread();
    }
    ~CacheGuard() { cache_.busy.clear(std::memory_order_release); }
    CacheGuard(const CacheGuard&) = delete;
    CacheGuard& operator=(const CacheGuard&) = delete;

private:
    ImageCache& cache_;
};

// The first call for a cache decodes the named image; every later caller gets a shared reference
// to that same image, or null when the decode failed.
std::shared_ptr<Image> cachedImage(ImageCache& cache, const char* name) {
    CacheGuard guard(cache);
    if (!cache.tried) {
        cache.tried = true;
        try {
            cache.image = std::shared_ptr<Image>(loadImage(name).release());
        } catch (const std::exception&) {
            // A damaged atlas paints no logo rather than no editor.
            cache.image.reset();
        }
    }
    return cache.image;
}

// Function-local statics, so each cache is built on first use; which cache is used depends on the
// function called, not on the image name passed.
ImageCache& commonCache() {
    static ImageCache cache;
    return cache;
}

ImageCache& backgroundCache() {
    static ImageCache cache;
    return cache;
}

// Indexed by the command ids kSaveDefaults to kWebSite, so the order of entries must follow those
// values.
const char* const kMenuTexts[] = {"&Save defaults...", "&Load defaults...", "Load &factory defaults...",
                                  "Visit the Halvorix &web site..."};
// Indexed by kSaveDefaults to kFactoryDefaults; kWebSite has no entry because runMenuCommand
// returns before confirm for it.
const char* const kConfirmTexts[] = {
    ("Saving new defaults for:\n - parameter values (current values) and presets\n - MIDI mappings (current "
     "mappings)\n"),
    "Loading default settings and presets.", "Loading factor default settings and presets."};

// A save that failed left the previous defaults file as it was (the write
// goes to a temporary file first); the user learns that it did not happen.
void reportFailedSave(const Ombrik::Plug& plug) {
    // snprintf truncates to the buffer size, so a long path is cut to fit the text rather than
    // overrunning it; an empty defaultsPath gets its own message.
    char caption[96];
    char text[1200];
    std::snprintf(caption, sizeof caption, "%s error", plug.effectName());
    const std::string path = plug.defaultsPath();
    if (path.empty())
        std::snprintf(text, sizeof text, "The defaults were not saved: this system names no folder for them.");
    else
        std::snprintf(text, sizeof text, "The defaults were not saved to\n%s\nThe previous defaults stay.",
                      path.c_str());
    platform::messageBox(caption, text, platform::kMbIconError);
}

}  // namespace

// Any percent not listed, such as 100 or 110, falls to the default region.
AtlasRegion logoRegion(std::int32_t percent) {
    switch (percent) {
        case 125: return {0, 90, 113, 38};
        case 150: return {0, 136, 135, 45};
        case 175: return {0, 189, 158, 53};
        case 200: return {0, 250, 180, 60};
        case 250: return {0, 318, 225, 75};
        case 300: return {300, 90, 270, 90};
        default: return {422, 50, 90, 30};
    }
}

// taskDone_ starts at 1, meaning no render task holds it.
PlugFrame::PlugFrame(Container* parent_, PlugEditVST* editor)
    : Container(parent_, 0, 0, editor->width(), editor->height()),
      editor_(editor),
      pool_(editor->poolHolder),
      taskDone_(1, 0x7FFFFFFF) {
    // A dataSize of 0 or less leaves data_ null, so getData returns null and the tick skips
    // display records; otherwise the buffer starts zeroed.
    const std::int32_t size = editor->description().dataSize;
    if (size > 0)
        data_.reset(new std::uint8_t[static_cast<std::size_t>(size)]());
}

PlugFrame::~PlugFrame() {
    // A task still on the worker would render into controls about to go.
    taskDone_.wait();
    // Paired with the wait above: that wait returns only once no run() holds the count, so the
    // worker is done with this frame; the post restores the count.
    taskDone_.post();
    if (pictures_) {
        // One line per editor session for whoever looks at the cost of the display.
        char line[128];
        std::snprintf(line, sizeof line, "Qarn visuals: %u pictures, %.3f ms each on the worker\r\n", pictures_,
                      workerSeconds_ * 1000.0 / pictures_);
        platform::debugOutput(line);
    }
    // poolReleased_ is 0 only after onTimer acquired a pool reference, so each frame releases at
    // most once; the last release deletes the pool and joins its worker.
    if (!poolReleased_) {
        visualsPool_ = nullptr;
        releaseVisualsPool(*pool_);
        poolReleased_ = 1;
    }
}

void PlugFrame::reportNoWorker() {
    if (noWorkerReported_)
        return;
    // Set before the output, so the message appears once per frame however many ticks draw inline.
    noWorkerReported_ = 1;
    platform::debugOutput("Qarn visuals: the worker thread could not be started; pictures are drawn on the GUI thread\r\n");
}

// ---- IPlugData --------------------------------------------------------------

void PlugFrame::setEditing(std::int32_t index, bool begin) {
    if (begin)
        editor_->plug()->beginEdit(index);
    else
        editor_->plug()->endEdit(index);
}

// The host hears the change before the editor's copy is updated. A tick is forced when the last
// one is older than kLateTickMilliseconds: last tick at 1000 ms and now 1150 ms gives 150 > 100.
// Unsigned subtraction keeps the difference right across a wrap of the millisecond counter.
void PlugFrame::setParameter(std::int32_t index, float value) {
    editor_->plug()->setParameterAutomated(index, value);
    editor_->setValue(index, value);
    if (platform::milliseconds() - lastTick_ > kLateTickMilliseconds)
        onTimer();
}

float PlugFrame::defaultOf(std::int32_t index) const {
    const Ombrik::ParamTable& params = editor_->plug()->params();
    // An index the table rejects gives 0, so reset and default text still have a value.
    return params.valid(index) ? params[static_cast<std::uint32_t>(index)].defaultValue : 0.0f;
}

void PlugFrame::resetParameter(std::int32_t index) {
    editor_->plug()->setParameterAutomated(index, defaultOf(index));
}

void PlugFrame::getDefaultText(std::int32_t index, char* out) {
    editor_->plug()->getParameterText(index, defaultOf(index), out);
}

void PlugFrame::getStepText(std::int32_t index, std::uint32_t step, std::uint32_t steps, char* out) {
    // Spreads steps evenly over 0 to 1: with 5 steps, step 2 gives 2 / 4 = 0.5; a count of 0 or 1
    // gives 0 instead of dividing by zero.
    const float value = steps > 1 ? static_cast<float>(step) / static_cast<float>(steps - 1) : 0.0f;
    editor_->plug()->getParameterText(index, value, out);
}

void PlugFrame::learn(std::int32_t index) {
    editor_->plug()->learn(index);
}
void PlugFrame::unlearn(std::int32_t index) {
    editor_->plug()->unlearn(index);
}
void PlugFrame::cancelLearn() {
    editor_->plug()->cancelLearn();
}
std::uint32_t PlugFrame::getMidiMapping(std::int32_t index) {
    return editor_->plug()->getMidiMapping(index);
}
bool PlugFrame::isLearning(std::int32_t index) {
    return editor_->plug()->isLearning(index);
}

const std::uint8_t* PlugFrame::getData(std::uint32_t offset) {
    // Only the start offset is checked against dataSize; the pointer reads the buffer that
    // takeDisplayData fills during the tick.
    if (!data_ || offset >= static_cast<std::uint32_t>(editor_->description().dataSize))
        return nullptr;
    return data_.get() + offset;
}

void PlugFrame::addVisuals(IVisuals* visuals) {
    // Null pointers are ignored; the list order is the order run() renders in.
    if (visuals)
        visuals_.push_back(visuals);
}

float PlugFrame::getParameter(std::int32_t index, char* out) {
    const float value = editor_->value(index);
    // out may be null when only the value is wanted.
    if (out)
        editor_->plug()->getParameterText(index, value, out);
    return value;
}

::Font* PlugFrame::getFont(std::int32_t index) {
    // The fonts exist only after the first render, so before that this returns null, as it does
    // for any index other than 0 or 1.
    return index == 0 || index == 1 ? fonts_[index].get() : nullptr;
}

std::uint32_t PlugFrame::getAccentColour() {
    return editor_->description().accentColour;
}

// ---- the tick ---------------------------------------------------------------

void PlugFrame::onTimer() {
    // Stamped first, so setParameter measures from the start of this tick, including ticks it
    // forced itself.
    lastTick_ = platform::milliseconds();
    // A task left from the last tick has already posted taskDone_, so tryWait succeeds; the
    // repaint happens here, one tick after rendering, and the count goes back to 1.
    if (taskInFlight_) {
        if (taskDone_.tryWait()) {
            taskInFlight_ = 0;
            // The same picture again needs no paint.
            if (pictureChanged_)
                repaint();
            taskDone_.post();
        }
    } else {
        Ombrik::Plug* plug = editor_->plug();
        // Free only while the host keeps the plug-in suspended.
        if (plug->processingSemaphore().tryWait()) {
            // A failed tryWait skips the idle work this tick instead of blocking the GUI thread;
            // on success the semaphore is handed back at once.
            plug->suspendedIdle();
            plug->processingSemaphore().post();
        }
        // Without display controls the record is painted directly; with them the controls render
        // first.
        if (data_ && editor_->takeDisplayData(data_.get())) {
            if (visuals_.empty()) {
                repaint();
            } else {
                taskInFlight_ = 1;
                // Takes the count from 1 to 0; run() posts it back when rendering ends, so the
                // second wait below blocks the GUI thread until then, and taskInFlight_ stays 1 so
                // the next tick repaints.
                taskDone_.wait();
                if (poolReleased_) {
                    // The pool reference is taken on the first picture rather than in the
                    // constructor, and kept until destruction.
                    visualsPool_ = acquireVisualsPool(*pool_);
                    poolReleased_ = 0;
                }
                if (visualsPool_->startedWorkers() > 0) {
                    visualsPool_->submit(this);
                } else {
                    // Nobody would ever run the task: draw here rather than hang.
                    reportNoWorker();
                    // run() posts taskDone_ itself, so the wait below returns at once.
                    run();
                }
                // The worker releases it once every control has rendered.
                taskDone_.wait();
                // Leaves the count at 1 for the next tick's tryWait.
                taskDone_.post();
            }
        }
    }
    // Runs on every tick, whether or not a picture was made.
    tickReadings();
    editor_->plug()->notifyEditor(editor_);
}

void PlugFrame::tickReadings() {
    Ombrik::Plug* plug = editor_->plug();
    // processReadings writes the generation of the process-wide choice; readingsGeneration_ starts
    // at 0xFFFFFFFF, so the first tick always takes a choice.
    std::uint32_t generation = 0;
    Ombrik::ReadingsChoice choice = Ombrik::processReadings(&generation);
    if (generation != readingsGeneration_) {
        // Generation 0 means no choice has been published in this process yet, so the plug's own
        // saved choice is used.
        if (generation == 0)
            choice = plug->readingsChoice();  // the first word of this process: the file's
        readingsGeneration_ = generation;
        readings_.choice = choice;
        plug->readingsChosen(choice);
        repaint();
    }
    // With no reading chosen, nothing is read.
    if (!readings_.choice.any())
        return;
    const std::uint32_t now = platform::milliseconds();
    // At most one read per 50 ms: a read at 1000 ms holds off the next one until after 1050 ms.
    if (now - readingsReadAt_ < 50)
        return;
    readingsReadAt_ = now;
    const double rate = plug->getSampleRate();
    readings_.pictureRate = rate > 0.0 && rate < 44100.0 ? rate : 44100.0;
    meters::Readings values{};
    // A repaint follows only when validity changes or, for valid reads, when seconds or generation
    // differ; an invalid read keeps the previous values in readings_.
    const bool valid = plug->readMeters(values);
    // Published every 100 ms of audio: a new step or a reset shows.
    if (valid != readings_.valid || (valid && (values.seconds != readings_.values.seconds ||
                                               values.generation != readings_.values.generation))) {
        readings_.valid = valid;
        if (valid)
            readings_.values = values;
        repaint();
    }
}

void PlugFrame::resetReadings() {
    editor_->plug()->resetMeters();
}

void PlugFrame::run() {
    // Runs on the worker, or on the GUI thread when no worker started; the timing covers all
    // controls together.
    const auto start = std::chrono::steady_clock::now();
    bool changed = false;
    // Calling renderVisuals before the || keeps every control rendering even after an earlier one
    // reported a change.
    for (IVisuals* v : visuals_) changed = v->renderVisuals() || changed;
    pictureChanged_ = changed ? 1 : 0;
    workerSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++pictures_;
    // The last step: once posted, the GUI thread may read pictureChanged_, pictures_ and
    // workerSeconds_, and the destructor may proceed.
    taskDone_.post();
}

// ---- widgets ------------------------------------------------------------------

void PlugFrame::releaseResources() {
    // Textures are destroyed and nulled, so the next render rebuilds them from the process caches
    // without a new decode; the fonts are rebuilt likewise.
    if (backgroundTexture_)
        backgroundTexture_->destroy();
    if (commonTexture_)
        commonTexture_->destroy();
    backgroundTexture_ = nullptr;
    commonTexture_ = nullptr;
    for (auto& font : fonts_) font.reset();
    Container::releaseResources();
}

bool PlugFrame::mouseDown(std::int32_t px, std::int32_t py, int button, int mods) {
    if (Container::mouseDown(px, py, button, mods))
        return false;
    // Only presses in the bottom-right corner open the menu: with scaled(90) = 90, scaled(30) =
    // 30, width 600 and height 400, px must exceed 510 and py 370.
    if (px <= width - scaled(90) || py <= height - scaled(30))
        return false;
    Menu* menu = createMenu(this);
    // A menu that cannot be created still counts as a handled press.
    if (!menu)
        return true;
    // The ids double as indexes into kMenuTexts; a separator puts the web site entry in its own
    // group.
    for (std::int32_t id = kSaveDefaults; id <= kWebSite; ++id) {
        if (id == kWebSite)
            menu->addSeparator();
        menu->addItem(kMenuTexts[id], static_cast<std::uint32_t>(id), true);
    }
    menu->addSeparator();
    // A program's own submenu (the live program's Input) leads the second group.
    if (IAppHooks* app = editor_->appHooks)
        if (const char* title = app->menuTitle())
            if (Menu* own = menu->addSubmenu(title))
                app->fillMenu(*own);
    // Size stays the last entry, where it always was.
    if (Menu* readings = menu->addSubmenu("Readings")) {
        static const char* const kTexts[4] = {"Levels and loudness", "Correlation", "Peak label", "Reset on play"};
        // Bit i of the saved choice checks item kReadingsLevels + i: bits 0b0101 check the first
        // and third items.
        const std::uint32_t bits = editor_->plug()->readingsChoice().bits();
        for (std::uint32_t i = 0; i < 4; ++i)
            readings->addItem(kTexts[i], static_cast<std::uint32_t>(kReadingsLevels) + i, true, (bits >> i) & 1u);
    }
    if (Menu* size = menu->addSubmenu("Size")) {
        // What the settings file says, not the size in use: a host that
        // refused a resize shows the new one only when reopened.
        const Ombrik::ScaleChoice choice = editor_->plug()->editorScaleChoice();
        char text[32];
        std::snprintf(text, sizeof text, "Auto (%d %%)", static_cast<int>(editor_->autoPercent()));
        size->addItem(text, kSizeAuto, true, choice.automatic);
        // Steps are added until the first one above largestScale; each id is kSizeAuto plus the
        // percent, so 150 gives 0x100 + 150 = 406.
        for (int step : Ombrik::kScaleSteps) {
            if (step > editor_->largestScale)
                break;
            std::snprintf(text, sizeof text, "%d %%", step);
            size->addItem(text, static_cast<std::uint32_t>(kSizeAuto + step), true,
                          !choice.automatic && choice.percent == step);
        }
    }
    // Opens at the frame's bottom-right corner, aligned to the right; the menu is deleted as soon
    // as popup returns.
    menu->popup(width, height, Menu::kAlignRight);
    delete menu;
    return true;
}

void PlugFrame::menuCommand(std::int32_t id) {
    runMenuCommand(id);
}

// The tests run in order: app-hook ids, then Size, Readings and the plain commands, and the first
// matching test claims the id.
void PlugFrame::runMenuCommand(std::int32_t id) {
    Ombrik::Plug* plug = editor_->plug();
    if (editor_->appHooks && id >= IAppHooks::kFirstId && id < IAppHooks::kFirstId + IAppHooks::kIds) {
        editor_->appHooks->menuChosen(id - IAppHooks::kFirstId);
        return;
    }
    // Auto gets a default ScaleChoice; any other id maps back to its percent, so 406 − 256 = 150.
    if (id == kSizeAuto || Ombrik::isScaleStep(id - kSizeAuto)) {
        editor_->chooseSize(id == kSizeAuto ? Ombrik::ScaleChoice{} : Ombrik::ScaleChoice{false, id - kSizeAuto});
        return;
    }
    if (id >= kReadingsLevels && id <= kReadingsResetOnPlay) {
        // Every editor of the process takes it at its next tick; a file
        // that cannot be written leaves it to this process.
        const std::uint32_t bits = plug->readingsChoice().bits() ^ (1u << (id - kReadingsLevels));
        // The bits come from the saved choice, and XOR flips only the chosen item:
        // kReadingsCorrelation (0x201) flips bit 1 and leaves the others.
        plug->saveReadingsChoice(Ombrik::ReadingsChoice::fromBits(bits));
        return;
    }
    if (id == kWebSite) {
        platform::services().openWebAddress(kWebAddress);
        return;
    }
    // Unknown ids, and any id outside the three dialog commands, end here.
    if (id < kSaveDefaults || id > kFactoryDefaults)
        return;
    // Nothing changes unless the user confirms.
    if (!confirm(plug->effectName(), kConfirmTexts[id]))
        return;
    switch (id) {
        case kSaveDefaults:
            if (!plug->saveDefaults())
                reportFailedSave(*plug);
            break;
        case kLoadDefaults:
            // The factory bank loads first, and the saved defaults are then applied over it.
            plug->loadFactoryBank();
            plug->loadDefaults();
            break;
        case kFactoryDefaults:
            plug->loadFactoryBank();
            break;
        default:
            break;
    }
}

// False means no clear at all when a background image is named.
bool PlugFrame::clearColour(std::uint32_t& argb) const {
    if (editor_->description().backgroundImageName)
        return false;
    argb = 0x00000000u;
    return true;
}

void PlugFrame::render(Pallox::Context& context) {
    const EditDescription& d = editor_->description();
    Pallox::Device* device = context.getDevice();
    // Textures are made on the first render that has a device, then reused. A failed decode leaves
    // them null; the next render asks the cache again and gets null without a new decode.
    if (d.backgroundImageName && !backgroundTexture_ && device) {
        if (std::shared_ptr<Image> image = cachedImage(backgroundCache(), d.backgroundImageName))
            backgroundTexture_ = Pallox::createTextureFromImage(*image, *device);
    }
    if (!commonTexture_ && device) {
        if (std::shared_ptr<Image> atlas = cachedImage(commonCache(), "commonTextures"))
            commonTexture_ = Pallox::createTextureFromImage(*atlas, *device);
    }
    // Font sizes follow the editor scale: at 150 % the two fonts are 12 and 15.
    const float fontScale = static_cast<float>(scalePercent()) / 100.0f;
    if (!fonts_[0])
        fonts_[0] = loadFont(context, "Vera", 8.0f * fontScale);
    if (!fonts_[1])
        fonts_[1] = loadFont(context, "Vera", 10.0f * fontScale);

    const float w = static_cast<float>(width), h = static_cast<float>(height);
    std::shared_ptr<Image> background =
        d.backgroundImageName ? cachedImage(backgroundCache(), d.backgroundImageName) : nullptr;
    // The background counts as covering the window only when its texture exists and the image is
    // at least the window's size.
    const bool covered = backgroundTexture_ && background && background->width() >= static_cast<std::uint32_t>(width) &&
                         background->height() >= static_cast<std::uint32_t>(height);
    // Without a background image the window was cleared black (clearColour).
    if (!covered && d.backgroundImageName) {
        Pallox::Shader shader(context, Pallox::kBlendOff, Pallox::kCombineColour);
        Pallox::Quad q;
        Pallox::setQuad(q, 0, 0, w, h, 0, 0, 0x00000000u);
        Pallox::drawQuad(context, q);
    }
    if (backgroundTexture_ && background) {
        Pallox::Shader shader(context, Pallox::kBlendOff, Pallox::kCombineModulate, backgroundTexture_);
        Pallox::Quad q;
        Pallox::setQuad(q, 0, 0, w, h, 0, 0, 0xFFFFFFFFu);
        // Texture coordinates are in texels, so the full image maps onto the window.
        q.tx1 = static_cast<float>(background->width());
        q.ty1 = static_cast<float>(background->height());
        Pallox::drawQuad(context, q);
    }
    // The controls are drawn over the background, and the logo over them.
    Container::render(context);
    if (commonTexture_ && showLogo) {
        Pallox::Shader shader(context, Pallox::kBlendPremultiplied, Pallox::kCombineModulate, commonTexture_);
        Pallox::Quad q;
        // The wordmark drawn for this size, texel for pixel in the corner.
        const AtlasRegion r = logoRegion(scalePercent());
        const float lw = static_cast<float>(r.width), lh = static_cast<float>(r.height);
        // The accent colour with its alpha forced opaque tints the logo: 0x00336699 becomes
        // 0xFF336699.
        Pallox::setQuad(q, w - lw, h - lh, lw, lh, static_cast<float>(r.x), static_cast<float>(r.y),
                        (d.accentColour & 0x00FFFFFFu) | 0xFF000000u);
        // Both coordinate sets end at the region's far edge, so the region is drawn at its own
        // size, flush with the bottom-right corner.
        q.tx1 = q.sx1 = static_cast<float>(r.x + r.width);
        q.ty1 = q.sy1 = static_cast<float>(r.y + r.height);
        Pallox::drawQuad(context, q);
    }
}

}  // namespace QarnNUT
