#include "core/settings_file.h"

#include <cstdint>

#include "platform/platform.h"

namespace Ombrik {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

namespace {

// Where the line's value starts (after '='), or npos when its key is not `key`.
std::size_t valueStart(std::string_view line, std::string_view key) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || trimBlanks(line.substr(0, eq)) != key)
        return std::string_view::npos;
    return eq + 1;
}

}  // namespace

SettingsFile SettingsFile::parse(std::string_view text) {
    SettingsFile file;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        file.lines_.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return file;
}

std::optional<std::string> SettingsFile::value(std::string_view key) const {
    for (const std::string& line : lines_) {
        const std::size_t start = valueStart(line, key);
        if (start != std::string_view::npos)
            return std::string(trimBlanks(std::string_view(line).substr(start)));
    }
    return std::nullopt;
}

void SettingsFile::set(std::string_view key, std::string_view value) {
    std::string line;
    line.append(key).append("=").append(value);
    for (std::string& old : lines_) {
        if (valueStart(old, key) != std::string_view::npos) {
            old = std::move(line);
            return;
        }
    }
    lines_.push_back(std::move(line));
}

std::string SettingsFile::text() const {
    std::string out;
    for (const std::string& line : lines_) out.append(line).push_back('\n');
    return out;
}

bool readSettings(const std::string& path, SettingsFile& out) {
    out = SettingsFile();
    std::vector<std::uint8_t> bytes;
    if (path.empty() || !platform::readFile(path, bytes, kMaxSettingsBytes))
        return false;
    out = SettingsFile::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
}

bool writeSettings(const std::string& path, const SettingsFile& settings) {
    if (path.empty())
        return false;
    const std::string text = settings.text();
    return platform::writeFileAtomic(path, text.data(), text.size());
}

}  // namespace Ombrik
