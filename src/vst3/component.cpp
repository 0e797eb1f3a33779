// The host boundary of the VST 3 component: each table slot is a short
// handler that validates what the host hands it (null pointers, bad
// indices, ids and sizes get a safe answer) and never throws.
#include "vst3/component.h"

#include "platform/thread.h"
#include "vst3/strings.h"
#include "vst3/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace vst3 {

namespace {

constexpr int kMidiControllers = 128;

bool isProxy(ParamID id) { return id >= kProxyBase && id < kProxyBase + kProxyCount; }
int proxyIndex(ParamID id) { return static_cast<int>(id - kProxyBase); }

// The proxy value (normalized, as the host sends it) as a 7- or 14-bit
// MIDI value.
int midiValue(double normalized, int top) {
    if (!(normalized > 0.0)) return 0;
    if (normalized >= 1.0) return top;
    return static_cast<int>(std::lround(normalized * top));
}

template <typename T>
void clearInfo(T* info) {
    std::memset(static_cast<void*>(info), 0, sizeof *info);
}

}  // namespace

Component::Component(const PlugInfo& info) : info_(info) {
    for (auto& v : proxyValues_) v.store(0.0f, std::memory_order_relaxed);
    for (int i = 0; i < kMaxEvents; ++i) {
        midi_[i] = vst::VstMidiEvent{};
        midi_[i].type = vst::kVstMidiType;
        midi_[i].byteSize = sizeof(vst::VstMidiEvent);
    }
}

Component::~Component() {
    initCount_ = 1;  // a host that released without terminating
    terminate();
}

// ---- FUnknown ---------------------------------------------------------------

