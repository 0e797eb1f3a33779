// The host boundary of the CLAP plug-in: each record slot is a short
// handler that validates what the host hands it (null pointers, bad ids,
// indices and sizes get a safe answer) and never throws.
#include "clap/plugin.h"

#include "toolkit/plug_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace clap {

namespace {

template <typename T>
void clearInfo(T* info) {
    std::memset(static_cast<void*>(info), 0, sizeof *info);
}

void copyText(char* dst, std::size_t size, const char* text) {
    std::snprintf(dst, size, "%s", text ? text : "");
}

template <typename Ext>
const Ext* hostExtension(const Host* host, const char* id) {
    return host && host->getExtension ? static_cast<const Ext*>(host->getExtension(host, id)) : nullptr;
}

// Usable buffers: stereo with both channel pointers set in one precision.
template <typename Sample>
Sample** channels(const AudioBuffer* b) {
    if (!b || b->channelCount < 2)
        return nullptr;
    Sample** data;
    if constexpr (sizeof(Sample) == sizeof(double))
        data = b->data64;
    else
        data = b->data32;
    return data && data[0] && data[1] ? data : nullptr;
}

}  // namespace

Adapter::Adapter(const Host* host, const PluginDescriptor* desc, const PlugInfo& info) : host_(host), info_(info) {
    plugin_.desc = desc;
    plugin_.pluginData = this;
    plugin_.init = [](const Plugin* p) { return of(p) && of(p)->init(); };
    plugin_.destroy = [](const Plugin* p) { delete of(p); };
    plugin_.activate = [](const Plugin* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
        return of(p) && of(p)->activate(rate, minFrames, maxFrames);
    };
    plugin_.deactivate = [](const Plugin* p) {
        if (of(p))
            of(p)->deactivate();
    };
    plugin_.startProcessing = [](const Plugin* p) { return of(p) && of(p)->startProcessing(); };
    plugin_.stopProcessing = [](const Plugin* p) {
        if (of(p))
            of(p)->stopProcessing();
    };
    plugin_.reset = [](const Plugin* p) {
        if (of(p))
            of(p)->reset();
    };
    plugin_.process = [](const Plugin* p, const Process* process) {
        return of(p) ? of(p)->process(process) : static_cast<std::int32_t>(kProcessError);
    };
    plugin_.getExtension = [](const Plugin* p, const char* id) { return of(p) ? of(p)->extension(id) : nullptr; };
    plugin_.onMainThread = [](const Plugin* p) {
        if (of(p))
            of(p)->onMainThread();
    };
    for (int i = 0; i < kMaxEvents; ++i) {
        midi_[i] = vst::VstMidiEvent{};
        midi_[i].type = vst::kVstMidiType;
        midi_[i].byteSize = sizeof(vst::VstMidiEvent);
    }
}

Adapter::~Adapter() {
    gui_.destroy();  // the window goes before the core it shows
    deactivate();
    delete plug_;
    plug_ = nullptr;
    plugin_.pluginData = nullptr;
}

Adapter* Adapter::of(const Plugin* plugin) {
    return plugin ? static_cast<Adapter*>(plugin->pluginData) : nullptr;
}

// ---- values ------------------------------------------------------------------

double Adapter::toPlain(Id id, float stored) const {
    const int choices = info_.choiceCount ? info_.choiceCount(static_cast<int>(id)) : 0;
    if (choices < 2)
        return stored;
    return info_.choiceOf ? info_.choiceOf(static_cast<int>(id), stored) : std::lround(stored * (choices - 1));
}

float Adapter::toStored(Id id, double plain) const {
    const int choices = info_.choiceCount ? info_.choiceCount(static_cast<int>(id)) : 0;
    if (choices < 2)
        return Ombrik::quantize(static_cast<float>(plain));
    // Choice k is stored as k/(n-1), the value a VST 2.4 host reaches it by.
    // A fractional value is cut to its whole part, as the format has hosts
    // read a stepped value, so that we apply the choice the host shows.
    const double k = plain >= 0.0 ? std::min(std::trunc(plain), static_cast<double>(choices - 1)) : 0.0;
    return Ombrik::quantize(static_cast<float>(k / (choices - 1)));
}

