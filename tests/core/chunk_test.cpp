// Chunks as hosts and users meet them: a saved bank restores a fresh
// instance exactly; every loader message appears with its caption and text;
// a bad record stops loading but keeps what came before it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analyzer/scope.h"
#include "state_support.h"

using state_test::ChunkBytes;
using state_test::sendCc;
using state_test::StateTest;

namespace {

float step(int k) { return static_cast<float>(k) * 1.5625e-5f; }

std::vector<std::uint8_t> chunkOf(Ombrik::Plug& plug, bool isPreset) {
    void* data = nullptr;
    const std::int32_t size = plug.getChunk(&data, isPreset);
    const auto* p = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}

void load(Ombrik::Plug& plug, const std::vector<std::uint8_t>& bytes) {
    EXPECT_EQ(plug.setChunk(bytes.data(), static_cast<std::int64_t>(bytes.size()), false), 0);
}

// Record types of a chunk in order (the header is skipped).
std::vector<int> recordTypes(const std::vector<std::uint8_t>& c) {
    const std::size_t sizes[] = {4, 4, 26, 2, 32};
    std::vector<int> types;
    for (std::size_t pos = 8; pos < c.size() && c[pos] < 5; pos += sizes[c[pos]]) types.push_back(c[pos]);
    return types;
}

std::string programName(Ombrik::Plug& plug) {
    char name[32];
    plug.getProgramName(name);
    return name;
}

const std::string kError = "Error loading chunk: ";
const std::string kLater = "Program or bank was saved with a later version.\nPlease update the plugin and try again.";

}  // namespace

class Chunk : public StateTest {};

TEST_F(Chunk, SavedBankRestoresAFreshInstance) {
    Scope a(host.callback());
    a.setParameter(Scope::kFreq, step(63589));  // one of the values a naive encoder moves up a step
    a.setParameter(Scope::kWeight, 0.3f);
    a.setParameter(Scope::kMode, 1.0f);
    a.setParameter(Scope::kSpeed, step(1));
    a.learn(Scope::kPeaks);
    sendCc(a, 5, 7, 100);
    a.learn(Scope::kPalette);
    sendCc(a, 16, 74, 10);
    a.learn(Scope::kSonogramDraw);
    sendCc(a, 1, 1, 127);
    a.setProgramName("Round trip");
    const auto bank = chunkOf(a, false);
    EXPECT_EQ(bank.size(), 172u + 4 * 3);
    const auto preset = chunkOf(a, true);
    EXPECT_EQ(preset.size(), 92u + 4 * 3);
    for (int type : recordTypes(preset)) EXPECT_TRUE(type != 2 && type != 3) << type;

    Scope b(host.callback());
    host.log().calls.clear();
    load(b, bank);
    EXPECT_TRUE(fake.dialogs.empty());
    for (int i = 0; i < Scope::kNumParams; ++i) {
        EXPECT_EQ(b.getParameter(i), a.getParameter(i)) << i;
        EXPECT_EQ(b.getMidiMapping(i), a.getMidiMapping(i)) << i;
    }
    EXPECT_EQ(b.getParameter(Scope::kFreq), step(63589));
    EXPECT_EQ(b.getMidiMapping(Scope::kPeaks), 0xFFFFB007u);
    EXPECT_EQ(programName(b), "Round trip");
    EXPECT_EQ(b.getProgram(), 0);
    EXPECT_EQ(chunkOf(b, false), bank);  // programs included
    // the host is told of every loaded value: the program's and the current ones
    EXPECT_EQ(host.log().calls.size(), 2u * Scope::kNumParams);
    for (const auto& call : host.log().calls) EXPECT_EQ(call.opcode, vst::audioMasterAutomate);

    // the mappings work in the new instance as in the old
    sendCc(b, 9, 74, 127);
    EXPECT_EQ(b.getParameter(Scope::kPalette), 1.0f);
    sendCc(b, 9, 74, 10);

    // the buffer getChunk handed out may come straight back
    void* own = nullptr;
    const std::int32_t n = b.getChunk(&own, false);
    b.setChunk(own, n, false);
    EXPECT_TRUE(fake.dialogs.empty());
    EXPECT_EQ(chunkOf(b, false), bank);
}

