// The per-user defaults file: what a new instance starts from, the size
// limit, damaged files, and a save that fails midway.
#include "analyzer/scope.h"
#include "platform/platform.h"
#include "state_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

using state_test::ChunkBytes;
using state_test::sendCc;
using state_test::StateTest;

namespace {

// Unit tests never read or write the developer's own defaults file: Scope
// loads it in its constructor, also in tests that install no fake services.
const bool kNoRealDefaults = [] {
    setenv("XDG_CONFIG_HOME", "/dev/null/qarn-unit-tests", 1);
    return true;
}();

std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> bankOf(Ombrik::Plug& plug) {
    void* data = nullptr;
    const std::int32_t size = plug.getChunk(&data, false);
    const auto* p = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}

}  // namespace

class Defaults : public StateTest {};

TEST_F(Defaults, FirstStartWithoutAFileKeepsTheDeclaredDefaults) {
    ASSERT_TRUE(kNoRealDefaults);
    Scope plug(host.callback());
    EXPECT_TRUE(fake.dialogs.empty());
    EXPECT_EQ(plug.getParameter(Scope::kFreq), 1.0f);
    EXPECT_EQ(plug.getParameter(Scope::kMode), 0.0f);
    EXPECT_EQ(plug.params()[Scope::kPalette].defaultValue, 1.0f);
    EXPECT_EQ(plug.defaultsPath(), defaultsFile());
}

TEST_F(Defaults, SavedStateIsWhereNewInstancesStart) {
    std::vector<std::uint8_t> saved;
    {
        Scope plug(host.callback());
        plug.setParameter(Scope::kMode, 0.75f);
        plug.setParameter(Scope::kFreq, 0.0f);
        plug.learn(Scope::kMode);
        sendCc(plug, 2, 11, 64);  // maps and sets mode to 64 / 127
        ASSERT_TRUE(plug.saveDefaults());
        saved = readAll(defaultsFile());
        EXPECT_EQ(saved, bankOf(plug));
        for (int i = 0; i < Scope::kNumParams; ++i)
            EXPECT_EQ(plug.params()[i].defaultValue, plug.getParameter(i)) << i;
    }
    Scope fresh(host.callback());
    EXPECT_TRUE(fake.dialogs.empty());
    EXPECT_EQ(bankOf(fresh), saved);
    EXPECT_EQ(fresh.getMidiMapping(Scope::kMode), 0xFFFFB00Bu);
    EXPECT_EQ(fresh.getParameter(Scope::kMode), Ombrik::quantize(64.0f / 127.0f));
    // "reset to default" restores the saved value, not the declared one
    fresh.setParameter(Scope::kFreq, 1.0f);
    fresh.setParameterAutomated(Scope::kFreq, fresh.params()[Scope::kFreq].defaultValue);
    EXPECT_EQ(fresh.getParameter(Scope::kFreq), 0.0f);
}

TEST_F(Defaults, FilesOfOneMebibyteOrMoreOrUnreadableAreReportedAsDamaged) {
    // Valid records up to the size, so only the limit decides. Records have
    // even sizes, so the odd-sized file ends in a cut record, which shows it
    // was read: the value before it is applied and the loader complains.
    const std::string unreadable = "Error loading chunk: The defaults file is too large or cannot be read.";
    for (std::size_t size : {std::size_t{1048576}, std::size_t{1048575}}) {
        ChunkBytes c;
        c.header().value(Scope::kMode, 32000);
        while (c.b.size() + 2 <= size) c.current(0);
        if (c.b.size() < size) c.u8(3);
        writeAll(defaultsFile(), c.b);
        fake.dialogs.clear();
        Scope plug(host.callback());
        ASSERT_EQ(fake.dialogs.size(), 1u) << size;
        EXPECT_EQ(fake.dialogs[0].caption, "Qarn Analyzer error");
        if (size == 1048576) {
            EXPECT_EQ(fake.dialogs[0].text, unreadable);
            EXPECT_EQ(plug.getParameter(Scope::kMode), 0.0f);
            EXPECT_EQ(plug.params()[Scope::kMode].defaultValue, 0.0f);
        } else {
            EXPECT_EQ(fake.dialogs[0].text, "Error loading chunk: Chunk appears corrupted.");
            EXPECT_EQ(plug.getParameter(Scope::kMode), 0.5f);
            EXPECT_EQ(plug.params()[Scope::kMode].defaultValue, 0.5f);
        }
    }

    // A folder where the file should be cannot be read either.
    std::filesystem::remove(defaultsFile());
    std::filesystem::create_directories(defaultsFile());
    fake.dialogs.clear();
    Scope plug(host.callback());
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(fake.dialogs[0].text, unreadable);
    EXPECT_EQ(plug.getParameter(Scope::kMode), 0.0f);
}

TEST_F(Defaults, DamagedFileIsReportedOnceAndThePluginWorksOn) {
    writeAll(defaultsFile(), ChunkBytes().header().value(Scope::kMode, 16000).u8(9).b);
    vst::AEffect* effect = Ombrik::createEffect(host.callback(), createScope);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(fake.dialogs[0].caption, "Qarn Analyzer error");
    EXPECT_EQ(fake.dialogs[0].text, "Error loading chunk: Chunk appears corrupted.");
    EXPECT_EQ(effect->getParameter(effect, Scope::kMode), 0.25f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    std::vector<float> l(256, 0.5f), r(256, -0.5f), ol(256), or_(256);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), or_.data()};
    effect->processReplacing(effect, in, out, 256);
    EXPECT_EQ(ol, l);
    void* data = nullptr;
    EXPECT_EQ(effect->dispatcher(effect, vst::effGetChunk, 0, 0, &data, 0.0f), 172);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(fake.dialogs.size(), 1u);

    // an empty file is a damaged one too
    writeAll(defaultsFile(), {});
    fake.dialogs.clear();
    Scope plug(host.callback());
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(fake.dialogs[0].text, "Error loading chunk: No header");
}

TEST_F(Defaults, FailedSaveKeepsThePreviousFile) {
    Scope plug(host.callback());
    plug.setParameter(Scope::kMode, 0.25f);
    ASSERT_TRUE(plug.saveDefaults());
    const auto previous = readAll(defaultsFile());
    plug.setParameter(Scope::kMode, 1.0f);
    plug.learn(Scope::kFreq);
    sendCc(plug, 1, 7, 0);

    // A write cut off midway: the file size limit stops it after 100 bytes.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cut = old;
    cut.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    const bool saved = plug.saveDefaults();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readAll(defaultsFile()), previous);
    EXPECT_EQ(plug.params()[Scope::kMode].defaultValue, 0.25f);  // only a saved state becomes the default
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() + "/Halvorix"),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind

    // No application-data folder, or one that cannot hold the vendor folder:
    // nothing is written and nothing is shown.
    fake.appData = "";
    EXPECT_FALSE(plug.saveDefaults());
    writeAll(folder.path() + "/file", {1});
    fake.appData = folder.path() + "/file";
    EXPECT_FALSE(plug.saveDefaults());
    EXPECT_TRUE(fake.dialogs.empty());
    EXPECT_EQ(readAll(defaultsFile()), previous);
    EXPECT_EQ(plug.params()[Scope::kMode].defaultValue, 0.25f);
}