// ---- the core's host callback ----------------------------------------------------

vst::VstIntPtr Adapter::hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value,
                                     void*, float) {
    if (opcode == vst::audioMasterVersion)
        return vst::kVstVersion;
    // During the core's construction `user` is not yet set: nothing to tell.
    Adapter* a = effect ? static_cast<Adapter*>(effect->user) : nullptr;
    if (!a)
        return 0;
    switch (opcode) {
        case vst::audioMasterGetTime:  // audio thread, inside process
            return a->timeValid_ ? reinterpret_cast<vst::VstIntPtr>(&a->time_) : 0;
        case vst::audioMasterAutomate:  // main thread: editor gestures and chunk loads
            // The new value reaches the host from the next process or flush.
            if (a->loading_)
                return 0;
            if (a->hostState_)
                a->hostState_->markDirty(a->host_);
            a->requestFlush();
            return 0;
        case vst::audioMasterSizeWindow:  // main thread: the size chosen in the editor's menu
            return a->gui_.resizeFromEditor(index, static_cast<std::int32_t>(value)) ? 1 : 0;
        case vst::audioMasterBeginEdit:
        case vst::audioMasterEndEdit: {
            if (index < 0 || static_cast<std::uint32_t>(index) >= a->told_.size())
                return 0;
            const std::uint32_t head = a->gestureHead_.load(std::memory_order_relaxed);
            if (head - a->gestureTail_.load(std::memory_order_acquire) >= kGestureSlots)
                return 0;  // full: dropped
            a->gestures_[head % kGestureSlots] =
                static_cast<std::uint32_t>(index) << 1 | (opcode == vst::audioMasterBeginEdit ? 1u : 0u);
            a->gestureHead_.store(head + 1, std::memory_order_release);
            a->requestFlush();
            return 0;
        }
        case vst::audioMasterUpdateDisplay:
            // A mapping learned or removed, or a program chosen over MIDI:
            // the project has changed. Inside process (the audio thread,
            // or the main thread while the audio thread may be in the core)
            // only a flag and a request; onMainThread marks the project.
            if (a->inProcess_.load(std::memory_order_acquire)) {
                a->dirtyPending_.store(true, std::memory_order_release);
                if (a->host_->requestCallback)
                    a->host_->requestCallback(a->host_);
            } else if (!a->loading_ && a->hostState_) {
                a->hostState_->markDirty(a->host_);
            }
            return 0;
        default:
            return 0;  // the rest: CLAP hosts ask us instead
    }
}

// A load's values reach the host as one rescan, not as edits. Loads the
// host did not start (the editor's menu, the defaults) also make its copy
// of the state stale.
void Adapter::onLoad(void* context, bool starting) {
    Adapter* a = static_cast<Adapter*>(context);
    if (starting) {
        ++a->loading_;
        return;
    }
    if (--a->loading_ > 0)
        return;
    a->resync_.store(true, std::memory_order_release);
    if (a->hostParams_)
        a->hostParams_->rescan(a->host_, kParamRescanValues);
    if (!a->hostLoading_ && a->hostState_)
        a->hostState_->markDirty(a->host_);
}

void Adapter::onMainThread() {
    if (dirtyPending_.exchange(false, std::memory_order_acq_rel) && hostState_)
        hostState_->markDirty(host_);
}

void Adapter::requestFlush() const {
    // Only needed while the host does not call process; harmless otherwise.
    if (hostParams_ && hostParams_->requestFlush)
        hostParams_->requestFlush(host_);
}

// ---- clap::Plugin --------------------------------------------------------------------

