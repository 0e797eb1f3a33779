#include "state.h"

#include <cstdio>
#include <cstring>

namespace host {

namespace {

constexpr std::uint32_t kCcnK = 0x43636E4B;
constexpr std::uint32_t kFPCh = 0x46504368;
constexpr std::uint32_t kFBCh = 0x46424368;
constexpr std::uint32_t kFxCk = 0x4678436B;
constexpr std::uint32_t kFxBk = 0x4678426B;
constexpr std::size_t kProgramHeader = 60;
constexpr std::size_t kBankHeader = 160;

void putBig(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint32_t getBig(const std::vector<std::uint8_t>& in, std::size_t at) {
    return (static_cast<std::uint32_t>(in[at]) << 24) | (static_cast<std::uint32_t>(in[at + 1]) << 16) |
           (static_cast<std::uint32_t>(in[at + 2]) << 8) | in[at + 3];
}

std::uint32_t swap(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Magic values are accepted in either byte order, as tolerant readers do.
bool isMagic(std::uint32_t v, std::uint32_t magic) {
    return v == magic || swap(v) == magic;
}

}  // namespace

std::vector<std::uint8_t> getChunk(Host& h, bool preset) {
    void* data = nullptr;
    const std::intptr_t size = h.dispatch(vst::effGetChunk, preset ? 1 : 0, 0, &data);
    if (!data || size <= 0)
        return {};
    const auto* p = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}

std::vector<std::uint8_t> makeStateFile(Host& h, const std::vector<std::uint8_t>& chunk, bool bank) {
    vst::AEffect* e = h.effect();
    const std::size_t header = bank ? kBankHeader : kProgramHeader;
    std::vector<std::uint8_t> f(header, 0);
    putBig(f, 0, kCcnK);
    putBig(f, 4, static_cast<std::uint32_t>(header - 8 + chunk.size()));
    putBig(f, 8, bank ? kFBCh : kFPCh);
    putBig(f, 12, bank ? 2 : 1);
    putBig(f, 16, static_cast<std::uint32_t>(e->uniqueID));
    putBig(f, 20, static_cast<std::uint32_t>(e->version));
    putBig(f, 24, static_cast<std::uint32_t>(e->numPrograms));
    if (bank) {
        putBig(f, 28, static_cast<std::uint32_t>(h.dispatch(vst::effGetProgram)));
    } else {
        char name[64] = {};
        h.dispatch(vst::effGetProgramName, 0, 0, name);
        std::memcpy(&f[28], name, 27);  // 28 bytes, always terminated
    }
    putBig(f, header - 4, static_cast<std::uint32_t>(chunk.size()));
    f.insert(f.end(), chunk.begin(), chunk.end());
    return f;
}

bool saveState(Host& h, const std::string& path, bool bank, std::string& error) {
    if (!(h.effect()->flags & vst::effFlagsProgramChunks)) {
        error = "the plug-in does not keep its state in chunks";
        return false;
    }
    const std::vector<std::uint8_t> chunk = getChunk(h, !bank);
    return writeWholeFile(path, makeStateFile(h, chunk, bank), error);
}

bool loadState(Host& h, const std::string& path, std::string& error) {
    std::vector<std::uint8_t> f;
    if (!readWholeFile(path, f, error))
        return false;
    if (f.size() < kProgramHeader || !isMagic(getBig(f, 0), kCcnK)) {
        error = path + " is not a VST preset or bank file";
        return false;
    }
    const std::uint32_t type = getBig(f, 8);
    const bool bank = isMagic(type, kFBCh);
    if (!bank && !isMagic(type, kFPCh)) {
        error = isMagic(type, kFxCk) || isMagic(type, kFxBk)
                    ? path + " holds parameter lists, not a chunk; only opaque-chunk files are supported"
                    : path + " has an unknown file type";
        return false;
    }
    const std::uint32_t id = getBig(f, 16);
    if (static_cast<std::int32_t>(id) != h.effect()->uniqueID) {
        char text[128];
        std::snprintf(text, sizeof text, " belongs to plug-in ID 0x%08X, not 0x%08X", id,
                      static_cast<unsigned>(h.effect()->uniqueID));
        error = path + text;
        return false;
    }
    const std::size_t header = bank ? kBankHeader : kProgramHeader;
    if (f.size() < header || getBig(f, header - 4) > f.size() - header) {
        error = path + " is cut short";
        return false;
    }
    const std::size_t size = getBig(f, header - 4);
    h.dispatch(vst::effSetChunk, bank ? 0 : 1, static_cast<std::intptr_t>(size), f.data() + header);
    if (!bank) {
        // A program file names its program in the header, not in the chunk.
        char name[29] = {};
        std::memcpy(name, &f[28], 28);
        h.dispatch(vst::effSetProgramName, 0, 0, name);
    }
    return true;
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    out.clear();
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok)
        error = "cannot read " + path;
    return ok;
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& data, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

}  // namespace host
