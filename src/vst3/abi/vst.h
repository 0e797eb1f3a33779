// Our own declarations of the VST 3 audio-effect interfaces that the
// component implements (IComponent, IAudioProcessor, IEditController,
// IMidiMapping, IProcessContextRequirements) or calls on the host
// (IComponentHandler and IComponentHandler2, IParameterChanges,
// IParamValueQueue, IEventList), with
// the structures they pass. Natural alignment on x86-64: the published
// headers pack these structures to 16 on 64-bit Windows and Linux, which
// changes nothing. See base.h for the form of the tables.
#pragma once

#include "vst3/abi/base.h"

namespace vst3 {

using TChar = char16;
using String128 = TChar[128];
using ParamID = uint32;
using ParamValue = double;
using MediaType = int32;
using BusDirection = int32;
using SpeakerArrangement = uint64;
using CtrlNumber = int16;

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum SampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
constexpr SpeakerArrangement kSpeakerStereo = 0x3;  // left and right
constexpr uint32 kComponentSimpleModeSupported = 1 << 1;
constexpr const char* kVstAudioEffectClass = "Audio Module Class";

// MIDI controller numbers beyond the 128 control changes.
enum : int32 { kCtrlAfterTouch = 128, kCtrlPitchBend = 129, kCountCtrlNumber = 130 };

struct BusInfo {
    enum : uint32 { kDefaultActive = 1 << 0 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    int32 busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

struct FUnknown;
struct IParameterChanges;
struct IEventList;

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};
struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

struct ProcessContext {
    enum : uint32 { kPlaying = 1 << 1, kProjectTimeMusicValid = 1 << 9, kTempoValid = 1 << 10 };
    uint32 state;
    double sampleRate;
    int64 projectTimeSamples;
    int64 systemTime;
    int64 continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

struct ParameterInfo {
    enum : int32 { kCanAutomate = 1 << 0, kIsReadOnly = 1 << 1, kIsList = 1 << 3, kIsHidden = 1 << 4 };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    int32 unitId;  // 0: the root unit
    int32 flags;
};

enum RestartFlags : int32 { kParamValuesChanged = 1 << 2 };

// ---- events ------------------------------------------------------------------

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};
// The largest member of the event union (a text note expression).
struct EventPayload {
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

struct Event {
    enum : uint16 { kNoteOnEvent = 0, kNoteOffEvent = 1 };
    int32 busIndex;
    int32 sampleOffset;
    double ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        EventPayload payload;
    };
};

// ---- host interfaces we call --------------------------------------------------

struct IParamValueQueueVtbl {
    FUnknownVtbl unknown;
    ParamID (*getParameterId)(void* self);
    int32 (*getPointCount)(void* self);
    tresult (*getPoint)(void* self, int32 index, int32* sampleOffset, ParamValue* value);
    tresult (*addPoint)(void* self, int32 sampleOffset, ParamValue value, int32* index);
};
struct IParamValueQueue {
    const IParamValueQueueVtbl* vtbl;
};
constexpr Iid kIParamValueQueueIid = makeIid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

struct IParameterChangesVtbl {
    FUnknownVtbl unknown;
    int32 (*getParameterCount)(void* self);
    IParamValueQueue* (*getParameterData)(void* self, int32 index);
    IParamValueQueue* (*addParameterData)(void* self, const ParamID* id, int32* index);
};
struct IParameterChanges {
    const IParameterChangesVtbl* vtbl;
};
constexpr Iid kIParameterChangesIid = makeIid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

struct IEventListVtbl {
    FUnknownVtbl unknown;
    int32 (*getEventCount)(void* self);
    tresult (*getEvent)(void* self, int32 index, Event* e);
    tresult (*addEvent)(void* self, Event* e);
};
struct IEventList {
    const IEventListVtbl* vtbl;
};
constexpr Iid kIEventListIid = makeIid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

struct IComponentHandlerVtbl {
    FUnknownVtbl unknown;
    tresult (*beginEdit)(void* self, ParamID id);
    tresult (*performEdit)(void* self, ParamID id, ParamValue valueNormalized);
    tresult (*endEdit)(void* self, ParamID id);
    tresult (*restartComponent)(void* self, int32 flags);
};
struct IComponentHandler {
    const IComponentHandlerVtbl* vtbl;
};
constexpr Iid kIComponentHandlerIid = makeIid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

// The host's optional second handler: setDirty marks the project changed
// beyond its parameters (a "save changes?" prompt follows).
struct IComponentHandler2Vtbl {
    FUnknownVtbl unknown;
    tresult (*setDirty)(void* self, TBool state);
    tresult (*requestOpenEditor)(void* self, FIDString name);
    tresult (*startGroupEdit)(void* self);
    tresult (*finishGroupEdit)(void* self);
};
struct IComponentHandler2 {
    const IComponentHandler2Vtbl* vtbl;
};
constexpr Iid kIComponentHandler2Iid = makeIid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

// ---- interfaces we implement ------------------------------------------------------

struct IComponentVtbl {
    IPluginBaseVtbl base;
    tresult (*getControllerClassId)(void* self, char* classId);
    tresult (*setIoMode)(void* self, int32 mode);
    int32 (*getBusCount)(void* self, MediaType type, BusDirection dir);
    tresult (*getBusInfo)(void* self, MediaType type, BusDirection dir, int32 index, BusInfo* bus);
    tresult (*getRoutingInfo)(void* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
    tresult (*activateBus)(void* self, MediaType type, BusDirection dir, int32 index, TBool state);
    tresult (*setActive)(void* self, TBool state);
    tresult (*setState)(void* self, IBStream* state);
    tresult (*getState)(void* self, IBStream* state);
};
constexpr Iid kIComponentIid = makeIid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

struct IAudioProcessorVtbl {
    FUnknownVtbl unknown;
    tresult (*setBusArrangements)(void* self, SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                  int32 numOuts);
    tresult (*getBusArrangement)(void* self, BusDirection dir, int32 index, SpeakerArrangement* arr);
    tresult (*canProcessSampleSize)(void* self, int32 symbolicSampleSize);
    uint32 (*getLatencySamples)(void* self);
    tresult (*setupProcessing)(void* self, ProcessSetup* setup);
    tresult (*setProcessing)(void* self, TBool state);
    tresult (*process)(void* self, ProcessData* data);
    uint32 (*getTailSamples)(void* self);
};
constexpr Iid kIAudioProcessorIid = makeIid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

struct IProcessContextRequirementsVtbl {
    FUnknownVtbl unknown;
    uint32 (*getProcessContextRequirements)(void* self);
};
constexpr Iid kIProcessContextRequirementsIid = makeIid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
enum : uint32 { kNeedProjectTimeMusic = 1 << 2, kNeedTempo = 1 << 6, kNeedTransportState = 1 << 10 };

struct IEditControllerVtbl {
    IPluginBaseVtbl base;
    tresult (*setComponentState)(void* self, IBStream* state);
    tresult (*setState)(void* self, IBStream* state);
    tresult (*getState)(void* self, IBStream* state);
    int32 (*getParameterCount)(void* self);
    tresult (*getParameterInfo)(void* self, int32 paramIndex, ParameterInfo* info);
    tresult (*getParamStringByValue)(void* self, ParamID id, ParamValue valueNormalized, TChar* string);
    tresult (*getParamValueByString)(void* self, ParamID id, TChar* string, ParamValue* valueNormalized);
    ParamValue (*normalizedParamToPlain)(void* self, ParamID id, ParamValue valueNormalized);
    ParamValue (*plainParamToNormalized)(void* self, ParamID id, ParamValue plainValue);
    ParamValue (*getParamNormalized)(void* self, ParamID id);
    tresult (*setParamNormalized)(void* self, ParamID id, ParamValue value);
    tresult (*setComponentHandler)(void* self, IComponentHandler* handler);
    void* (*createView)(void* self, FIDString name);
};
constexpr Iid kIEditControllerIid = makeIid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

struct IMidiMappingVtbl {
    FUnknownVtbl unknown;
    tresult (*getMidiControllerAssignment)(void* self, int32 busIndex, int16 channel, CtrlNumber controller,
                                           ParamID* id);
};
constexpr Iid kIMidiMappingIid = makeIid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

// ---- layout checks (x86-64) --------------------------------------------------

static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268, "BusInfo layout");
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16, "ProcessSetup layout");
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
                  offsetof(AudioBusBuffers, channelBuffers32) == 16,
              "AudioBusBuffers layout");
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
                  offsetof(ProcessData, processContext) == 72,
              "ProcessData layout");
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, tempo) == 72 &&
                  offsetof(ProcessContext, chord) == 88 && offsetof(ProcessContext, frameRate) == 96 &&
                  sizeof(ProcessContext) == 112,
              "ProcessContext layout");