bool Adapter::init() {
    if (plug_)
        return true;
    vst::AEffect* effect = Ombrik::createEffect(hostCallback, info_.create);
    plug_ = Ombrik::Plug::fromEffect(effect);
    if (!plug_)
        return false;
    told_.assign(plug_->params().count(), 0.0f);
    beforeMidi_.assign(told_.size(), 0.0f);
    movedByMidi_.assign(told_.size(), 0);
    effect->user = this;
    plug_->setLoadHook(onLoad, this);
    // Each taken only when every slot we call is there.
    hostParams_ = hostExtension<HostParams>(host_, kExtParams);
    if (hostParams_ && (!hostParams_->rescan || !hostParams_->requestFlush))
        hostParams_ = nullptr;
    hostState_ = hostExtension<HostState>(host_, kExtState);
    if (hostState_ && !hostState_->markDirty)
        hostState_ = nullptr;
    gui_.init();
    gui_.setEditor(dynamic_cast<QarnNUT::PlugEditVST*>(plug_->getEditor()));
    return true;
}

bool Adapter::activate(double sampleRate, std::uint32_t, std::uint32_t maxFrames) {
    if (!plug_ || active_)
        return false;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return false;
    // Any other rate goes to the core as effSetSampleRate hands it over; the
    // core keeps audio passing at rates it cannot analyze.
    plug_->setSampleRate(static_cast<float>(sampleRate));
    // The core keeps its last good size for 0 or an absurd one, and cuts
    // longer blocks into pieces.
    plug_->setBlockSize(maxFrames);
    plug_->resume();
    active_ = true;
    resync_.store(true, std::memory_order_release);
    return true;
}

void Adapter::deactivate() {
    if (!plug_ || !active_)
        return;
    plug_->suspend();
    active_ = false;
}

bool Adapter::startProcessing() {
    return plug_ && active_;
}

void Adapter::stopProcessing() {}

void Adapter::reset() {
    if (plug_ && active_)
        plug_->reset();
}

const void* Adapter::extension(const char* id) const {
    if (!id)
        return nullptr;
    if (!std::strcmp(id, kExtAudioPorts))
        return &kAudioPorts;
    if (!std::strcmp(id, kExtNotePorts))
        return &kNotePorts;
    if (!std::strcmp(id, kExtParams))
        return &kParams;
    if (!std::strcmp(id, kExtState))
        return &kState;
    if (!std::strcmp(id, kExtLatency))
        return &kLatency;
    if (gui_.available()) {
        if (!std::strcmp(id, kExtGui))
            return &kGui;
#if !defined(_WIN32)
        if (!std::strcmp(id, kExtTimerSupport))
            return &kTimerSupport;
        if (!std::strcmp(id, kExtPosixFdSupport))
            return &kPosixFdSupport;
#endif
    }
    return nullptr;
}

// ---- processing ----------------------------------------------------------------------

void Adapter::addMidi(std::uint32_t offset, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    if (numMidi_ >= kMaxEvents)
        return;  // beyond any real block: dropped
    vst::VstMidiEvent& e = midi_[numMidi_++];
    e.deltaFrames = static_cast<vst::VstInt32>(offset);
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1 & 0x7F);
    e.midiData[2] = static_cast<char>(d2 & 0x7F);
    e.midiData[3] = 0;
}

