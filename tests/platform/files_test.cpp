// The native file helpers in a scratch folder: folder creation and the
// atomic replacement of a file that the user keeps as a symbolic link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qarn-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const fs::path& p, const std::string& text, mode_t mode) {
        std::ofstream(p, std::ios::binary) << text;
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
    }
    static mode_t modeOf(const fs::path& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    bool save(const fs::path& p, const std::string& text) {
        return platform::writeFileAtomic(p.string(), text.data(), text.size());
    }
    int entries(const fs::path& folder) const {
        return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path dir;
};

TEST_F(FilesTest, MakeDirectoriesCreatesTheMissingFolders) {
    const fs::path deep = dir / "a" / "b" / "Halvorix";
    EXPECT_TRUE(platform::makeDirectories(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(platform::makeDirectories(deep.string() + "/"));  // already there
    write(dir / "file", "x", 0644);
    EXPECT_FALSE(platform::makeDirectories((dir / "file" / "sub").string()));
}

TEST_F(FilesTest, ReplacesAPlainFileAndKeepsItsMode) {
    const fs::path file = dir / "Qarn Analyzer.defaults";
    write(file, "old", 0640);
    EXPECT_TRUE(save(file, "new contents"));
    EXPECT_EQ(contents(file), "new contents");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(entries(dir), 1);  // no temporary file left behind
}

TEST_F(FilesTest, WritesThroughSymbolicLinks) {
    // A dotfiles folder holds the real file; the defaults folder has a link to
    // it, relative or absolute, possibly through a second link.
    fs::create_directories(dir / "dotfiles");
    fs::create_directories(dir / "Halvorix");
    const fs::path real = dir / "dotfiles" / "qarn.defaults";
    const struct {
        const char* what;
        fs::path linkTarget;
        bool viaSecondLink;
    } cases[] = {
        {"relative link", fs::path("..") / "dotfiles" / "qarn.defaults", false},
        {"absolute link", real, false},
        {"link to a link", dir / "dotfiles" / "second", true},
    };
    for (const auto& c : cases) {
        write(real, "old", 0600);
        const fs::path link = dir / "Halvorix" / "Qarn Analyzer.defaults";
        fs::remove(link);
        fs::remove(dir / "dotfiles" / "second");
        if (c.viaSecondLink)
            fs::create_symlink("qarn.defaults", dir / "dotfiles" / "second");
        fs::create_symlink(c.linkTarget, link);

        EXPECT_TRUE(save(link, "new")) << c.what;
        ASSERT_TRUE(fs::is_symlink(link)) << c.what;
        EXPECT_EQ(fs::read_symlink(link), c.linkTarget) << c.what;
        EXPECT_EQ(contents(real), "new") << c.what;
        EXPECT_EQ(modeOf(real), 0600u) << c.what;
        EXPECT_EQ(entries(dir / "Halvorix"), 1) << c.what;
        EXPECT_EQ(entries(dir / "dotfiles"), c.viaSecondLink ? 2 : 1) << c.what;
    }
}

}  // namespace