TEST_F(Chunk, ShorterProgramNameLeavesNoTraceOfTheLongerOne) {
    Scope a(host.callback()), b(host.callback());
    a.setProgramName("A much longer old name");
    a.setProgramName("Short");
    b.setProgramName("Short");
    EXPECT_EQ(programName(a), "Short");
    EXPECT_EQ(chunkOf(a, false), chunkOf(b, false));  // equal states, equal chunks
    char name[24];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(a.getProgramNameIndexed(0, 0, name), true);
    for (std::size_t i = 5; i < sizeof name; ++i) EXPECT_EQ(name[i], 0) << i;
}

TEST_F(Chunk, EveryGridValueSurvivesThePresetRoundTrip) {
    Scope a(host.callback());
    Scope b(host.callback());
    for (int base = 0; base <= 64000; base += Scope::kNumParams) {
        for (int i = 0; i < Scope::kNumParams; ++i) a.setParameter(i, step(std::min(base + i, 64000)));
        load(b, chunkOf(a, true));
        for (int i = 0; i < Scope::kNumParams; ++i)
            ASSERT_EQ(b.getParameter(i), step(std::min(base + i, 64000))) << base + i;
        host.log().calls.clear();
    }
    EXPECT_TRUE(fake.dialogs.empty());
}

TEST_F(Chunk, LoaderMessagesAndPartialLoading) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;  // empty: none
        float mode;           // the value of parameter "mode" afterwards
    } cases[] = {
        {"7 bytes", ChunkBytes().header().cut(1).b, kError + "No header", 0.0f},
        {"empty", {}, kError + "No header", 0.0f},
        {"bad magic", ChunkBytes().u8(0x76).u8(0x3D).u8(0x8C).u8(0x28).u16(5).u16(0).b, kError + "Invalid header", 0.0f},
        {"version 6", ChunkBytes().header(6).value(4, 32000).b, kError + kLater, 0.0f},
        {"reserved word", ChunkBytes().header(5, 1).value(4, 32000).b, kError + kLater, 0.0f},
        {"version 4 loads", ChunkBytes().header(4).value(4, 32000).b, "", 0.5f},
        {"header only", ChunkBytes().header().b, "", 0.0f},
        {"65535 gives 1.0", ChunkBytes().header().value(4, 65535).b, "", 1.0f},
        {"64001 gives 1.0", ChunkBytes().header().value(4, 64001).b, "", 1.0f},
        {"indices beyond the tables are skipped",
         ChunkBytes().header().value(200, 100).mapping(13, 0xB007).program(1, "Other").current(7).b, "", 0.0f},
        {"unknown type", ChunkBytes().header().value(4, 32000).u8(5).u8(0).u8(0).u8(0).b,
         kError + "Chunk appears corrupted.", 0.5f},
        {"truncated program", ChunkBytes().header().value(4, 32000).program(0, "Cut").cut(5).b,
         kError + "Chunk appears corrupted.", 0.5f},
        {"truncated value", ChunkBytes().header().value(4, 32000).value(4, 1000).cut(1).b,
         kError + "Chunk appears corrupted.", 0.5f},
        {"truncated mapping", ChunkBytes().header().value(4, 32000).mapping(4, 0xB007).cut(2).b,
         kError + "Chunk appears corrupted.", 0.5f},
        {"truncated current program", ChunkBytes().header().value(4, 32000).u8(3).b,
         kError + "Chunk appears corrupted.", 0.5f},
        {"truncated owner", ChunkBytes().header().value(4, 32000).owner("Qarn Analyzer").cut(1).b,
         kError + "Chunk appears corrupted.", 0.5f},
    };
    for (const Case& c : cases) {
        fake.dialogs.clear();
        Scope plug(host.callback());
        load(plug, c.bytes);
        if (c.message.empty()) {
            EXPECT_TRUE(fake.dialogs.empty()) << c.name;
        } else {
            ASSERT_EQ(fake.dialogs.size(), 1u) << c.name;
            EXPECT_EQ(fake.dialogs[0].caption, "Qarn Analyzer error") << c.name;
            EXPECT_EQ(fake.dialogs[0].text, c.message) << c.name;
            EXPECT_EQ(fake.dialogs[0].style, 0x2010u) << c.name;
        }
        EXPECT_EQ(plug.getParameter(Scope::kMode), c.mode) << c.name;
        EXPECT_EQ(plug.getMidiMapping(Scope::kMode), 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(programName(plug), "Init 1") << c.name;
        EXPECT_EQ(plug.getProgram(), 0) << c.name;
    }
}