// Parameter values become timed points (or, from flush, are applied at
// once); MIDI and notes become the core's MIDI messages. Times are clamped
// into the block; events of other spaces or too short for their type are
// skipped.
void Adapter::collectEvents(const InputEvents* in, std::uint32_t frames, bool applyNow) {
    if (!in || !in->size || !in->get)
        return;
    const std::uint32_t count = in->size(in);
    const std::uint32_t params = plug_->params().count();
    for (std::uint32_t i = 0; i < count; ++i) {
        const EventHeader* h = in->get(in, i);
        if (!h || h->spaceId != kCoreEventSpace)
            continue;
        const std::uint32_t offset = std::min(h->time, frames);
        if (h->type == kEventParamValue && h->size >= sizeof(EventParamValue)) {
            const auto* e = reinterpret_cast<const EventParamValue*>(h);
            if (e->paramId >= params)
                continue;
            const float stored = toStored(e->paramId, e->value);
            if (!applyNow && numPoints_ < kMaxPoints) {
                points_[numPoints_++] = {offset, e->paramId, stored};
            } else {
                plug_->setParameter(e->paramId, stored);  // flush, or overflow: applied at once
                told_[e->paramId] = plug_->getParameter(e->paramId);
            }
        } else if (applyNow) {
            continue;  // flush carries parameter changes only
        } else if (h->type == kEventMidi && h->size >= sizeof(EventMidi)) {
            const auto* e = reinterpret_cast<const EventMidi*>(h);
            if (e->portIndex == 0)
                addMidi(offset, e->data[0], e->data[1], e->data[2]);
        } else if ((h->type == kEventNoteOn || h->type == kEventNoteOff) && h->size >= sizeof(EventNote)) {
            // The port asks for MIDI; notes in the format's own dialect are
            // taken all the same. Wildcards name no one key.
            const auto* e = reinterpret_cast<const EventNote*>(h);
            if (e->channel < 0 || e->channel > 15 || e->key < 0 || e->key > 127)
                continue;
            const double v = std::isfinite(e->velocity) ? std::clamp(e->velocity, 0.0, 1.0) : 0.0;
            int velocity = static_cast<int>(std::lround(v * 127.0));
            // At least 1: a note-on of velocity 0 would be a note-off.
            if (h->type == kEventNoteOn)
                velocity = std::max(velocity, 1);
            addMidi(offset, static_cast<std::uint8_t>((h->type == kEventNoteOn ? 0x90 : 0x80) | e->channel),
                    static_cast<std::uint8_t>(e->key), static_cast<std::uint8_t>(velocity));
        }
    }
}

void Adapter::fillTime(const EventTransport* t) {
    timeValid_ = t != nullptr;
    if (!t)
        return;
    time_ = vst::VstTimeInfo{};
    time_.sampleRate = plug_->getSampleRate();
    std::int32_t flags = 0;
    if (t->flags & kTransportHasTempo) {
        time_.tempo = t->tempo;
        flags |= vst::kVstTempoValid;
    }
    if (t->flags & kTransportIsPlaying)
        flags |= vst::kVstTransportPlaying;
    if (t->flags & kTransportHasBeatsTimeline) {
        time_.ppqPos = static_cast<double>(t->songPosBeats) / kFixedPointFactor;
        flags |= vst::kVstPpqPosValid;
    }
    if (t->flags & kTransportHasSecondsTimeline)
        time_.samplePos = static_cast<double>(t->songPosSeconds) / kFixedPointFactor * time_.sampleRate;
    if (t->flags & kTransportHasTimeSignature) {
        time_.timeSigNumerator = t->tsigNum;
        time_.timeSigDenominator = t->tsigDenom;
        flags |= vst::kVstTimeSigValid;
    }
    time_.flags = flags;
}

