#include "core/plug.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace Ombrik {

void installCallbacks(vst::AEffect& effect);  // dispatcher.cpp

namespace {

// Host blocks are cut into pieces no longer than the block size, so a huge
// announced size only costs memory; beyond this the announcement is refused.
constexpr std::int64_t kMaxBlockSize = 1 << 20;

void copyText(char* dst, const char* src, std::size_t maxChars) {
    std::size_t n = 0;
    if (src)
        while (n < maxChars && src[n]) ++n;
    std::memcpy(dst, src ? src : "", n);
    dst[n] = 0;
}

// NaN becomes 0, the rest is clamped to +/-1e10. SSE2, two samples at a
// time: max(v, lo) yields lo for NaN, and the ordered mask zeroes it.
inline __m128d cleanPair(__m128d v) {
    const __m128d clamped = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-1e10)), _mm_set1_pd(1e10));
    return _mm_and_pd(clamped, _mm_cmpord_pd(v, v));
}

inline double cleanSample(double x) { return _mm_cvtsd_f64(cleanPair(_mm_set_sd(x))); }

void cleanBlock(const double* src, double* dst, int n) {
    int i = 0;
    for (; i + 2 <= n; i += 2) _mm_storeu_pd(dst + i, cleanPair(_mm_loadu_pd(src + i)));
    for (; i < n; ++i) dst[i] = cleanSample(src[i]);
}

void cleanBlock(const float* src, double* dst, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 f = _mm_loadu_ps(src + i);
        _mm_storeu_pd(dst + i, cleanPair(_mm_cvtps_pd(f)));
        _mm_storeu_pd(dst + i + 2, cleanPair(_mm_cvtps_pd(_mm_movehl_ps(f, f))));
    }
    for (; i < n; ++i) dst[i] = cleanSample(static_cast<double>(src[i]));
}

template <bool Accumulate>
void storeBlock(const double* src, float* dst, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 lo = _mm_cvtpd_ps(_mm_loadu_pd(src + i));
        const __m128 hi = _mm_cvtpd_ps(_mm_loadu_pd(src + i + 2));
        __m128 v = _mm_movelh_ps(lo, hi);
        if constexpr (Accumulate) v = _mm_add_ps(v, _mm_loadu_ps(dst + i));
        _mm_storeu_ps(dst + i, v);
    }
    for (; i < n; ++i) {
        if constexpr (Accumulate)
            dst[i] += static_cast<float>(src[i]);
        else
            dst[i] = static_cast<float>(src[i]);
    }
}

}  // namespace

std::int32_t uniqueIdFor(const char* effectName) {
    std::uint32_t h = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(effectName); p && *p; ++p) h = h * 33u + *p;
    return static_cast<std::int32_t>(h);
}

// ---- construction --------------------------------------------------------

Plug::Plug(vst::AudioMasterCallback master, int numParams, const char* effectName)
    : params_(static_cast<std::uint32_t>(numParams > 0 ? numParams : 0)),
      master_(master),
      processing_(1, 0x7fffffff) {
    copyText(effectName_, effectName, sizeof effectName_ - 1);
    std::memset(pendingRelease_, 0xFF, sizeof pendingRelease_);

    effect_.magic = vst::kEffectMagic;
    effect_.numPrograms = 1;
    effect_.numParams = static_cast<std::int32_t>(params_.count());
    effect_.numInputs = 2;
    effect_.numOutputs = 2;
    effect_.flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsCanDoubleReplacing;
    effect_.uniqueID = uniqueIdFor(effectName_);
    effect_.version = 1;
    effect_.ioRatio = 1.0f;
    effect_.object = this;
    installCallbacks(effect_);

    Program init;
    std::snprintf(init.name, sizeof init.name, "Init %d", 1);
    init.values = std::vector<std::atomic<float>>(params_.count());
    for (auto& v : init.values) v.store(0.0f, std::memory_order_relaxed);
    programs_.push_back(std::move(init));

    // Built here rather than on the first audio block, so that a host that
    // never announces a block size does not make the audio thread allocate.
    buildScratch(blockSize_);
}

Plug::~Plug() {
    delete editor_;
    freeScratch();
    if (held_) processing_.post();
}

