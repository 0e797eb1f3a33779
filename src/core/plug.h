// Ombrik::Plug, the generic plug-in core: the host boundary, block handling,
// the parameter model, programs and chunks, the defaults file and MIDI.
// A concrete plug-in (the analyzer's Scope) derives from it and fills in the
// hooks.
#pragma once

#include "core/editor_scale.h"
#include "core/params.h"
#include "core/readings_choice.h"
#include "platform/platform.h"
#include "vst/vst24.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace meters {
struct Readings;
}

namespace Ombrik {

// Tempo and song position handed to process() for every sub-block.
struct TimingInfo {
    double tempo;           // beats per minute
    double songPpq;         // quarter notes at the start of the sub-block
    double beatsPerSample;  // tempo / (sample rate x 60)
    double sampleRate;
    double songSamples;  // samples at the start of the sub-block
    double seconds;      // songSamples / sample rate
};

// Audio side of parameter changes. Audio thread.
class IParamCook {
public:
    virtual bool cookParameter(int index, float value) = 0;

protected:
    ~IParamCook() = default;
};

// Implemented by the editor object.
class IParamNotify {
public:
    // GUI thread; a try-lock: false when busy, to be retried on the next tick.
    virtual bool parameterChanged(int index, float value) = 0;
    // Audio thread; one try, never waits. False when the record was dropped.
    virtual bool publishDisplayData(const void* record) = 0;
    // Any thread.
    virtual bool isEditorOpen() = 0;

protected:
    ~IParamNotify() = default;
};

// The host-facing editor object, in the slot order of the VST 2.4 editor
// class. Host GUI thread.
class AEffEditor {
public:
    virtual ~AEffEditor() = default;
    virtual void* getEffect() = 0;
    virtual bool getRect(vst::ERect** rect) = 0;
    virtual bool open(void* parentWindow) = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
    virtual void idle() = 0;
    virtual bool setKnobMode(int) { return false; }
    virtual bool onKeyDown(int) { return false; }
    virtual bool onKeyUp(int) { return false; }
    virtual bool onWheel(float) { return false; }
};

struct Program {
    char name[24] = {};
    // A MIDI program change reads them on the audio thread while the GUI
    // thread stores or saves programs: single atomic floats, as parameters.
    std::vector<std::atomic<float>> values;
};

class Plug : public IParamCook {
public:
    // Host thread. Builds the parameter table and the single program.
    Plug(vst::AudioMasterCallback master, int numParams, const char* effectName);
    virtual ~Plug();
    Plug(const Plug&) = delete;
    Plug& operator=(const Plug&) = delete;

    vst::AEffect* getAeffect() { return &effect_; }
    static Plug* fromEffect(vst::AEffect* effect);

    // ---- hooks, in slot order -------------------------------------------
    virtual const char* getInputBusName() { return "Main"; }
    virtual const char* getOutputBusName() { return "Main"; }
    // Host thread, during resume, never while process runs.
    virtual void prepare() = 0;
    // Host thread during resume; audio thread on MIDI controller 120.
    virtual void reset() = 0;
    // GUI thread, while the host keeps the plug-in suspended.
    virtual void suspendedIdle() {}
    // Audio thread: no allocation, no lock. One sub-block of `frames`
    // (never more than the block size) with two inputs and two outputs.
    virtual bool process(bool paramsChanged, const TimingInfo* timing, double** inputs, double** outputs,
                         int frames) = 0;
    // Any thread: display text of `value` for parameter `index`.
    virtual void formatValue(int index, char* text, float value) = 0;
    virtual void programChanged() {}
    virtual int getLatency() { return 0; }
    // Audio thread.
    virtual void noteOn(int note, int velocity) { (void)note, (void)velocity; }
    virtual void noteOff(int note, int velocity) { (void)note, (void)velocity; }
    virtual void unmappedController(int key, float value) { (void)key, (void)value; }
    // Display text, a space and the label. `text` needs 128 bytes.
    virtual void getParameterText(int index, float value, char* text);

    // IParamCook: every change matters by default.
    bool cookParameter(int index, float value) override;

    // ---- host-facing operations (the dispatcher's handlers call these) ----
    void setParameter(std::int64_t index, float value);
    float getParameter(std::int64_t index) const;
    void setParameterAutomated(std::int64_t index, float value);
    void beginEdit(int index);
    void endEdit(int index);
    void getParameterName(std::int64_t index, char* text) const;
    void getParameterLabel(std::int64_t index, char* text) const;
    void getParameterDisplay(std::int64_t index, char* text);

    void suspend();
    void resume();
    void setSampleRate(float rate);
    void setBlockSize(std::int64_t frames);
    float getSampleRate() const { return sampleRate_; }
    int getBlockSize() const { return blockSize_; }