tresult Component::queryInterface(const char* iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (iidEquals(iid, kFUnknownIid) || iidEquals(iid, kIPluginBaseIid) || iidEquals(iid, kIComponentIid))
        *obj = &component_;
    else if (iidEquals(iid, kIAudioProcessorIid))
        *obj = &processor_;
    else if (iidEquals(iid, kIEditControllerIid))
        *obj = &controller_;
    else if (iidEquals(iid, kIMidiMappingIid))
        *obj = &midiMapping_;
    else if (iidEquals(iid, kIProcessContextRequirementsIid))
        *obj = &context_;
    if (!*obj) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 Component::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Component::release() {
    const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// ---- the core's host callback --------------------------------------------------

vst::VstIntPtr Component::hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                       vst::VstIntPtr value, void*, float opt) {
    if (opcode == vst::audioMasterVersion) return vst::kVstVersion;
    // During the core's construction `user` is not yet set: nothing to tell.
    Component* c = effect ? static_cast<Component*>(effect->user) : nullptr;
    if (!c) return 0;
    switch (opcode) {
        case vst::audioMasterGetTime:  // audio thread, inside process
            return c->timeValid_ ? reinterpret_cast<vst::VstIntPtr>(&c->time_) : 0;
        case vst::audioMasterAutomate:  // UI thread: editor gestures and chunk loads
            if (c->handler_ && !c->loading_)
                c->handler_->vtbl->performEdit(c->handler_, static_cast<ParamID>(index), opt);
            c->valuesToldOnUiThread();
            return 0;
        case vst::audioMasterUpdateDisplay:  // a mapping or the program changed: any thread
            c->markDirty();
            return 0;
        case vst::audioMasterBeginEdit:
            if (c->handler_) c->handler_->vtbl->beginEdit(c->handler_, static_cast<ParamID>(index));
            return 0;
        case vst::audioMasterEndEdit:
            if (c->handler_) c->handler_->vtbl->endEdit(c->handler_, static_cast<ParamID>(index));
            return 0;
        case vst::audioMasterSizeWindow:  // UI thread: the size chosen in the editor's menu
            return c->attachedView_ && c->attachedView_->resizeFromEditor(index, static_cast<int32>(value)) ? 1 : 0;
        default: return 0;  // the rest: VST 3 hosts ask us instead
    }
}

void Component::markDirty() {
    if (platform::currentThreadId() == uiThread_.load(std::memory_order_relaxed) && handler2_)
        handler2_->vtbl->setDirty(handler2_, 1);
    else
        dirtyPending_.store(true, std::memory_order_release);
}

void Component::flushDirty() {
    // Only on the UI thread (handler2_ is its own), and only when there is
    // something to tell.
    if (!dirtyPending_.load(std::memory_order_acquire) ||
        platform::currentThreadId() != uiThread_.load(std::memory_order_relaxed) || !handler2_)
        return;
    if (dirtyPending_.exchange(false, std::memory_order_acq_rel)) handler2_->vtbl->setDirty(handler2_, 1);
}

// A load's values reach the host as one restartComponent, not as edits: a
// load is no gesture of the user's, and the host rereads every value.
void Component::onLoad(void* context, bool starting) {
    Component* c = static_cast<Component*>(context);
    if (starting) {
        ++c->loading_;
        return;
    }
    if (--c->loading_ > 0) return;
    c->valuesToldOnUiThread();
    if (c->handler_) c->handler_->vtbl->restartComponent(c->handler_, kParamValuesChanged);
}

// ---- IPluginBase ----------------------------------------------------------------

// Some hosts initialize a single component once as component and once as
// controller: the core is made by the first call and kept until the last
// matching terminate.
tresult Component::initialize(FUnknown*) {
    if (plug_) {
        ++initCount_;
        return kResultOk;
    }
    vst::AEffect* effect = Ombrik::createEffect(hostCallback, info_.create);
    plug_ = Ombrik::Plug::fromEffect(effect);
    if (!plug_) return kOutOfMemory;
    effect->user = this;
    plug_->setLoadHook(onLoad, this);
    told_.assign(plug_->params().count(), 0.0f);
    valuesToldOnUiThread();
    uiThread_.store(platform::currentThreadId(), std::memory_order_relaxed);
    initCount_ = 1;
    return kResultOk;
}

tresult Component::terminate() {
    if (!plug_ || --initCount_ > 0) return kResultOk;
    initCount_ = 0;
    // The editor closes before the core that owns it goes.
    if (attachedView_) attachedView_->ownerTerminating();
    plug_->suspend();
    delete plug_;
    plug_ = nullptr;
    if (handler2_) handler2_->vtbl->unknown.release(handler2_);
    if (handler_) handler_->vtbl->unknown.release(handler_);
    handler2_ = nullptr;
    handler_ = nullptr;
    return kResultOk;
}

// ---- IComponent ---------------------------------------------------------------------

int32 Component::busCount(MediaType type, BusDirection dir) const {
    if (type == kAudio && (dir == kInput || dir == kOutput)) return 1;
    if (type == kEvent && dir == kInput) return 1;
    return 0;
}

tresult Component::busInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) const {
    if (!bus || index != 0 || busCount(type, dir) == 0) return kInvalidArgument;
    clearInfo(bus);
    bus->mediaType = type;
    bus->direction = dir;
    bus->busType = kMain;
    bus->flags = BusInfo::kDefaultActive;
    if (type == kAudio) {
        bus->channelCount = 2;
        toUtf16(dir == kInput ? "Main In" : "Main Out", bus->name, 128);
    } else {
        bus->channelCount = 16;
        toUtf16("MIDI In", bus->name, 128);
    }
    return kResultOk;
}

tresult Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
    return index == 0 && busCount(type, dir) > 0 ? kResultOk : kInvalidArgument;
}

tresult Component::setActive(TBool state) {
    if (!plug_) return kNotInitialized;
    if (state)
        plug_->resume();
    else
        plug_->suspend();
    return kResultOk;
}