Plug* Plug::fromEffect(vst::AEffect* effect) {
    if (!effect || effect->magic != vst::kEffectMagic) return nullptr;
    return static_cast<Plug*>(effect->object);
}

std::intptr_t Plug::callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                             float opt) const {
    if (!master_) return 0;
    return master_(const_cast<vst::AEffect*>(&effect_), opcode, index, value, ptr, opt);
}

void Plug::setEditor(AEffEditor* editor, IParamNotify* notify) {
    editor_ = editor;
    editorNotify_ = notify;
    if (editor)
        effect_.flags |= vst::effFlagsHasEditor;
    else
        effect_.flags &= ~vst::effFlagsHasEditor;
}

// ---- parameters ----------------------------------------------------------

void Plug::deleteEditor() {
    AEffEditor* editor = editor_;
    setEditor(nullptr, nullptr);
    delete editor;
}

bool Plug::cookParameter(int, float) { return true; }

void Plug::setParameter(std::int64_t index, float value) { params_.set(index, value); }

float Plug::getParameter(std::int64_t index) const {
    return params_.valid(index) ? params_[static_cast<std::uint32_t>(index)].get() : 0.0f;
}

void Plug::setParameterAutomated(std::int64_t index, float value) {
    if (!params_.valid(index)) return;
    setParameter(index, value);
    callHost(vst::audioMasterAutomate, static_cast<std::int32_t>(index), 0, nullptr, value);
}

void Plug::beginEdit(int index) { callHost(vst::audioMasterBeginEdit, index, 0, nullptr, 0.0f); }
void Plug::endEdit(int index) { callHost(vst::audioMasterEndEdit, index, 0, nullptr, 0.0f); }

void Plug::getParameterName(std::int64_t index, char* text) const {
    const char* name = params_.valid(index) ? params_[static_cast<std::uint32_t>(index)].name : nullptr;
    copyText(text, name ? name : "**", vst::kVstMaxParamStrLen - 1);
}

void Plug::getParameterLabel(std::int64_t index, char* text) const {
    const char* label = params_.valid(index) ? params_[static_cast<std::uint32_t>(index)].label : nullptr;
    copyText(text, label, vst::kVstMaxParamStrLen - 1);
}

void Plug::getParameterDisplay(std::int64_t index, char* text) {
    if (!params_.valid(index)) {
        text[0] = 0;
        return;
    }
    char scratch[128] = {};
    formatValue(static_cast<int>(index), scratch, getParameter(index));
    scratch[sizeof scratch - 1] = 0;
    copyText(text, scratch, vst::kVstMaxParamStrLen - 1);
}

void Plug::getParameterText(int index, float value, char* text) {
    text[0] = 0;
    formatValue(index, text, value);
    std::size_t end = std::strlen(text);
    char* label = text + end + 1;
    getParameterLabel(index, label);
    if (label[0]) text[end] = ' ';
}

bool Plug::syncCooked() {
    bool result = params_.pending;
    params_.pending = false;
    for (std::uint32_t i = 0; i < params_.count(); ++i) {
        ParamSlot& slot = params_[i];
        const float v = slot.get();
        if (v != slot.cookedSeen) {
            slot.cookedSeen = v;
            slot.changed = cookParameter(static_cast<int>(i), v) ? 1 : 0;
            result = result || slot.changed;
        } else {
            slot.changed = 0;
        }
    }
    return result;
}

void Plug::notifyEditor(IParamNotify* notify) {
    if (!notify) return;
    for (std::uint32_t i = 0; i < params_.count(); ++i) {
        ParamSlot& slot = params_[i];
        const float v = slot.get();
        if (v != slot.editorSeen && notify->parameterChanged(static_cast<int>(i), v)) slot.editorSeen = v;
    }
}

// ---- lifecycle -----------------------------------------------------------

void Plug::resume() {
    if (!held_) {
        processing_.wait();
        held_ = true;
    }
    if (scratchFrames_ != blockSize_) buildScratch(blockSize_);  // on failure the old one serves
    if (reconfigurePending_) {
        prepare();
        reconfigurePending_ = false;
    }
    for (std::uint32_t i = 0; i < params_.count(); ++i) params_[i].cookedSeen = -1.0f;
    reset();
    effect_.initialDelay = getLatency();
    songPpq_ = 0.0;
    songSamples_ = 0.0;
}

