// The folder walk of makeDirectories, portable so that the Windows path forms
// (drive, UNC share, long-path prefix) can be checked on any build.
#include <algorithm>

#include "platform/platform.h"

namespace platform {

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the part of a Windows path that is never created: "C:\",
// "C:", "\", "\\server\share", "\\?\C:\", "\\?\UNC\server\share"; 0 for
// a relative path.
std::size_t windowsRootLength(const std::string& p) {
    auto sep = [&p](std::size_t i) { return i < p.size() && (p[i] == '\\' || p[i] == '/'); };
    // End of the path component that starts at i.
    auto componentEnd = [&](std::size_t i) {
        while (i < p.size() && !sep(i)) ++i;
        return i;
    };
    auto drive = [&](std::size_t i) -> std::size_t {
        if (i + 1 < p.size() && isLetter(p[i]) && p[i + 1] == ':')
            return sep(i + 2) ? i + 3 : i + 2;
        return 0;
    };
    // Server and share: both belong to the root.
    auto share = [&](std::size_t i) { return componentEnd(componentEnd(i) + 1); };

    if (sep(0) && sep(1)) {
        if (p.size() >= 4 && (p[2] == '?' || p[2] == '.') && sep(3)) {
            if (std::size_t d = drive(4))
                return d;
            const std::size_t end = componentEnd(4);
            if (end - 4 == 3 && (p[4] == 'U' || p[4] == 'u') && (p[5] == 'N' || p[5] == 'n') &&
                (p[6] == 'C' || p[6] == 'c'))
                return std::min(share(end + 1), p.size());
            return std::min(end, p.size());  // a device name
        }
        return std::min(share(2), p.size());
    }
    if (std::size_t d = drive(0))
        return d;
    return sep(0) ? 1 : 0;
}

}  // namespace

std::vector<std::string> folderChain(const std::string& path, bool windows) {
    auto sep = [&](std::size_t i) { return path[i] == '/' || (windows && path[i] == '\\'); };
    std::size_t i = windows ? windowsRootLength(path) : 0;
    std::vector<std::string> chain;
    while (i < path.size()) {
        while (i < path.size() && sep(i)) ++i;
        if (i == path.size())
            break;
        while (i < path.size() && !sep(i)) ++i;
        chain.push_back(path.substr(0, i));
    }
    return chain;
}

}  // namespace platform
