// The editor's sizes and the settings file that keeps the user's choice:
// the window at every step, Auto from DPI values, parsing the choice, and the
// file's round trip (other lines kept, bad values read as Auto, a failed
// write keeps the previous file).
#include "analyzer/scope.h"
#include "core/editor_scale.h"
#include "core/readings_choice.h"
#include "core/settings_file.h"
#include "state_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/resource.h>

using Ombrik::ScaleChoice;
using state_test::StateTest;

namespace {

std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

ScaleChoice step(int percent) { return ScaleChoice{false, percent}; }

}  // namespace

TEST(EditorScale, WindowAndPictureAtEveryStep) {
    struct Case {
        int percent, width, height, pictureHeight;
    };
    // round(720 s) x round(330 s), the picture round(300 s) high; halves up.
    const Case cases[] = {{100, 720, 330, 300},  {125, 900, 413, 375},  {150, 1080, 495, 450},
                          {175, 1260, 578, 525}, {200, 1440, 660, 600}, {250, 1800, 825, 750},
                          {300, 2160, 990, 900}};
    ASSERT_EQ(std::size(cases), std::size(Ombrik::kScaleSteps));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Ombrik::kScaleSteps[i], c.percent);
        EXPECT_TRUE(Ombrik::isScaleStep(c.percent));
        EXPECT_EQ(Ombrik::scaledLength(720, c.percent), c.width) << c.percent;
        EXPECT_EQ(Ombrik::scaledLength(330, c.percent), c.height) << c.percent;
        EXPECT_EQ(Ombrik::scaledLength(300, c.percent), c.pictureHeight) << c.percent;
    }
    for (int notAStep : {0, 99, 101, 120, 225, 350}) EXPECT_FALSE(Ombrik::isScaleStep(notAStep)) << notAStep;
}

TEST(EditorScale, AutoIsTheDpiRoundedDownToAStep) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double dpi;
        int percent;
    } cases[] = {
        {96, 100},  {120, 125}, {144, 150}, {168, 175}, {192, 200}, {240, 250}, {288, 300},  // exact steps
        {119.9, 100}, {143, 125}, {191, 175}, {216, 200}, {287, 250},  // between steps: down
        {72, 100},  {1, 100},   {384, 300}, {1e9, 300},                // beyond the ends
        {0, 100},   {-144, 100}, {nan, 100}, {inf, 100}, {-inf, 100},  // not a DPI
    };
    for (const auto& c : cases) EXPECT_EQ(Ombrik::scaleForDpi(c.dpi), c.percent) << c.dpi;
}

TEST(EditorScale, ChoiceIsAutoOrAStepAndAnythingElseIsAuto) {
    const struct {
        const char* text;
        ScaleChoice choice;
    } cases[] = {
        {"auto", {}},        {"AUTO", {}},         {" Auto\r", {}},     {"150", step(150)},
        {"100", step(100)},  {"300", step(300)},   {" 125 \r", step(125)}, {"", {}},
        {"137", {}},         {"0", {}},            {"150%", {}},        {"-150", {}},
        {"+150", {}},        {"1500", {}},         {"15 0", {}},        {"1.5", {}},
        {"autox", {}},       {"3000000000", {}},
    };
    for (const auto& c : cases) {
        const ScaleChoice got = Ombrik::parseScaleChoice(c.text);
        EXPECT_EQ(got.automatic, c.choice.automatic) << '"' << c.text << '"';
        if (!c.choice.automatic) {
            EXPECT_EQ(got.percent, c.choice.percent) << '"' << c.text << '"';
        }
    }
    for (int percent : Ombrik::kScaleSteps)
        EXPECT_EQ(Ombrik::parseScaleChoice(Ombrik::formatScaleChoice(step(percent))), step(percent));
    EXPECT_EQ(Ombrik::formatScaleChoice({}), "auto");
    EXPECT_EQ(ScaleChoice{}.resolve(175), 175);
    EXPECT_EQ(step(250).resolve(175), 250);
}

TEST(SettingsFile, SetKeepsEveryOtherLineAsItWas) {
    const std::string text =
        "# written by hand\r\n"
        "colour = blue\n"
        "\n"
        "broken line\n"
        " editor-scale = 200 \r\n"
        "editor-scale=125\n"  // a second line for the key: only the first counts
        "editor-scaled=300";
    auto file = Ombrik::SettingsFile::parse(text);
    EXPECT_EQ(file.value("editor-scale"), "200");
    EXPECT_EQ(file.value("colour"), "blue");
    EXPECT_EQ(file.value("missing"), std::nullopt);
    EXPECT_EQ(file.value("broken line"), std::nullopt);

    file.set("editor-scale", "auto");
    EXPECT_EQ(file.text(),
              "# written by hand\r\n"
              "colour = blue\n"
              "\n"
              "broken line\n"
              "editor-scale=auto\n"
              "editor-scale=125\n"
              "editor-scaled=300\n");
    file.set("new-key", "x=y");
    EXPECT_EQ(file.value("new-key"), "x=y");
    EXPECT_EQ(Ombrik::SettingsFile::parse(file.text()).text(), file.text());

    auto empty = Ombrik::SettingsFile::parse("");
    EXPECT_EQ(empty.text(), "");
    empty.set("editor-scale", "150");
    EXPECT_EQ(empty.text(), "editor-scale=150\n");
}