// Runs the block through the core in segments that end where a parameter
// changes; each segment gets the MIDI messages that fall into it, which the
// core then cuts at, as it does for a VST 2.4 host's events.
template <typename Sample>
void Adapter::runSegments(Sample** in, Sample** out, std::uint32_t frames) {
    // Insertion sorts: stable, in place, no allocation; the host sends
    // events in time order already.
    for (int i = 1; i < numPoints_; ++i)
        for (int j = i; j > 0 && points_[j - 1].offset > points_[j].offset; --j) std::swap(points_[j - 1], points_[j]);
    for (int i = 1; i < numMidi_; ++i)
        for (int j = i; j > 0 && midi_[j - 1].deltaFrames > midi_[j].deltaFrames; --j)
            std::swap(midi_[j - 1], midi_[j]);

    int point = 0, event = 0;
    std::uint32_t pos = 0;
    auto apply = [this](const ParamPoint& p) {
        plug_->setParameter(p.index, p.value);
        told_[p.index] = plug_->getParameter(p.index);
        movedByMidi_[p.index] = 0;
    };
    do {
        while (point < numPoints_ && points_[point].offset <= pos) apply(points_[point++]);
        const std::uint32_t end = point < numPoints_ ? points_[point].offset : frames;
        int n = 0;
        // The list runs on past the two slots VstEvents declares, into `more`.
        vst::VstEvent** slots = block_.head.events;
        while (event < numMidi_ && (static_cast<std::uint32_t>(midi_[event].deltaFrames) < end || end == frames)) {
            midi_[event].deltaFrames -= static_cast<vst::VstInt32>(pos);
            slots[n++] = reinterpret_cast<vst::VstEvent*>(&midi_[event]);
            ++event;
        }
        block_.head.numEvents = n;
        if (n)
            noteMidiMoves(true);
        plug_->processEvents(n ? &block_.head : nullptr);
        Sample* segIn[2] = {in ? in[0] + pos : nullptr, in ? in[1] + pos : nullptr};
        Sample* segOut[2] = {out[0] + pos, out[1] + pos};
        const int length = static_cast<int>(end - pos);
        if constexpr (sizeof(Sample) == sizeof(double))
            plug_->processDoubleReplacing(in ? segIn : nullptr, segOut, length);
        else
            plug_->processReplacing(in ? segIn : nullptr, segOut, length);
        if (n)
            noteMidiMoves(false);
        pos = end;
    } while (pos < frames);
    // Points at the very end of the block hold from the next block on.
    for (; point < numPoints_; ++point) apply(points_[point]);
}

// The core applies a segment's MIDI (mapped controllers, program changes)
// while it runs the segment: what moved meanwhile, MIDI moved.
void Adapter::noteMidiMoves(bool before) {
    for (std::uint32_t i = 0; i < told_.size(); ++i) {
        const float v = plug_->getParameter(i);
        if (before)
            beforeMidi_[i] = v;
        else if (v != beforeMidi_[i])
            movedByMidi_[i] = 1;
    }
}

std::int32_t Adapter::process(const Process* p) {
    if (!p || !plug_ || !active_ || p->framesCount > kMaxFrames)
        return kProcessError;
    const std::uint32_t frames = p->framesCount;
    numPoints_ = 0;
    numMidi_ = 0;
    if (resync_.exchange(false, std::memory_order_acq_rel))
        for (std::uint32_t i = 0; i < told_.size(); ++i) {
            told_[i] = plug_->getParameter(i);
            movedByMidi_[i] = 0;
        }
    inProcess_.store(true, std::memory_order_release);
    collectEvents(p->inEvents, frames, false);
    fillTime(p->transport);

    // The output's precision decides; an input in the other one (or none)
    // is silence. Without an output (or with no frames) only the events
    // are applied.
    const AudioBuffer* in = p->audioInputsCount > 0 ? p->audioInputs : nullptr;
    AudioBuffer* out = p->audioOutputsCount > 0 ? p->audioOutputs : nullptr;
    float** out32 = channels<float>(out);
    double** out64 = out32 ? nullptr : channels<double>(out);
    bool haveIn = false;
    if (frames == 0 || (!out32 && !out64)) {
        float* none[2] = {silence_, silence_};
        runSegments<float>(nullptr, none, 0);
    } else if (out32) {
        float** in32 = channels<float>(in);
        haveIn = in32 != nullptr;
        runSegments<float>(in32, out32, frames);
    } else {
        double** in64 = channels<double>(in);
        haveIn = in64 != nullptr;
        runSegments<double>(in64, out64, frames);
    }
    // Audio passes through unchanged, so constant channels stay constant.
    if (out && (out32 || out64))
        out->constantMask = haveIn ? (in->constantMask & 3u) : 3u;
    inProcess_.store(false, std::memory_order_release);
    tellHost(p->outEvents);
    return kProcessContinue;
}