    // Host audio thread.
    void processReplacing(float** inputs, float** outputs, int frames);
    void processAccumulating(float** inputs, float** outputs, int frames);
    void processDoubleReplacing(double** inputs, double** outputs, int frames);
    // Stores the list for the next block. Audio thread.
    void processEvents(const vst::VstEvents* events) { pendingEvents_ = events; }

    // Programs and chunks. Host GUI thread, except setProgram, which a MIDI
    // program change also calls on the audio thread (it allocates nothing).
    void setProgram(int index);
    int getProgram() const { return curProgram_.load(std::memory_order_relaxed); }
    int numPrograms() const { return static_cast<int>(programs_.size()); }
    void setProgramName(const char* name);
    void getProgramName(char* name) const;
    bool getProgramNameIndexed(int category, int index, char* text) const;
    std::int32_t getChunk(void** data, bool isPreset);
    // Applies records in order; a bad record stops loading with a message
    // box (modal, blocks this thread) and leaves earlier records applied.
    std::int32_t setChunk(const void* data, std::int64_t size, bool isPreset);
    // Who answers what the loader cannot decide alone. Ask: message boxes
    // (modal) and the owner question, as setChunk. Quiet, for hosts that
    // load state where nobody can answer (VST 3, CLAP): no box; a foreign
    // owner's state is refused, and the reason is kept for the editor to
    // show once the host's call has returned (takeLoadProblem).
    enum class Prompts { Ask, Quiet };
    // The same load, telling whether every record was applied (false after
    // a bad record, or a foreign owner's state refused).
    bool loadChunk(const void* data, std::int64_t size, Prompts prompts = Prompts::Ask);
    // The box of the last quiet load that stopped, once: false when there
    // is none. Any thread but the audio thread.
    bool takeLoadProblem(std::string& caption, std::string& text);
    bool hasLoadProblem() const { return loadProblemPending_.load(std::memory_order_acquire); }
    // Told as each chunk load starts (true) and ends (false), on the loading
    // thread, whoever started it (host, defaults file, the editor's menu):
    // the VST 3 component tells its host once instead of per value. Null
    // (the VST 2.4 build): nothing is told.
    using LoadHook = void (*)(void* context, bool starting);
    void setLoadHook(LoadHook hook, void* context) {
        loadHook_ = hook;
        loadHookContext_ = context;
    }
    void snapshotProgram(int index);
    void snapshotAllPrograms();
    void loadFactoryBank();

    // Defaults file ("<app data>/Halvorix/<effect name>.defaults"). GUI
    // thread or the constructing thread; blocking file I/O.
    void snapshotDefaults();
    std::string defaultsPath() const;
    bool saveDefaults();
    void loadDefaults();

    // Settings file ("<app data>/Halvorix/<effect name>.settings"), beside
    // the defaults file. GUI thread; blocking file I/O. The editor's size as
    // the user chose it: Auto when the file or its value is missing or bad.
    std::string settingsPath() const;
    ScaleChoice editorScaleChoice() const;
    // Rewrites the file with the choice, keeping its other lines; false
    // (and nothing shown) when it cannot be written.
    bool saveEditorScaleChoice(ScaleChoice choice);
    // The readings the user chose, process-wide: the settings file is read
    // by the first instance that asks. GUI or host thread; may do blocking
    // file I/O.
    ReadingsChoice readingsChoice() const;
    // GUI thread: makes `choice` the process's (every editor's tick takes
    // it) and rewrites the settings file with it, keeping its other lines;
    // false when the file cannot be written (the choice still holds for
    // this process).
    bool saveReadingsChoice(ReadingsChoice choice);

    // The readings, for plug-ins that measure them (none by default).
    // GUI or host thread: the choice to follow (the editor's tick calls it
    // when the process's choice changed).
    virtual void readingsChosen(ReadingsChoice choice) { (void)choice; }
    // Any thread: the last published readings; false when there are none.
    virtual bool readMeters(meters::Readings& out) const {
        (void)out;
        return false;
    }
    // Any thread: the readings start afresh.
    virtual void resetMeters() {}
    // Audio thread, no allocation or wait: the host's transport went from
    // stopped to playing before this block.
    virtual void transportStarted() {}

    // MIDI learn. GUI thread.
    void learn(int index);
    void unlearn(int index);
    void cancelLearn();
    std::uint32_t getMidiMapping(int index) const;
    bool isLearning(int index) const { return index == learnIndex_.load(std::memory_order_acquire); }
    // Current pitch bend in semitones, from the last pitch-bend message and
    // the RPN 0 range. Audio thread.
    double bendSemitones() const { return bendSemitones_; }

