// The folder walk behind makeDirectories: which folders are created for
// drive, UNC, long-path and POSIX paths (the root never is).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using Chain = std::vector<std::string>;

TEST(FolderChain, WindowsPaths) {
    const struct {
        std::string path;
        Chain chain;
    } cases[] = {
        {R"(C:\Users\me\AppData\Roaming\Halvorix)",
         {R"(C:\Users)", R"(C:\Users\me)", R"(C:\Users\me\AppData)", R"(C:\Users\me\AppData\Roaming)",
          R"(C:\Users\me\AppData\Roaming\Halvorix)"}},
        {"C:/a/b", {"C:/a", "C:/a/b"}},
        {R"(C:\)", {}},
        {"C:", {}},
        {R"(C:a\b)", {"C:a", R"(C:a\b)"}},
        // A redirected folder: \\server\share is the root, never created.
        {R"(\\server\share\Users\me\Halvorix)",
         {R"(\\server\share\Users)", R"(\\server\share\Users\me)", R"(\\server\share\Users\me\Halvorix)"}},
        {R"(\\server\share)", {}},
        {R"(\\server\share\)", {}},
        {R"(\\server)", {}},
        {"//server/share/a", {"//server/share/a"}},
        {R"(\\?\C:\a\b)", {R"(\\?\C:\a)", R"(\\?\C:\a\b)"}},
        {R"(\\?\UNC\server\share\a)", {R"(\\?\UNC\server\share\a)"}},
        {R"(\\?\unc\server\share)", {}},
        {R"(\a\b)", {R"(\a)", R"(\a\b)"}},
        {R"(a\\b\)", {"a", R"(a\\b)"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::folderChain(c.path, true), c.chain) << c.path;
}

TEST(FolderChain, PosixPaths) {
    const struct {
        std::string path;
        Chain chain;
    } cases[] = {
        {"/home/me/.config/Halvorix", {"/home", "/home/me", "/home/me/.config", "/home/me/.config/Halvorix"}},
        {"/", {}},
        {"a//b/", {"a", "a//b"}},
        {R"(/a\b)", {R"(/a\b)"}},  // a backslash is part of a name
        {R"(//server/share)", {"//server", "//server/share"}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::folderChain(c.path, false), c.chain) << c.path;
}

}  // namespace