void Plug::suspend() {
    if (held_) {
        processing_.post();
        held_ = false;
    }
}

void Plug::setSampleRate(float rate) {
    // 0, negative, NaN or infinite rates keep the last good rate.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    reconfigurePending_ = true;
}

void Plug::setBlockSize(std::int64_t frames) {
    if (frames <= 0 || frames > kMaxBlockSize) return;
    // While resumed the audio thread may be inside a block that uses the
    // scratch block: keep it until the next resume. Blocks longer than it
    // are cut into pieces meanwhile.
    if (!held_ && !buildScratch(static_cast<int>(frames))) return;
    blockSize_ = static_cast<int>(frames);
    reconfigurePending_ = true;
}

bool Plug::buildScratch(int frames) {
    double* block = new (std::nothrow) double[static_cast<std::size_t>(frames) * 4]();
    if (!block) return false;
    freeScratch();
    scratch_ = block;
    scratchFrames_ = frames;
    scratchIn_[0] = block;
    scratchIn_[1] = block + frames;
    scratchOut_[0] = block + 2 * static_cast<std::size_t>(frames);
    scratchOut_[1] = block + 3 * static_cast<std::size_t>(frames);
    return true;
}

void Plug::freeScratch() {
    delete[] scratch_;
    scratch_ = nullptr;
    scratchFrames_ = 0;
}

// ---- audio ---------------------------------------------------------------

void Plug::readHostTime() {
    const auto* info = reinterpret_cast<const vst::VstTimeInfo*>(
        callHost(vst::audioMasterGetTime, 0, vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTransportPlaying,
                 nullptr, 0.0f));
    tempo_ = (info && (info->flags & vst::kVstTempoValid)) ? static_cast<float>(info->tempo) : 120.0f;
    const bool wasPlaying = playing_;
    playing_ = info && (info->flags & vst::kVstTransportPlaying);
    if (playing_ && !wasPlaying)
        transportStarted();
    if (playing_ && (info->flags & vst::kVstPpqPosValid)) {
        songPpq_ = info->ppqPos;
        songSamples_ = info->samplePos;
    }
}

template <typename In, typename Out, bool Accumulate>
void Plug::processFloat(In** inputs, Out** outputs, int frames) {
    // Blocks longer than the block size are run in pieces of at most the
    // block size, so the outputs are always written.
    if (!outputs || !outputs[0] || !outputs[1] || !scratch_) {
        pendingEvents_ = nullptr;
        return;
    }
    if (frames < 0) frames = 0;
    const bool haveInputs = inputs && inputs[0] && inputs[1];
    paramsPending_ = true;
    readHostTime();
    eventCursor_ = 0;
    int pos = 0;
    do {
        const int n = std::min(frames - pos, scratchFrames_);
        for (int c = 0; c < 2; ++c) {
            double* dst = scratchIn_[c];
            if (haveInputs) {
                cleanBlock(inputs[c] + pos, dst, n);
            } else {
                std::fill(dst, dst + n, 0.0);
            }
        }
        const bool last = pos + n >= frames;
        if constexpr (std::is_same_v<Out, double>) {
            double* out[2] = {outputs[0] + pos, outputs[1] + pos};
            runPiece(out, pos, n, last);
        } else {
            runPiece(scratchOut_, pos, n, last);
            for (int c = 0; c < 2; ++c) storeBlock<Accumulate>(scratchOut_[c], outputs[c] + pos, n);
        }
        pos += n;
    } while (pos < frames);
    pendingEvents_ = nullptr;
}

void Plug::processReplacing(float** inputs, float** outputs, int frames) {
    processFloat<float, float, false>(inputs, outputs, frames);
}

void Plug::processAccumulating(float** inputs, float** outputs, int frames) {
    processFloat<float, float, true>(inputs, outputs, frames);
}

void Plug::processDoubleReplacing(double** inputs, double** outputs, int frames) {
    processFloat<double, double, false>(inputs, outputs, frames);
}

namespace {

int eventCount(const vst::VstEvents* list) { return list ? std::max(0, list->numEvents) : 0; }

// Hosts allocate the list longer than the two slots it declares, so the
// slots are indexed through a pointer rather than the array member.
const vst::VstEvent* eventAt(const vst::VstEvents* list, int i) {
    const vst::VstEvent* const* slots = list->events;
    return slots[i];
}

}  // namespace

