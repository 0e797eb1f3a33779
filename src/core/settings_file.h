// The per-user settings file: plain text, one `key=value` a line, beside the
// defaults file. Lines this version does not know (other keys, comments,
// blank or broken lines) are kept as they were when the file is rewritten,
// so a newer version's settings survive an older one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ombrik {

// Any thread; one owner at a time.
class SettingsFile {
public:
    // Lines end at '\n'; a '\r' before it belongs to the line and is
    // ignored around keys and values.
    static SettingsFile parse(std::string_view text);

    // The value of the first line whose key (the text before its first '=',
    // blanks trimmed) is `key`, blanks trimmed; none when no line has it.
    std::optional<std::string> value(std::string_view key) const;
    // Replaces that line, or appends one when none has the key.
    void set(std::string_view key, std::string_view value);
    // The lines, each ended by '\n'.
    std::string text() const;

private:
    std::vector<std::string> lines_;
};

// `s` without leading and trailing blanks (space, tab, '\r').
std::string_view trimBlanks(std::string_view s);

// Files this large are not ours: they read as missing.
inline constexpr std::size_t kMaxSettingsBytes = 0x10000;

// Reads `path`; false when it is missing, unreadable or too large (then
// `out` is empty). Blocking file I/O.
bool readSettings(const std::string& path, SettingsFile& out);
// Replaces the file atomically, so a failed write keeps the previous one.
// Blocking file I/O.
bool writeSettings(const std::string& path, const SettingsFile& settings);

}  // namespace Ombrik