tresult Component::getState(IBStream* stream) {
    if (!stream || !plug_) return kInvalidArgument;
    void* data = nullptr;
    const int32 size = plug_->getChunk(&data, false);
    const char* bytes = static_cast<const char*>(data);
    // A stream may take fewer bytes than offered: write until all are in.
    for (int32 done = 0; done < size;) {
        int32 wrote = 0;
        const tresult r = stream->vtbl->write(stream, const_cast<char*>(bytes + done), size - done, &wrote);
        if (r != kResultOk || wrote <= 0 || wrote > size - done) return kResultFalse;
        done += wrote;
    }
    return kResultOk;
}

tresult Component::setState(IBStream* stream) {
    if (!stream || !plug_) return kInvalidArgument;
    // Read until the stream ends (a short read, 0 bytes or an error), up
    // to the cap, then load the whole chunk as the VST 2.4 build does.
    stateBuffer_.clear();
    char piece[4096];
    for (;;) {
        int32 got = 0;
        const tresult r = stream->vtbl->read(stream, piece, sizeof piece, &got);
        if (got < 0 || got > static_cast<int32>(sizeof piece)) return kResultFalse;
        if (static_cast<std::int64_t>(stateBuffer_.size()) + got > kMaxStateBytes) return kResultFalse;
        stateBuffer_.insert(stateBuffer_.end(), piece, piece + got);
        if (r != kResultOk || got == 0) break;
    }
    // Quietly: hosts load state where nobody can answer a box (project
    // loads, undo, renders, validators). A refused or damaged state answers
    // false, what was applied stays applied, and the open editor tells why
    // once the call has returned; a foreign owner's state is refused.
    const bool loaded = plug_->loadChunk(stateBuffer_.data(), static_cast<std::int64_t>(stateBuffer_.size()),
                                         Ombrik::Plug::Prompts::Quiet);
    return loaded ? kResultOk : kResultFalse;
}

// ---- IAudioProcessor ---------------------------------------------------------------------

tresult Component::setBusArrangements(const SpeakerArrangement* inputs, int32 numIns,
                                      const SpeakerArrangement* outputs, int32 numOuts) const {
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
    const bool stereo = numIns == 1 && numOuts == 1 && inputs[0] == kSpeakerStereo && outputs[0] == kSpeakerStereo;
    return stereo ? kResultTrue : kResultFalse;
}

tresult Component::setupProcessing(const ProcessSetup* setup) {
    if (!setup) return kInvalidArgument;
    if (!plug_) return kNotInitialized;
    if (setup->symbolicSampleSize != kSample32 && setup->symbolicSampleSize != kSample64) return kInvalidArgument;
    // The core keeps its last good values for a zero, negative or absurd size or rate.
    plug_->setBlockSize(setup->maxSamplesPerBlock);
    if (setup->sampleRate > 0.0 && setup->sampleRate < 1e7) plug_->setSampleRate(static_cast<float>(setup->sampleRate));
    return kResultOk;
}

void Component::fillTime(const ProcessContext* context, int32 offset) {
    timeValid_ = context != nullptr;
    if (!context) return;
    time_ = vst::VstTimeInfo{};
    time_.sampleRate = context->sampleRate;
    time_.samplePos = static_cast<double>(context->projectTimeSamples) + offset;
    time_.tempo = context->tempo;
    std::int32_t flags = 0;
    if (context->state & ProcessContext::kTempoValid) flags |= vst::kVstTempoValid;
    if (context->state & ProcessContext::kPlaying) flags |= vst::kVstTransportPlaying;
    if (context->state & ProcessContext::kProjectTimeMusicValid) {
        flags |= vst::kVstPpqPosValid;
        const double beatsPerSample =
            (context->state & ProcessContext::kTempoValid) && context->sampleRate > 0.0
                ? context->tempo / (60.0 * context->sampleRate)
                : 0.0;
        time_.ppqPos = context->projectTimeMusic + offset * beatsPerSample;
    }
    time_.flags = flags;
}