    // Change detectors. syncCooked: audio thread. notifyEditor: GUI thread.
    bool syncCooked();
    void notifyEditor(IParamNotify* notify);

    // Editor accessor. The core owns the editor object.
    void setEditor(AEffEditor* editor, IParamNotify* notify);
    AEffEditor* getEditor() const { return editor_; }
    // Closes and deletes the editor object while the derived plug-in still
    // exists (its destructor calls this). Host thread.
    void deleteEditor();
    IParamNotify* editorNotify() const { return editorNotify_; }

    // Vendor-specific host message (mouse wheel hand-off). Host thread.
    std::intptr_t vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt);

    const char* effectName() const { return effectName_; }
    ParamTable& params() { return params_; }
    const ParamTable& params() const { return params_; }
    std::intptr_t callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt) const;
    bool hasScratch() const { return scratch_ != nullptr; }

    // Held by the audio side from resume to suspend; the editor's timer
    // takes it with one try to run suspendedIdle.
    platform::Semaphore& processingSemaphore() { return processing_; }

protected:
    // MIDI (audio thread): one event of a group at its position in the block.
    void handleEvent(const vst::VstEvent* event);
    void handleController(int controller, int value);

    ParamTable params_;
    std::atomic<std::int32_t> learnIndex_{-1};
    bool paramsPending_ = false;

private:
    template <typename In, typename Out, bool Accumulate>
    void processFloat(In** inputs, Out** outputs, int frames);
    void runPiece(double** outputs, int base, int frames, bool lastPiece);
    void runSubBlock(double** outputs, int pos, int end);
    void handleGroupAt(int& cursor);
    // The chunk of the current state into `out`; a bank adds the programs.
    void writeChunk(std::vector<std::uint8_t>& out, bool isPreset) const;
    // The loader's error: "Error loading chunk: <reason>", in a box or,
    // for a quiet load, kept for takeLoadProblem.
    void chunkError(const char* reason, Prompts prompts);
    void keepLoadProblem(const char* caption, const char* text);
    bool buildScratch(int frames);
    void freeScratch();
    void readHostTime();

    vst::AEffect effect_{};
    vst::AudioMasterCallback master_;
    char effectName_[64] = {};

    float sampleRate_ = 44100.0f;
    int blockSize_ = 1024;
    std::atomic<int> curProgram_{0};  // audio thread (MIDI program change) and GUI thread
    std::vector<Program> programs_;
    std::vector<std::uint8_t> chunk_;

    AEffEditor* editor_ = nullptr;
    IParamNotify* editorNotify_ = nullptr;
    LoadHook loadHook_ = nullptr;
    void* loadHookContext_ = nullptr;
    platform::Semaphore loadProblemLock_{1, 1};  // a mutex; never taken on the audio thread
    std::string loadProblemCaption_;
    std::string loadProblemText_;
    std::atomic<bool> loadProblemPending_{false};

    platform::Semaphore processing_;
    bool held_ = false;
    bool reconfigurePending_ = true;

    double* scratch_ = nullptr;
    int scratchFrames_ = 0;
    double* scratchIn_[2] = {};
    double* scratchOut_[2] = {};
    double* subIn_[2] = {};
    double* subOut_[2] = {};

    const vst::VstEvents* pendingEvents_ = nullptr;
    int eventCursor_ = 0;

    double songPpq_ = 0.0;
    double songSamples_ = 0.0;
    float tempo_ = 120.0f;
    bool playing_ = false;

    // MIDI state.
    bool sustainHeld_ = false;
    std::uint8_t pendingRelease_[128];
    std::uint16_t rpnNumber_ = 0;
    std::uint16_t bendRange_ = 0x100;
    double bendSemitones_ = 0.0;
};

// The inert plug-in the entry hands out when the CPU lacks SSE2.
class NullPlug final : public Plug {
public:
    explicit NullPlug(vst::AudioMasterCallback master);
    void prepare() override {}
    void reset() override {}
    bool process(bool, const TimingInfo*, double**, double** outputs, int frames) override;
    void formatValue(int, char* text, float) override { text[0] = 0; }
};

// Plug-in creation as the entry point does it: the SSE2 check, then the
// factory's plug-in or the inert one. Returns null when allocation fails.
using PlugFactory = Plug* (*)(vst::AudioMasterCallback master);
vst::AEffect* createEffect(vst::AudioMasterCallback master, PlugFactory factory);

// The unique ID derived from the effect name (djb2, 32-bit wrap-around).
std::int32_t uniqueIdFor(const char* effectName);

}  // namespace Ombrik
