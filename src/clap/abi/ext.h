// Our declarations of the CLAP 1.2 extensions the plug-in offers or asks
// the host for: audio ports, note ports, parameters, state and latency.
// Written from the published facts of the format; see abi/clap.h.
#pragma once

#include "clap/abi/clap.h"

namespace clap {

constexpr std::uint32_t kNameSize = 256;
constexpr std::uint32_t kPathSize = 1024;

// ---- audio ports -------------------------------------------------------------

constexpr const char kExtAudioPorts[] = "clap.audio-ports";
constexpr const char kPortStereo[] = "stereo";

enum AudioPortFlags : std::uint32_t {
    kAudioPortIsMain = 1u << 0,
    kAudioPortSupports64Bits = 1u << 1,
    kAudioPortPrefers64Bits = 1u << 2,
    kAudioPortRequiresCommonSampleSize = 1u << 3,
};

struct AudioPortInfo {
    Id id;
    char name[kNameSize];
    std::uint32_t flags;
    std::uint32_t channelCount;
    const char* portType;
    Id inPlacePair;  // kInvalidId: none
};

struct PluginAudioPorts {
    std::uint32_t (*count)(const Plugin* plugin, bool isInput);
    bool (*get)(const Plugin* plugin, std::uint32_t index, bool isInput, AudioPortInfo* info);
};

// ---- note ports -----------------------------------------------------------------

constexpr const char kExtNotePorts[] = "clap.note-ports";

enum NoteDialect : std::uint32_t {
    kNoteDialectClap = 1u << 0,
    kNoteDialectMidi = 1u << 1,
    kNoteDialectMidiMpe = 1u << 2,
    kNoteDialectMidi2 = 1u << 3,
};

struct NotePortInfo {
    Id id;
    std::uint32_t supportedDialects;
    std::uint32_t preferredDialect;
    char name[kNameSize];
};

struct PluginNotePorts {
    std::uint32_t (*count)(const Plugin* plugin, bool isInput);
    bool (*get)(const Plugin* plugin, std::uint32_t index, bool isInput, NotePortInfo* info);
};

// ---- parameters ------------------------------------------------------------------

constexpr const char kExtParams[] = "clap.params";

enum ParamFlags : std::uint32_t {
    kParamIsStepped = 1u << 0,
    kParamIsPeriodic = 1u << 1,
    kParamIsHidden = 1u << 2,
    kParamIsReadonly = 1u << 3,
    kParamIsBypass = 1u << 4,
    kParamIsAutomatable = 1u << 5,
    kParamIsModulatable = 1u << 10,
    kParamRequiresProcess = 1u << 15,
    kParamIsEnum = 1u << 16,
};

struct ParamInfo {
    Id id;
    std::uint32_t flags;
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};

// Threads: count, getInfo, getValue and the text calls on the main thread;
// flush on the audio thread while active, else on the main thread, never
// at the same time as process.
struct PluginParams {
    std::uint32_t (*count)(const Plugin* plugin);
    bool (*getInfo)(const Plugin* plugin, std::uint32_t index, ParamInfo* info);
    bool (*getValue)(const Plugin* plugin, Id id, double* value);
    bool (*valueToText)(const Plugin* plugin, Id id, double value, char* text, std::uint32_t capacity);
    bool (*textToValue)(const Plugin* plugin, Id id, const char* text, double* value);
    void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

enum ParamRescanFlags : std::uint32_t {
    kParamRescanValues = 1u << 0,
    kParamRescanText = 1u << 1,
    kParamRescanInfo = 1u << 2,
    kParamRescanAll = 1u << 3,
};

struct HostParams {
    void (*rescan)(const Host* host, std::uint32_t flags);
    void (*clear)(const Host* host, Id id, std::uint32_t flags);
    void (*requestFlush)(const Host* host);
};

// ---- state -------------------------------------------------------------------------

constexpr const char kExtState[] = "clap.state";

struct PluginState {
    bool (*save)(const Plugin* plugin, const OStream* stream);
    bool (*load)(const Plugin* plugin, const IStream* stream);
};

struct HostState {
    void (*markDirty)(const Host* host);
};

// ---- latency -------------------------------------------------------------------------

constexpr const char kExtLatency[] = "clap.latency";

struct PluginLatency {
    std::uint32_t (*get)(const Plugin* plugin);
};

struct HostLatency {
    void (*changed)(const Host* host);
};

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(AudioPortInfo) == 288 && offsetof(AudioPortInfo, flags) == 260 &&
                  offsetof(AudioPortInfo, portType) == 272 && offsetof(AudioPortInfo, inPlacePair) == 280,
              "audio port info");
static_assert(sizeof(PluginAudioPorts) == 16, "audio ports");
static_assert(sizeof(NotePortInfo) == 268 && offsetof(NotePortInfo, name) == 12, "note port info");
static_assert(sizeof(ParamInfo) == 1320 && offsetof(ParamInfo, name) == 16 && offsetof(ParamInfo, module) == 272 &&
                  offsetof(ParamInfo, minValue) == 1296 && offsetof(ParamInfo, defaultValue) == 1312,
              "parameter info");
static_assert(sizeof(PluginParams) == 48 && offsetof(PluginParams, flush) == 40, "parameters");
static_assert(sizeof(HostParams) == 24, "host parameters");
static_assert(sizeof(PluginState) == 16 && sizeof(HostState) == 8, "state");
static_assert(sizeof(PluginLatency) == 8 && sizeof(HostLatency) == 8, "latency");
#endif

}  // namespace clap