void Component::addMidi(int32 offset, unsigned char status, unsigned char d1, unsigned char d2) {
    if (numMidi_ >= kMaxEvents) return;  // beyond any real block: dropped
    vst::VstMidiEvent& e = midi_[numMidi_++];
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1);
    e.midiData[2] = static_cast<char>(d2);
    e.midiData[3] = 0;
}

// Real parameters become timed points; proxies become MIDI messages at
// their offsets. Offsets are clamped into the block.
void Component::collectChanges(IParameterChanges* changes, int32 frames) {
    if (!changes) return;
    const int32 queues = changes->vtbl->getParameterCount(changes);
    const int32 count = plug_->params().count();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->vtbl->getParameterData(changes, q);
        if (!queue) continue;
        const ParamID id = queue->vtbl->getParameterId(queue);
        const bool real = id < static_cast<ParamID>(count);
        if (!real && !isProxy(id)) continue;
        const int32 points = queue->vtbl->getPointCount(queue);
        for (int32 p = 0; p < points; ++p) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->vtbl->getPoint(queue, p, &offset, &value) != kResultOk) continue;
            offset = std::clamp(offset, 0, frames);
            if (real) {
                if (numPoints_ < kMaxPoints)
                    points_[numPoints_++] = {offset, static_cast<int32>(id), static_cast<float>(value)};
                else
                    applyPoint({offset, static_cast<int32>(id), static_cast<float>(value)});  // overflow: at once
                continue;
            }
            const int k = proxyIndex(id);
            proxyValues_[k].store(value > 0.0 ? static_cast<float>(std::min(value, 1.0)) : 0.0f, std::memory_order_relaxed);
            if (k < kMidiControllers) {
                addMidi(offset, 0xB0, static_cast<unsigned char>(k), static_cast<unsigned char>(midiValue(value, 127)));
            } else {
                const int bend = midiValue(value, 16383);
                addMidi(offset, 0xE0, static_cast<unsigned char>(bend & 0x7F), static_cast<unsigned char>(bend >> 7));
            }
        }
    }
}

void Component::collectEvents(IEventList* events, int32 frames) {
    if (!events) return;
    const int32 count = events->vtbl->getEventCount(events);
    for (int32 i = 0; i < count; ++i) {
        Event e;
        std::memset(static_cast<void*>(&e), 0, sizeof e);
        if (events->vtbl->getEvent(events, i, &e) != kResultOk || e.busIndex != 0) continue;
        const int32 offset = std::clamp(e.sampleOffset, 0, frames);
        if (e.type == Event::kNoteOnEvent) {
            // At least 1: a note-on of velocity 0 would be a note-off.
            const int velocity = std::clamp(static_cast<int>(std::lround(e.noteOn.velocity * 127.0f)), 1, 127);
            addMidi(offset, static_cast<unsigned char>(0x90 | (e.noteOn.channel & 15)),
                    static_cast<unsigned char>(e.noteOn.pitch & 0x7F), static_cast<unsigned char>(velocity));
        } else if (e.type == Event::kNoteOffEvent) {
            const int velocity = std::clamp(static_cast<int>(std::lround(e.noteOff.velocity * 127.0f)), 0, 127);
            addMidi(offset, static_cast<unsigned char>(0x80 | (e.noteOff.channel & 15)),
                    static_cast<unsigned char>(e.noteOff.pitch & 0x7F), static_cast<unsigned char>(velocity));
        }
    }
}