bool Adapter::pushGesture(const OutputEvents* out, std::uint16_t type, Id id) {
    EventParamGesture e{};
    e.header = {sizeof e, 0, kCoreEventSpace, type, 0};
    e.paramId = id;
    return out->tryPush(out, &e.header);
}

// Tells the host what changed on our side since it last heard: edit
// gestures from the main thread, and values the core changed itself (MIDI
// learn, program changes, the editor). Audio thread, or flush.
void Adapter::tellHost(const OutputEvents* out) {
    if (!out || !out->tryPush)
        return;
    auto tellValue = [&](std::uint32_t i) {
        const float v = plug_->getParameter(i);
        if (v == told_[i])
            return;
        EventParamValue e{};
        // A host in write or touch mode records the controller, not this.
        const std::uint32_t flags = movedByMidi_[i] ? kEventDontRecord : 0u;
        e.header = {sizeof e, 0, kCoreEventSpace, kEventParamValue, flags};
        e.paramId = i;
        e.noteId = -1;
        e.portIndex = e.channel = e.key = -1;
        e.value = toPlain(i, v);
        if (out->tryPush(out, &e.header)) {
            told_[i] = v;
            movedByMidi_[i] = 0;
        }
    };
    const std::uint32_t head = gestureHead_.load(std::memory_order_acquire);
    std::uint32_t tail = gestureTail_.load(std::memory_order_relaxed);
    for (; tail != head; ++tail) {
        const std::uint32_t g = gestures_[tail % kGestureSlots];
        const std::uint32_t index = g >> 1;
        if (g & 1u) {
            pushGesture(out, kEventParamGestureBegin, index);
        } else {
            tellValue(index);  // the gesture's last value before it ends
            pushGesture(out, kEventParamGestureEnd, index);
        }
    }
    gestureTail_.store(tail, std::memory_order_release);
    for (std::uint32_t i = 0; i < told_.size(); ++i) tellValue(i);
}

// ---- parameters ----------------------------------------------------------------------

std::uint32_t Adapter::paramCount() const {
    return plug_ ? plug_->params().count() : 0;
}

bool Adapter::paramInfo(std::uint32_t index, ParamInfo* info) const {
    if (!info || index >= paramCount())
        return false;
    clearInfo(info);
    char name[vst::kVstMaxParamStrLen + 1] = {};
    plug_->getParameterName(index, name);
    const int choices = info_.choiceCount ? info_.choiceCount(static_cast<int>(index)) : 0;
    info->id = index;
    copyText(info->name, sizeof info->name, name);
    info->flags = kParamIsAutomatable | (choices > 1 ? kParamIsStepped | kParamIsEnum : 0u);
    info->minValue = 0.0;
    info->maxValue = choices > 1 ? choices - 1 : 1.0;
    info->defaultValue = toPlain(index, plug_->params()[index].defaultValue);
    return true;
}

bool Adapter::paramValue(Id id, double* value) const {
    if (!value || id >= paramCount())
        return false;
    *value = toPlain(id, plug_->getParameter(id));
    return true;
}

bool Adapter::valueToText(Id id, double value, char* text, std::uint32_t capacity) const {
    if (!text || capacity == 0 || id >= paramCount())
        return false;
    // The full text, not cut to the VST 2.4 host's 7 characters.
    char full[128] = {};
    plug_->getParameterText(static_cast<int>(id), toStored(id, value), full);
    full[sizeof full - 1] = 0;
    copyText(text, capacity, full);
    return true;
}

