// Chunks: the one byte format for host state, presets, the defaults file and
// the factory bank. An 8-byte header, then typed records of fixed size; all
// fields little-endian. There is no length field: the chunk ends where the
// buffer ends, so every record is checked against the end before it is read.
// All of it runs on the host's dispatcher thread (usually its GUI thread) or
// the constructing thread, never on the audio thread: it allocates and its
// message boxes block. Values reach the audio side through the parameter
// table as usual.
#include "core/plug.h"

#include <cstdio>
#include <cstring>

namespace Ombrik {

namespace {

constexpr std::uint32_t kChunkMagic = 0x288C3D75;
constexpr std::int16_t kChunkVersion = 5;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kOwnerBytes = 31;
constexpr std::size_t kNameBytes = 24;

enum RecordType : std::uint8_t {
    kRecordValue = 0,
    kRecordMapping = 1,
    kRecordProgram = 2,
    kRecordCurrentProgram = 3,
    kRecordOwner = 4,
};

void put8(std::vector<std::uint8_t>& out, unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
void put16(std::vector<std::uint8_t>& out, unsigned v) {
    put8(out, v & 0xFF);
    put8(out, (v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
unsigned get16(const std::uint8_t* p) { return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8); }
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(get16(p)) | (static_cast<std::uint32_t>(get16(p + 2)) << 16);
}
std::uint32_t getBig32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void putValue(std::vector<std::uint8_t>& out, std::uint32_t index, float value) {
    put8(out, kRecordValue);
    put8(out, index & 0xFF);
    put16(out, static_cast<unsigned>(encodeStep(value)));
}

}  // namespace

void Plug::writeChunk(std::vector<std::uint8_t>& out, bool isPreset) const {
    out.clear();
    out.reserve(kHeaderSize + 32 + programs_.size() * (params_.count() * 4 + 26) + 2 + params_.count() * 8);
    put32(out, kChunkMagic);
    put16(out, static_cast<unsigned>(kChunkVersion));
    put16(out, 0);

    put8(out, kRecordOwner);
    std::size_t nameLength = 0;
    while (nameLength < kOwnerBytes && effectName_[nameLength]) ++nameLength;
    out.insert(out.end(), effectName_, effectName_ + nameLength);
    out.insert(out.end(), kOwnerBytes - nameLength, 0);

    if (!isPreset) {
        for (std::size_t p = 0; p < programs_.size(); ++p) {
            const Program& program = programs_[p];
            for (std::uint32_t i = 0; i < params_.count(); ++i) putValue(out, i, program.values[i].load(std::memory_order_relaxed));
            put8(out, kRecordProgram);
            put8(out, p & 0xFF);
            out.insert(out.end(), program.name, program.name + kNameBytes);
        }
        put8(out, kRecordCurrentProgram);
        put8(out, static_cast<unsigned>(getProgram()) & 0xFF);
    }

    for (std::uint32_t i = 0; i < params_.count(); ++i) putValue(out, i, params_[i].get());
    for (std::uint32_t i = 0; i < params_.count(); ++i) {
        const std::int32_t key = params_[i].midiKey.load(std::memory_order_relaxed);
        if (key == -1) continue;
        put8(out, kRecordMapping);
        put8(out, i & 0xFF);
        put16(out, static_cast<std::uint32_t>(key) & 0xFFFF);
    }
}

std::int32_t Plug::getChunk(void** data, bool isPreset) {
    writeChunk(chunk_, isPreset);
    if (data) *data = chunk_.data();
    return static_cast<std::int32_t>(chunk_.size());
}

void Plug::chunkError(const char* reason, Prompts prompts) {
    char caption[96];
    char text[256];
    std::snprintf(caption, sizeof caption, "%s error", effectName_);
    std::snprintf(text, sizeof text, "Error loading chunk: %s", reason);
    if (prompts == Prompts::Quiet)
        keepLoadProblem(caption, text);
    else
        platform::messageBox(caption, text, platform::kMbIconError | platform::kMbTaskModal);
}

namespace {
// The MinGW threads model has no std::mutex: the platform's semaphore holds.
struct Hold {
    explicit Hold(platform::Semaphore& s) : lock(s) { lock.wait(); }
    ~Hold() { lock.post(); }
    platform::Semaphore& lock;
};
}  // namespace

void Plug::keepLoadProblem(const char* caption, const char* text) {
    Hold hold(loadProblemLock_);
    loadProblemCaption_ = caption;
    loadProblemText_ = text;
    loadProblemPending_.store(true, std::memory_order_release);
}

bool Plug::takeLoadProblem(std::string& caption, std::string& text) {
    Hold hold(loadProblemLock_);
    if (!loadProblemPending_.exchange(false, std::memory_order_acq_rel)) return false;
    caption = loadProblemCaption_;
    text = loadProblemText_;
    return true;
}

bool Plug::loadChunk(const void* data, std::int64_t size, Prompts prompts) {
    struct LoadNotice {
        const Plug& plug;
        explicit LoadNotice(const Plug& p) : plug(p) {
            if (plug.loadHook_) plug.loadHook_(plug.loadHookContext_, true);
        }
        ~LoadNotice() {
            if (plug.loadHook_) plug.loadHook_(plug.loadHookContext_, false);
        }
    } notice(*this);
    if (!data || size < static_cast<std::int64_t>(kHeaderSize)) {
        chunkError("No header", prompts);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // A host may hand back the very buffer getChunk gave it. The modal
    // message boxes below let the host call getChunk again, which would
    // rebuild that buffer under our feet, so read from a copy instead.
    std::vector<std::uint8_t> own;
    if (!chunk_.empty() && bytes >= chunk_.data() && bytes < chunk_.data() + chunk_.size()) {
        own.assign(bytes, bytes + size);
        bytes = own.data();
    }
    const std::size_t end = static_cast<std::size_t>(size);

    if (get32(bytes) != kChunkMagic) {
        chunkError("Invalid header", prompts);
        return false;
    }
    if (static_cast<std::int16_t>(get16(bytes + 4)) > kChunkVersion || get16(bytes + 6) != 0) {
        chunkError("Program or bank was saved with a later version.\nPlease update the plugin and try again.", prompts);
        return false;
    }

    std::size_t pos = kHeaderSize;
    while (pos < end) {
        const std::uint8_t type = bytes[pos];
        const std::uint8_t* body = bytes + pos + 1;
        const std::size_t left = end - pos - 1;
        std::size_t need = 0;
        switch (type) {
            case kRecordValue:
            case kRecordMapping: need = 3; break;
            case kRecordProgram: need = 1 + kNameBytes; break;
            case kRecordCurrentProgram: need = 1; break;
            case kRecordOwner: need = kOwnerBytes; break;
            default: need = end; break;  // unknown type: corrupt
        }
        if (need > left) {
            chunkError("Chunk appears corrupted.", prompts);
            return false;
        }
        const unsigned index = body[0];
        switch (type) {
            case kRecordValue: {
                float value = static_cast<float>(get16(body + 1)) * 1.5625e-5f;
                if (value > 1.0f) value = 1.0f;
                if (params_.valid(index)) setParameterAutomated(index, value);
                break;
            }
            case kRecordMapping: {
                // Keys are kept sign-extended from 16 bits, as the controller
                // handler makes them, so both compare equal.
                const std::int32_t key = static_cast<std::int16_t>(get16(body + 1));
                if (!params_.valid(index)) break;
                for (std::uint32_t i = 0; i < params_.count(); ++i)
                    if (params_[i].midiKey.load(std::memory_order_relaxed) == key)
                        params_[i].midiKey.store(-1, std::memory_order_relaxed);
                params_[index].midiKey.store(key, std::memory_order_relaxed);
                break;
            }
            case kRecordProgram:
                if (static_cast<int>(index) < numPrograms()) {
                    Program& program = programs_[index];
                    std::memcpy(program.name, body + 1, kNameBytes);
                    program.name[kNameBytes - 1] = 0;
                    snapshotProgram(static_cast<int>(index));
                }
                break;
            case kRecordCurrentProgram:
                if (static_cast<int>(index) < numPrograms())
                    curProgram_.store(static_cast<int>(index), std::memory_order_relaxed);
                break;
            case kRecordOwner: {
                char owner[kOwnerBytes + 1] = {};
                std::memcpy(owner, body, kOwnerBytes);
                if (std::strncmp(owner, effectName_, kOwnerBytes) != 0) {
                    owner[kOwnerBytes - 1] = 0;
                    char text[128];
                    std::snprintf(text, sizeof text, "Trying to load a preset for \"%s\"\nDo you want to continue?",
                                  owner);
                    if (prompts == Prompts::Quiet) {
                        // Nobody can be asked inside the host's call: the
                        // answer is no, which changes nothing when the owner
                        // comes first, as in every chunk we write.
                        char refused[160];
                        std::snprintf(refused, sizeof refused, "A state for \"%s\" was not loaded.", owner);
                        keepLoadProblem(effectName_, refused);
                        return false;
                    }
                    const int answer = platform::messageBox(
                        effectName_, text, platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbTaskModal);
                    // Only an explicit yes loads someone else's state.
                    if (answer != platform::kIdYes) return false;
                }
                break;
            }
            default: break;
        }
        pos += 1 + need;
    }
    return true;
}

std::int32_t Plug::setChunk(const void* data, std::int64_t size, bool) {
    loadChunk(data, size);
    return 0;  // VST 2.4 hosts are told nothing either way
}

void Plug::loadFactoryBank() {
    snapshotAllPrograms();
    const platform::Resource res = platform::services().findResource("FactoryBank", "FXB");
    if (!res) return;
    const auto* bytes = static_cast<const std::uint8_t*>(res.data);
    const std::uint64_t size = res.size;
    const char* problem = nullptr;
    // Each field is only read when the resource reaches it; a resource too
    // short to hold a field counts as truncated.
    if (size >= 4 && getBig32(bytes) != static_cast<std::uint32_t>(vst::fourCC('C', 'c', 'n', 'K')))
        problem = "Bad chunk magic in factory bank!";
    else if (size >= 12 && getBig32(bytes + 8) != static_cast<std::uint32_t>(vst::fourCC('F', 'B', 'C', 'h')))
        problem = "Invalid chunk type in factory bank!";
    else if (size < 160 || std::uint64_t{getBig32(bytes + 4)} + 8 > size ||
             std::uint64_t{getBig32(bytes + 156)} + 160 > size)
        problem = "Truncated or corrupt factory bank!";
    if (problem) {
        platform::messageBox(effectName_, problem, platform::kMbIconError | platform::kMbTaskModal);
        return;
    }
    setChunk(bytes + 160, getBig32(bytes + 156), false);
}

}  // namespace Ombrik