// Runs the block through the core in segments that end where a real
// parameter changes; each segment gets the MIDI messages that fall into it,
// which the core then cuts at, as it does for a VST 2.4 host's events.
template <typename Sample>
void Component::runSegments(Sample** in, Sample** out, int32 frames) {
    // Insertion sorts: stable, in place, no allocation; the lists arrive
    // nearly sorted (each host queue is in order).
    for (int32 i = 1; i < numPoints_; ++i)
        for (int32 j = i; j > 0 && points_[j - 1].offset > points_[j].offset; --j) std::swap(points_[j - 1], points_[j]);
    for (int32 i = 1; i < numMidi_; ++i)
        for (int32 j = i; j > 0 && midi_[j - 1].deltaFrames > midi_[j].deltaFrames; --j) std::swap(midi_[j - 1], midi_[j]);

    int32 point = 0, event = 0, pos = 0;
    do {
        while (point < numPoints_ && points_[point].offset <= pos) applyPoint(points_[point++]);
        const int32 end = point < numPoints_ ? points_[point].offset : frames;
        int32 n = 0;
        // The list runs on past the two slots VstEvents declares, into `more`.
        vst::VstEvent** slots = block_.head.events;
        while (event < numMidi_ && (midi_[event].deltaFrames < end || end == frames)) {
            midi_[event].deltaFrames -= pos;
            slots[n++] = reinterpret_cast<vst::VstEvent*>(&midi_[event]);
            ++event;
        }
        block_.head.numEvents = n;
        plug_->processEvents(n ? &block_.head : nullptr);
        Sample* segIn[2] = {in ? in[0] + pos : nullptr, in ? in[1] + pos : nullptr};
        Sample* segOut[2] = {out[0] + pos, out[1] + pos};
        if constexpr (sizeof(Sample) == sizeof(double))
            plug_->processDoubleReplacing(in ? segIn : nullptr, segOut, end - pos);
        else
            plug_->processReplacing(in ? segIn : nullptr, segOut, end - pos);
        pos = end;
    } while (pos < frames);
    // Points at the very end of the block hold from the next block on.
    for (; point < numPoints_; ++point) applyPoint(points_[point]);
}

tresult Component::process(ProcessData* data) {
    if (!data || !plug_) return kInvalidArgument;
    const int32 frames = data->numSamples;
    if (frames < 0 || (data->symbolicSampleSize != kSample32 && data->symbolicSampleSize != kSample64))
        return kInvalidArgument;
    const bool doubles = data->symbolicSampleSize == kSample64;
    numPoints_ = 0;
    numMidi_ = 0;
    if (resync_.exchange(false, std::memory_order_acq_rel))
        for (std::uint32_t i = 0; i < told_.size(); ++i) told_[i] = plug_->getParameter(i);
    collectChanges(data->inputParameterChanges, frames);
    collectEvents(data->inputEvents, frames);
    fillTime(data->processContext, 0);

    // Usable buses: stereo with both channel pointers set. A missing input
    // is silence; without an output (or with no frames) only the parameter
    // changes and MIDI messages are applied.
    auto usable = [](const AudioBusBuffers* bus, int32 count) {
        return count > 0 && bus && bus->numChannels >= 2 && bus->channelBuffers32 && bus->channelBuffers32[0] &&
               bus->channelBuffers32[1];
    };
    const bool haveIn = usable(data->inputs, data->numInputs);
    const bool haveOut = usable(data->outputs, data->numOutputs) && frames > 0;
    if (!haveOut) {
        float* none[2] = {silence_, silence_};
        runSegments<float>(nullptr, none, 0);
        reportMovedValues(data->outputParameterChanges, frames);
        return kResultOk;
    }
    if (doubles)
        runSegments<double>(haveIn ? data->inputs[0].channelBuffers64 : nullptr, data->outputs[0].channelBuffers64, frames);
    else
        runSegments<float>(haveIn ? data->inputs[0].channelBuffers32 : nullptr, data->outputs[0].channelBuffers32, frames);
    // Audio passes through unchanged, so silence does too.
    data->outputs[0].silenceFlags = haveIn ? (data->inputs[0].silenceFlags & 3u) : 3u;
    reportMovedValues(data->outputParameterChanges, frames);
    return kResultOk;
}