bool Adapter::textToValue(Id id, const char* text, double* value) const {
    if (!text || !value || id >= paramCount())
        return false;
    // The text of each choice, as the host shows it.
    const int choices = info_.choiceCount ? info_.choiceCount(static_cast<int>(id)) : 0;
    for (int k = 0; k < choices; ++k) {
        char shown[128] = {};
        plug_->getParameterText(static_cast<int>(id), toStored(id, k), shown);
        if (std::strcmp(shown, text) == 0) {
            *value = k;
            return true;
        }
    }
    return false;
}

void Adapter::flush(const InputEvents* in, const OutputEvents* out) {
    if (!plug_)
        return;
    if (resync_.exchange(false, std::memory_order_acq_rel))
        for (std::uint32_t i = 0; i < told_.size(); ++i) {
            told_[i] = plug_->getParameter(i);
            movedByMidi_[i] = 0;
        }
    collectEvents(in, 0, true);
    tellHost(out);
}

// ---- state ------------------------------------------------------------------------------

bool Adapter::save(const OStream* stream) {
    if (!stream || !stream->write || !plug_)
        return false;
    void* data = nullptr;
    const std::int32_t size = plug_->getChunk(&data, false);
    if (size <= 0 || !data)
        return false;
    const char* bytes = static_cast<const char*>(data);
    // A stream may take fewer bytes than offered: write until all are in.
    for (std::int32_t done = 0; done < size;) {
        const std::int64_t wrote = stream->write(stream, bytes + done, static_cast<std::uint64_t>(size - done));
        if (wrote <= 0 || wrote > size - done)
            return false;
        done += static_cast<std::int32_t>(wrote);
    }
    return true;
}

bool Adapter::load(const IStream* stream) {
    if (!stream || !stream->read || !plug_)
        return false;
    // Read to the end (0), up to the cap, then load the whole chunk as the
    // VST 2.4 build does, but quietly: hosts load state where nobody can
    // answer a box (project loads, undo, renders, validators). A refused or
    // damaged state answers false; the open editor tells why afterwards.
    stateBuffer_.clear();
    char piece[4096];
    for (;;) {
        const std::int64_t got = stream->read(stream, piece, sizeof piece);
        if (got == 0)
            break;
        if (got < 0 || got > static_cast<std::int64_t>(sizeof piece))
            return false;
        if (static_cast<std::int64_t>(stateBuffer_.size()) + got > kMaxStateBytes)
            return false;
        stateBuffer_.insert(stateBuffer_.end(), piece, piece + got);
    }
    hostLoading_ = true;
    const bool loaded = plug_->loadChunk(stateBuffer_.data(), static_cast<std::int64_t>(stateBuffer_.size()),
                                         Ombrik::Plug::Prompts::Quiet);
    hostLoading_ = false;
    return loaded;
}

std::uint32_t Adapter::latency() const {
    return plug_ ? static_cast<std::uint32_t>(std::max(0, plug_->getLatency())) : 0;
}

// ---- the extension tables: each slot finds its object and calls one handler ----------

const PluginAudioPorts Adapter::kAudioPorts = {
    [](const Plugin* p, bool) -> std::uint32_t { return of(p) ? 1 : 0; },
    [](const Plugin* p, std::uint32_t index, bool isInput, AudioPortInfo* info) {
        if (!of(p) || !info || index != 0)
            return false;
        clearInfo(info);
        info->id = 0;
        copyText(info->name, sizeof info->name, isInput ? "Main In" : "Main Out");
        info->flags = kAudioPortIsMain | kAudioPortSupports64Bits | kAudioPortRequiresCommonSampleSize;
        info->channelCount = 2;
        info->portType = kPortStereo;
        info->inPlacePair = 0;  // the other side's port 0
        return true;
    },
};

