// Our own declarations of the CLAP 1.2 binary interface: the module entry,
// the plug-in factory, the plug-in and host records, processing, events and
// streams. Written from the published facts of the format; no header of
// the format is used.
//
// The format is plain C: every record is a struct of data and function
// pointers whose first argument is the record itself. On x86-64 Windows and
// Linux there is one calling convention, so no attribute is needed. Sizes
// and offsets are checked below for 64-bit builds, where hosts load us.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clap {

using Id = std::uint32_t;
constexpr Id kInvalidId = 0xFFFFFFFFu;

// ---- versions ---------------------------------------------------------------

struct Version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
constexpr Version kVersion = {1, 2, 10};
// Every 1.x host and plug-in speak the same ABI.
constexpr bool compatible(const Version& v) {
    return v.major >= 1;
}

// ---- streams (state) ---------------------------------------------------------
//
// read returns the bytes read, 0 at the end, -1 on error; write returns the
// bytes written or -1. Either may move fewer bytes than asked.

struct IStream {
    void* ctx;
    std::int64_t (*read)(const IStream* stream, void* buffer, std::uint64_t size);
};

struct OStream {
    void* ctx;
    std::int64_t (*write)(const OStream* stream, const void* buffer, std::uint64_t size);
};

// ---- events -------------------------------------------------------------------

struct EventHeader {
    std::uint32_t size;  // of the whole event, header included
    std::uint32_t time;  // sample offset in the block
    std::uint16_t spaceId;
    std::uint16_t type;
    std::uint32_t flags;
};
constexpr std::uint16_t kCoreEventSpace = 0;

enum EventFlags : std::uint32_t {
    kEventIsLive = 1u << 0,      // a person playing or turning something now
    kEventDontRecord = 1u << 1,  // the host records what caused it instead (a MIDI controller)
};

enum EventType : std::uint16_t {
    kEventNoteOn = 0,
    kEventNoteOff = 1,
    kEventNoteChoke = 2,
    kEventNoteEnd = 3,
    kEventNoteExpression = 4,
    kEventParamValue = 5,
    kEventParamMod = 6,
    kEventParamGestureBegin = 7,
    kEventParamGestureEnd = 8,
    kEventTransport = 9,
    kEventMidi = 10,
    kEventMidiSysex = 11,
    kEventMidi2 = 12,
};

struct EventNote {
    EventHeader header;
    std::int32_t noteId;  // -1: unspecified
    std::int16_t portIndex;
    std::int16_t channel;  // 0..15, -1 for all
    std::int16_t key;      // 0..127, -1 for all
    double velocity;       // 0..1
};

struct EventParamValue {
    EventHeader header;
    Id paramId;
    void* cookie;
    std::int32_t noteId;
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double value;  // the plain value, in the parameter's range
};

struct EventParamGesture {
    EventHeader header;
    Id paramId;
};

enum TransportFlags : std::uint32_t {
    kTransportHasTempo = 1u << 0,
    kTransportHasBeatsTimeline = 1u << 1,
    kTransportHasSecondsTimeline = 1u << 2,
    kTransportHasTimeSignature = 1u << 3,
    kTransportIsPlaying = 1u << 4,
    kTransportIsRecording = 1u << 5,
    kTransportIsLoopActive = 1u << 6,
    kTransportIsWithinPreRoll = 1u << 7,
};

// Beat and second positions are fixed point with 31 fractional bits.
constexpr double kFixedPointFactor = 2147483648.0;

struct EventTransport {
    EventHeader header;
    std::uint32_t flags;
    std::int64_t songPosBeats;
    std::int64_t songPosSeconds;
    double tempo;  // beats per minute
    double tempoInc;
    std::int64_t loopStartBeats;
    std::int64_t loopEndBeats;
    std::int64_t loopStartSeconds;
    std::int64_t loopEndSeconds;
    std::int64_t barStart;
    std::int32_t barNumber;
    std::uint16_t tsigNum;
    std::uint16_t tsigDenom;
};

struct EventMidi {
    EventHeader header;
    std::uint16_t portIndex;
    std::uint8_t data[3];
};

// Sorted by time; the list lives for one call.
struct InputEvents {
    void* ctx;
    std::uint32_t (*size)(const InputEvents* list);
    const EventHeader* (*get)(const InputEvents* list, std::uint32_t index);
};

// The host copies the event; false when it has no room.
struct OutputEvents {
    void* ctx;
    bool (*tryPush)(const OutputEvents* list, const EventHeader* event);
};

// ---- processing -------------------------------------------------------------------