// Each value that differs from what the host last heard, stamped at the
// block's last frame (where it holds). Host values and UI-thread edits
// update `told_` as they are applied, so only what the core moved itself
// goes out, and automation lanes and generic panels follow it.
void Component::reportMovedValues(IParameterChanges* out, int32 frames) {
    if (!out) return;
    const int32 at = frames > 0 ? frames - 1 : 0;
    for (std::uint32_t i = 0; i < told_.size(); ++i) {
        const float v = plug_->getParameter(i);
        if (v == told_[i]) continue;
        const ParamID id = i;
        int32 slot = 0;
        IParamValueQueue* queue = out->vtbl->addParameterData(out, &id, &slot);
        if (queue && queue->vtbl->addPoint(queue, at, v, &slot) == kResultOk) told_[i] = v;
    }
}

// ---- IEditController ---------------------------------------------------------------------

int32 Component::parameterCount() const {
    return plug_ ? static_cast<int32>(plug_->params().count()) + kProxyCount : 0;
}

tresult Component::parameterInfo(int32 index, ParameterInfo* info) const {
    if (!info || !plug_ || index < 0 || index >= parameterCount()) return kInvalidArgument;
    clearInfo(info);
    const int32 count = static_cast<int32>(plug_->params().count());
    if (index < count) {
        char name[vst::kVstMaxParamStrLen + 1] = {};
        plug_->getParameterName(index, name);
        const int choices = info_.choiceCount ? info_.choiceCount(index) : 0;
        info->id = static_cast<ParamID>(index);
        toUtf16(name, info->title, 128);
        toUtf16(name, info->shortTitle, 128);
        info->stepCount = choices > 1 ? choices - 1 : 0;
        info->defaultNormalizedValue = plug_->params()[static_cast<std::uint32_t>(index)].defaultValue;
        info->flags = ParameterInfo::kCanAutomate | (choices > 1 ? ParameterInfo::kIsList : 0);
        return kResultOk;
    }
    const int k = index - count;
    char title[32];
    if (k < kMidiControllers)
        std::snprintf(title, sizeof title, "MIDI CC %d", k);
    else
        std::snprintf(title, sizeof title, "MIDI Pitch Bend");
    info->id = kProxyBase + static_cast<ParamID>(k);
    toUtf16(title, info->title, 128);
    toUtf16(title, info->shortTitle, 128);
    info->stepCount = k < kMidiControllers ? 127 : 16383;
    info->flags = ParameterInfo::kIsHidden | ParameterInfo::kIsReadOnly;
    return kResultOk;
}

tresult Component::stringByValue(ParamID id, ParamValue value, TChar* string) const {
    if (!string || !plug_) return kInvalidArgument;
    char text[128] = {};
    if (id < plug_->params().count()) {
        // The full text, not cut to the VST 2.4 host's 7 characters.
        plug_->getParameterText(static_cast<int>(id), Ombrik::quantize(static_cast<float>(value)), text);
    } else if (isProxy(id)) {
        std::snprintf(text, sizeof text, "%d", midiValue(value, proxyIndex(id) < kMidiControllers ? 127 : 16383));
    } else {
        return kInvalidArgument;
    }
    text[sizeof text - 1] = 0;
    toUtf16(text, string, 128);
    return kResultOk;
}

tresult Component::valueByString(ParamID id, const TChar* string, ParamValue* value) const {
    if (!string || !value || !plug_) return kInvalidArgument;
    char wanted[128];
    toUtf8(string, 128, wanted, sizeof wanted);
    if (isProxy(id)) {
        const int top = proxyIndex(id) < kMidiControllers ? 127 : 16383;
        int v = 0;
        if (std::sscanf(wanted, "%d", &v) != 1 || v < 0 || v > top) return kResultFalse;
        *value = static_cast<double>(v) / top;
        return kResultOk;
    }
    if (id >= plug_->params().count()) return kInvalidArgument;
    // The text of each choice, as the host shows it.
    const int choices = info_.choiceCount ? info_.choiceCount(static_cast<int>(id)) : 0;
    for (int k = 0; k < choices; ++k) {
        const float candidate = Ombrik::quantize(static_cast<float>(k) / static_cast<float>(choices - 1));
        char text[128] = {};
        plug_->getParameterText(static_cast<int>(id), candidate, text);
        if (std::strcmp(text, wanted) == 0) {
            *value = candidate;
            return kResultOk;
        }
    }
    return kResultFalse;
}

