// What the live program keeps per user in the plug-in's settings file
// (beside the editor's size and the readings, whose keys the plug-in
// keeps): the source last chosen and the parameters. Other lines stay.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Ombrik {
class SettingsFile;
}

namespace live {

inline constexpr std::string_view kSourceKey = "live-source";
inline constexpr std::string_view kParametersKey = "live-parameters";

struct LiveSettings {
    std::string source;             // "" : the default
    std::vector<float> parameters;  // empty: the plug-in's own defaults
};

// A damaged value reads as missing: a source name with control characters
// or longer than 1024 bytes is the default; parameters that are not exactly
// `parameterCount` numbers from 0 to 1 are none.
LiveSettings liveFromSettings(const Ombrik::SettingsFile& settings, int parameterCount);
// Sets both keys, other lines untouched.
void liveToSettings(Ombrik::SettingsFile& settings, const LiveSettings& live);

}  // namespace live