// Handles the group that starts at `cursor`: that event and the following
// ones whose deltaFrames do not exceed its own.
void Plug::handleGroupAt(int& cursor) {
    const int count = eventCount(pendingEvents_);
    const vst::VstEvent* first = eventAt(pendingEvents_, cursor++);
    handleEvent(first);
    while (cursor < count) {
        const vst::VstEvent* e = eventAt(pendingEvents_, cursor);
        if (e && first && e->deltaFrames > first->deltaFrames) break;
        handleEvent(e);
        ++cursor;
    }
}

// One piece of the host block: frames [base, base + frames) of it, with its
// inputs already in the scratch block. Events are placed by their
// deltaFrames relative to the host block.
void Plug::runPiece(double** outputs, int base, int frames, bool lastPiece) {
    const int count = eventCount(pendingEvents_);
    int pos = 0;
    while (eventCursor_ < count) {
        const vst::VstEvent* e = eventAt(pendingEvents_, eventCursor_);
        int d = e ? e->deltaFrames - base : pos;
        if (d > frames || (!lastPiece && d >= frames)) {
            if (!lastPiece) break;  // belongs to a later piece
            while (eventCursor_ < count) handleGroupAt(eventCursor_);
            break;
        }
        if (d > pos) {
            runSubBlock(outputs, pos, d);
            pos = d;
        }
        handleGroupAt(eventCursor_);
    }
    if (pos < frames) runSubBlock(outputs, pos, frames);
}

void Plug::runSubBlock(double** outputs, int pos, int end) {
    const int n = end - pos;
    if (n <= 0) return;
    subIn_[0] = scratchIn_[0] + pos;
    subIn_[1] = scratchIn_[1] + pos;
    subOut_[0] = outputs[0] + pos;
    subOut_[1] = outputs[1] + pos;
    const bool changed = paramsPending_ ? syncCooked() : false;
    paramsPending_ = false;
    TimingInfo timing;
    timing.tempo = tempo_;
    timing.songPpq = songPpq_;
    timing.beatsPerSample = tempo_ / (static_cast<double>(sampleRate_) * 60.0);
    timing.sampleRate = sampleRate_;
    timing.songSamples = songSamples_;
    timing.seconds = songSamples_ / sampleRate_;
    const bool ok = process(changed, &timing, subIn_, subOut_, n);
    if (!ok && !playing_) {
        songPpq_ = 0.0;
        songSamples_ = 0.0;
    } else {
        songPpq_ += static_cast<float>(static_cast<float>(n) * tempo_ / (sampleRate_ * 60.0f));
        songSamples_ += n;
    }
}

std::intptr_t Plug::vendorSpecific(std::int32_t index, std::intptr_t value, void*, float opt) {
    if (index == vst::fourCC('s', 't', 'C', 'A') && value == vst::fourCC('W', 'h', 'e', 'e'))
        return platform::forwardMouseWheel(opt) ? 1 : 0;
    return 0;
}

// ---- the inert plug-in and creation ----------------------------------------

NullPlug::NullPlug(vst::AudioMasterCallback master) : Plug(master, 1, "Error") {}

bool NullPlug::process(bool, const TimingInfo*, double**, double** outputs, int frames) {
    // Silence: the host must not get back whatever its buffers held.
    std::fill(outputs[0], outputs[0] + frames, 0.0);
    std::fill(outputs[1], outputs[1] + frames, 0.0);
    return false;
}

vst::AEffect* createEffect(vst::AudioMasterCallback master, PlugFactory factory) {
    if (!master || !factory) return nullptr;
    if (master(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    Plug* plug = nullptr;
    try {
        if (platform::cpuHasSse2()) {
            plug = factory(master);
        } else {
            platform::messageBox("Error",
                                 "This plugin requires SSE2, which your CPU doesn't support.\n"
                                 "Unfortunately you will need a more recent system. Sorry.",
                                 platform::kMbIconError | platform::kMbTaskModal);
            plug = new NullPlug(master);
        }
    } catch (...) {
        return nullptr;
    }
    return plug ? plug->getAeffect() : nullptr;
}

}  // namespace Ombrik