ParamValue Component::paramNormalized(ParamID id) const {
    if (!plug_) return 0.0;
    if (id < plug_->params().count()) return plug_->getParameter(id);
    if (isProxy(id)) return proxyValues_[proxyIndex(id)].load(std::memory_order_relaxed);
    return 0.0;
}

tresult Component::setParamNormalized(ParamID id, ParamValue value) {
    if (!plug_) return kNotInitialized;
    flushDirty();
    if (!(value >= 0.0 && value <= 1.0)) return kInvalidArgument;
    if (id < plug_->params().count()) {
        // Quantized as every store is; the host learns of nothing new.
        plug_->setParameter(id, static_cast<float>(value));
        valuesToldOnUiThread();
        return kResultOk;
    }
    if (isProxy(id)) {
        proxyValues_[proxyIndex(id)].store(static_cast<float>(value), std::memory_order_relaxed);
        return kResultOk;
    }
    return kInvalidArgument;
}

tresult Component::setComponentHandler(IComponentHandler* handler) {
    uiThread_.store(platform::currentThreadId(), std::memory_order_relaxed);
    if (handler == handler_) return kResultOk;
    if (handler) handler->vtbl->unknown.addRef(handler);
    if (handler2_) handler2_->vtbl->unknown.release(handler2_);
    if (handler_) handler_->vtbl->unknown.release(handler_);
    handler_ = handler;
    handler2_ = nullptr;
    void* second = nullptr;
    if (handler && handler->vtbl->unknown.queryInterface(handler, kIComponentHandler2Iid.bytes, &second) == kResultOk &&
        second)
        handler2_ = static_cast<IComponentHandler2*>(second);
    flushDirty();
    return kResultOk;
}

void* Component::createView(FIDString name) {
    if (!plug_ || !name || std::strcmp(name, kEditorViewName) != 0) return nullptr;
    if (!plug_->getEditor()) return nullptr;
    View* view = new (std::nothrow) View(*this);
    return view ? view->plugView() : nullptr;
}

// ---- IMidiMapping ---------------------------------------------------------------------

tresult Component::midiAssignment(int32 bus, int16 channel, CtrlNumber controller, ParamID* id) const {
    if (!id || bus != 0 || channel < 0 || channel > 15) return kResultFalse;
    if ((controller >= 0 && controller < kMidiControllers) || controller == kCtrlPitchBend) {
        *id = proxyId(controller);
        return kResultTrue;
    }
    return kResultFalse;
}

// ---- the tables: each slot finds its object and calls one handler ------------------------

template <class Vtbl>
constexpr FUnknownVtbl Component::unknownSlots() {
    return {[](void* s, const char* iid, void** obj) { return self<Vtbl>(s).queryInterface(iid, obj); },
            [](void* s) { return self<Vtbl>(s).addRef(); }, [](void* s) { return self<Vtbl>(s).release(); }};
}

const IComponentVtbl Component::kComponentVtbl = {
    {unknownSlots<IComponentVtbl>(),
     [](void* s, FUnknown* context) { return self<IComponentVtbl>(s).initialize(context); },
     [](void* s) { return self<IComponentVtbl>(s).terminate(); }},
    [](void*, char*) { return kNotImplemented; },  // no separate controller: query this object
    [](void*, int32) { return kNotImplemented; },
    [](void* s, MediaType type, BusDirection dir) { return self<IComponentVtbl>(s).busCount(type, dir); },
    [](void* s, MediaType type, BusDirection dir, int32 index, BusInfo* bus) {
        return self<IComponentVtbl>(s).busInfo(type, dir, index, bus);
    },
    [](void*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; },
    [](void* s, MediaType type, BusDirection dir, int32 index, TBool state) {
        return self<IComponentVtbl>(s).activateBus(type, dir, index, state);
    },
    [](void* s, TBool state) { return self<IComponentVtbl>(s).setActive(state); },
    [](void* s, IBStream* stream) { return self<IComponentVtbl>(s).setState(stream); },
    [](void* s, IBStream* stream) { return self<IComponentVtbl>(s).getState(stream); },
};