struct AudioBuffer {
    float** data32;
    double** data64;
    std::uint32_t channelCount;
    std::uint32_t latency;
    std::uint64_t constantMask;  // bit c: channel c holds one value throughout
};

enum ProcessStatus : std::int32_t {
    kProcessError = 0,
    kProcessContinue = 1,
    kProcessContinueIfNotQuiet = 2,
    kProcessTail = 3,
    kProcessSleep = 4,
};

struct Process {
    std::int64_t steadyTime;
    std::uint32_t framesCount;
    const EventTransport* transport;  // null when the host has none (free-running)
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    std::uint32_t audioInputsCount;
    std::uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

// ---- host and plug-in ------------------------------------------------------------

struct Host {
    Version clapVersion;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*getExtension)(const Host* host, const char* id);
    void (*requestRestart)(const Host* host);
    void (*requestProcess)(const Host* host);
    void (*requestCallback)(const Host* host);
};

struct PluginDescriptor {
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated
};

struct Plugin {
    const PluginDescriptor* desc;
    void* pluginData;
    bool (*init)(const Plugin* plugin);
    void (*destroy)(const Plugin* plugin);
    bool (*activate)(const Plugin* plugin, double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void (*deactivate)(const Plugin* plugin);
    bool (*startProcessing)(const Plugin* plugin);
    void (*stopProcessing)(const Plugin* plugin);
    void (*reset)(const Plugin* plugin);
    std::int32_t (*process)(const Plugin* plugin, const Process* process);
    const void* (*getExtension)(const Plugin* plugin, const char* id);
    void (*onMainThread)(const Plugin* plugin);
};

// ---- module entry and factory ------------------------------------------------------

constexpr const char kPluginFactoryId[] = "clap.plugin-factory";

struct PluginFactory {
    std::uint32_t (*getPluginCount)(const PluginFactory* factory);
    const PluginDescriptor* (*getPluginDescriptor)(const PluginFactory* factory, std::uint32_t index);
    const Plugin* (*createPlugin)(const PluginFactory* factory, const Host* host, const char* pluginId);
};

// The module exports one of these as `clap_entry`.
struct PluginEntry {
    Version clapVersion;
    bool (*init)(const char* pluginPath);
    void (*deinit)();
    const void* (*getFactory)(const char* factoryId);
};

// ---- layout on 64-bit hosts ----------------------------------------------------------

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(Version) == 12, "version");
static_assert(sizeof(IStream) == 16 && sizeof(OStream) == 16, "streams");
static_assert(sizeof(EventHeader) == 16 && offsetof(EventHeader, type) == 10, "event header");
static_assert(sizeof(EventNote) == 40 && offsetof(EventNote, velocity) == 32, "note event");
static_assert(sizeof(EventParamValue) == 56 && offsetof(EventParamValue, cookie) == 24 &&
                  offsetof(EventParamValue, key) == 40 && offsetof(EventParamValue, value) == 48,
              "parameter value event");
static_assert(sizeof(EventParamGesture) == 20, "gesture event");
static_assert(sizeof(EventTransport) == 104 && offsetof(EventTransport, songPosBeats) == 24 &&
                  offsetof(EventTransport, barNumber) == 96 && offsetof(EventTransport, tsigDenom) == 102,
              "transport event");
static_assert(sizeof(EventMidi) == 24 && offsetof(EventMidi, data) == 18, "MIDI event");
static_assert(sizeof(InputEvents) == 24 && sizeof(OutputEvents) == 16, "event lists");
static_assert(sizeof(AudioBuffer) == 32 && offsetof(AudioBuffer, constantMask) == 24, "audio buffer");
static_assert(sizeof(Process) == 64 && offsetof(Process, transport) == 16 &&
                  offsetof(Process, audioInputsCount) == 40 && offsetof(Process, outEvents) == 56,
              "process");
static_assert(sizeof(Host) == 88 && offsetof(Host, getExtension) == 56 && offsetof(Host, requestCallback) == 80,
              "host");
static_assert(sizeof(PluginDescriptor) == 88 && offsetof(PluginDescriptor, id) == 16 &&
                  offsetof(PluginDescriptor, features) == 80,
              "descriptor");
static_assert(sizeof(Plugin) == 96 && offsetof(Plugin, process) == 72 && offsetof(Plugin, onMainThread) == 88,
              "plug-in");
static_assert(sizeof(PluginFactory) == 24, "factory");
static_assert(sizeof(PluginEntry) == 40 && offsetof(PluginEntry, init) == 16, "entry");
#endif

}  // namespace clap
