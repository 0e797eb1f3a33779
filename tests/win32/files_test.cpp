// Folder creation and file replacement through the Win32 file API, on a
// drive path and on a network share (Wine serves \\server\share from
// dosdevices\unc of its prefix).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
// UTF-8 <-> UTF-16, from the Windows services.
std::wstring widen(const std::string& s);
std::string narrow(const wchar_t* w);
}  // namespace platform

namespace {

bool isFolder(const std::string& path) {
    const DWORD attr = GetFileAttributesW(platform::widen(path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Saves a small file into `folder` (which must not exist yet) the way the
// defaults are saved, reads it back and removes what it made.
void saveIntoNewFolder(const std::string& base, const std::string& rel) {
    const std::string folder = base + "\\" + rel;
    ASSERT_FALSE(isFolder(folder)) << folder;
    EXPECT_TRUE(platform::makeDirectories(folder)) << folder;
    ASSERT_TRUE(isFolder(folder)) << folder;
    EXPECT_TRUE(platform::makeDirectories(folder)) << folder;  // already there

    const std::string file = folder + "\\Qarn Analyzer.defaults";
    for (const std::string text : {"first", "second save"}) {
        EXPECT_TRUE(platform::writeFileAtomic(file, text.data(), text.size())) << file;
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(platform::readFile(file, back, 1000)) << file;
        EXPECT_EQ(std::string(back.begin(), back.end()), text);
    }
    DeleteFileW(platform::widen(file).c_str());
    std::string dir = folder;
    while (dir.size() > base.size()) {
        EXPECT_TRUE(RemoveDirectoryW(platform::widen(dir).c_str())) << dir;
        dir.erase(dir.rfind('\\'));
    }
}

TEST(Win32Files, MakeDirectoriesOnADrivePath) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    std::string base = platform::narrow(temp);
    if (!base.empty() && base.back() == '\\')
        base.pop_back();
    saveIntoNewFolder(base, "qarn-files-" + std::to_string(GetCurrentProcessId()) + "\\Roaming\\Halvorix");
}

TEST(Win32Files, MakeDirectoriesOnANetworkShare) {
    // A roaming folder redirected to a share: neither \\server nor the share
    // itself is a folder one can create.
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix || *prefix != '/')
        GTEST_SKIP() << "needs Wine's dosdevices\\unc to stand in for a server";
    std::string share = std::string("\\\\?\\unix") + prefix + "/dosdevices/unc/qarnserver/share";
    for (char& c : share)
        if (c == '/')
            c = '\\';
    for (std::size_t i = share.find('\\', 9); i != std::string::npos; i = share.find('\\', i + 1))
        CreateDirectoryW(platform::widen(share.substr(0, i)).c_str(), nullptr);
    CreateDirectoryW(platform::widen(share).c_str(), nullptr);
    ASSERT_TRUE(isFolder(share)) << share;

    const std::string base = "\\\\qarnserver\\share";
    ASSERT_TRUE(isFolder(base)) << "this Wine does not serve " << base;
    saveIntoNewFolder(base, "Users\\qarn-" + std::to_string(GetCurrentProcessId()) + "\\AppData\\Roaming\\Halvorix");
}

}  // namespace