class ScaleSettings : public StateTest {
protected:
    std::string settingsFile() const { return folder.path() + "/Halvorix/Qarn Analyzer.settings"; }
};

TEST_F(ScaleSettings, ChoiceIsKeptBesideTheDefaultsFile) {
    Scope plug(host.callback());
    EXPECT_EQ(plug.settingsPath(), settingsFile());
    EXPECT_EQ(plug.editorScaleChoice(), ScaleChoice{});  // no file: Auto

    ASSERT_TRUE(plug.saveEditorScaleChoice(step(150)));
    EXPECT_EQ(readText(settingsFile()), "editor-scale=150\n");
    EXPECT_EQ(Scope(host.callback()).editorScaleChoice(), step(150));

    // Lines another version wrote survive; the key's line changes in place.
    writeText(settingsFile(), "future=1\neditor-scale=150\n# note\n");
    ASSERT_TRUE(plug.saveEditorScaleChoice({}));
    EXPECT_EQ(readText(settingsFile()), "future=1\neditor-scale=auto\n# note\n");
    EXPECT_EQ(plug.editorScaleChoice(), ScaleChoice{});
    EXPECT_TRUE(fake.dialogs.empty());
}

TEST_F(ScaleSettings, BadFilesAndValuesReadAsAutoWithoutAWord) {
    Scope plug(host.callback());
    for (const std::string& text :
         {std::string("editor-scale=137\n"), std::string("editor-scale=big\n"), std::string("editor-scale\n"),
          std::string("\0\xff\xfe", 3), std::string(Ombrik::kMaxSettingsBytes + 1, '\n') + "editor-scale=200\n"}) {
        writeText(settingsFile(), text);
        EXPECT_EQ(plug.editorScaleChoice(), ScaleChoice{}) << text.substr(0, 20);
    }
    std::filesystem::remove(settingsFile());
    std::filesystem::create_directory(settingsFile());  // unreadable as a file
    EXPECT_EQ(plug.editorScaleChoice(), ScaleChoice{});
    EXPECT_FALSE(plug.saveEditorScaleChoice(step(200)));
    EXPECT_TRUE(fake.dialogs.empty());
}

TEST_F(ScaleSettings, FailedSaveKeepsThePreviousFile) {
    Scope plug(host.callback());
    const std::string previous = "editor-scale=250\n" + std::string(200, '#') + "\n";
    writeText(settingsFile(), previous);

    // A write cut off midway: the file size limit stops it after 100 bytes.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cut = old;
    cut.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    const bool saved = plug.saveEditorScaleChoice(step(100));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readText(settingsFile()), previous);
    EXPECT_EQ(plug.editorScaleChoice(), step(250));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() + "/Halvorix"),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind

    fake.appData = "";  // no application-data folder: nothing written, Auto
    EXPECT_FALSE(plug.saveEditorScaleChoice(step(100)));
    EXPECT_EQ(plug.editorScaleChoice(), ScaleChoice{});
    EXPECT_TRUE(fake.dialogs.empty());
}

// The readings' four keys: only "on" switches one on, anything else (a
// missing key included) is the look without readings; writing them keeps
// every other line.
TEST(ReadingsSettings, OnlyOnSwitchesAReadingOnAndOtherLinesStay) {
    const struct {
        const char* text;
        std::uint32_t bits;
    } cases[] = {
        {"", 0},
        {"readings-levels=on\n", 1},
        {" readings-correlation = ON \r\nreadings-levels=off\n", 2},
        {"readings-peak-label=on\nreadings-reset-on-play=On\n", 12},
        {"readings-levels=yes\nreadings-correlation=1\nreadings-peak-label=onn\nreadings-reset-on-play=\n", 0},
        {"readings-levels=on\nreadings-levels=off\n", 1},  // the first line of a key counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Ombrik::readingsFromSettings(Ombrik::SettingsFile::parse(c.text)).bits(), c.bits);
    }
    Ombrik::SettingsFile file = Ombrik::SettingsFile::parse("editor-scale=150\n# mine\nreadings-peak-label=on\n");
    Ombrik::readingsToSettings(file, Ombrik::ReadingsChoice::fromBits(1 | 8));
    EXPECT_EQ(file.text(),
              "editor-scale=150\n# mine\nreadings-peak-label=off\nreadings-levels=on\nreadings-correlation=off\n"
              "readings-reset-on-play=on\n");
    EXPECT_EQ(Ombrik::readingsFromSettings(file).bits(), 9u);
}