const PluginNotePorts Adapter::kNotePorts = {
    [](const Plugin* p, bool isInput) -> std::uint32_t { return of(p) && isInput ? 1 : 0; },
    [](const Plugin* p, std::uint32_t index, bool isInput, NotePortInfo* info) {
        if (!of(p) || !info || index != 0 || !isInput)
            return false;
        clearInfo(info);
        info->id = 0;
        info->supportedDialects = kNoteDialectMidi;
        info->preferredDialect = kNoteDialectMidi;
        copyText(info->name, sizeof info->name, "MIDI In");
        return true;
    },
};

const PluginParams Adapter::kParams = {
    [](const Plugin* p) -> std::uint32_t { return of(p) ? of(p)->paramCount() : 0; },
    [](const Plugin* p, std::uint32_t index, ParamInfo* info) { return of(p) && of(p)->paramInfo(index, info); },
    [](const Plugin* p, Id id, double* value) { return of(p) && of(p)->paramValue(id, value); },
    [](const Plugin* p, Id id, double value, char* text, std::uint32_t capacity) {
        return of(p) && of(p)->valueToText(id, value, text, capacity);
    },
    [](const Plugin* p, Id id, const char* text, double* value) {
        return of(p) && of(p)->textToValue(id, text, value);
    },
    [](const Plugin* p, const InputEvents* in, const OutputEvents* out) {
        if (of(p))
            of(p)->flush(in, out);
    },
};

const PluginState Adapter::kState = {
    [](const Plugin* p, const OStream* stream) { return of(p) && of(p)->save(stream); },
    [](const Plugin* p, const IStream* stream) { return of(p) && of(p)->load(stream); },
};

const PluginLatency Adapter::kLatency = {
    [](const Plugin* p) -> std::uint32_t { return of(p) ? of(p)->latency() : 0; },
};

// The editor's slots: the host's main thread, as Gui says.
const PluginGui Adapter::kGui = {
    [](const Plugin*, const char* api, bool floating) { return Gui::isApiSupported(api, floating); },
    [](const Plugin*, const char** api, bool* floating) {
        if (!api || !floating)
            return false;
        *api = Gui::kOurApi;
        *floating = false;
        return true;
    },
    [](const Plugin* p, const char* api, bool floating) { return of(p) && of(p)->gui_.create(api, floating); },
    [](const Plugin* p) {
        if (of(p))
            of(p)->gui_.destroy();
    },
    [](const Plugin* p, double scale) { return of(p) && of(p)->gui_.setScale(scale); },
    [](const Plugin* p, std::uint32_t* w, std::uint32_t* h) { return of(p) && of(p)->gui_.getSize(w, h); },
    [](const Plugin*) { return false; },  // the user picks sizes in the editor's menu
    [](const Plugin*, GuiResizeHints* hints) {
        // Not resizable by dragging: hosts that ask are told so.
        if (!hints)
            return false;
        *hints = GuiResizeHints{false, false, false, 0, 0};
        return true;
    },
    [](const Plugin* p, std::uint32_t* w, std::uint32_t* h) { return of(p) && of(p)->gui_.adjustSize(w, h); },
    [](const Plugin* p, std::uint32_t w, std::uint32_t h) { return of(p) && of(p)->gui_.setSize(w, h); },
    [](const Plugin* p, const Window* window) { return of(p) && of(p)->gui_.setParent(window); },
    [](const Plugin*, const Window*) { return false; },  // no floating window
    [](const Plugin*, const char*) {},
    [](const Plugin* p) { return of(p) && of(p)->gui_.show(); },
    [](const Plugin* p) { return of(p) && of(p)->gui_.hide(); },
};

const PluginTimerSupport Adapter::kTimerSupport = {
    [](const Plugin* p, Id timer) {
        if (of(p))
            of(p)->gui_.onTimer(timer);
    },
};

const PluginPosixFdSupport Adapter::kPosixFdSupport = {
    [](const Plugin* p, int fd, std::uint32_t) {
        if (of(p))
            of(p)->gui_.onFd(fd);
    },
};

}  // namespace clap