const IAudioProcessorVtbl Component::kProcessorVtbl = {
    unknownSlots<IAudioProcessorVtbl>(),
    [](void* s, SpeakerArrangement* in, int32 numIns, SpeakerArrangement* out, int32 numOuts) {
        return self<IAudioProcessorVtbl>(s).setBusArrangements(in, numIns, out, numOuts);
    },
    [](void*, BusDirection dir, int32 index, SpeakerArrangement* arr) {
        if (!arr || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
        *arr = kSpeakerStereo;
        return kResultOk;
    },
    [](void*, int32 size) { return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse; },
    [](void* s) -> uint32 {
        Ombrik::Plug* plug = self<IAudioProcessorVtbl>(s).plug_;
        return plug ? static_cast<uint32>(std::max(0, plug->getLatency())) : 0;
    },
    [](void* s, ProcessSetup* setup) { return self<IAudioProcessorVtbl>(s).setupProcessing(setup); },
    [](void*, TBool) { return kResultOk; },
    [](void* s, ProcessData* data) { return self<IAudioProcessorVtbl>(s).process(data); },
    [](void*) -> uint32 { return 0; },  // the audio passes through: no tail
};

const IEditControllerVtbl Component::kControllerVtbl = {
    {unknownSlots<IEditControllerVtbl>(),
     [](void* s, FUnknown* context) { return self<IEditControllerVtbl>(s).initialize(context); },
     [](void* s) { return self<IEditControllerVtbl>(s).terminate(); }},
    // The component's own values are the controller's: its state needs no
    // second reading (some hosts call this all the same).
    [](void*, IBStream*) { return kResultOk; },
    [](void*, IBStream*) { return kResultOk; },  // no controller state of its own
    [](void*, IBStream*) { return kResultOk; },
    [](void* s) { return self<IEditControllerVtbl>(s).parameterCount(); },
    [](void* s, int32 index, ParameterInfo* info) { return self<IEditControllerVtbl>(s).parameterInfo(index, info); },
    [](void* s, ParamID id, ParamValue value, TChar* string) {
        return self<IEditControllerVtbl>(s).stringByValue(id, value, string);
    },
    [](void* s, ParamID id, TChar* string, ParamValue* value) {
        return self<IEditControllerVtbl>(s).valueByString(id, string, value);
    },
    [](void*, ParamID, ParamValue value) { return value; },  // every parameter is a plain 0..1
    [](void*, ParamID, ParamValue value) { return value; },
    [](void* s, ParamID id) { return self<IEditControllerVtbl>(s).paramNormalized(id); },
    [](void* s, ParamID id, ParamValue value) { return self<IEditControllerVtbl>(s).setParamNormalized(id, value); },
    [](void* s, IComponentHandler* handler) { return self<IEditControllerVtbl>(s).setComponentHandler(handler); },
    [](void* s, FIDString name) { return self<IEditControllerVtbl>(s).createView(name); },
};

const IMidiMappingVtbl Component::kMidiMappingVtbl = {
    unknownSlots<IMidiMappingVtbl>(),
    [](void* s, int32 bus, int16 channel, CtrlNumber controller, ParamID* id) {
        return self<IMidiMappingVtbl>(s).midiAssignment(bus, channel, controller, id);
    },
};

const IProcessContextRequirementsVtbl Component::kContextVtbl = {
    unknownSlots<IProcessContextRequirementsVtbl>(),
    [](void*) -> uint32 { return kNeedProjectTimeMusic | kNeedTempo | kNeedTransportState; },
};

}  // namespace vst3
