// The host boundary: the AEffect callbacks and the dispatcher, a table of
// short handlers indexed by opcode. Each handler validates what the host
// hands it; a bad index, a null pointer or a silly size gets a safe answer.
// Nothing may throw across this boundary.
#include "core/plug.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Ombrik {

namespace {

using vst::VstIntPtr;
using Handler = VstIntPtr (*)(Plug& plug, std::int32_t index, VstIntPtr value, void* ptr, float opt);

void writeText(void* ptr, const char* text, std::size_t bufferSize) {
    if (!ptr) return;
    char* dst = static_cast<char*>(ptr);
    std::size_t n = std::strlen(text);
    if (n > bufferSize - 1) n = bufferSize - 1;
    std::memcpy(dst, text, n);
    dst[n] = 0;
}

VstIntPtr answerZero(Plug&, std::int32_t, VstIntPtr, void*, float) { return 0; }
VstIntPtr answerOne(Plug&, std::int32_t, VstIntPtr, void*, float) { return 1; }

VstIntPtr onSetProgram(Plug& p, std::int32_t, VstIntPtr value, void*, float) {
    if (value >= 0 && value < p.numPrograms()) p.setProgram(static_cast<int>(value));
    return 0;
}
VstIntPtr onGetProgram(Plug& p, std::int32_t, VstIntPtr, void*, float) { return p.getProgram(); }
VstIntPtr onSetProgramName(Plug& p, std::int32_t, VstIntPtr, void* ptr, float) {
    p.setProgramName(static_cast<const char*>(ptr));
    return 0;
}
VstIntPtr onGetProgramName(Plug& p, std::int32_t, VstIntPtr, void* ptr, float) {
    if (ptr) p.getProgramName(static_cast<char*>(ptr));
    return 0;
}
VstIntPtr onGetParamLabel(Plug& p, std::int32_t index, VstIntPtr, void* ptr, float) {
    if (ptr) p.getParameterLabel(index, static_cast<char*>(ptr));
    return 0;
}
VstIntPtr onGetParamDisplay(Plug& p, std::int32_t index, VstIntPtr, void* ptr, float) {
    if (ptr) p.getParameterDisplay(index, static_cast<char*>(ptr));
    return 0;
}
VstIntPtr onGetParamName(Plug& p, std::int32_t index, VstIntPtr, void* ptr, float) {
    if (ptr) p.getParameterName(index, static_cast<char*>(ptr));
    return 0;
}
VstIntPtr onSetSampleRate(Plug& p, std::int32_t, VstIntPtr, void*, float opt) {
    p.setSampleRate(opt);
    return 0;
}
VstIntPtr onSetBlockSize(Plug& p, std::int32_t, VstIntPtr value, void*, float) {
    p.setBlockSize(value);
    return 0;
}
VstIntPtr onMainsChanged(Plug& p, std::int32_t, VstIntPtr value, void*, float) {
    if (value == 0)
        p.suspend();
    else
        p.resume();
    return 0;
}
VstIntPtr onEditGetRect(Plug& p, std::int32_t, VstIntPtr, void* ptr, float) {
    if (!p.getEditor() || !ptr) return 0;
    return p.getEditor()->getRect(static_cast<vst::ERect**>(ptr)) ? 1 : 0;
}
VstIntPtr onEditOpen(Plug& p, std::int32_t, VstIntPtr, void* ptr, float) {
    if (!p.getEditor()) return 0;
    return p.getEditor()->open(ptr) ? 1 : 0;
}
VstIntPtr onEditClose(Plug& p, std::int32_t, VstIntPtr, void*, float) {
    if (p.getEditor()) p.getEditor()->close();
    return 0;
}
VstIntPtr onEditIdle(Plug& p, std::int32_t, VstIntPtr, void*, float) {
    if (p.getEditor()) p.getEditor()->idle();
    return 0;
}
VstIntPtr onIdentify(Plug&, std::int32_t, VstIntPtr, void*, float) { return vst::kIdentifyAnswer; }
VstIntPtr onGetChunk(Plug& p, std::int32_t index, VstIntPtr, void* ptr, float) {
    if (!ptr) return 0;
    return p.getChunk(static_cast<void**>(ptr), index != 0);
}
VstIntPtr onSetChunk(Plug& p, std::int32_t index, VstIntPtr value, void* ptr, float) {
    if (!ptr || value < 0) return 0;
    return p.setChunk(ptr, value, index != 0);
}
VstIntPtr onProcessEvents(Plug& p, std::int32_t, VstIntPtr, void* ptr, float) {
    p.processEvents(static_cast<const vst::VstEvents*>(ptr));
    return 1;
}
VstIntPtr onGetProgramNameIndexed(Plug& p, std::int32_t index, VstIntPtr value, void* ptr, float) {
    if (!ptr) return 0;
    return p.getProgramNameIndexed(static_cast<int>(value), index, static_cast<char*>(ptr)) ? 1 : 0;
}
VstIntPtr pinProperties(std::int32_t index, void* ptr, const char* bus) {
    if (!ptr || index < 0 || index / 2 >= 1) return 0;
    auto* pin = static_cast<vst::VstPinProperties*>(ptr);
    std::memset(pin, 0, sizeof *pin);  // the host's record may hold anything
    std::snprintf(pin->label, sizeof pin->label, "%s %s", bus, (index & 1) ? "R" : "L");
    pin->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    return 1;
}
VstIntPtr onGetInputProperties(Plug& p, std::int32_t index, VstIntPtr, void* ptr, float) {
    return pinProperties(index, ptr, p.getInputBusName());
}
VstIntPtr onGetOutputProperties(Plug& p, std::int32_t index, VstIntPtr, void* ptr, float) {
    return pinProperties(index, ptr, p.getOutputBusName());
}
VstIntPtr onGetPlugCategory(Plug& p, std::int32_t, VstIntPtr, void*, float) {
    return (p.getAeffect()->flags & vst::effFlagsIsSynth) ? vst::kPlugCategSynth : vst::kPlugCategUnknown;
}
VstIntPtr onSetBlockSizeAndSampleRate(Plug& p, std::int32_t, VstIntPtr value, void*, float opt) {
    p.setBlockSize(value);
    p.setSampleRate(opt);
    return 0;
}
VstIntPtr onGetEffectName(Plug& p, std::int32_t, VstIntPtr, void* ptr, float) {
    writeText(ptr, p.effectName(), vst::kVstMaxEffectNameLen);
    return 1;
}
VstIntPtr onGetVendorString(Plug&, std::int32_t, VstIntPtr, void* ptr, float) {
    writeText(ptr, "Halvorix", vst::kVstMaxVendorStrLen);
    return 1;
}
VstIntPtr onGetProductString(Plug& p, std::int32_t, VstIntPtr, void* ptr, float) {
    std::string text = std::string("Halvorix ") + p.effectName();
    writeText(ptr, text.c_str(), vst::kVstMaxProductStrLen);
    return 1;
}
VstIntPtr onVendorSpecific(Plug& p, std::int32_t index, VstIntPtr value, void* ptr, float opt) {
    return p.vendorSpecific(index, value, ptr, opt);
}
VstIntPtr onCanDo(Plug&, std::int32_t, VstIntPtr, void* ptr, float) {
    if (!ptr) return 0;
    const char* s = static_cast<const char*>(ptr);
    // The analyzer has no MIDI output queue, so the send capabilities are 0.
    static const char* const accepted[] = {"receiveVstMidiEvent", "receiveVstEvents", "canDoReceiveVstTimeInfo"};
    for (const char* a : accepted)
        if (std::strcmp(s, a) == 0) return 1;
    return 0;
}
VstIntPtr onGetVstVersion(Plug&, std::int32_t, VstIntPtr, void*, float) { return vst::kVstVersion; }
VstIntPtr onGetCurrentMidiProgram(Plug&, std::int32_t, VstIntPtr, void*, float) { return -1; }
VstIntPtr onGetSpeakerArrangement(Plug&, std::int32_t, VstIntPtr value, void* ptr, float) {
    if (value) *reinterpret_cast<void**>(value) = nullptr;
    if (ptr) *static_cast<void**>(ptr) = nullptr;
    return 0;
}
VstIntPtr onSetTotalSampleToProcess(Plug&, std::int32_t, VstIntPtr value, void*, float) { return value; }

struct Table {
    Handler h[vst::effNumOpcodes];
    constexpr Table() : h() {
        for (auto& e : h) e = answerZero;
        h[vst::effOpen] = answerZero;
        h[vst::effSetProgram] = onSetProgram;
        h[vst::effGetProgram] = onGetProgram;
        h[vst::effSetProgramName] = onSetProgramName;
        h[vst::effGetProgramName] = onGetProgramName;
        h[vst::effGetParamLabel] = onGetParamLabel;
        h[vst::effGetParamDisplay] = onGetParamDisplay;
        h[vst::effGetParamName] = onGetParamName;
        h[vst::effGetVu] = answerZero;
        h[vst::effSetSampleRate] = onSetSampleRate;
        h[vst::effSetBlockSize] = onSetBlockSize;
        h[vst::effMainsChanged] = onMainsChanged;
        h[vst::effEditGetRect] = onEditGetRect;
        h[vst::effEditOpen] = onEditOpen;
        h[vst::effEditClose] = onEditClose;
        h[vst::effEditIdle] = onEditIdle;
        h[vst::effIdentify] = onIdentify;
        h[vst::effGetChunk] = onGetChunk;
        h[vst::effSetChunk] = onSetChunk;
        h[vst::effProcessEvents] = onProcessEvents;
        h[vst::effCanBeAutomated] = answerOne;
        h[vst::effGetNumProgramCategories] = answerOne;
        h[vst::effGetProgramNameIndexed] = onGetProgramNameIndexed;
        h[vst::effConnectInput] = answerOne;
        h[vst::effConnectOutput] = answerOne;
        h[vst::effGetInputProperties] = onGetInputProperties;
        h[vst::effGetOutputProperties] = onGetOutputProperties;
        h[vst::effGetPlugCategory] = onGetPlugCategory;
        h[vst::effSetBlockSizeAndSampleRate] = onSetBlockSizeAndSampleRate;
        h[vst::effGetEffectName] = onGetEffectName;
        h[vst::effGetVendorString] = onGetVendorString;
        h[vst::effGetProductString] = onGetProductString;
        h[vst::effGetVendorVersion] = answerZero;
        h[vst::effVendorSpecific] = onVendorSpecific;
        h[vst::effCanDo] = onCanDo;
        h[vst::effGetTailSize] = answerZero;
        h[vst::effKeysRequired] = answerOne;  // inverted: no keys required
        h[vst::effGetVstVersion] = onGetVstVersion;
        h[vst::effEditKeyDown] = answerZero;
        h[vst::effEditKeyUp] = answerZero;
        h[vst::effGetCurrentMidiProgram] = onGetCurrentMidiProgram;
        h[vst::effGetSpeakerArrangement] = onGetSpeakerArrangement;
        h[vst::effSetTotalSampleToProcess] = onSetTotalSampleToProcess;
        h[vst::effSetProcessPrecision] = answerZero;
        h[vst::effGetNumMidiInputChannels] = answerZero;
        h[vst::effGetNumMidiOutputChannels] = answerZero;
    }
};

constexpr Table kHandlers;

VstIntPtr dispatch(vst::AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr,
                   float opt) {
    Plug* plug = Plug::fromEffect(effect);
    if (!plug || opcode < 0 || opcode >= vst::effNumOpcodes) return 0;
    try {
        if (opcode == vst::effClose) {
            delete plug;
            return 1;
        }
        return kHandlers.h[opcode](*plug, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void processCallback(vst::AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    if (Plug* plug = Plug::fromEffect(effect)) plug->processAccumulating(inputs, outputs, frames);
}
void processReplacingCallback(vst::AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    if (Plug* plug = Plug::fromEffect(effect)) plug->processReplacing(inputs, outputs, frames);
}
void processDoubleCallback(vst::AEffect* effect, double** inputs, double** outputs, std::int32_t frames) {
    if (Plug* plug = Plug::fromEffect(effect)) plug->processDoubleReplacing(inputs, outputs, frames);
}
void setParameterCallback(vst::AEffect* effect, std::int32_t index, float value) {
    if (Plug* plug = Plug::fromEffect(effect)) plug->setParameter(index, value);
}
float getParameterCallback(vst::AEffect* effect, std::int32_t index) {
    Plug* plug = Plug::fromEffect(effect);
    return plug ? plug->getParameter(index) : 0.0f;
}

}  // namespace

void installCallbacks(vst::AEffect& effect) {
    effect.dispatcher = dispatch;
    effect.process = processCallback;
    effect.processReplacing = processReplacingCallback;
    effect.processDoubleReplacing = processDoubleCallback;
    effect.setParameter = setParameterCallback;
    effect.getParameter = getParameterCallback;
}

}  // namespace Ombrik