TEST_F(Chunk, ForeignOwnerNeedsConsent) {
    const auto foreign = ChunkBytes()
                             .header()
                             .owner("Other Analyzer")
                             .value(4, 32000)
                             .mapping(4, 0xB007)
                             .program(0, "Foreign")
                             .b;
    {
        Scope plug(host.callback());
        const auto before = chunkOf(plug, false);
        host.log().calls.clear();
        fake.answers = {platform::kIdNo};
        load(plug, foreign);
        ASSERT_EQ(fake.dialogs.size(), 1u);
        EXPECT_EQ(fake.dialogs[0].caption, "Qarn Analyzer");
        EXPECT_EQ(fake.dialogs[0].text, "Trying to load a preset for \"Other Analyzer\"\nDo you want to continue?");
        EXPECT_EQ(fake.dialogs[0].style, 0x2024u);
        EXPECT_EQ(chunkOf(plug, false), before);  // nothing changed
        EXPECT_TRUE(host.log().calls.empty());
    }
    {
        fake.dialogs.clear();
        Scope plug(host.callback());
        fake.answers = {platform::kIdYes};
        load(plug, foreign);
        EXPECT_EQ(fake.dialogs.size(), 1u);
        EXPECT_EQ(plug.getParameter(Scope::kMode), 0.5f);
        EXPECT_EQ(plug.getMidiMapping(Scope::kMode), 0xFFFFB007u);
        EXPECT_EQ(programName(plug), "Foreign");
    }
    struct Case {
        std::string owner;
        const char* shown;  // null: no question
    } cases[] = {
        {"Qarn Analyzer", nullptr},
        {"Qarn", "Qarn"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},  // 31 bytes, unterminated
    };
    for (const Case& c : cases) {
        fake.dialogs.clear();
        Scope plug(host.callback());
        load(plug, ChunkBytes().header().owner(c.owner).b);
        if (!c.shown) {
            EXPECT_TRUE(fake.dialogs.empty()) << c.owner;
            continue;
        }
        ASSERT_EQ(fake.dialogs.size(), 1u) << c.owner;
        EXPECT_EQ(fake.dialogs[0].text,
                  std::string("Trying to load a preset for \"") + c.shown + "\"\nDo you want to continue?");
    }
}

TEST_F(Chunk, LoadedMappingsMoveAndEqualLearnedOnes) {
    Scope plug(host.callback());
    plug.learn(Scope::kSpeed);
    sendCc(plug, 1, 20, 0);
    load(plug, ChunkBytes().header().mapping(2, 0xB007).mapping(5, 0xB007).mapping(7, 0x0107).b);
    EXPECT_EQ(plug.getMidiMapping(2), 0xFFFFFFFFu);
    EXPECT_EQ(plug.getMidiMapping(5), 0xFFFFB007u);
    EXPECT_EQ(plug.getMidiMapping(7), 0x107u);
    EXPECT_EQ(plug.getMidiMapping(Scope::kSpeed), 0xFFFFB014u);  // not mentioned, kept
    // a key loaded from a chunk is the key a controller makes
    sendCc(plug, 3, 7, 127);
    EXPECT_EQ(plug.getParameter(5), 1.0f);
    // and learning the same controller elsewhere moves it away from the loaded one
    plug.learn(9);
    sendCc(plug, 1, 7, 0);
    EXPECT_EQ(plug.getMidiMapping(5), 0xFFFFFFFFu);
    EXPECT_EQ(plug.getMidiMapping(9), 0xFFFFB007u);
    // a record with key 0xFFFF unmaps its parameter
    load(plug, ChunkBytes().header().mapping(9, 0xFFFF).b);
    EXPECT_EQ(plug.getMidiMapping(9), 0xFFFFFFFFu);
}

namespace {

std::vector<unsigned char> fxb(const std::vector<std::uint8_t>& chunk) {
    std::vector<unsigned char> f;
    auto be = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<unsigned char>(v >> s));
    };
    auto text = [&](const char* t) { f.insert(f.end(), t, t + 4); };
    text("CcnK");
    be(static_cast<std::uint32_t>(152 + chunk.size()));
    text("FBCh");
    be(2);
    be(static_cast<std::uint32_t>(Ombrik::uniqueIdFor("Qarn Analyzer")));
    be(1);
    be(1);
    be(0);
    f.resize(156, 0);
    be(static_cast<std::uint32_t>(chunk.size()));
    f.insert(f.end(), chunk.begin(), chunk.end());
    return f;
}

}  // namespace