static_assert(offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
                  sizeof(ParameterInfo) == 792,
              "ParameterInfo layout");
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16, "note event layout");
static_assert(offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24 && sizeof(Event) == 48, "Event layout");
static_assert(offsetof(IParamValueQueueVtbl, addPoint) == 6 * kSlot, "IParamValueQueue slots");
static_assert(offsetof(IParameterChangesVtbl, addParameterData) == 5 * kSlot, "IParameterChanges slots");
static_assert(offsetof(IEventListVtbl, addEvent) == 5 * kSlot, "IEventList slots");
static_assert(offsetof(IComponentHandlerVtbl, restartComponent) == 6 * kSlot, "IComponentHandler slots");
static_assert(offsetof(IComponentHandler2Vtbl, finishGroupEdit) == 6 * kSlot, "IComponentHandler2 slots");
static_assert(offsetof(IComponentVtbl, getState) == 13 * kSlot, "IComponent slots");
static_assert(offsetof(IAudioProcessorVtbl, getTailSamples) == 10 * kSlot, "IAudioProcessor slots");
static_assert(offsetof(IEditControllerVtbl, createView) == 17 * kSlot, "IEditController slots");
static_assert(offsetof(IMidiMappingVtbl, getMidiControllerAssignment) == 3 * kSlot, "IMidiMapping slots");

}  // namespace vst3