TEST_F(Chunk, FactoryBankAppliesAtConstructionOrIsReported) {
    const auto bank = ChunkBytes().header().owner("Qarn Analyzer").value(4, 32000).mapping(4, 0xB040).b;
    fake.resources[{"FactoryBank", "FXB"}] = fxb(bank);
    {
        Scope plug(host.callback());
        EXPECT_TRUE(fake.dialogs.empty());
        EXPECT_EQ(plug.getParameter(Scope::kMode), 0.5f);
        EXPECT_EQ(plug.getMidiMapping(Scope::kMode), 0xFFFFB040u);
    }
    struct Case {
        const char* name;
        std::size_t offset;  // byte to change, or the size to cut to
        int change;          // -1: cut the resource to `offset` bytes
        const char* message;
    } cases[] = {
        {"chunk magic", 0, 'X', "Bad chunk magic in factory bank!"},
        {"bank type", 11, 'k', "Invalid chunk type in factory bank!"},
        {"byte size", 7, 0xFF, "Truncated or corrupt factory bank!"},
        {"chunk size", 159, 0xFF, "Truncated or corrupt factory bank!"},
        {"cut chunk", 170, -1, "Truncated or corrupt factory bank!"},
        {"cut header", 100, -1, "Truncated or corrupt factory bank!"},
        {"three bytes", 3, -1, "Truncated or corrupt factory bank!"},
    };
    for (const Case& c : cases) {
        auto bytes = fxb(bank);
        if (c.change < 0)
            bytes.resize(c.offset);
        else
            bytes[c.offset] = static_cast<unsigned char>(c.change);
        fake.resources[{"FactoryBank", "FXB"}] = bytes;
        fake.dialogs.clear();
        Scope plug(host.callback());
        ASSERT_EQ(fake.dialogs.size(), 1u) << c.name;
        EXPECT_EQ(fake.dialogs[0].caption, "Qarn Analyzer") << c.name;
        EXPECT_EQ(fake.dialogs[0].text, c.message) << c.name;
        EXPECT_EQ(fake.dialogs[0].style, 0x2010u) << c.name;
        EXPECT_EQ(plug.getParameter(Scope::kMode), 0.0f) << c.name;
    }
}

// Hosts that load state where nobody can answer (VST 3, CLAP) get no box:
// the load says it failed, keeps what it applied, and the reason waits for
// the editor, once.
TEST_F(Chunk, QuietLoadsShowNothingAndKeepTheReason) {
    using Prompts = Ombrik::Plug::Prompts;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* kept;  // the text the editor shows later; null: loads
    } cases[] = {
        {"three bytes", {1, 2, 3}, "Error loading chunk: No header"},
        {"bad magic", ChunkBytes().u8(1).u8(2).u8(3).u8(4).u16(5).u16(0).b, "Error loading chunk: Invalid header"},
        {"later version", ChunkBytes().header(6).b, "Error loading chunk: Program or bank was saved with a later version.\nPlease update the plugin and try again."},
        {"cut record", ChunkBytes().header().value(4, 32000).program(0, "x").cut(3).b,
         "Error loading chunk: Chunk appears corrupted."},
        {"foreign owner", ChunkBytes().header().owner("Other Analyzer").value(4, 32000).b,
         "A state for \"Other Analyzer\" was not loaded."},
        {"own owner", ChunkBytes().header().owner("Qarn Analyzer").value(4, 32000).b, nullptr},
    };
    for (const Case& c : cases) {
        fake.dialogs.clear();
        Scope plug(host.callback());
        EXPECT_EQ(plug.loadChunk(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()), Prompts::Quiet), !c.kept)
            << c.what;
        EXPECT_TRUE(fake.dialogs.empty()) << c.what;
        std::string caption, text;
        EXPECT_EQ(plug.takeLoadProblem(caption, text), c.kept != nullptr) << c.what;
        if (!c.kept) continue;
        EXPECT_EQ(text, c.kept) << c.what;
        EXPECT_FALSE(plug.takeLoadProblem(caption, text)) << c.what << ": told once";
    }
    // What came before the bad record stays applied; a refused owner changes nothing.
    Scope plug(host.callback());
    const auto cut = ChunkBytes().header().value(4, 32000).program(0, "x").cut(3).b;
    plug.loadChunk(cut.data(), static_cast<std::int64_t>(cut.size()), Prompts::Quiet);
    EXPECT_EQ(plug.getParameter(Scope::kMode), 0.5f);
    Scope other(host.callback());
    const auto before = chunkOf(other, false);
    const auto foreign = ChunkBytes().header().owner("Other Analyzer").value(4, 32000).b;
    other.loadChunk(foreign.data(), static_cast<std::int64_t>(foreign.size()), Prompts::Quiet);
    EXPECT_EQ(chunkOf(other, false), before);
}
